#!/usr/bin/env python3
"""Draws the program icon: resources/varnelo.svg and resources/varnelo-32.png.

A globe with a magnifying glass whose lens holds a line of text: an address
looked up and a name found. One list of shapes gives both files; the 32x32 PNG
uses only the 16 classic palette colours plus transparency, each pixel taking
the colour that covers most of it, so it stays sharp at its own size.
Standard library only; the build uses the committed files, not this script.
Run: python3 scripts/make-icon.py
"""

import math
import os
import struct
import zlib

SIZE = 32
PALETTE = [
    "#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#c0c0c0",
    "#808080", "#ff0000", "#00ff00", "#ffff00", "#0000ff", "#ff00ff", "#00ffff", "#ffffff",
]
NAVY, BLUE, AQUA, WHITE, BLACK, MAROON, GREEN = (
    "#000080", "#0000ff", "#00ffff", "#ffffff", "#000000", "#800000", "#008000")

GLOBE = (12.5, 12.5, 11.0)
GRID_CLIP = (12.5, 12.5, 10.0)
LENS = (21.5, 21.5, 6.5)


def disc(cx, cy, r, colour):
    return ("disc", (cx, cy, r), colour)


def ring(cx, cy, r, width, colour, clip=None):
    return ("ring", (cx, cy, r, width), colour, clip)


def ellipse_ring(cx, cy, rx, ry, width, colour, clip=None):
    return ("ellipse", (cx, cy, rx, ry, width), colour, clip)


def line(x1, y1, x2, y2, width, colour, clip=None):
    return ("line", (x1, y1, x2, y2, width), colour, clip)


# Painted in order, later shapes over earlier ones.
SHAPES = [
    disc(*GLOBE, BLUE),
    ellipse_ring(12.5, 12.5, 5.0, 10.5, 1.0, AQUA, GRID_CLIP),
    line(12.5, 1.5, 12.5, 23.5, 1.0, AQUA, GRID_CLIP),
    line(1.5, 12.5, 23.5, 12.5, 1.0, AQUA, GRID_CLIP),
    line(1.5, 7.5, 23.5, 7.5, 1.0, AQUA, GRID_CLIP),
    line(1.5, 17.5, 23.5, 17.5, 1.0, AQUA, GRID_CLIP),
    ring(*GLOBE, 1.2, NAVY),
    line(26.0, 26.0, 29.5, 29.5, 3.5, MAROON),
    disc(*LENS, WHITE),
    line(18.5, 20.5, 24.5, 20.5, 1.0, BLACK),
    line(18.5, 22.5, 22.5, 22.5, 1.0, GREEN),
    ring(*LENS, 1.5, BLACK),
]


def inside_clip(clip, x, y):
    if clip is None:
        return True
    cx, cy, r = clip
    return math.hypot(x - cx, y - cy) <= r


def covers(shape, x, y):
    kind, p = shape[0], shape[1]
    if kind == "disc":
        cx, cy, r = p
        return math.hypot(x - cx, y - cy) <= r
    clip = shape[3]
    if not inside_clip(clip, x, y):
        return False
    if kind == "ring":
        cx, cy, r, w = p
        return abs(math.hypot(x - cx, y - cy) - (r - w / 2)) <= w / 2
    if kind == "ellipse":
        cx, cy, rx, ry, w = p
        u, v = (x - cx) / rx, (y - cy) / ry
        f = math.hypot(u, v)
        if f == 0:
            return False
        # Distance to the outline, to first order: (f - 1) / |grad f|.
        grad = math.hypot(u / (f * rx), v / (f * ry))
        return abs(f - 1) / grad <= w / 2
    if kind == "line":
        x1, y1, x2, y2, w = p
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)) <= w / 2
    raise ValueError(kind)


def raster(samples=8):
    """Palette index per pixel, or None where the picture is transparent."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            votes = {}
            for sy in range(samples):
                for sx in range(samples):
                    x, y = px + (sx + 0.5) / samples, py + (sy + 0.5) / samples
                    colour = None
                    for shape in SHAPES:
                        if covers(shape, x, y):
                            colour = shape[2]
                    votes[colour] = votes.get(colour, 0) + 1
            best = max(votes.items(), key=lambda item: item[1])[0]
            row.append(None if best is None else PALETTE.index(best))
        pixels.append(row)
    return pixels


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels):
    """A 4-bit palette PNG: the 16 colours, then index 16 is not possible at 4 bits,
    so transparency takes the slot of a colour the picture does not use."""
    used = {index for row in pixels for index in row if index is not None}
    transparent = next(i for i in range(16) if i not in used)
    palette = b"".join(bytes.fromhex(c[1:]) for c in PALETTE)
    alpha = bytes(0 if i == transparent else 255 for i in range(16))
    raw = b""
    for row in pixels:
        indices = [transparent if i is None else i for i in row]
        raw += b"\0" + bytes((indices[i] << 4) | indices[i + 1] for i in range(0, SIZE, 2))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 4, 3, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", header))
        out.write(png_chunk(b"PLTE", palette))
        out.write(png_chunk(b"tRNS", alpha))
        out.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(png_chunk(b"IEND", b""))


def svg_element(shape, clip_ids):
    kind, p, colour = shape[0], shape[1], shape[2]
    clip = shape[3] if len(shape) > 3 else None
    extra = f' clip-path="url(#{clip_ids[clip]})"' if clip else ""
    if kind == "disc":
        cx, cy, r = p
        return f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" fill="{colour}"/>'
    if kind == "ring":
        cx, cy, r, w = p
        return (f'<circle cx="{cx:g}" cy="{cy:g}" r="{r - w / 2:g}" fill="none" '
                f'stroke="{colour}" stroke-width="{w:g}"{extra}/>')
    if kind == "ellipse":
        cx, cy, rx, ry, w = p
        return (f'<ellipse cx="{cx:g}" cy="{cy:g}" rx="{rx:g}" ry="{ry:g}" fill="none" '
                f'stroke="{colour}" stroke-width="{w:g}"{extra}/>')
    x1, y1, x2, y2, w = p
    return (f'<line x1="{x1:g}" y1="{y1:g}" x2="{x2:g}" y2="{y2:g}" stroke="{colour}" '
            f'stroke-width="{w:g}" stroke-linecap="round"{extra}/>')


def write_svg(path):
    clips = sorted({s[3] for s in SHAPES if len(s) > 3 and s[3]})
    clip_ids = {clip: f"clip{i}" for i, clip in enumerate(clips)}
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">',
        "  <title>Varnelo</title>",
        "  <defs>",
    ]
    for clip, ident in clip_ids.items():
        cx, cy, r = clip
        lines.append(f'    <clipPath id="{ident}"><circle cx="{cx:g}" cy="{cy:g}" r="{r:g}"/></clipPath>')
    lines.append("  </defs>")
    lines += ["  " + svg_element(shape, clip_ids) for shape in SHAPES]
    lines.append("</svg>")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def main():
    resources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    write_svg(os.path.join(resources, "varnelo.svg"))
    write_png(os.path.join(resources, "varnelo-32.png"), raster())


if __name__ == "__main__":
    main()
