#!/usr/bin/env python3
"""Writes the picture fixtures that Qt cannot write itself.

Run once from this folder; the outputs are committed. The GIFs need
ImageMagick's `convert`.

rect.emf      96 x 48 px (frame 25.4 mm x 12.7 mm). Left half left empty
              (white), right half filled with RGB(0x12, 0x34, 0x56); the
              header's bounds cover only the filled half, as drawing tools
              write them.
rect.wmf      placeable, 1440 units per inch, box 1440 x 720 = 96 x 48 px.
              Whole box RGB(0x20, 0x40, 0x60), right half RGB(0xC0, 0x80, 0x00).
still.gif     6 x 3: columns 0-1 red, 2-3 blue, 4-5 transparent.
animated.gif  4 x 4, two frames: red, then lime.
"""

import struct
import subprocess


def emf():
    records = []
    # EMR_CREATEBRUSHINDIRECT: handle 1, solid brush, COLORREF 0x00BBGGRR.
    records.append(struct.pack("<IIIIII", 39, 24, 1, 0, 0x00563412, 0))
    # EMR_SELECTOBJECT: the brush, then the stock NULL_PEN (no outline).
    records.append(struct.pack("<III", 37, 12, 1))
    records.append(struct.pack("<III", 37, 12, 0x80000008))
    # EMR_RECTANGLE: right half.
    records.append(struct.pack("<IIiiii", 43, 24, 48, 0, 96, 48))
    # EMR_EOF: no palette.
    records.append(struct.pack("<IIIII", 14, 20, 0, 16, 20))
    body = b"".join(records)
    size = 88 + len(body)
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii",
        1, 88,                 # EMR_HEADER, record size
        48, 0, 95, 47,         # rclBounds (device pixels, inclusive)
        0, 0, 2540, 1270,      # rclFrame (0.01 mm)
        0x464D4520,            # " EMF"
        0x00010000,            # nVersion
        size,                  # nBytes
        1 + len(records),      # nRecords
        2, 0,                  # nHandles (slot 0 is reserved), sReserved
        0, 0, 0,               # nDescription, offDescription, nPalEntries
        960, 960,              # szlDevice: pixels
        254, 254,              # szlMillimeters: 96 dpi
    )
    assert len(header) == 88
    return header + body


def wmf_record(function, *params):
    return struct.pack("<IH", 3 + len(params), function) + struct.pack(
        "<%dH" % len(params), *[p & 0xFFFF for p in params])


def wmf():
    def brush(colorref):
        # LOGBRUSH16: style, colour (two words), hatch.
        return wmf_record(0x02FC, 0, colorref & 0xFFFF, colorref >> 16, 0)

    records = b"".join([
        wmf_record(0x020B, 0, 0),                 # SETWINDOWORG y, x
        wmf_record(0x020C, 720, 1440),            # SETWINDOWEXT y, x
        wmf_record(0x02FA, 5, 0, 0, 0, 0),        # CREATEPENINDIRECT PS_NULL -> 0
        wmf_record(0x012D, 0),                    # SELECTOBJECT 0
        brush(0x00604020),                        # -> 1
        wmf_record(0x012D, 1),
        wmf_record(0x041B, 720, 1440, 0, 0),      # RECTANGLE bottom, right, top, left
        wmf_record(0x01F0, 1),                    # DELETEOBJECT 1
        brush(0x000080C0),                        # -> 1
        wmf_record(0x012D, 1),
        wmf_record(0x041B, 720, 1440, 0, 720),
        wmf_record(0x0000),                       # EOF
    ])
    words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 2, 8, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 1440, 720, 1440, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    return placeable + struct.pack("<H", checksum) + header + records


def main():
    with open("rect.emf", "wb") as f:
        f.write(emf())
    with open("rect.wmf", "wb") as f:
        f.write(wmf())
    subprocess.run(["convert", "-size", "6x3", "xc:none",
                    "-fill", "red", "-draw", "rectangle 0,0 1,2",
                    "-fill", "blue", "-draw", "rectangle 2,0 3,2",
                    "still.gif"], check=True)
    subprocess.run(["convert", "-delay", "10", "-loop", "0",
                    "-size", "4x4", "xc:red", "xc:lime", "animated.gif"], check=True)


if __name__ == "__main__":
    main()
