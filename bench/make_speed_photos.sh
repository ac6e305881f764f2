#!/usr/bin/env bash
# Writes the photos the speed of today's picture formats is measured on, into
# DIR (the README's Speed section):
#   photo.jpg   a 4000 x 3000 photo-like JPEG (kolvara-sample-picture), no
#               orientation and no colour profile
#   tagged.jpg  the same stored sideways as a phone stores a portrait photo
#               (EXIF orientation 6) with an Adobe RGB (1998) profile
#   photo.heic  the same as a phone's HEIC (HEVC, quality 85)
#
#   bench/make_speed_photos.sh BUILD_DIR DIR
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
dir=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --bench
cmake --build "$build" --target kolvara-sample-picture > /dev/null
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$dir/photo.jpg" 4000 3000
exiftool -q -n -Orientation=6 "-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc" \
    -o "$dir/tagged.jpg" "$dir/photo.jpg"
rm -f "$dir/photo.heic"
heif-enc -q 85 -o "$dir/photo.heic" "$dir/photo.jpg" > /dev/null
ls -l "$dir"
