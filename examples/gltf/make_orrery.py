#!/usr/bin/env python3
"""Writes the demo's glTF scene beside this script, every mesh and picture computed here:

    orrery.gltf   the scene: nodes, materials, camera, lights, animation
    orrery.bin    its meshes and animation keys
    ground.png    64 x 64   soft green tiles for the ground, repeated across it
    planet.png    64 x 32   a banded gas giant with a red spot
    sky.png       4 x 64    the backdrop's gradient, drawn as emitted light

A little orrery on a plinth, one second of animation that loops (30 frames at the document's
30 fps; the room plays it at 24):

    Sun        an emissive sphere on a brass pillar; not a light, it glows
    Arm        turns once (LINEAR rotation keys every quarter turn, slerped) and carries a rod,
               the banded Planet (which spins twice on its own axis), the planet's tilted Ring
               (a torus) and a Moon arm that turns three times round the planet
    Inner arm  lower down, turns twice the other way; its Ember, a faceted sphere, pulses
               (CUBICSPLINE scale)
    Beacon     a small cube that hops round the plinth's corners (STEP translation) and bobs
               (LINEAR translation on its child)
    Watcher    the perspective camera, 16:9
    Daylight   a KHR directional light; Lamp a KHR point light

The brass rods and pillar share one unit cube mesh, scaled by their nodes. The backdrop's base
colour is black and its emissive texture is the sky, so the picture has no background showing
(a render's background is black).

Deterministic; run it again only to change the scene:  python3 make_orrery.py
"""
import json
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FPS = 30

# ---------------------------------------------------------------- pictures


