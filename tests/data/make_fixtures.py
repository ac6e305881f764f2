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

hostile/      files that once crashed, hung or over-read the drawing
              libraries, each named after what it did:
  wmf-dib-brush-zero-width-sigfpe.wmf  a DIB pattern brush whose bitmap is 0
              pixels wide, then a filled rectangle: libwmf divides by zero.
  wmf-zero-font-polypolygon-text-hang.wmf  an all-zero font record, one
              polypolygon and one text record: libwmf never finishes.
  emf-short-createmonobrush-overread.emf  an EMR_CREATEMONOBRUSH of 24 bytes
              (32 is the least), so that its bitmap offsets are read from the
              next record; its bitmap header lies in the last 40 bytes of the
              file and libemf2svg copies 196 bytes from there.
  emf-font-stretched-forty-times-glyph-render-crash.emf  kept from a fuzz run
              of the metafile player (not written here): a reference device of
              62,464 mm across 372 pixels makes the font's width ask for a
              stretch of 4,000%, whose glyphs FreeType fails to render and Qt
              then copies from a null bitmap.
"""

import os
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


def wmf_raw_record(function, payload):
    assert len(payload) % 2 == 0
    return struct.pack("<IH", 3 + len(payload) // 2, function) + payload


def wmf_file(records, box=(0, 0, 1440, 720), inch=1440):
    """A placeable WMF around records (which end with the EOF record)."""
    largest, at = 0, 0
    while at < len(records):
        (size,) = struct.unpack_from("<I", records, at)
        largest = max(largest, size)
        at += 2 * size
    words = (18 + len(records)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 2, largest, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, *box, inch, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    return placeable + struct.pack("<H", checksum) + header + records


def emf_file(records):
    """A 96 x 48 px EMF around records (the EOF record is added)."""
    body = b"".join(records) + struct.pack("<IIIII", 14, 20, 0, 16, 20)
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii", 1, 88, 0, 0, 95, 47, 0, 0, 2540, 1270,
        0x464D4520, 0x00010000, 88 + len(body), 2 + len(records), 2, 0,
        0, 0, 0, 960, 960, 254, 254)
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
    return wmf_file(records)


def wmf_dib_brush_zero_width():
    # META_DIBCREATEPATTERNBRUSH: BS_DIBPATTERN, DIB_RGB_COLORS, then a
    # BITMAPINFOHEADER of 0 x 4 pixels at 24 bits and a few bytes of bits.
    bitmap = struct.pack("<IiiHHIIiiII", 40, 0, 4, 1, 24, 0, 0, 0, 0, 0, 0)
    brush = wmf_raw_record(0x0142, struct.pack("<HH", 5, 0) + bitmap + b"\xff" * 64)
    return wmf_file(b"".join([
        wmf_record(0x020B, 0, 0),                 # SETWINDOWORG
        wmf_record(0x020C, 720, 1440),            # SETWINDOWEXT
        brush,                                    # -> 0
        wmf_record(0x012D, 0),                    # SELECTOBJECT 0
        wmf_record(0x041B, 720, 1440, 0, 0),      # RECTANGLE
        wmf_record(0x0000),
    ]))


def wmf_zero_font_polypolygon_text():
    font = wmf_raw_record(0x02FB, b"\0" * 50)    # CREATEFONTINDIRECT, all zero
    corners = [(-32768, -32768), (32767, -32768), (32767, 32767), (-32768, 32767)]
    polypolygon = wmf_raw_record(0x0538, struct.pack("<HH", 1, len(corners)) + b"".join(
        struct.pack("<hh", *c) for c in corners))
    text = wmf_raw_record(0x0521, struct.pack("<H", 2) + b"AB" + struct.pack("<hh", 10, 10))
    return wmf_file(b"".join([font, wmf_record(0x012D, 0), polypolygon, text,
                              wmf_record(0x0000)]))


def emf_short_createmonobrush():
    # EMR_CREATEMONOBRUSH: ihBrush 1, iUsage 0, offBmi 200, cbBmi 40, and no
    # room for offBits and cbBits, which come from the EMR_POLYGON after it:
    # its type (3) and size (196). 88 + 200 is the file's length less 40.
    brush = struct.pack("<IIIIII", 93, 24, 1, 0, 200, 40)
    points = (196 - 28) // 8
    polygon = struct.pack("<II4iI", 3, 196, 0, 0, 10, 10, points) + b"".join(
        struct.pack("<ii", i, i) for i in range(points))
    return emf_file([brush, polygon])


def main():
    with open("rect.emf", "wb") as f:
        f.write(emf())
    with open("rect.wmf", "wb") as f:
        f.write(wmf())
    os.makedirs("hostile", exist_ok=True)
    for name, data in [
            ("wmf-dib-brush-zero-width-sigfpe.wmf", wmf_dib_brush_zero_width()),
            ("wmf-zero-font-polypolygon-text-hang.wmf", wmf_zero_font_polypolygon_text()),
            ("emf-short-createmonobrush-overread.emf", emf_short_createmonobrush())]:
        with open("hostile/" + name, "wb") as f:
            f.write(data)
    subprocess.run(["convert", "-size", "6x3", "xc:none",
                    "-fill", "red", "-draw", "rectangle 0,0 1,2",
                    "-fill", "blue", "-draw", "rectangle 2,0 3,2",
                    "still.gif"], check=True)
    subprocess.run(["convert", "-delay", "10", "-loop", "0",
                    "-size", "4x4", "xc:red", "xc:lime", "animated.gif"], check=True)


if __name__ == "__main__":
    main()
