#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (corpus/<target>/) and of the
mutation campaign. Run once from this folder; the outputs are committed.
Pictures are small (16 x 12) so that every run is quick; the raster ones need
ImageMagick (/usr/bin/convert), the metafiles are written here record by record.

corpus/raster-decoder/   BMP (24-bit, 4-bit palette, RLE8, 32-bit with alpha),
                         ICO (one BMP entry, BMP entries of two sizes, one
                         PNG entry),
                         JPEG (baseline, progressive, grey 4:4:4 with restarts),
                         GIF (interlaced; still and animated from tests/data),
                         PNG (RGB, palette with transparency, interlaced 16-bit
                         RGBA, grey with text chunks), WebP (lossy; lossless with
                         alpha), TIFF (LZW; tiled Deflate with alpha)
                         and photos with their metadata: JPEG with EXIF
                         orientation 6 and an Adobe RGB profile in two pieces,
                         PNG with eXIf and a ProPhoto iCCP, WebP with EXIF and
                         ICCP chunks, TIFF with orientation and profile tags,
                         CMYK JPEG (Adobe marker) with a CMYK profile
corpus/photo-decoder/    the HEIF, AVIF and JPEG XL pictures of tests/data
corpus/picture-format/   EMF and WMF (tests/data and the two below), one BMP,
                         one PNG, the progressive JPEG, the SVG below and the
                         photos with metadata
corpus/metafile/         shapes.emf: pen, brush, ellipse, polygon, polyline,
                         text and a 2 x 2 bitmap; shapes.wmf: window, pen,
                         brush, ellipse, polygon and text; shapes.svg and
                         shapes.svgz: a gradient, paths, text, a reused
                         group, a transform and an inline PNG image
corpus/metafile-player/  copied by hand: the EMF and WMF files of corpus/metafile
                         and six files that LibreOffice and Inkscape exported from
                         the drawings of bench/metafile-fidelity/