def png(width, height, texel):
    """texel(x, y) -> (r, g, b) in 0..255, rows from the top."""
    rows = b"".join(b"\0" + b"".join(bytes(max(0, min(255, int(round(c)))) for c in texel(x, y))
                                     for x in range(width)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def noise(x, y, seed):
    """A fixed pseudo-random number in [0, 1) for each texel."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0


def ground(x, y):
    size = 32
    if x % size == 0 or y % size == 0:
        return (70, 84, 64)  # the joints
    light = ((x // size) + (y // size)) % 2 == 0
    base = (128, 168, 104) if light else (96, 138, 86)
    k = 0.94 + 0.08 * noise(x, y, 5)
    return tuple(c * k for c in base)


def planet(x, y):
    v = (y + 0.5) / 32
    bands = [(214, 170, 120), (176, 120, 80), (232, 204, 160), (150, 96, 64), (224, 186, 136)]
    band = bands[int((v + 0.04 * math.sin(x * 0.4)) * 9) % len(bands)]
    # The spot shows the planet turning.
    dx, dy = (x - 44) / 6.0, (y - 20) / 3.0
    if dx * dx + dy * dy < 1:
        return (200, 60, 40)
    return tuple(c * (0.95 + 0.07 * noise(x, y, 6)) for c in band)


def sky(x, y):
    t = (y + 0.5) / 64  # 0 at the top
    top, horizon = (60, 96, 176), (206, 196, 178)
    return tuple(a + (b - a) * t ** 1.5 for a, b in zip(top, horizon))


# ---------------------------------------------------------------- colours


def linear(rgb):
    """A colour picked as it shows on screen (sRGB), as the linear light that glTF's factors
    and light colours hold: the renderer shades in linear light and encodes its pictures as
    sRGB, so a surface lit head-on by light 1 shows the colour picked. (The pictures are sRGB
    already, as glTF's are.)"""
    def decode(c):
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    return [round(decode(c), 4) for c in rgb]


# ---------------------------------------------------------------- vectors and rotations


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def normalise(a):
    n = math.sqrt(dot(a, a))
    return tuple(x / n for x in a)


def about(axis, degrees):
    """The quaternion [x, y, z, w] of a turn about an axis."""
    s = math.sin(math.radians(degrees) / 2)
    ax = normalise(axis)
    return [ax[0] * s, ax[1] * s, ax[2] * s, math.cos(math.radians(degrees) / 2)]


def looking(forward, up=(0, 1, 0)):
    """The rotation that turns a node's -z to forward, its y as near up as it goes."""
    z = normalise(tuple(-c for c in forward))
    x = normalise(cross(up, z))
    y = cross(z, x)
    m = [[x[0], y[0], z[0]], [x[1], y[1], z[1]], [x[2], y[2], z[2]]]
    trace = m[0][0] + m[1][1] + m[2][2]
    if trace > 0:
        s = 2 * math.sqrt(trace + 1)
        q = [(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, s / 4]
    else:  # not needed by the directions below
        raise ValueError("a look straight back")
    return q


# ---------------------------------------------------------------- meshes (counter-clockwise fronts)


def box():
    """A unit cube centred at the origin: 4 corners a face, each face its own normal."""
    p, n, uv, idx = [], [], [], []
    for axis in range(3):
        for sign in (1, -1):
            normal = [0, 0, 0]
            normal[axis] = sign
            u_axis = [0, 0, 0]
            u_axis[(axis + 1) % 3] = 1
            v_axis = cross(normal, u_axis)
            base = len(p)
            for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p.append(tuple(0.5 * (normal[i] + cu * u_axis[i] + cv * v_axis[i]) for i in range(3)))
                n.append(tuple(normal))
                uv.append(((cu + 1) / 2, (1 - cv) / 2))
            idx += [base, base + 1, base + 2, base, base + 2, base + 3]
    return p, n, uv, idx


def sphere(segments, rings, faceted=False):
    """A unit sphere, u round from +x, v down from the north pole; faceted: a normal per face."""
    def point(i, j):
        a, b = 2 * math.pi * i / segments, math.pi * j / rings
        return (math.sin(b) * math.cos(a), math.cos(b), -math.sin(b) * math.sin(a))

    if not faceted:
        p, n, uv, idx = [], [], [], []
        for j in range(rings + 1):
            for i in range(segments + 1):
                q = point(i, j)
                p.append(q)
                n.append(q)
                uv.append((i / segments, j / rings))
        row = segments + 1
        for j in range(rings):
            for i in range(segments):
                a, b, c, d = j * row + i, (j + 1) * row + i, (j + 1) * row + i + 1, j * row + i + 1
                if j > 0:
                    idx += [a, b, d]
                if j < rings - 1:
                    idx += [d, b, c]
        return p, n, uv, idx
    p, n, uv = [], [], []
    for j in range(rings):
        for i in range(segments):
            a, b, c, d = point(i, j), point(i, j + 1), point(i + 1, j + 1), point(i + 1, j)
            tris = ([] if j == 0 else [(a, b, d)]) + ([] if j == rings - 1 else [(d, b, c)])
            for tri in tris:
                normal = normalise(cross(sub(tri[1], tri[0]), sub(tri[2], tri[0])))
                for q in tri:
                    p.append(q)
                    n.append(normal)
                    uv.append((0.5, 0.5))
    return p, n, uv, None


def torus(major, minor, segments, sides):
    """A ring about the y axis."""
    p, n, uv, idx = [], [], [], []
    for i in range(segments + 1):
        a = 2 * math.pi * i / segments
        for j in range(sides + 1):
            b = 2 * math.pi * j / sides
            normal = (math.cos(b) * math.cos(a), math.sin(b), -math.cos(b) * math.sin(a))
            centre = (major * math.cos(a), 0, -major * math.sin(a))
            p.append(tuple(c + minor * k for c, k in zip(centre, normal)))
            n.append(normal)
            uv.append((i / segments, j / sides))
    row = sides + 1
    for i in range(segments):
        for j in range(sides):
            a, b, c, d = i * row + j, (i + 1) * row + j, (i + 1) * row + j + 1, i * row + j + 1
            idx += [a, b, c, a, c, d]
    return p, n, uv, idx


def quad(corners, normal, uvs):
    return list(corners), [normal] * 4, list(uvs), [0, 1, 2, 0, 2, 3]


def check_fronts(name, mesh):
    """Every triangle's corners run counter-clockwise round the side its normals point to."""
    p, n, _, idx = mesh
    idx = idx if idx is not None else list(range(len(p)))
    for t in range(0, len(idx), 3):
        a, b, c = idx[t:t + 3]
        face = cross(sub(p[b], p[a]), sub(p[c], p[a]))
        if dot(face, n[a]) + dot(face, n[b]) + dot(face, n[c]) <= 0:
            raise AssertionError("%s: triangle %d faces inwards" % (name, t // 3))


# ---------------------------------------------------------------- the buffer


class Blob:
    def __init__(self):
        self.data = bytearray()
        self.views = []
        self.accessors = []

    def view(self, payload, target=None):
        while len(self.data) % 4:
            self.data.append(0)
        view = {"buffer": 0, "byteOffset": len(self.data), "byteLength": len(payload)}
        if target:
            view["target"] = target
        self.data += payload
        self.views.append(view)
        return len(self.views) - 1

    def floats(self, values, kind, target=None, minmax=False):
        rows = [v if isinstance(v, (list, tuple)) else [v] for v in values]
        flat = [x for row in rows for x in row]
        accessor = {"bufferView": self.view(struct.pack("<%df" % len(flat), *flat), target),
                    "componentType": 5126, "count": len(rows), "type": kind}
        if minmax:
            accessor["min"] = [min(r[i] for r in rows) for i in range(len(rows[0]))]
            accessor["max"] = [max(r[i] for r in rows) for i in range(len(rows[0]))]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def indices(self, values):
        view = self.view(struct.pack("<%dH" % len(values), *values), 34963)
        self.accessors.append({"bufferView": view, "componentType": 5123, "count": len(values), "type": "SCALAR"})
        return len(self.accessors) - 1

    def mesh(self, name, mesh, material):
        check_fronts(name, mesh)
        p, n, uv, idx = mesh
        primitive = {"attributes": {"POSITION": self.floats(p, "VEC3", 34962, True),
                                    "NORMAL": self.floats(n, "VEC3", 34962),
                                    "TEXCOORD_0": self.floats(uv, "VEC2", 34962)},
                     "material": material}
        if idx is not None:
            primitive["indices"] = self.indices(idx)
        return {"name": name, "primitives": [primitive]}


# ---------------------------------------------------------------- the scene

EMBER_SIZE = 0.17

# Materials, by index.
GROUND, SKY, PLINTH, BRASS, SUN, PLANET, RING, MOON, EMBER, BEACON = range(10)

# What lies beyond the ground and backdrop: the bounds the loader measures point lights against.
GROUND_X, GROUND_NEAR, GROUND_FAR, SKY_TOP = 20.0, 20.0, -8.0, 10.0


def lamp_candela(position, wanted):
    """The candela that give `wanted` at the centre of the scene's bounds, as the loader reckons."""
    centre = (0.0, SKY_TOP / 2 - 0.5, (GROUND_NEAR + GROUND_FAR) / 2)
    d = max(math.sqrt(dot(sub(position, centre), sub(position, centre))), 1.0)
    return round(wanted * d * d, 3)


def build():
    b = Blob()
    meshes = [
        b.mesh("Ground", quad([(-GROUND_X, 0, GROUND_NEAR), (GROUND_X, 0, GROUND_NEAR), (GROUND_X, 0, GROUND_FAR),
                               (-GROUND_X, 0, GROUND_FAR)], (0, 1, 0), [(0, 14), (20, 14), (20, 0), (0, 0)]), GROUND),
        b.mesh("Backdrop", quad([(-GROUND_X, -1, GROUND_FAR), (GROUND_X, -1, GROUND_FAR),
                                 (GROUND_X, SKY_TOP, GROUND_FAR), (-GROUND_X, SKY_TOP, GROUND_FAR)],
                                (0, 0, 1), [(0, 1), (1, 1), (1, 0), (0, 0)]), SKY),
        b.mesh("Plinth", box(), PLINTH),
        b.mesh("Brass cube", box(), BRASS),
        b.mesh("Sun", sphere(24, 12), SUN),
        b.mesh("Planet", sphere(32, 16), PLANET),
        b.mesh("Ring", torus(0.5, 0.035, 48, 8), RING),
        b.mesh("Moon", sphere(16, 8), MOON),
        b.mesh("Ember", sphere(10, 6, faceted=True), EMBER),
        b.mesh("Beacon", box(), BEACON),
    ]
    M = {m["name"]: i for i, m in enumerate(meshes)}

    # Animation keys: one second, every channel back where it began at its end.
    quarter = [i / 4 for i in range(5)]
    eighth = [i / 8 for i in range(9)]
    twelfth = [i / 12 for i in range(13)]
    # Key times say their bounds, as glTF requires of an animation's input.
    t_quarter, t_eighth, t_twelfth = (b.floats(t, "SCALAR", minmax=True) for t in (quarter, eighth, twelfth))
    arm_turn = b.floats([about((0, 1, 0), 90 * i) for i in range(5)], "VEC4")
    inner_turn = b.floats([about((0, 1, 0), -90 * i) for i in range(9)], "VEC4")
    planet_spin = b.floats([about((0, 1, 0), 90 * i) for i in range(9)], "VEC4")
    moon_turn = b.floats([about((0, 1, 0), 90 * i) for i in range(13)], "VEC4")
    # STEP: the beacon waits at each corner for a quarter second.
    corners = [(1.22, 0.51, 1.22), (1.22, 0.51, -1.22), (-1.22, 0.51, -1.22), (-1.22, 0.51, 1.22), (1.22, 0.51, 1.22)]
    hop = b.floats(corners, "VEC3")
    bob = b.floats([(0, 0.25 * abs(math.sin(math.pi * 4 * t)), 0) for t in eighth], "VEC3")
    # CUBICSPLINE: in-tangent, value, out-tangent per key; flat tangents ease in and out.
    pulse_times = b.floats([0, 0.5, 1], "SCALAR", minmax=True)
    # The keys replace the node's own scale.
    small, large = (EMBER_SIZE,) * 3, (1.7 * EMBER_SIZE,) * 3
    pulse = b.floats([(0, 0, 0), small, (0, 0, 0),
                      (0, 0, 0), large, (0, 0, 0),
                      (0, 0, 0), small, (0, 0, 0)], "VEC3")

    nodes = []

    def node(name, children=(), **kw):
        nodes.append(dict(name=name, **kw))
        if children:
            nodes[-1]["children"] = list(children)
        return len(nodes) - 1

    # Children first, so their indices are known; the order of nodes is free in glTF.
    ground = node("Ground", mesh=M["Ground"])
    backdrop = node("Backdrop", mesh=M["Backdrop"])
    plinth = node("Plinth", mesh=M["Plinth"], translation=[0, 0.2, 0], scale=[2.8, 0.4, 2.8])
    pillar = node("Pillar", mesh=M["Brass cube"], translation=[0, 0.8, 0], scale=[0.12, 0.8, 0.12])
    sun = node("Sun", mesh=M["Sun"], translation=[0, 1.4, 0], scale=[0.42, 0.42, 0.42])
    rod = node("Rod", mesh=M["Brass cube"], translation=[0.85, 0, 0], scale=[1.7, 0.05, 0.05])
    globe = node("Planet", mesh=M["Planet"], scale=[0.3, 0.3, 0.3])
    ring = node("Ring", mesh=M["Ring"], rotation=about((1, 0, 1), 24))
    moon = node("Moon", mesh=M["Moon"], translation=[0.72, 0.06, 0], scale=[0.09, 0.09, 0.09])
    moon_arm = node("Moon arm", [moon])
    planet = node("Planet carrier", [globe, ring, moon_arm], translation=[1.7, 0, 0])
    arm = node("Arm", [rod, planet], translation=[0, 1.4, 0])
    ember = node("Ember", mesh=M["Ember"], translation=[0, 0, 0.9], scale=[EMBER_SIZE] * 3)
    inner_rod = node("Inner rod", mesh=M["Brass cube"], translation=[0, 0, 0.45], scale=[0.04, 0.04, 0.9])
    inner = node("Inner arm", [inner_rod, ember], translation=[0, 1.0, 0])
    beacon_cube = node("Beacon cube", mesh=M["Beacon"], scale=[0.22, 0.22, 0.22])
    beacon = node("Beacon", [beacon_cube], translation=list(corners[0]))
    orrery = node("Orrery", [plinth, pillar, sun, arm, inner, beacon])

    eye, target = (0.0, 3.4, 5.0), (0.0, 0.9, 0.0)
    camera = node("Watcher", camera=0, translation=list(eye), rotation=looking(sub(target, eye)))
    daylight = node("Daylight", extensions={"KHR_lights_punctual": {"light": 0}},
                    rotation=looking((0.45, -0.75, -0.5)))
    lamp_at = (-3.0, 4.0, 3.5)
    lamp = node("Lamp", extensions={"KHR_lights_punctual": {"light": 1}}, translation=list(lamp_at))

    def channel(sampler, target_node, path):
        return {"sampler": sampler, "target": {"node": target_node, "path": path}}

    samplers = [
        {"input": t_quarter, "output": arm_turn, "interpolation": "LINEAR"},
        {"input": t_eighth, "output": inner_turn, "interpolation": "LINEAR"},
        {"input": t_eighth, "output": planet_spin, "interpolation": "LINEAR"},
        {"input": t_twelfth, "output": moon_turn, "interpolation": "LINEAR"},
        {"input": t_quarter, "output": hop, "interpolation": "STEP"},
        {"input": t_eighth, "output": bob, "interpolation": "LINEAR"},
        {"input": pulse_times, "output": pulse, "interpolation": "CUBICSPLINE"},
    ]
    channels = [channel(0, arm, "rotation"), channel(1, inner, "rotation"), channel(2, globe, "rotation"),
                channel(3, moon_arm, "rotation"), channel(4, beacon, "translation"),
                channel(5, beacon_cube, "translation"), channel(6, ember, "scale")]

    def colour(rgb, texture=None, emissive=None, emissive_texture=None):
        m = {"pbrMetallicRoughness": {"baseColorFactor": linear(rgb) + [1], "metallicFactor": 0,
                                      "roughnessFactor": 1}}
        if texture is not None:
            m["pbrMetallicRoughness"]["baseColorTexture"] = {"index": texture}
        if emissive:
            m["emissiveFactor"] = linear(emissive)
        if emissive_texture is not None:
            m["emissiveTexture"] = {"index": emissive_texture}
        return m

    materials = [
        dict(name="Ground", **colour((1, 1, 1), texture=0)),
        dict(name="Sky", **colour((0, 0, 0), emissive=(1, 1, 1), emissive_texture=2)),
        dict(name="Plinth", **colour((0.62, 0.44, 0.3))),
        dict(name="Brass", **colour((0.85, 0.64, 0.28))),
        dict(name="Sun", **colour((0, 0, 0), emissive=(1.0, 0.78, 0.3))),
        dict(name="Planet", **colour((1, 1, 1), texture=1)),
        dict(name="Ring", **colour((0.8, 0.76, 0.64))),
        dict(name="Moon", **colour((0.62, 0.66, 0.72))),
        dict(name="Ember", **colour((0.85, 0.2, 0.12), emissive=(0.25, 0.04, 0.0))),
        dict(name="Beacon", **colour((0.1, 0.45, 0.95), emissive=(0.05, 0.15, 0.35))),
    ]
    assert len(materials) == BEACON + 1

    doc = {
        "asset": {"version": "2.0", "generator": "examples/gltf/make_orrery.py"},
        "extensionsUsed": ["KHR_lights_punctual"],
        "extensions": {"KHR_lights_punctual": {"lights": [
            {"name": "Daylight", "type": "directional", "color": linear((1, 0.96, 0.88)), "intensity": 0.75},
            {"name": "Lamp", "type": "point", "color": linear((0.85, 0.9, 1)),
             "intensity": lamp_candela(lamp_at, 0.35)},
        ]}},
        "scene": 0,
        "scenes": [{"name": "Orrery", "nodes": [camera, daylight, lamp, ground, backdrop, orrery]}],
        "nodes": nodes,
        "cameras": [{"name": "Watcher", "type": "perspective",
                     "perspective": {"yfov": math.radians(34), "aspectRatio": 16 / 9, "znear": 0.1}}],
        "meshes": meshes,
        "materials": materials,
        "textures": [{"source": 0, "sampler": 0}, {"source": 1, "sampler": 1}, {"source": 2, "sampler": 2}],
        # Repeat across the ground, round the planet; the sky's edges go on.
        "samplers": [{"wrapS": 10497, "wrapT": 10497}, {"wrapS": 10497, "wrapT": 33071},
                     {"wrapS": 33071, "wrapT": 33071}],
        "images": [{"uri": "ground.png"}, {"uri": "planet.png"}, {"uri": "sky.png"}],
        "animations": [{"name": "Loop", "samplers": samplers, "channels": channels}],
        "bufferViews": b.views,
        "accessors": b.accessors,
        "buffers": [{"uri": "orrery.bin", "byteLength": len(b.data)}],
    }
    return doc, bytes(b.data)


def main():
    doc, data = build()
    files = {
        "orrery.gltf": (json.dumps(doc, indent=1) + "\n").encode(),
        "orrery.bin": data,
        "ground.png": png(64, 64, ground),
        "planet.png": png(64, 32, planet),
        "sky.png": png(4, 64, sky),
    }
    for name, payload in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(payload)


if __name__ == "__main__":
    main()
