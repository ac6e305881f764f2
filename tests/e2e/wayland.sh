#!/usr/bin/env bash
# End to end on a Wayland desktop: weston, run inside Xvfb (its X11 back end
# gives it a keyboard and a pointer, driven here through XTEST as a user's
# hands drive them), with the program started natively (the wayland
# platform, no X display to fall back on). Checked:
# - the main window is the program's own Wayland window, tagged with the
#   desktop entry's name (app_id), at its fixed size;
# - the maximise button that Qt's window frame draws leaves it at that size
#   (and connected: a compositor that had maximised it would have ended the
#   program when it kept its size);
# - the copy button's "text/html" and "HTML Format", read back with
#   wl-paste, are byte for byte what kolvara-convert writes for the picture;
# - a PNG put on the clipboard with wl-copy and pasted with Ctrl+V converts
#   to what kolvara-convert makes of that PNG;
# - the frame's minimise button still works.
# Windows are found in weston's scene graph (weston-debug), which names each
# window's title, app_id, process, place and size.
#   tests/e2e/wayland.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/x11.sh"
. "$(dirname "$0")/../support/checks.sh"
for tool in weston weston-debug wl-copy wl-paste; do
    command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
app_id=$(sed -n 's/^Icon=//p' "$(dirname "$0")/../../packaging/org.kolvara.Kolvara.desktop")

mkdir -p "$work/pictures"
picture="$work/pictures/photo 1.jpg"
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$picture" 640 480
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f payload -o "$work/expected.payload" "$picture" 2> /dev/null
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f html -o "$work/expected.html" "$picture" 2> /dev/null
pasted="$work/pasted.png"
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$work/pasted.jpg" 320 200
convert "$work/pasted.jpg" "$pasted"
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f html -o "$work/expected-pasted.html" "$pasted" 2> /dev/null

e2e_start_xvfb 1280x1024x24 || exit 1
# No animations: a window is where the scene graph says once it is mapped.
cat > "$work/weston.ini" << 'EOF'
[core]
idle-time=0
[shell]
animation=none
close-animation=none
startup-animation=none
focus-animation=none
EOF
# Drawn with its software renderer: no GL needed.
socket="kolvara-$$"
e2e_start_bg weston weston --config="$work/weston.ini" --backend=x11-backend.so --socket="$socket" \
    --width=1024 --height=768 --use-pixman --debug
weston_pid=$E2E_LAST_PID
check "weston runs" e2e_wait_for 20 test -S "$XDG_RUNTIME_DIR/$socket"
# weston names its X11 window through _NET_WM_NAME alone: found by its class.
weston_x11_window() { xdotool search --onlyvisible --class "^Weston Compositor$" 2> /dev/null | head -n 1; }
has_weston_window() { [[ -n "$(weston_x11_window)" ]]; }
e2e_wait_for 20 has_weston_window
weston_window=$(weston_x11_window)
check "weston's output window" test -n "$weston_window"
[[ -S "$XDG_RUNTIME_DIR/$socket" && -n "$weston_window" ]] || finish
export WAYLAND_DISPLAY=$socket
# weston's X11 back end moves its own pointer by the X pointer's motions
# alone, from where it last was (not from where the X pointer is), and holds
# it within its output. One sweep from the output's far corner to its top
# left corner brings both to the same point, and from then on they move
# together: without it the clicks below land elsewhere (on the panel's
# terminal launcher, say).
e2e_pointer_to 1023 767
e2e_pointer_to 0 0

# Top-level windows in weston's scene graph, one a line:
# PID <tab> title <tab> app_id <tab> x <tab> y <tab> width <tab> height
views() {
    timeout 5 weston-debug scene-graph 2> /dev/null | python3 -c '
import re, sys
for m in re.finditer(r"role xdg_toplevel, PID (\d+), surface ID \d+, top-level window "
                     r"\x27(.*)\x27(?: of (\S*))?, 0x[0-9a-f]+\):\n\s*position: "
                     r"\((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)", sys.stdin.read()):
    pid, title, app, x0, y0, x1, y1 = m.groups()
    print("\t".join([pid, title, app or "", x0, y0, str(int(x1) - int(x0)), str(int(y1) - int(y0))]))
'
}
view_of() { views | awk -F '\t' -v t="$1" '$2 == t' | head -n 1; }
has_view() { [[ -n "$(view_of "$1")" ]]; }
no_view() { [[ -z "$(view_of "$1")" ]]; }
# Waits for the window titled $1 and sets vx vy vw vh (its place and size,
# Qt's frame included) and vpid, vapp.
wait_view() {
    local line
    e2e_wait_for "${2:-20}" has_view "$1" || return 1
    line=$(view_of "$1")
    IFS=$'\t' read -r vpid _ vapp vx vy vw vh <<< "$line"
}
# Qt's own frame on weston: 3 pixels a side and a 30-pixel title bar above
# the window's client area.
frame_left=3
frame_top=30
# A click at client coordinates of the window last found by wait_view,
# through weston's X11 window (the output fills it from its top left corner).
click_client() { e2e_click "$weston_window" $((vx + frame_left + $1)) $((vy + frame_top + $2)); }
click_frame() { e2e_click "$weston_window" $((vx + $1)) $((vy + $2)); }
# The clipboard through a native Wayland client.
clip_types() { timeout 10 wl-paste --list-types 2> /dev/null; }
clip_has() { clip_types | grep -Fxq -- "$1"; }

