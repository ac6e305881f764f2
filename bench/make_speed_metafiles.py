#!/usr/bin/env python3
"""Writes the two metafiles that the metafile helper's speed is measured on:

    bench/make_speed_metafiles.py DIR [--large]

DIR/photo.emf  about 5 MB: one EMR_STRETCHDIBITS of a 1280 x 1360 24-bit
               bitmap with a photo's smooth shading and grain, onto a
               1280 x 1360 pixel frame.
DIR/shapes.wmf about 11 MB: 64,000 rounds of a brush and a pen created,
               selected and deleted, a filled polygon of 12 corners, an
               ellipse, a polyline and a short text, all over a 1600 x 1200
               pixel box.

With --large, also the largest legitimate metafiles the README's limits
are measured on:

DIR/frame-8192.emf   an 8192 x 8192 pixel frame with a rectangle and an
                     ellipse over it;
DIR/photo-4096.emf   one EMR_STRETCHDIBITS of a 4096 x 4096 24-bit bitmap
                     (48 MiB) with a smooth shading;
DIR/records-4mib.wmf 24,000 rounds of the records of shapes.wmf (4 MiB).

Measured with /usr/bin/time -v BUILD/kolvara-convert -o /dev/null FILE.
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data"))
from make_fixtures import wmf_file, wmf_raw_record, wmf_record  # noqa: E402


def emf_file(width, height, records):
    body = b"".join(records) + struct.pack("<IIIII", 14, 20, 0, 16, 20)
    frame = (0, 0, width * 2540 // 96, height * 2540 // 96)
    header = struct.pack("<II4i4iIIIIHHIIIiiii", 1, 88, 0, 0, width - 1, height - 1, *frame,
                         0x464D4520, 0x10000, 88 + len(body), 2 + len(records), 2, 0, 0, 0, 0,
                         960, 960, 254, 254)
    return header + body


def stretch_dibits(width, height, bits):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 3780, 3780, 0, 0)
    off_bmi = 80
    off_bits = off_bmi + len(info)
    # Bounds; xDest, yDest, xSrc, ySrc, cxSrc, cySrc; the bitmap's place;
    # iUsage, dwRop, cxDest, cyDest.
    return struct.pack("<II4i6i4I2I2i", 81, 80 + len(info) + len(bits), 0, 0, width - 1, height - 1,
                       0, 0, 0, 0, width, height, off_bmi, len(info), off_bits, len(bits),
                       0, 0x00CC0020, width, height) + info + bits


def large_photo_emf():
    size = 4096
    stride = size * 3
    # A shading that changes along both sides, row by row from one long ramp.
    ramp = bytes((i * 7 // 3) & 0xFF for i in range(stride + 3 * size))
    rows = [ramp[3 * (y % size):3 * (y % size) + stride] for y in range(size)]
    return emf_file(size, size, [stretch_dibits(size, size, b"".join(rows))])


def large_frame_emf():
    size = 8192
    return emf_file(size, size, [
        struct.pack("<IIIIII", 39, 24, 1, 0, 0x00336699, 0), struct.pack("<III", 37, 12, 1),
        struct.pack("<IIiiii", 43, 24, 100, 100, size - 100, size - 100),
        struct.pack("<IIiiii", 42, 24, 1000, 2000, size - 1000, size - 2000)])


def photo_emf():
    width, height = 1280, 1360
    rng = random.Random(7)
    rows = []
    stride = (width * 3 + 3) & ~3
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            r = 128 + 100 * math.sin(x / 97.0) * math.cos(y / 131.0)
            g = 128 + 90 * math.sin((x + y) / 173.0)
            b = 128 + 80 * math.cos(x / 211.0 - y / 89.0)
            n = rng.randint(-12, 12)
            row[3 * x] = max(0, min(255, int(b) + n))
            row[3 * x + 1] = max(0, min(255, int(g) + n))
            row[3 * x + 2] = max(0, min(255, int(r) + n))
        rows.append(bytes(row))
    bits = b"".join(rows)
    return emf_file(width, height, [stretch_dibits(width, height, bits)])


def shapes_wmf(rounds=64000):
    rng = random.Random(11)
    records = [wmf_record(0x020B, 0, 0), wmf_record(0x020C, 1200, 1600), wmf_record(0x0102, 1)]
    for i in range(rounds):
        colour = rng.randrange(1 << 24)
        records.append(wmf_record(0x02FC, 0, colour & 0xFFFF, colour >> 16, 0))  # brush -> 0
        records.append(wmf_record(0x012D, 0))
        records.append(wmf_record(0x02FA, 0, 1 + i % 5, 0, colour & 0xFF00, 0))  # pen -> 1
        records.append(wmf_record(0x012D, 1))
        cx, cy = rng.randrange(1600), rng.randrange(1200)
        points = []
        for k in range(12):
            a = 2 * math.pi * k / 12
            radius = rng.randrange(5, 60)
            points += [cx + int(radius * math.cos(a)), cy + int(radius * math.sin(a))]
        records.append(wmf_raw_record(0x0324, struct.pack("<H24h", 12, *points)))
        records.append(wmf_record(0x0418, cy + 20, cx + 30, cy - 20, cx - 30))
        records.append(wmf_raw_record(0x0325, struct.pack("<H8h", 4, cx, cy, cx + 40, cy + 10,
                                                          cx + 20, cy + 50, cx - 30, cy + 5)))
        records.append(wmf_raw_record(0x0521, struct.pack("<H4shh", 4, b"Text", cy, cx)))
        records.append(wmf_record(0x01F0, 0))
        records.append(wmf_record(0x01F0, 1))
    records.append(wmf_record(0x0000))
    return wmf_file(b"".join(records), box=(0, 0, 1600, 1200), inch=96)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "photo.emf"), "wb") as f:
        f.write(photo_emf())
    with open(os.path.join(folder, "shapes.wmf"), "wb") as f:
        f.write(shapes_wmf())
    if "--large" in sys.argv[2:]:
        for name, data in (("frame-8192.emf", large_frame_emf()), ("photo-4096.emf", large_photo_emf()),
                           ("records-4mib.wmf", shapes_wmf(24000))):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
