#!/usr/bin/python3
"""The portal against what a scene author would do instead: render the referenced scene to a
picture first (a bake) and map that picture on the screen as a texture.

On the demo room (examples/room.scene.json), its large screen (the stage) is shown both ways;
the small screen stays a portal in both. Three views of the screen: the demo camera, a close-up
where the screen fills about 80 % of the frame, and an oblique view 60 degrees off the screen's
normal. For each view:

- the screen's pixels: a mask rendered from the scene with the screen pure white and
  everything else black, no lights; a pixel counts when all its samples met the screen;
- the reference: the portal at 256 samples per pixel (the screen's pixels do not depend on the
  lights or other materials, which are left out to save time);
- the portal as shipped, and bakes of the stage at several sizes, from a quarter to four times
  the screen's on-screen size across (16:9, the demo's samples per pixel), each mapped on the
  screen as a luminance texture with clamped edges;
- error: RMS over the screen's pixels of the three 8-bit channels against the reference;
- cost: whole renderhost processes on this machine, wall clock (median of the repetitions; a
  bake that cost three times the portal the first time is run once): the bake's render plus
  the main render, against the portal's render. For one frame (12), and
  for the demo's 24 frames with the cheapest bake as good as the portal: one bake process
  renders the 24 pictures, and one main process renders the 24 frames, each frame's picture on
  a screen of its own that is in place only at its frame (the others wait behind the back wall),
  as an image sequence would be;
- the figure: portal cost / the cost of the cheapest bake whose error is no larger (target
  <= 0.5), and a plot of error against cost.

Run from the repository root (the screens' SCENE_FILEs are relative to it):
    bench/bake_compare.py --renderhost build/default/bin/renderhost --out out/bench/bake
"""

import argparse
import copy
import json
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

ROOM = "examples/room.scene.json"
STAGE = "examples/stage.scene.json"
FRAME = 12
FRAMES = (0, 23)
WIDTH, HEIGHT, SAMPLES = 640, 360, 4  # the demo's
SCREEN_MATERIAL = "screen"
SCREEN_OBJECT = "Screen"
FACTORS = (0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0)
TARGET = 0.5


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return float(f.read().split()[0])
    except OSError:
        return float("nan")


def steal_mark():
    """(total, steal) jiffies of all CPUs, or None where /proc/stat is missing."""
    try:
        with open("/proc/stat") as f:
            fields = f.readline().split()
    except OSError:
        return None
    if not fields or fields[0] != "cpu":
        return None
    v = [int(x) for x in fields[1:9]]
    return sum(v), v[7]


def stolen_since(mark):
    now = steal_mark()
    if mark is None or now is None or now[0] <= mark[0]:
        return float("nan")
    return (now[1] - mark[1]) / (now[0] - mark[0])


