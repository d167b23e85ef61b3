#!/usr/bin/env python3
"""Draws the logo bar images and the application icons as PNG files.

Run from anywhere: the images are written beside this script. Standard library only.
The logo bar is 48 pixels high; its images are 47 high and the bar stretches the
middle strip "qdbar.png" between the left logo "qd.png" and the right logo "kvo.png".
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BAR_HEIGHT = 47


def write_png(name, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type None
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(c1, c2, t):
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(len(c1)))


# Height colours of the terrain: deep blue, cyan, green, yellow, red.
RAMP = [(20, 30, 120), (20, 160, 210), (40, 190, 90), (240, 220, 60), (220, 60, 40)]


def ramp(v):
    """v in [-1, 1] to a colour of the ramp."""
    t = (max(-1.0, min(1.0, v)) + 1) / 2 * (len(RAMP) - 1)
    i = min(int(t), len(RAMP) - 2)
    return mix(RAMP[i], RAMP[i + 1], t - i)


def terrain(x, y):
    return 0.6 * math.sin(2.7 * x) * math.cos(2.1 * y) + 0.4 * math.sin(1.3 * (x * x - y * y) + 0.5)


def background(y, height):
    """The bar's backdrop: a dark slate gradient, lighter at the top."""
    t = y / max(1, height - 1)
    return mix((70, 78, 96), (28, 30, 40), t)


