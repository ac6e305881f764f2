#!/usr/bin/env bash
# Writes the photo fixtures made with the encoders of the HEIF, AVIF and JPEG
# XL formats (Debian: libheif-examples, libavif-bin, libjxl-tools) and
# ImageMagick. Run once from this folder; the outputs are committed.
#
# six-blocks.png        48 x 32, six blocks of 16 x 16 in two rows:
#                       A red, B green, C blue / D yellow, E magenta, F cyan
#                       (each a distinct mid colour, see the colours below).
# six-blocks.heic       that picture, lossless HEVC (RGB, 4:4:4).
# six-blocks.avif       that picture, lossless AV1.
# six-blocks-irot.avif  the same with an irot property: turned a quarter
#                       anticlockwise when shown.
# six-blocks-imir.avif  the same with an imir property: mirrored left to right.
# six-blocks-p3.heic    that picture with a Display P3 ICC profile embedded, as
#                       phones write them, so that its numbers differ in sRGB.
# six-blocks-p3.avif    that picture declared Display P3 by its colour code
#                       points (nclx primaries 12, sRGB transfer) instead.
# six-blocks-alpha.heic block F fully transparent.
# two-images.heic       two pictures: the primary is six-blocks, the second is
#                       a plain 20 x 20 grey one.
# six-blocks.jxl        that picture, lossless JPEG XL.
# animated.jxl          animated.gif as JPEG XL: a red frame, then a lime one.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

colours=("#c83232" "#32c832" "#3232c8" "#c8c832" "#c832c8" "#32c8c8")
block() { convert -size 16x16 "xc:$1" "$tmp/$2.png"; }
for i in 0 1 2 3 4 5; do block "${colours[$i]}" "b$i"; done
convert "$tmp/b0.png" "$tmp/b1.png" "$tmp/b2.png" +append "$tmp/top.png"
convert "$tmp/b3.png" "$tmp/b4.png" "$tmp/b5.png" +append "$tmp/bottom.png"
convert "$tmp/top.png" "$tmp/bottom.png" -append -strip -define png:color-type=2 PNG24:six-blocks.png
convert six-blocks.png -alpha set -region 16x16+32+16 -alpha transparent -strip \
  PNG32:"$tmp/alpha.png"
convert -size 20x20 xc:"#808080" -strip PNG24:"$tmp/grey.png"

# A Display P3 profile, made with lcms2 (the primaries of SMPTE EG 432-1, D65,
# the sRGB curve), assigned to the picture without changing its numbers.
python3 - "$tmp/p3.icc" <<'PY'
import ctypes, sys
lcms = ctypes.CDLL("liblcms2.so.2")
class XyY(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]
class Triple(ctypes.Structure):
    _fields_ = [("r", XyY), ("g", XyY), ("b", XyY)]
lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
curve = lcms.cmsBuildParametricToneCurve(
    None, 4, (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045))
profile = lcms.cmsCreateRGBProfile(
    ctypes.byref(XyY(0.3127, 0.3290, 1)),
    ctypes.byref(Triple(XyY(0.680, 0.320, 1), XyY(0.265, 0.690, 1), XyY(0.150, 0.060, 1))),
    (ctypes.c_void_p * 3)(curve, curve, curve))
assert lcms.cmsSaveProfileToFile(ctypes.c_void_p(profile), sys.argv[1].encode())
PY
convert six-blocks.png -profile "$tmp/p3.icc" PNG24:"$tmp/p3.png"

lossless=(-L -p chroma=444 --matrix_coefficients=0)
heif-enc -q 100 "${lossless[@]}" -o six-blocks.heic six-blocks.png
heif-enc -q 100 "${lossless[@]}" -o six-blocks-p3.heic "$tmp/p3.png"
heif-enc -q 100 "${lossless[@]}" -o six-blocks-alpha.heic "$tmp/alpha.png"
heif-enc -q 100 "${lossless[@]}" -o two-images.heic six-blocks.png "$tmp/grey.png"
avifenc -l -s 10 six-blocks.png six-blocks.avif
avifenc -l -s 10 --irot 1 six-blocks.png six-blocks-irot.avif
avifenc -l -s 10 --imir 1 six-blocks.png six-blocks-imir.avif
avifenc -l -s 10 --cicp 12/13/0 six-blocks.png six-blocks-p3.avif
cjxl six-blocks.png six-blocks.jxl -d 0 -e 3
cjxl animated.gif animated.jxl -d 0 -e 3