corpus/svg-check/        SVG documents that reach every part of the check before
                         the renderer: entities (a character reference making a
                         reference, an attribute default), references by id and
                         url(#id), a style sheet, dashed shapes of every kind,
                         an SVG document in an image, a UTF-16 document
corpus/ini-file/         settings files, also with the section and key after a NUL
corpus/ad-list/          advertisement lists in Shift_JIS and EUC-JP

    python3 make_seeds.py
"""
import base64
import gzip
import os
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
CONVERT = "/usr/bin/convert"

sys.path.insert(0, DATA)
from make_fixtures import wmf_file, wmf_record  # noqa: E402  (the test pictures' own builders)


def out(target, name, data=None):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    if data is not None:
        with open(path, "wb") as f:
            f.write(data)
    return path


def magick(target, name, *args, prefix=""):
    # A picture with colour in both directions and partly transparent, then
    # what args do to it.
    base = ["-size", "16x12", "gradient:#ff2000-#0030ff",
            "(", "-size", "12x16", "gradient:#00000000-#00ff00ff", "-rotate", "90", ")",
            "-compose", "over", "-composite"]
    subprocess.run([CONVERT, *base, *args, prefix + out(target, name)], check=True)


def rasters():
    t = "raster-decoder"
    magick(t, "bmp-24.bmp", "-alpha", "off", "-type", "TrueColor", prefix="BMP3:")
    magick(t, "bmp-palette.bmp", "-alpha", "off", "-colors", "16", "-type", "Palette",
           prefix="BMP3:")
    magick(t, "bmp-rle8.bmp", "-alpha", "off", "-colors", "16", "-type", "Palette",
           "-compress", "RLE", prefix="BMP3:")
    magick(t, "bmp-32-alpha.bmp", "-type", "TrueColorAlpha", prefix="BMP:")
    magick(t, "ico-bmp.ico", "-alpha", "off", "-resize", "16x16!")
    magick(t, "ico-two-sizes.ico", "-resize", "16x16!", "(", "+clone", "-resize", "8x8!", ")")
    magick(t, "jpeg-baseline.jpg", "-alpha", "off", "-quality", "80", "-strip")
    magick(t, "jpeg-progressive.jpg", "-alpha", "off", "-interlace", "Plane", "-strip")
    magick(t, "jpeg-grey-restarts.jpg", "-alpha", "off", "-colorspace", "Gray",
           "-sampling-factor", "1x1", "-define", "jpeg:restart-interval=1", "-strip")
    magick(t, "gif-interlaced.gif", "-colors", "8", "-interlace", "GIF")
    shutil.copy(os.path.join(DATA, "still.gif"), out(t, "gif-still.gif"))
    shutil.copy(os.path.join(DATA, "animated.gif"), out(t, "gif-animated.gif"))
    magick(t, "png-rgb.png", "-alpha", "off", "-strip", prefix="PNG24:")
    magick(t, "png-palette-transparent.png", "-strip", prefix="PNG8:")
    magick(t, "png-16-bit-interlaced.png", "-interlace", "PNG", "-strip", prefix="PNG64:")
    magick(t, "png-grey-text.png", "-colorspace", "Gray", "-set", "comment", "seed",
           "-define", "png:exclude-chunks=date,time")
    magick(t, "webp-lossy.webp", "-quality", "50")
    magick(t, "webp-lossless-alpha.webp", "-define", "webp:lossless=true")
    magick(t, "tiff-lzw.tif", "-alpha", "off", "-compress", "LZW")
    magick(t, "tiff-alpha-zip-tiles.tif", "-compress", "Zip", "-define", "tiff:tile-geometry=8x8")
    # An icon whose one entry is a PNG file.
    with open(out(t, "png-rgb.png"), "rb") as f:
        png = f.read()
    out(t, "ico-png-entry.ico",
        struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 12, 0, 0, 1, 32, len(png), 22) + png)


PROFILES = "/usr/share/color/icc/ghostscript"  # Debian: libgs-common


def profile(name):
    with open(os.path.join(PROFILES, name), "rb") as f:
        return f.read()


def jpeg_segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def exif(orientation):
    # "Exif", then a big-endian TIFF structure whose directory holds the orientation.
    return (b"Exif\0\0MM\0*" + struct.pack(">IH", 8, 1) +
            struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0))


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def photos():
    t = "raster-decoder"
    with open(out(t, "jpeg-baseline.jpg"), "rb") as f:
        jpeg = f.read()
    adobe = profile("a98.icc")
    half = len(adobe) // 2
    icc = b"".join(jpeg_segment(0xE2, b"ICC_PROFILE\0" + bytes([i + 1, 2]) + piece)
                   for i, piece in enumerate((adobe[:half], adobe[half:])))
    out(t, "jpeg-exif-icc.jpg", jpeg[:2] + jpeg_segment(0xE1, exif(6)) + icc + jpeg[2:])
    with open(out(t, "png-rgb.png"), "rb") as f:
        png = f.read()
    iccp = png_chunk(b"iCCP", b"ProPhoto\0\0" + zlib.compress(profile("rommrgb.icc")))
    out(t, "png-exif-icc.png", png[:33] + iccp + png_chunk(b"eXIf", exif(5)[6:]) + png[33:])
    with open(out(t, "webp-lossy.webp"), "rb") as f:
        webp = f.read()
    vp8x = struct.pack("<B3x", 0x28) + (16 - 1).to_bytes(3, "little") + (12 - 1).to_bytes(3, "little")
    body = (b"WEBP" + riff_chunk(b"VP8X", vp8x) + riff_chunk(b"ICCP", adobe) + webp[12:] +
            riff_chunk(b"EXIF", exif(8)))
    out(t, "webp-exif-icc.webp", b"RIFF" + struct.pack("<I", len(body)) + body)
    magick(t, "tiff-orientation-icc.tif", "-alpha", "off", "-orient", "RightTop", "-profile",
           os.path.join(PROFILES, "a98.icc"))
    magick(t, "jpeg-cmyk-icc.jpg", "-alpha", "off", "-colorspace", "CMYK", "-strip", "-profile",
           os.path.join(PROFILES, "ps_cmyk.icc"))
    for name in ("six-blocks.heic", "six-blocks.avif", "six-blocks-irot.avif", "six-blocks-p3.heic",
                 "six-blocks-p3.avif", "six-blocks-alpha.heic", "six-blocks.jxl", "animated.jxl"):
        shutil.copy(os.path.join(DATA, name), out("photo-decoder", name))


def emf_record(kind, payload):
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def emf_shapes():
    records = [
        # CREATEPEN 1: solid, 2 wide, dark red.
        emf_record(38, struct.pack("<IIiiI", 1, 0, 2, 0, 0x00000080)),
        emf_record(37, struct.pack("<I", 1)),
        # CREATEBRUSHINDIRECT 2: solid yellow.
        emf_record(39, struct.pack("<IIII", 2, 0, 0x0000FFFF, 0)),
        emf_record(37, struct.pack("<I", 2)),
        emf_record(42, struct.pack("<iiii", 4, 4, 40, 30)),  # ELLIPSE
        # POLYGON16: bounds, count, points.
        emf_record(86, struct.pack("<iiiiI", 40, 4, 90, 44, 3) +
                   struct.pack("<6h", 40, 44, 65, 4, 90, 44)),
        # POLYLINE: bounds, count, points.
        emf_record(4, struct.pack("<iiiiI", 0, 0, 95, 47, 3) +
                   struct.pack("<6i", 0, 47, 48, 24, 95, 47)),
        emf_record(24, struct.pack("<I", 0x00FF0000)),  # SETTEXTCOLOR blue
        emf_record(18, struct.pack("<I", 1)),           # SETBKMODE transparent
    ]
    # EXTTEXTOUTW "Ab": bounds, graphics mode, scales, then the text record
    # (reference point, count, string offset, options, clip, dx offset).
    text = "Ab".encode("utf-16-le")
    fixed = 8 + 16 + 12 + 40
    payload = struct.pack("<iiiiIff", 0, 0, 0, 0, 1, 1.0, 1.0)
    payload += struct.pack("<iiIIIiiiiI", 10, 30, 2, fixed, 0, 0, 0, 0, 0, fixed + len(text))
    payload += text + struct.pack("<ii", 8, 8)
    records.append(emf_record(84, payload))
    # STRETCHDIBITS: a 2 x 2 24-bit bitmap stretched to 16 x 16 at (70, 28).
    bmi = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0)
    bits = bytes([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0])
    fixed = 80
    payload = struct.pack("<iiii", 70, 28, 86, 44)
    payload += struct.pack("<iiiiii", 70, 28, 0, 0, 2, 2)
    payload += struct.pack("<IIII", fixed, len(bmi), fixed + len(bmi), len(bits))
    payload += struct.pack("<IIii", 0, 0x00CC0020, 16, 16)
    records.append(emf_record(81, payload + bmi + bits))
    records.append(emf_record(14, struct.pack("<III", 0, 16, 20)))  # EOF
    body = b"".join(records)
    size = 88 + len(body)
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii",
        1, 88,
        0, 0, 95, 47,            # bounds
        0, 0, 2540, 1270,        # frame: 96 x 48 px
        0x464D4520, 0x00010000, size, 1 + len(records),
        3, 0, 0, 0, 0,
        960, 960, 254, 254,
    )
    return header + body


def wmf_shapes():
    text = b"Ab"
    records = b"".join([
        wmf_record(0x020B, 0, 0),                         # SETWINDOWORG
        wmf_record(0x020C, 720, 1440),                    # SETWINDOWEXT
        wmf_record(0x02FA, 0, 30, 0, 0x0080, 0),          # CREATEPENINDIRECT -> 0
        wmf_record(0x012D, 0),
        wmf_record(0x02FC, 0, 0xFFFF, 0x0000, 0),         # CREATEBRUSHINDIRECT -> 1
        wmf_record(0x012D, 1),
        wmf_record(0x0418, 600, 700, 60, 60),             # ELLIPSE b, r, t, l
        wmf_record(0x0324, 3, 720, 660, 1080, 60, 1380, 660),  # POLYGON
        wmf_record(0x0209, 0x00FF, 0x0000),               # SETTEXTCOLOR blue
        wmf_record(0x0521, len(text), *struct.unpack("<H", text), 400, 100),  # TEXTOUT
        wmf_record(0x0000),
    ])
    return wmf_file(records)


INI_FILES = {
    "agreed.ini": b"[General]\r\nAgree=1\r\n\r\n",
    "loose.ini": b"; comment\r\nbefore=1\n [general] \r agree = $1F \n\n[Other]\nx\n"
                 b"[GENERAL]\r\nAgree=0\r\n",
    # Shift_JIS names; "\x83\x5d" ends in "]", "\x83\x5c" in a backslash.
    "shift-jis.ini": b"[\x83\x5d\r\n[\x90\xdd\x92\xe8]\r\n\x83\x5c\x83\x74\x83\x67=0x10\r\n"
                     b"[X\x81]\r\nk=1\x81",
    # After the NUL: the section and key to read and write, and the write's flags.
    "named-key.ini": b"[\x90\xdd\x92\xe8]\r\nKey=-1\r\n\0\x90\xdd\x92\xe8\0key\0\x02",
}

AD_LISTS = {
    "shift-jis.txt": b"\x8d\x4c\x8d\x90\x82\x50\thttp://127.0.0.1/a\r\n"
                     b"\x8d\x4c\x8d\x90\x82\x51\thttp://127.0.0.1/b\r\n"
                     b"no link\r\n\r\n\t\t\r\ncharset=Shift_JIS\r\n",
    "euc-jp.txt": b"\xb9\xad\xb9\xf0\xa3\xb1\thttp://127.0.0.1/a\n"
                  b"\x8e\xb1\x8e\xdf half-width\thttp://127.0.0.1/b\n\xa4",
    "breaks.txt": b"a\tb\tc\rd\n\re\r\n\nf\x00after the NUL",
}


def svg_shapes():
    ihdr = struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0)
    rows = zlib.compress(b"\0\xff\0\0\0\xff\0\0\0\0\xff\xff\xff\xff\0")

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", rows) + chunk(b"IEND", b"")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
            ' width="16" height="12" viewBox="0 0 32 24">\n'
            '<defs><linearGradient id="g"><stop offset="0" stop-color="#ff2000"/>'
            '<stop offset="1" stop-color="#0030ff" stop-opacity="0.5"/></linearGradient>\n'
            '<g id="mark"><path d="M0 0 L6 0 L3 5 Z" fill="#00c000" stroke="black"/></g></defs>\n'
            '<rect width="32" height="24" fill="url(#g)"/>\n'
            '<use xlink:href="#mark" x="2" y="2"/><use xlink:href="#mark" transform="rotate(30 20 12)"/>\n'
            '<circle cx="24" cy="16" r="5" fill="none" stroke="#fc0" stroke-width="2"/>\n'
            '<text x="2" y="22" font-size="6" fill="navy">Aあ</text>\n'
            '<image x="26" y="0" width="6" height="6" xlink:href="data:image/png;base64,' +
            base64.b64encode(png).decode() + '"/>\n</svg>\n').encode()


def svg_check_seeds():
    head = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
            ' width="16" height="12">')
    inner = head + '<rect width="4" height="4" fill="red"/></svg>'
    return {
        "entities.svg": ('<?xml version="1.0"?>\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" '
                         '"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [\n'
                         '<!ENTITY a "&#38;b;xy"><!ENTITY b "lol"><!ATTLIST rect class CDATA "&b;">\n]>\n' +
                         head + '<text>&a;&b;</text><rect/><!-- &a; --></svg>\n').encode(),
        "references.svg": (head + '<defs><linearGradient id="g"/><linearGradient id="h" xlink:href="#g"/>'
                           '<g id="m"><path d="M0 0L6 0 3 5z"/></g></defs><use xlink:href="#m"/>'
                           '<use xlink:href="#m" x="5"/><rect fill="url(#h)" clip-path="url( \'#m\' )"/>'
                           '</svg>\n').encode(),
        "style.svg": (head + '<style><![CDATA[/* @import "x.css" */ rect { fill: url(#g); '
                      'stroke-dasharray: 1 2 } .a { stroke: u\\72l(#g) }]]></style>'
                      '<rect width="4" height="4" style="stroke-dasharray:2,1"/></svg>\n').encode(),
        "geometry.svg": (head + '<g stroke-dasharray="1 1"><path d="M1 1h2v2H1zm3 0c1 1 2 2 3 3s1 1 2 2'
                         'q1 1 2 2t1 1a3 2 0 1 0 1 1l-1-1"/><polygon points="0,0 4,0 4,4"/>'
                         '<polyline points="1 1 2 2"/><line x2="4" y2="4"/><circle r="2"/>'
                         '<ellipse rx="2" ry="1"/><rect width="50%" height="2mm"/></g></svg>\n').encode(),
        "nested.svg": (head + '<image width="4" height="4" xlink:href="data:image/svg+xml;base64,' +
                       base64.b64encode(inner.encode()).decode() + '"/></svg>\n').encode(),
        "utf16.svg": ('<?xml version="1.0" encoding="UTF-16"?>' + head +
                      '<text>\u00e9</text></svg>').encode('utf-16'),
    }


def main():
    rasters()
    photos()
    shutil.copy(os.path.join(DATA, "rect.emf"), out("metafile", "rect.emf"))
    shutil.copy(os.path.join(DATA, "rect.wmf"), out("metafile", "rect.wmf"))
    out("metafile", "shapes.emf", emf_shapes())
    out("metafile", "shapes.wmf", wmf_shapes())
    out("metafile", "shapes.svg", svg_shapes())
    out("metafile", "shapes.svgz", gzip.compress(svg_shapes(), mtime=0))
    f = "picture-format"
    for name in ("rect.emf", "rect.wmf", "shapes.emf", "shapes.wmf", "shapes.svg"):
        shutil.copy(out("metafile", name), out(f, name))
    for name in ("bmp-24.bmp", "png-rgb.png", "jpeg-progressive.jpg", "jpeg-exif-icc.jpg",
                 "png-exif-icc.png", "webp-exif-icc.webp", "tiff-orientation-icc.tif"):
        shutil.copy(out("raster-decoder", name), out(f, name))
    for name, data in svg_check_seeds().items():
        out("svg-check", name, data)
    shutil.copy(out("metafile", "shapes.svg"), out("svg-check", "shapes.svg"))
    for name, data in INI_FILES.items():
        out("ini-file", name, data)
    for name, data in AD_LISTS.items():
        out("ad-list", name, data)


if __name__ == "__main__":
    main()
