#!/usr/bin/env python3
"""Draws the application icon (appicon.png): a blue rounded square with a white download
arrow over a tray. Pure standard library so that it runs anywhere; the output is committed."""
import struct
import sys
import zlib

SIZE = 256


def coverage(px, py, inside, samples=4):
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def rounded_square(x, y, margin=12, radius=52):
    lo, hi = margin, SIZE - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def arrow(x, y):
    # shaft
    if 110 <= x <= 146 and 52 <= y <= 140:
        return True
    # head: triangle pointing down
    if 128 <= y <= 180:
        half = (180 - y) * 0.95
        return abs(x - 128) <= half
    return False


def tray(x, y):
    if 62 <= x <= 194 and 186 <= y <= 204:
        return True
    return (62 <= x <= 80 or 176 <= x <= 194) and 158 <= y <= 204


def pixel(x, y):
    bg = coverage(x, y, rounded_square)
    if bg == 0:
        return (0, 0, 0, 0)
    t = y / SIZE
    # vertical gradient from a light to a deep blue
    r = int(64 + (22 - 64) * t)
    g = int(150 + (93 - 150) * t)
    b = int(255 + (214 - 255) * t)
    fg = coverage(x, y, lambda u, v: arrow(u, v) or tray(u, v))
    r = int(r + (255 - r) * fg)
    g = int(g + (255 - g) * fg)
    b = int(b + (255 - b) * fg)
    return (r, g, b, int(255 * bg))


def png(width, height, rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "appicon.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