class Renderer:
    def __init__(self, renderhost, work):
        self.renderhost = renderhost
        self.work = work

    def run(self, scene, output, *args):
        """Renders; returns (wall seconds, CPU seconds of the process)."""
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        done = subprocess.run([self.renderhost, "render", scene, "-o", output, *map(str, args)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            sys.exit("bake_compare: renderhost render %s failed:\n%s%s" % (scene, done.stdout, done.stderr))
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        return wall, cpu

    def write_scene(self, name, scene):
        path = os.path.join(self.work, name + ".scene.json")
        with open(path, "w") as f:
            json.dump(scene, f, indent=1)
        return path


def room():
    with open(ROOM) as f:
        return json.load(f)


def with_camera(scene, camera):
    """The room seen by `camera` (keys of a camera object) instead of the demo's camera."""
    s = copy.deepcopy(scene)
    name = s["view"]["scene_camera"]
    for i, o in enumerate(s["objects"]):
        if o.get("name") == name:
            s["objects"][i] = dict(kind="camera", name=name, **camera)
    return s


def screen_object(scene):
    return next(o for o in scene["objects"] if o.get("name") == SCREEN_OBJECT)


def views(scene):
    """The three views: (name, scene)."""
    screen = screen_object(scene)
    centre = screen["position"]
    zoom = 1.3
    # Close-up: straight on, the screen (16:9 like the frame) about 80 % of the frame's area.
    distance = screen["width"] / (math.sqrt(0.8) * zoom)
    close = with_camera(scene, {"position": [centre[0], centre[1], centre[2] - distance], "zoom": zoom})
    # Oblique: 60 degrees off the screen's normal (-z), from the left, aimed at its centre.
    d, a = 4.0, math.radians(60)
    oblique = with_camera(scene, {
        "position": [centre[0] - d * math.sin(a), centre[1], centre[2] - d * math.cos(a)],
        "rotation": [60, 0, 0], "zoom": zoom})
    return [("demo camera", copy.deepcopy(scene)), ("close-up", close), ("oblique, 60 degrees", oblique)]


def unlit(scene, screen_channel, others_black):
    """The scene without lights, the screen's material given `screen_channel` and, when
    `others_black`, every other material black."""
    s = copy.deepcopy(scene)
    s["objects"] = [o for o in s["objects"] if o["kind"] not in ("point_light", "distant_light")]
    for m in s["materials"]:
        if m["name"] == SCREEN_MATERIAL:
            m["color"], m["luminance"] = None, screen_channel
        elif others_black:
            m["color"], m["luminance"] = None, [0, 0, 0]
    s["render"]["background"] = [0, 0, 0]
    return s


def baked(scene, picture):
    """The scene with its screen showing `picture`, an absolute path."""
    s = copy.deepcopy(scene)
    for m in s["materials"]:
        if m["name"] == SCREEN_MATERIAL:
            m["color"], m["luminance"] = None, {"texture": {"file": picture, "wrap": "clamp"}}
    return s


def baked_sequence(scene, pictures):
    """The scene with one screen per frame, frame k's showing pictures[k] and in place only at
    frame k; the others wait just behind the back wall."""
    s = copy.deepcopy(scene)
    screen = screen_object(s)
    s["objects"].remove(screen)
    s["materials"] = [m for m in s["materials"] if m["name"] != SCREEN_MATERIAL]
    z, hidden = screen["position"][2], screen["position"][2] + 0.2
    first, last = FRAMES
    for k, picture in zip(range(first, last + 1), pictures):
        name = "bake %d" % k
        s["materials"].append({"name": name, "color": None,
                               "luminance": {"texture": {"file": picture, "wrap": "clamp"}}})
        keys = [[{"frame": k}, z]]
        if k > first:
            keys.insert(0, [{"frame": k - 1}, hidden])
        if k < last:
            keys.append([{"frame": k + 1}, hidden])
        o = dict(screen, name="%s %d" % (SCREEN_OBJECT, k), material=name)
        o["animation"] = {"position.z": keys}
        s["objects"].append(o)
    return s


def read(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def rms(picture, reference, mask):
    d = (picture - reference)[mask]
    return float(np.sqrt(np.mean(d * d)))


def bake_size(width):
    w = max(2, int(round(width)))
    return w, max(2, int(round(w * 9 / 16)))


def measure_view(r, name, scene, slug, reps, reference_samples):
    work = r.work
    out = lambda n: os.path.join(work, "%s_%s.png" % (slug, n))
    # The screen's pixels.
    mask_scene = r.write_scene(slug + "_mask", unlit(scene, [1, 1, 1], True))
    r.run(mask_scene, out("mask"), "--frame", FRAME, "--samples", 16)
    mask = np.all(read(out("mask")) == 255, axis=2)
    rows, cols = np.nonzero(mask)
    if len(rows) == 0:
        sys.exit("bake_compare: the screen is not in view " + name)
    box_w, box_h = cols.max() - cols.min() + 1, rows.max() - rows.min() + 1
    # The on-screen size across, as a 16:9 picture that covers the screen's bounding box.
    on_screen = max(box_w, box_h * 16 / 9)

    # The reference: the portal, many samples, nothing but the screen's own luminance lit.
    ref_scene = r.write_scene(slug + "_reference", unlit(scene, copy.deepcopy(
        next(m for m in scene["materials"] if m["name"] == SCREEN_MATERIAL)["luminance"]), True))
    r.run(ref_scene, out("reference"), "--frame", FRAME, "--samples", reference_samples)
    reference = read(out("reference"))

    portal_scene = r.write_scene(slug + "_portal", scene)
    sizes = [bake_size(f * on_screen) for f in FACTORS]
    bakes = []
    for w, h in sizes:
        picture = os.path.abspath(out("bake_%dx%d" % (w, h)))
        bakes.append({"size": (w, h), "picture": picture,
                      "scene": r.write_scene("%s_baked_%dx%d" % (slug, w, h), baked(scene, picture)),
                      "bake": [], "main": [], "bake_cpu": [], "main_cpu": []})
    portal, portal_cpu = [], []
    for rep in range(reps):
        # In turn, in an order that alternates, so that no method always runs on a warmer machine.
        # A bake that cost three times the portal's render the first time is not run again: it
        # cannot be the cheapest one as good, which is all the figure reads.
        repeated = [b for b in bakes if rep == 0 or b["bake"][0] + b["main"][0] <= 3 * portal[0]]
        order = [None] + repeated if rep % 2 == 0 else repeated[::-1] + [None]
        for b in order:
            if b is None:
                wall, cpu = r.run(portal_scene, out("portal"), "--frame", FRAME)
                portal.append(wall)
                portal_cpu.append(cpu)
                continue
            w, h = b["size"]
            wall, cpu = r.run(STAGE, b["picture"], "--frame", FRAME, "--width", w, "--height", h,
                              "--samples", SAMPLES)
            b["bake"].append(wall)
            b["bake_cpu"].append(cpu)
            wall, cpu = r.run(b["scene"], out("baked_%dx%d" % (w, h)), "--frame", FRAME)
            b["main"].append(wall)
            b["main_cpu"].append(cpu)
    view = {"name": name, "slug": slug, "pixels": int(mask.sum()), "box": (int(box_w), int(box_h)),
            "fill": float(mask.sum()) / (WIDTH * HEIGHT), "on_screen": on_screen,
            "portal_s": statistics.median(portal), "portal_cpu": statistics.median(portal_cpu),
            "portal_error": rms(read(out("portal")), reference, mask), "bakes": []}
    for b in bakes:
        w, h = b["size"]
        view["bakes"].append({
            "size": b["size"], "picture": b["picture"], "scene": b["scene"],
            "error": rms(read(out("baked_%dx%d" % (w, h))), reference, mask),
            "bake_s": statistics.median(b["bake"]), "main_s": statistics.median(b["main"]),
            "cost_s": statistics.median([x + y for x, y in zip(b["bake"], b["main"])]),
            "cost_cpu": statistics.median([x + y for x, y in zip(b["bake_cpu"], b["main_cpu"])])})
    good = [b for b in view["bakes"] if b["error"] <= view["portal_error"]]
    view["match"] = min(good, key=lambda b: b["cost_s"]) if good else None
    return view


def measure_sequence(r, scene, view):
    """Portal against the matching bake (or the largest) over the demo's 24 frames."""
    slug = view["slug"]
    first, last = FRAMES
    frames = "%d:%d" % (first, last)
    portal_scene = r.write_scene(slug + "_portal", scene)
    wall_portal, cpu_portal = r.run(portal_scene, os.path.join(r.work, slug + "_seq_portal.png"), "--frames", frames)
    b = view["match"] or view["bakes"][-1]
    w, h = b["size"]
    stem = os.path.abspath(os.path.join(r.work, "%s_seq_bake_%dx%d.png" % (slug, w, h)))
    wall_bake, cpu_bake = r.run(STAGE, stem, "--frames", frames, "--width", w, "--height", h, "--samples", SAMPLES)
    pictures = ["%s_%04d.png" % (stem[:-4], k) for k in range(first, last + 1)]
    seq_scene = r.write_scene("%s_seq_baked_%dx%d" % (slug, w, h), baked_sequence(scene, pictures))
    wall_main, cpu_main = r.run(seq_scene, os.path.join(r.work, slug + "_seq_baked.png"), "--frames", frames)
    return {"portal_s": wall_portal, "bake_s": wall_bake + wall_main, "size": (w, h),
            "portal_cpu": cpu_portal, "bake_cpu": cpu_bake + cpu_main}


def plot(views, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, len(views), figsize=(5.2 * len(views), 4.4), constrained_layout=True)
    for ax, v in zip(axes, views):
        costs = [b["cost_s"] for b in v["bakes"]]
        errors = [b["error"] for b in v["bakes"]]
        ax.plot(costs, errors, "o-", color="tab:blue", label="bake + textured screen")
        for b in v["bakes"]:
            ax.annotate("%dx%d" % b["size"], (b["cost_s"], b["error"]), textcoords="offset points",
                        xytext=(4, 4), fontsize=7, color="tab:blue")
        ax.plot([v["portal_s"]], [v["portal_error"]], "*", markersize=14, color="tab:red", label="portal")
        ax.axhline(v["portal_error"], color="tab:red", linewidth=0.8, linestyle=":")
        ax.set_title("%s (screen %d px)" % (v["name"], v["pixels"]))
        ax.set_xlabel("cost: whole processes, wall clock (s), one frame")
        ax.set_ylabel("RMS error over the screen (8-bit)")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8)
    fig.suptitle("Screen error against cost: the portal and bakes of the referenced scene "
                 "(640x360, 4 spp; reference: the portal at 256 spp)", fontsize=10)
    fig.savefig(path, dpi=110)


def line(name, value, target="", met=None, width=78):
    text = "%-*s  %-14s" % (width, name, value)
    if target:
        text += "  target %-10s %s" % (target, "met" if met else "MISSED")
    print(text)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--renderhost", default="build/default/bin/renderhost")
    p.add_argument("--out", default="out/bench/bake")
    p.add_argument("--repetitions", type=int, default=3)
    p.add_argument("--reference-samples", type=int, default=256)
    p.add_argument("--no-sequence", action="store_true", help="leave out the 24-frame costs")
    a = p.parse_args()
    if not os.path.exists(ROOM):
        sys.exit("bake_compare: run from the repository root (%s not found)" % ROOM)
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="bake_compare_")
    r = Renderer(os.path.abspath(a.renderhost), work)
    load_start, steal = load_average(), steal_mark()
    started = time.perf_counter()
    results, sequences = [], []
    try:
        base = room()
        for name, scene in views(base):
            slug = name.split()[0].split(",")[0].lower().replace("-", "")
            v = measure_view(r, name, scene, slug, a.repetitions, a.reference_samples)
            results.append(v)
            sequences.append(None if a.no_sequence else measure_sequence(r, scene, v))
            print("measured %s: %d screen pixels (%.0f %% of the frame)" % (name, v["pixels"], 100 * v["fill"]),
                  flush=True)
        plot(results, os.path.join(a.out, "bake_compare.png"))
        with open(os.path.join(a.out, "bake_compare.json"), "w") as f:
            json.dump({"views": results, "sequences": sequences}, f, indent=1, default=str)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    stolen = stolen_since(steal)

    print("\n== the portal against a bake of the referenced scene (medians of %d runs; %s)" %
          (a.repetitions, "wall clock of whole processes"))
    for v, seq in zip(results, sequences):
        line("%s: screen %d pixels (%.0f %% of the frame), on-screen size %dx%d" %
             (v["name"], v["pixels"], 100 * v["fill"], *bake_size(v["on_screen"])), "")
        line("  portal: RMS error / s", "%.2f / %.2f" % (v["portal_error"], v["portal_s"]))
        for b in v["bakes"]:
            line("  bake %dx%d: RMS error / s (bake + main)" % b["size"],
                 "%.2f / %.2f (%.2f + %.2f)" % (b["error"], b["cost_s"], b["bake_s"], b["main_s"]))
        m = v["match"]
        if m:
            ratio = v["portal_s"] / m["cost_s"]
            line("  portal / cheapest bake as good (%dx%d), one frame, %s" % (*m["size"], v["name"]),
                 "%.2f" % ratio, "<= %.2f" % TARGET, ratio <= TARGET)
            line("    the same in CPU time of the processes", "%.2f" % (v["portal_cpu"] / m["cost_cpu"]))
        else:
            # No bake up to four times the screen's size is as good: the portal is cheaper than
            # the largest one tried, which is still worse.
            largest = v["bakes"][-1]
            bound = v["portal_s"] / largest["cost_s"]
            line("  portal / cheapest bake as good, one frame, %s: none up to %dx%d is; below" %
                 (v["name"], *largest["size"]), "%.2f" % bound, "<= %.2f" % TARGET, bound <= TARGET)
        if seq:
            ratio = seq["portal_s"] / seq["bake_s"]
            line("  24 frames: portal / bake %dx%d, s" % seq["size"], "%.1f / %.1f" % (seq["portal_s"], seq["bake_s"]))
            line("  portal / that bake, 24 frames, %s" % v["name"], "%.2f" % ratio, "<= %.2f" % TARGET,
                 ratio <= TARGET)
            line("    the same in CPU time of the processes", "%.2f" % (seq["portal_cpu"] / seq["bake_cpu"]))
    print("run time %.0f s; plot: %s" % (time.perf_counter() - started, os.path.join(a.out, "bake_compare.png")))
    if not math.isnan(stolen):
        print("CPU time stolen during the run  %.1f %%" % (stolen * 100))
    print("load average (1 min)  %.2f at the start, %.2f at the end" % (load_start, load_average()))


if __name__ == "__main__":
    main()
