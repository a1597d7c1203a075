#!/usr/bin/env python3
"""Writes the demo stage's pictures (examples/stage.scene.json), drawn here texel by texel and
written as PNG with zlib and struct alone:

    crate.png       64 x 64    a wooden crate side: planks, a frame, a diagonal brace, nails
    tiles.png       128 x 128  8 x 8 floor tiles, cream and terracotta, with grout between
    beach_ball.png  96 x 48    six coloured segments round the ball, cream caps at the poles

No texel is so light that the stage's lamps could turn it pure white: on the room's screen
white means that the stage was not found (the demo test looks for it).

Deterministic; run it again only to change the pictures:  python3 make_textures.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, texel):
    """texel(x, y) -> (r, g, b) in 0..255, rows from the top."""
    raw = b""
    for y in range(height):
        raw += b"\x00" + b"".join(bytes(max(0, min(255, int(round(c)))) for c in texel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def noise(x, y, seed):
    """A fixed pseudo-random number in [0, 1) for each texel."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0


def shade(colour, k):
    return tuple(c * k for c in colour)


def crate(x, y):
    wood, dark = (168, 112, 60), (112, 70, 34)
    grain = 0.9 + 0.1 * math.sin(y * 1.7 + 3 * math.sin(x * 0.21)) + 0.06 * (noise(x, y, 1) - 0.5)
    edge = 6
    in_frame = x < edge or x >= 64 - edge or y < edge or y >= 64 - edge
    # The brace runs from the bottom-left corner to the top-right one.
    in_brace = abs((63 - y) - x) <= 4
    nail = any(abs(x - nx) <= 1 and abs(y - ny) <= 1 for nx in (3, 60) for ny in (3, 60))
    if nail:
        return (60, 60, 66)
    if in_frame or in_brace:
        return shade(dark, grain * 1.1)
    seam = y % 13 == 0  # between the planks
    return shade(wood, grain * (0.7 if seam else 1.0))


def tiles(x, y):
    size = 16
    tx, ty, ix, iy = x // size, y // size, x % size, y % size
    if ix == 0 or iy == 0:
        return (90, 84, 76)  # grout
    colour = (228, 212, 150) if (tx + ty) % 2 == 0 else (176, 86, 58)
    return shade(colour, 0.93 + 0.1 * noise(tx, ty, 2) + 0.04 * (noise(x, y, 3) - 0.5))


def beach_ball(x, y):
    v = (y + 0.5) / 48
    if v < 0.12 or v > 0.88:
        return (240, 232, 150)  # the caps
    segments = [(226, 40, 34), (240, 232, 150), (30, 90, 210), (250, 200, 30), (240, 232, 150), (40, 170, 70)]
    return segments[x * len(segments) // 96]


def main():
    write_png("crate.png", 64, 64, crate)
    write_png("tiles.png", 128, 128, tiles)
    write_png("beach_ball.png", 96, 48, beach_ball)


if __name__ == "__main__":
    main()
