#!/usr/bin/env python3
"""Writes the hostile raster fixtures of this folder. Each is tiny and named
after the fault it reproduced:

png-text-chunk-claims-2gb.png
    77 bytes; a tEXt chunk whose length field claims 2 GB. A decoder that
    trusts it allocates 2 GB before it finds the file too short.
jpeg-progressive-4000-scans.jpg
    A progressive JPEG of 8192 x 8192 pixels with 4000 scans, each an end-of-
    band run over every block of the luma plane. Every scan costs a pass over
    a million blocks, so decoding takes minutes.

    python3 make_raster_bombs.py [FOLDER]
"""
import os
import struct
import sys
import zlib


def png_chunk(kind, data, length=None):
    n = len(data) if length is None else length
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    return struct.pack(">I", n) + kind + data + struct.pack(">I", crc)


def png_text_claims_2gb():
    ihdr = struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)
    body = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
    text = b"Comment\0" + b"x" * 28
    # The length field says 0x7FFFFFF0 bytes; 36 follow.
    body += struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + text
    assert len(body) == 77, len(body)
    return body


def segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.bits += 1
            if self.bits == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # byte stuffing
                self.acc = 0
                self.bits = 0

    def flush(self):
        if self.bits:
            self.put((1 << (8 - self.bits)) - 1, 8 - self.bits)
        return bytes(self.out)


def jpeg_progressive_scans(width=8192, height=8192, scans=4000):
    out = b"\xff\xd8"
    out += segment(0xDB, b"\x00" + bytes([1] * 64))  # one quantisation table
    components = b"".join(bytes([c, 0x11, 0]) for c in (1, 2, 3))
    out += segment(0xC2, struct.pack(">BHHB", 8, height, width, 3) + components)
    # AC table 0 with one code of one bit: EOB14 (an end-of-band run of
    # 2^14 + 14 extra bits blocks).
    counts = bytes([1] + [0] * 15)
    out += segment(0xC4, b"\x10" + counts + b"\xe0")
    blocks = (width // 8) * (height // 8)
    writer = BitWriter()
    left = blocks
    while left > 0:
        run = min(left, 32767)
        writer.put(0, 1)
        writer.put(run - (1 << 14), 14)
        left -= run
    data = writer.flush()
    # Luma only, coefficients 1..63, first pass: the same scan again and again.
    sos = segment(0xDA, bytes([1, 1, 0x00, 1, 63, 0x00]))
    out += (sos + data) * scans
    return out + b"\xff\xd9"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "png-text-chunk-claims-2gb.png"), "wb") as f:
        f.write(png_text_claims_2gb())
    with open(os.path.join(folder, "jpeg-progressive-4000-scans.jpg"), "wb") as f:
        f.write(jpeg_progressive_scans())


if __name__ == "__main__":
    main()
