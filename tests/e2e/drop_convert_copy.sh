#!/usr/bin/env bash
# End to end on a real X server: a file manager style drop on the main window,
# a click on the start button, a click on the copy button, and the clipboard
# read back as another program reads it. The clipboard must hold exactly what
# kolvara-convert writes for the same picture.
#   tests/e2e/drop_convert_copy.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
tools=${KOLVARA_X11_TOOLS:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/tools/x11}
[[ -f "$tools/e2e.sh" ]] || { echo "no X11 test tools at $tools"; exit 77; }
. "$tools/e2e.sh"
trap e2e_cleanup EXIT
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what" >&2
    fi
}

work=$(mktemp -d)
trap 'e2e_cleanup; rm -rf "$work"' EXIT
# A private copy of the program with the terms already agreed to.
cp "$build/kolvara" "$work/kolvara"
printf '[General]\r\nAgree=1\r\n\r\n' > "$work/kolvara.ini"
mkdir -p "$work/pictures dir"
picture="$work/pictures dir/photo #1.jpg"
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$picture" 640 480
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f payload -o "$work/expected.payload" "$picture" 2> /dev/null
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f html -o "$work/expected.html" "$picture" 2> /dev/null

e2e_start_xvfb || exit 1
e2e_start_app app "$work/kolvara"
wid=$(e2e_wait_window "Kolvara  Ver0.11" 20 "$E2E_LAST_PID")
check "main window shown" test -n "$wid"
[[ -n "$wid" ]] || { echo "$passed passed, $((failed)) failed"; exit 1; }

check "drop accepted" e2e_drop "$wid" 300 150 "$picture"
sleep 0.5
e2e_click "$wid" 84 156
result=$(e2e_wait_window "$picture" 10)
check "result window titled with the path" test -n "$result"
if [[ -n "$result" ]]; then
    e2e_raise "$result"
    e2e_click "$result" 78 15
    check "clipboard offers HTML Format" e2e_wait_clipboard_target "HTML Format" 5
    check "clipboard offers text/html" e2e_clipboard_has "text/html"
    e2e_clipboard_get "HTML Format" "$work/clip.payload"
    e2e_clipboard_get "text/html" "$work/clip.html"
    check "HTML Format is the whole payload" cmp -s "$work/clip.payload" "$work/expected.payload"
    check "text/html is the HTML part" cmp -s "$work/clip.html" "$work/expected.html"
    check "no plain text on the clipboard" bash -c "! xclip -selection clipboard -o -t TARGETS | grep -qx -e STRING -e UTF8_STRING -e text/plain"
fi
echo "$passed passed, $failed failed"
((failed == 0))
