#!/usr/bin/env bash
# End to end on X11 under a window manager (openbox), as taskbars, docks and
# the window manager see the program's windows:
# - WM_CLASS is the class the desktop entry names as its StartupWMClass;
# - _NET_WM_ICON carries the program's icon: the icon theme's when a theme on
#   XDG_DATA_DIRS has one under the desktop entry's icon name (a red one
#   here, told apart from the program's own), else the program's built-in
#   icon, the very picture the package installs;
# - the fixed-size main window: equal minimum and maximum size hints, no
#   maximise in its Motif hints nor among the actions openbox allows, and a
#   taskbar's request to maximise it (_NET_WM_STATE) leaves it at 457 x 320;
#   the resizable result window, for contrast, may be maximised.
#   tests/e2e/window_identity.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/x11.sh"
. "$(dirname "$0")/../support/checks.sh"
entry="$(dirname "$0")/../../packaging/org.kolvara.Kolvara.desktop"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
icon_name=$(sed -n 's/^Icon=//p' "$entry")
packaged_icon="$build/packaging/icons/32x32/apps/$icon_name.png"
check "the desktop entry names a StartupWMClass" test -n "$wm_class"
check "the package's 32-pixel icon is built" test -s "$packaged_icon"

mkdir -p "$work/pictures"
picture="$work/pictures/p.jpg"
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$picture" 320 240

# An icon theme holding a red icon of the program's name.
theme="$work/theme/icons/hicolor"
mkdir -p "$theme/32x32/apps" "$work/no-theme"
printf '[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Fixed\n' \
    > "$theme/index.theme"
convert -size 32x32 xc:'#ff0000' "$theme/32x32/apps/$icon_name.png"

E2E_WM=openbox e2e_start_xvfb || exit 1

# The 32 x 32 picture in _NET_WM_ICON of window $1 against the PNG $2: prints
# the mean difference of its channels (0 to 255), or fails when the window
# has no icon of that size.
icon_difference() {
    convert "$2" -depth 8 rgba:"$work/expected.rgba"
    "$(e2e_python)" - "$1" "$work/expected.rgba" << 'PY'
import sys
from Xlib import display, Xatom
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1]))
prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
values = list(prop.value) if prop else []
expected = open(sys.argv[2], "rb").read()
i = 0
while i + 2 <= len(values):
    width, height = values[i], values[i + 1]
    pixels = values[i + 2:i + 2 + width * height]
    i += 2 + width * height
    if (width, height) != (32, 32):
        continue
    total = 0
    for n, argb in enumerate(pixels):
        got = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255)
        want = expected[4 * n:4 * n + 4]
        # Compared as premultiplied colour: fully transparent pixels agree.
        total += sum(abs(g * got[3] - w_ * want[3]) // 255 for g, w_ in zip(got[:3], want[:3]))
        total += abs(got[3] - want[3])
    print(total // (4 * 32 * 32))
    sys.exit(0)
sys.exit(1)
PY
}
property() { xprop -id "$1" "$2" 2> /dev/null; }
# openbox's allowed actions and the window's state, as atom names.
allowed() { property "$1" _NET_WM_ALLOWED_ACTIONS; }
net_state() { property "$1" _NET_WM_STATE; }
# Asks the window manager to change _NET_WM_STATE of window $1 as a taskbar
# does: $2 is 1 (add) or 0 (remove), $3 and $4 the states.
request_state() {
    "$(e2e_python)" - "$@" << 'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
root = d.screen().root
w = d.create_resource_object("window", int(sys.argv[1]))
atoms = [d.intern_atom(a) for a in sys.argv[3:5]] + [0] * (2 - len(sys.argv[3:5]))
event = protocol.event.ClientMessage(window=w, client_type=d.intern_atom("_NET_WM_STATE"),
                                     data=(32, [int(sys.argv[2]), atoms[0], atoms[1], 1, 0]))
root.send_event(event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
d.flush()
PY
}
has_state() { net_state "$1" | grep -q "$2"; }
lacks() { ! grep -q "$1"; }
size_of() { read -r _ _ w h < <(e2e_window_geometry "$1"); echo "$w x $h"; }

# Started with no icon theme that knows the program: its own icon.
XDG_DATA_DIRS="$work/no-theme" start_program
check "WM_CLASS is the desktop entry's StartupWMClass" \
    test "$(property "$main" WM_CLASS)" = "WM_CLASS(STRING) = \"kolvara\", \"$wm_class\""
difference=$(icon_difference "$main" "$packaged_icon")
check "_NET_WM_ICON has a 32-pixel icon" test -n "$difference"
check "without a theme icon, the icon is the packaged picture (mean difference $difference of 255)" \
    test "${difference:-255}" -le 2

hints=$(property "$main" WM_NORMAL_HINTS)
check "minimum size hint 457 x 320" grep -q "minimum size: 457 by 320" <<< "$hints"
check "maximum size hint 457 x 320" grep -q "maximum size: 457 by 320" <<< "$hints"
# _MOTIF_WM_HINTS: flags, functions, decorations. Maximise is 0x10 among the
# functions and 0x40 among the decorations; minimise 0x08 and 0x20.
read -r functions decorations < <(property "$main" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g' | awk '{ print $2, $3 }')
check "Motif hints: minimise and no maximise among the functions ($functions)" \
    test $((functions & 0x18)) -eq $((0x08))
check "Motif hints: minimise and no maximise among the decorations ($decorations)" \
    test $((decorations & 0x60)) -eq $((0x20))
actions=$(allowed "$main")
check "openbox allows minimising" grep -q _NET_WM_ACTION_MINIMIZE <<< "$actions"
check "openbox allows closing" grep -q _NET_WM_ACTION_CLOSE <<< "$actions"
check "openbox allows no maximising" lacks _NET_WM_ACTION_MAXIMIZE <<< "$actions"

# A taskbar asks to maximise; then to keep it above, which openbox handles
# after the first request: once the window is above, the first was answered.
request_state "$main" 1 _NET_WM_STATE_MAXIMIZED_VERT _NET_WM_STATE_MAXIMIZED_HORZ
request_state "$main" 1 _NET_WM_STATE_ABOVE
check "the requests were handled" e2e_wait_for 10 has_state "$main" _NET_WM_STATE_ABOVE
check "a maximise request leaves the main window unmaximised" lacks MAXIMIZED <<< "$(net_state "$main")"
check "and at 457 x 320" test "$(size_of "$main")" = "457 x 320"
request_state "$main" 0 _NET_WM_STATE_ABOVE

# The result window is resizable: openbox offers to maximise it.
e2e_drop "$main" 300 150 "$picture" > /dev/null
E2E_CLICK_RAISE=1 e2e_click "$main" 84 156
result=$(e2e_wait_window "$picture" 10 "$app_pid")
check "result window shown" test -n "$result"
if [[ -n "$result" ]]; then
    check "result window: the same WM_CLASS" \
        test "$(property "$result" WM_CLASS)" = "WM_CLASS(STRING) = \"kolvara\", \"$wm_class\""
    check "result window: openbox allows maximising it" grep -q _NET_WM_ACTION_MAXIMIZE_HORZ <<< "$(allowed "$result")"
fi
e2e_stop "$app_pid"

# With a theme that has the program's icon: the theme's (red) icon.
XDG_DATA_DIRS="$work/theme" start_program
red="$work/red.png"
convert -size 32x32 xc:'#ff0000' "$red"
difference=$(icon_difference "$main" "$red")
check "with a theme icon, the icon is the theme's (mean difference ${difference:-none} of 255)" \
    test "${difference:-255}" -eq 0
e2e_stop "$app_pid"
finish
