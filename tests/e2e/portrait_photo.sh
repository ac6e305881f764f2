#!/usr/bin/env bash
# End to end on a real X server: a phone's portrait photo, stored sideways
# with EXIF orientation 6 as phones store it, dropped on the main window. The
# preview must show it upright (red above yellow, as an image viewer shows
# it), and the copy button must give what kolvara-convert writes for the same
# file, whose art the converter's tests check upright. A screenshot of the
# window is kept in the scratch folder when KOLVARA_E2E_SHOTS names a folder.
#   tests/e2e/portrait_photo.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/x11.sh"
. "$(dirname "$0")/../support/checks.sh"

# Stored 640 x 480: red on the left, yellow on the right. Turned a quarter
# clockwise it is 480 x 640 with red above yellow.
photo="$work/IMG_0001.jpg"
convert -size 320x480 xc:'#d03030' -size 320x480 xc:'#e0d040' +append -quality 95 "$work/stored.jpg"
"$(e2e_python)" - "$work/stored.jpg" "$photo" <<'PY'
import struct, sys
jpeg = open(sys.argv[1], "rb").read()
tiff = b"MM\0*" + struct.pack(">IH", 8, 1) + struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) + b"\0" * 4
exif = b"Exif\0\0" + tiff
open(sys.argv[2], "wb").write(jpeg[:2] + struct.pack(">BBH", 0xFF, 0xE1, len(exif) + 2) + exif + jpeg[2:])
PY
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f html -o "$work/expected.html" "$photo" 2> "$work/labels"
check "the converter gives the upright size" grep -q "幅 480 x 高さ 640" "$work/labels"

e2e_start_xvfb || exit 1
start_program

# The preview fills the panel at (169, 41), 279 x 255: the colour at a point of it.
pixel() { convert "$work/window.png" -format "%[fx:int(255*p{$1,$2}.r)] %[fx:int(255*p{$1,$2}.g)] %[fx:int(255*p{$1,$2}.b)]" info:; }
is_red() { read -r r g b <<< "$(pixel "$1" "$2")"; ((r > 170 && g < 90 && b < 90)); }
is_yellow() { read -r r g b <<< "$(pixel "$1" "$2")"; ((r > 170 && g > 170 && b < 120)); }
# The picture loads in the background: the preview shows it once it is there.
preview_shown() { e2e_screenshot "$work/window.png" "$main" && ! is_grey 300 150; }
is_grey() { read -r r g b <<< "$(pixel "$1" "$2")"; ((r == g && g == b)); }

check "photo dropped" e2e_drop "$main" 300 150 "$photo"
check "preview shown" e2e_wait_for 20 preview_shown
e2e_wait_stable "$main" 3 > /dev/null 2>&1
e2e_screenshot "$work/window.png" "$main"
[[ -n "${KOLVARA_E2E_SHOTS:-}" ]] && cp "$work/window.png" "$KOLVARA_E2E_SHOTS/portrait-photo.png"
for x in 200 300 420; do
    check "preview at x $x: red at the top" is_red "$x" 80
    check "preview at x $x: yellow at the bottom" is_yellow "$x" 260
done

# Converted and copied: the converter's art, which is upright.
E2E_CLICK_RAISE=1 e2e_click "$main" 84 156
result=$(e2e_wait_window "$photo" 10)
check "result window" test -n "$result"
if [[ -n "$result" ]]; then
    e2e_wait_stable "$result" 3 > /dev/null 2>&1
    E2E_CLICK_RAISE=1 e2e_click "$result" 78 15
    e2e_wait_clipboard_target "text/html" 5
    e2e_clipboard_get "text/html" "$work/clip.html"
    check "copy button gives the converter's upright art" cmp -s "$work/clip.html" "$work/expected.html"
fi
finish
