#!/usr/bin/env bash
# End to end on a real X server, driven from outside as a desktop and a user
# drive the program: file-manager drops (six offered types) on every part of
# the main window, a broken file whose drag must finish while its error box is
# up, letters typed into the focused rows field, result windows owned by the
# main window, the copy button read back through the clipboard, and the
# program ending when its window is closed. Every converted drop must give
# exactly what kolvara-convert writes for the same picture at 32 rows of "■":
# the picture was loaded and neither field took the drop.
#   tests/e2e/real_paths.sh BUILD_DIR [openbox]
set -uo pipefail
build=$(cd "$1" && pwd)
wm=${2:-}
. "$(dirname "$0")/x11.sh"
. "$(dirname "$0")/../support/checks.sh"
mkdir -p "$work/pictures dir"
picture="$work/pictures dir/photo #1.jpg"
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$picture" 640 480
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f payload -o "$work/expected.payload" "$picture" 2> /dev/null
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f html -o "$work/expected.html" "$picture" 2> /dev/null
printf '\x89PNG\r\n\x1a\n not a picture' > "$work/pictures dir/broken.png"

window_count() { e2e_find_windows "$1" | wc -l; }
transient_for() { xprop -id "$1" WM_TRANSIENT_FOR 2> /dev/null | awk '/window id/ { print $NF }'; }
is_iconic() { xprop -id "$1" WM_STATE 2> /dev/null | grep -q 'window state: Iconic'; }

E2E_WM=$wm e2e_start_xvfb || exit 1
start_program

# Start, copy and compare, then close the result window. $1 names the case.
convert_and_copy() {
    local name=$1 path=$2 result
    e2e_raise "$main"
    E2E_CLICK_RAISE=1 e2e_click "$main" 84 156
    result=$(e2e_wait_window "$path" 10)
    check "$name: result window titled with the path" test -n "$result"
    [[ -n "$result" ]] || return
    check "$name: result window owned by the main window" \
        test "$(($(transient_for "$result")))" = "$main"
    e2e_wait_stable "$result" 3 > /dev/null 2>&1
    E2E_CLICK_RAISE=1 e2e_click "$result" 78 15
    e2e_wait_clipboard_target "HTML Format" 5
    rm -f "$work/clip.payload" "$work/clip.html"
    e2e_clipboard_get "HTML Format" "$work/clip.payload"
    e2e_clipboard_get "text/html" "$work/clip.html"
    check "$name: HTML Format is the whole payload of 32 rows of ■" \
        cmp -s "$work/clip.payload" "$work/expected.payload"
    check "$name: text/html is the HTML part" cmp -s "$work/clip.html" "$work/expected.html"
    close_window "$result"
    check "$name: result window closes" e2e_wait_window_gone "$path" 5
}

# Drops with a file manager's type list (text/plain among them) on the panel,
# the rows field, the string field and the start button.
n=0
for spot in "panel 300 150" "rows field 100 58" "string field 100 90" "start button 84 156"; do
    read -r -a parts <<< "$spot"
    y=${parts[-1]}
    x=${parts[-2]}
    name="drop on the ${parts[*]:0:${#parts[@]}-2}"
    n=$((n + 1))
    copy="$work/pictures dir/photo $n [*].jpg"
    cp "$picture" "$copy"
    e2e_raise "$main"
    check "$name: drag accepted and finished" env E2E_DROP_OPTS=--file-manager-types \
        bash -c '. "$1/e2e.sh"; e2e_drop "$2" "$3" "$4" "$5" > /dev/null' _ "$tools" "$main" "$x" "$y" "$copy"
    convert_and_copy "$name" "$copy"
done

# A broken file: the drag finishes although its error box is still up.
e2e_raise "$main"
check "broken file: drag finished while its box is up" env E2E_DROP_OPTS="--file-manager-types --timeout 4" \
    bash -c '. "$1/e2e.sh"; e2e_drop "$2" 300 150 "$3" > /dev/null' _ "$tools" "$main" "$work/pictures dir/broken.png"
check "broken file: error box shown" e2e_wait_for 5 test "$(window_count "$title")" -ge 2
box=$(e2e_find_windows "$title" | grep -vx "$main" | head -n 1)
if [[ -n "$box" ]]; then
    e2e_focus "$box"
    e2e_key Return
fi
check "broken file: error box dismissed" e2e_wait_for 5 test "$(window_count "$title")" -eq 1

# Letters, a minus and Backspace typed into the focused rows field: nothing
# enters it and no box comes up; the next conversion still uses 32 rows.
e2e_raise "$main"
E2E_CLICK_RAISE=1 e2e_click "$main" 100 58
e2e_key End a minus x BackSpace
sleep 0.5
check "typed letters: no box" test "$(window_count "$title")" -eq 1
again="$work/pictures dir/photo again.jpg"
cp "$picture" "$again"
check "drop after typing" env E2E_DROP_OPTS=--file-manager-types \
    bash -c '. "$1/e2e.sh"; e2e_drop "$2" 300 150 "$3" > /dev/null' _ "$tools" "$main" "$again"
convert_and_copy "after typing" "$again"

# Under a window manager: a result window stays above the main window and is
# minimised with it.
if [[ -n "$wm" ]]; then
    E2E_CLICK_RAISE=1 e2e_click "$main" 84 156
    result=$(e2e_wait_window "$again" 10)
    if [[ -n "$result" ]]; then
        e2e_wait_stable "$result" 3 > /dev/null 2>&1
        xdotool windowactivate --sync "$main" > /dev/null 2>&1
        xdotool windowraise "$main"
        sleep 0.5
        read -r rx ry rw rh < <(e2e_window_geometry "$result")
        check "result window stays above the raised main window" \
            test "$(e2e_window_at $((rx + rw / 2)) $((ry + rh / 2)))" = "$(e2e_toplevel "$result")"
        xdotool windowminimize --sync "$main"
        check "main window minimised" e2e_wait_for 5 is_iconic "$main"
        check "result window minimised with it" e2e_wait_for 5 is_iconic "$result"
        xdotool windowactivate --sync "$main" > /dev/null 2>&1
        sleep 0.5
        close_window "$result"
        e2e_wait_window_gone "$again" 5
    else
        check "result window for the window-manager checks" false
    fi
fi

# Closing the main window ends the program normally.
close_window "$main"
e2e_wait_for 10 bash -c "! kill -0 $app_pid 2> /dev/null"
wait "$app_pid"
status=$?
check "program ends with exit status 0 when its window is closed" test "$status" -eq 0

finish