# 5 x 7 glyphs, one string per row.
GLYPHS = {
    "q": [".....", ".....", ".###.", "#...#", "#...#", ".####", "....#", "....#"],
    "d": ["....#", "....#", ".####", "#...#", "#...#", "#...#", ".####", "....."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#", "....."],
    "v": [".....", ".....", "#...#", "#...#", ".#.#.", ".#.#.", "..#..", "....."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", "....."],
}


def draw_text(canvas, text, left, top, scale, colour):
    x = left
    for ch in text:
        glyph = GLYPHS[ch]
        for gy, row in enumerate(glyph):
            for gx, cell in enumerate(row):
                if cell != "#":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        px, py = x + gx * scale + dx, top + gy * scale + dy
                        if 0 <= py < len(canvas) and 0 <= px < len(canvas[0]):
                            canvas[py][px] = colour
        x += (len(glyph[0]) + 1) * scale
    return x


def text_width(text, scale):
    return sum((len(GLYPHS[c][0]) + 1) * scale for c in text) - scale


def bar_canvas(width):
    return [[tuple(clamp(c) for c in background(y, BAR_HEIGHT)) + (255,) for _ in range(width)]
            for y in range(BAR_HEIGHT)]


def draw_orbit(canvas, cx, cy, rx, ry, colour, samples=720, cover=1.0):
    """An ellipse drawn as anti-aliased dots; cover scales its opacity."""
    h, w = len(canvas), len(canvas[0])
    for k in range(samples):
        a = 2 * math.pi * k / samples
        x, y = cx + rx * math.cos(a), cy + ry * math.sin(a)
        x0, y0 = int(math.floor(x)), int(math.floor(y))
        for px, py, weight in ((x0, y0, (1 - (x - x0)) * (1 - (y - y0))),
                               (x0 + 1, y0, (x - x0) * (1 - (y - y0))),
                               (x0, y0 + 1, (1 - (x - x0)) * (y - y0)),
                               (x0 + 1, y0 + 1, (x - x0) * (y - y0))):
            if 0 <= px < w and 0 <= py < h:
                r, g, b, al = canvas[py][px]
                t = min(1.0, weight * cover * 2.2)
                canvas[py][px] = (clamp(r + (colour[0] - r) * t), clamp(g + (colour[1] - g) * t),
                                  clamp(b + (colour[2] - b) * t), al)


def terrain_patch(canvas, left, top, size, span, rounded):
    """A square of the terrain, corners cut round when rounded."""
    for y in range(size):
        for x in range(size):
            if rounded:
                # Distance outside the rounded square; corners of radius size / 5.
                rad = size / 5
                dx = max(rad - x - 0.5, x + 0.5 - (size - rad), 0)
                dy = max(rad - y - 0.5, y + 0.5 - (size - rad), 0)
                if dx * dx + dy * dy > rad * rad:
                    continue
            u = (x + 0.5) / size * 2 - 1
            v = (y + 0.5) / size * 2 - 1
            c = ramp(terrain(u * span, -v * span))
            canvas[top + y][left + x] = tuple(clamp(ch) for ch in c) + (255,)


def make_icon(size):
    canvas = [[(0, 0, 0, 0) for _ in range(size)] for _ in range(size)]
    terrain_patch(canvas, 0, 0, size, 1.6, rounded=True)
    c = (size - 1) / 2
    draw_orbit(canvas, c + size * 0.04, c - size * 0.03, size * 0.36, size * 0.22, (255, 255, 255),
               samples=size * 24, cover=1.0 if size > 16 else 1.4)
    write_png("kvo-icon-%d.png" % size, size, size, canvas)


# The sizes the desktop's icon theme asks for, from a panel's 16 to a launcher's 256.
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def make_svg_icon():
    """The scalable icon: the same terrain on a 32 x 32 grid of cells inside the rounded
    square, and the orbit as a true ellipse, so it stays sharp at any size."""
    cells, size = 32, 256.0
    step = size / cells
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
           '<title>Kvo</title>',
           '<defs><clipPath id="r"><rect width="256" height="256" rx="51.2" ry="51.2"/></clipPath></defs>',
           '<g clip-path="url(#r)" shape-rendering="crispEdges">']
    for j in range(cells):
        for i in range(cells):
            u = (i + 0.5) / cells * 2 - 1
            v = (j + 0.5) / cells * 2 - 1
            r, g, b = (clamp(c) for c in ramp(terrain(u * 1.6, -v * 1.6)))
            out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="#%02x%02x%02x"/>'
                       % (i * step, j * step, step + 0.5, step + 0.5, r, g, b))
    out.append('</g>')
    c = (size - 1) / 2
    out.append('<ellipse cx="%.2f" cy="%.2f" rx="%.2f" ry="%.2f" fill="none" stroke="#ffffff" stroke-width="6"/>'
               % (c + size * 0.04, c - size * 0.03, size * 0.36, size * 0.22))
    out.append('</svg>')
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kvo-icon.svg")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def make_left_logo():
    width = 70
    canvas = bar_canvas(width)
    terrain_patch(canvas, 6, 6, 35, 1.8, rounded=True)
    draw_orbit(canvas, 23, 23, 13, 8, (255, 255, 255), samples=900)
    draw_text(canvas, "qd", 45, 12, 2, (230, 232, 240, 255))
    write_png("qd.png", width, BAR_HEIGHT, canvas)


def make_middle_strip():
    # Narrow: the bar stretches it over the space between the logos.
    write_png("qdbar.png", 4, BAR_HEIGHT, bar_canvas(4))


def make_right_logo():
    scale = 4
    width = text_width("Kvo", scale) + 2 * 12 + 30
    canvas = bar_canvas(width)
    # A thin coloured line along the bottom, the terrain's ramp, fading in from the
    # left so it meets the plain middle strip without a seam.
    for x in range(width):
        c = ramp(terrain(x / width * 3 - 1.5, 0.4))
        fade = min(1.0, x / 30)
        for y in (BAR_HEIGHT - 4, BAR_HEIGHT - 3):
            back = canvas[y][x]
            canvas[y][x] = tuple(clamp(back[i] + (c[i] - back[i]) * fade) for i in range(3)) + (255,)
    right = draw_text(canvas, "Kvo", 12, 6, scale, (240, 242, 248, 255))
    draw_orbit(canvas, right + 10, 22, 9, 5, (240, 220, 60), samples=600)
    write_png("kvo.png", width, BAR_HEIGHT, canvas)


if __name__ == "__main__":
    make_left_logo()
    make_middle_strip()
    make_right_logo()
    for icon_size in ICON_SIZES:
        make_icon(icon_size)
    make_svg_icon()