e2e_start_bg app env -u DISPLAY QT_QPA_PLATFORM=wayland "$work/kolvara" "$picture"
app_pid=$E2E_LAST_PID
check "main window shown on weston" wait_view "$title"
has_view "$title" || finish
check "main window is the program's own Wayland window" test "$vpid" = "$app_pid"
check "main window's app_id is the desktop entry's name ($app_id)" test "$vapp" = "$app_id"
check "main window at its fixed size in Qt's frame (457 x 320 inside)" \
    test "$vw x $vh" = "$((457 + 2 * frame_left)) x $((320 + frame_top + frame_left))"
main_x=$vx main_y=$vy main_w=$vw main_h=$vh
# The title bar as drawn, the pointer away from it.
title_bar() {
    e2e_pointer_to 1000 700
    e2e_wait_stable root 5 > /dev/null 2>&1
    e2e_screenshot "$work/screen.png"
    convert "$work/screen.png" -crop "${main_w}x${frame_top}+${main_x}+${main_y}" +repage "$1"
}
title_bar "$work/title-before.png"

# The maximise button of Qt's frame: the second from the right (18 pixels
# wide, 5 apart, 8 from the edge).
click_frame $((vw - 8 - 18 - 5 - 9)) 15
title_bar "$work/title-after.png"
check "maximise: the program still runs" kill -0 "$app_pid"
check "maximise: same place and size" \
    test "$(view_of "$title" | cut -f 4-7)" = "$(printf '%s\t%s\t%s\t%s' "$main_x" "$main_y" "$main_w" "$main_h")"
check "maximise: the frame is drawn as before (no restore button)" \
    test "$(compare -metric AE "$work/title-before.png" "$work/title-after.png" null: 2>&1)" = 0

# Presses the start button until the result window titled $1 comes: the
# button is enabled once the picture is in, and a click before does nothing.
# Leaves the main window's place in vx vy.
press_start() {
    local tries
    for tries in $(seq 1 20); do
        wait_view "$title" 5 || return 1
        click_client 84 156
        wait_view "$1" 2 && return 0
    done
    return 1
}

# The start button, then the copy button of the result window.
check "result window shown" press_start "$picture"
if has_view "$picture"; then
    check "result window's app_id" test "$vapp" = "$app_id"
    e2e_wait_stable root 5 > /dev/null 2>&1
    click_client 78 15
    check "copy: text/html offered to Wayland programs" e2e_wait_for 10 clip_has text/html
    timeout 10 wl-paste --no-newline --type text/html > "$work/clip.html" 2> /dev/null
    timeout 10 wl-paste --no-newline --type "HTML Format" > "$work/clip.payload" 2> /dev/null
    check "copy: text/html is kolvara-convert -f html's output" cmp "$work/clip.html" "$work/expected.html"
    check "copy: HTML Format is kolvara-convert -f payload's output" \
        cmp "$work/clip.payload" "$work/expected.payload"
    # Closed with its frame's close button, the rightmost.
    wait_view "$picture" 5
    click_frame $((vw - 8 - 9)) 15
    check "result window closes" e2e_wait_for 10 no_view "$picture"
fi

# A PNG from wl-copy, pasted into the main window with Ctrl+V.
e2e_start_bg wl-copy sh -c 'exec wl-copy --foreground --type image/png < "$1"' _ "$pasted"
check "paste: the PNG is on the clipboard" e2e_wait_for 10 clip_has image/png
wait_view "$title" 5
click_client 300 150
e2e_key ctrl+v
check "paste: result window titled クリップボードの画像" press_start "クリップボードの画像"
if has_view "クリップボードの画像"; then
    e2e_wait_stable root 5 > /dev/null 2>&1
    click_client 78 15
    check "paste: the copy button's HTML replaced the PNG" e2e_wait_for 10 clip_has text/html
    timeout 10 wl-paste --no-newline --type text/html > "$work/pasted.html" 2> /dev/null
    check "paste: its HTML is kolvara-convert's of the PNG" cmp "$work/pasted.html" "$work/expected-pasted.html"
    wait_view "クリップボードの画像" 5
    click_frame $((vw - 8 - 9)) 15
    check "paste: result window closes" e2e_wait_for 10 no_view "クリップボードの画像"
fi
check "no error box" test "$(views | awk -F '\t' -v t="$title" '$2 == t' | wc -l)" -eq 1
e2e_screenshot "$work/screen.png"

# The minimise button, first from the left of the three: the window leaves the screen.
wait_view "$title" 5
click_frame $((vw - 8 - 18 * 3 - 5 * 2 + 9)) 15
check "minimise: the main window leaves the screen" e2e_wait_for 10 no_view "$title"
check "the program still runs" kill -0 "$app_pid"

e2e_stop "$app_pid"
finish
