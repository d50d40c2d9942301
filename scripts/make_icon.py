#!/usr/bin/env python3
"""Draws the tool's icon (ui/resources/razurar.png): an instrument's chip on a blue
tile with a green arrow writing into it. Standard library only; run it again after a
change to the drawing."""
import struct
import sys
import zlib

SIZE = 128
SAMPLES = 4  # per axis, for smooth edges


def rounded_box(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def arrow(x, y):
    # A shaft and a head pointing down onto the chip.
    if 56 <= x <= 72 and 10 <= y <= 40:
        return True
    return 38 <= y <= 58 and abs(x - 64) <= (58 - y) * 1.2


def colour_at(x, y):
    if arrow(x, y):
        return (40, 170, 70, 255)
    if rounded_box(x, y, 36, 56, 92, 108, 4):
        if rounded_box(x, y, 44, 64, 84, 100, 2):
            return (70, 76, 88, 255)
        return (235, 238, 242, 255)
    # The chip's pins, left and right.
    for pin_top in range(62, 104, 10):
        if pin_top <= y <= pin_top + 4 and (26 <= x < 36 or 92 < x <= 102):
            return (235, 238, 242, 255)
    if rounded_box(x, y, 4, 4, 124, 124, 22):
        shade = int(40 * y / SIZE)
        return (30 + shade // 2, 90 + shade, 190 - shade, 255)
    return (0, 0, 0, 0)


def pixel(px, py):
    total = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            alpha = c[3]
            for i in range(3):
                total[i] += c[i] * alpha
            total[3] += alpha
    n = SAMPLES * SAMPLES
    if total[3] == 0:
        return bytes(4)
    return bytes([round(total[i] / total[3]) for i in range(3)] + [round(total[3] / n)])


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "ui/resources/razurar.png"
    rows = [b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
