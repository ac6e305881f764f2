#!/usr/bin/env bash
# End to end on a real X server: the program started with a picture named on
# its command line (relative to the current folder, as a shell gives it), the
# start button pressed, Ctrl+S in the result window and a path typed into the
# save dialog; then a PNG pasted from the X clipboard with Ctrl+V, converted
# and saved the same way. Each saved file must be byte for byte what
# kolvara-convert -f html writes for the same picture at 32 rows of "■".
#   tests/e2e/argument_save.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/x11.sh"
. "$(dirname "$0")/../support/checks.sh"
mkdir -p "$work/pictures dir" "$work/saved"
picture="$work/pictures dir/photo #1.jpg"
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$picture" 640 480
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f html -o "$work/expected.html" "$picture" 2> /dev/null
saved="$work/saved/out.html"

e2e_start_xvfb || exit 1
# Started from the picture's folder with its bare name.
(cd "$work/pictures dir" && exec env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$work/kolvara" "photo #1.jpg" \
    > "$E2E_TMPDIR/app.out" 2> "$E2E_TMPDIR/app.err" < /dev/null) &
app_pid=$!
E2E_PIDS+=("$app_pid")
main=$(e2e_wait_window "$title" 20 "$app_pid")
check "main window shown" test -n "$main"
[[ -n "$main" ]] || finish

# The start button is enabled once the picture is in; until then a click
# does nothing, so it is pressed again until the result window comes.
result=""
for _ in $(seq 1 20); do
    e2e_raise "$main"
    E2E_CLICK_RAISE=1 e2e_click "$main" 84 156
    result=$(e2e_wait_window "$picture" 1 2> /dev/null) && break
done
check "result window titled with the picture's whole path" test -n "$result"
[[ -n "$result" ]] || finish
e2e_wait_stable "$result" 3 > /dev/null 2>&1

# Ctrl+S in the result window $1, the path $2 typed into the save dialog.
save_through_dialog() {
    local result=$1 path=$2 name=$3 dialog
    # Keys reach a window once it has been clicked; the text area takes the click.
    E2E_CLICK_RAISE=1 e2e_click "$result" 200 200
    e2e_key ctrl+s
    dialog=$(e2e_wait_window "名前を付けて保存" 10 "$app_pid")
    check "$name: save dialog shown" test -n "$dialog"
    [[ -n "$dialog" ]] || return
    e2e_wait_stable "$dialog" 3 > /dev/null 2>&1
    e2e_focus "$dialog"
    # The name field has the focus, holding the suggested name: replace it.
    e2e_key ctrl+a
    xdotool type --delay 20 "$path"
    e2e_key Return
    check "$name: save dialog closes" e2e_wait_window_gone "名前を付けて保存" 10
    check "$name: file saved" e2e_wait_for 10 test -s "$path"
}

save_through_dialog "$result" "$saved" "argument"
check "argument: saved HTML equals kolvara-convert -f html" cmp "$saved" "$work/expected.html"
check "argument: no error box" test "$(e2e_find_windows "$title" | wc -l)" -eq 1

# A picture placed on the X clipboard as image/png, as a browser's "Copy
# Image" does, pasted with Ctrl+V: the same HTML as the converter makes of
# that PNG file.
pasted_png="$work/pasted.png"
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$work/pasted.jpg" 320 200
convert "$work/pasted.jpg" "$pasted_png"
QT_QPA_PLATFORM=offscreen "$build/kolvara-convert" -r 32 -f html -o "$work/expected-pasted.html" "$pasted_png" 2> /dev/null
e2e_start_bg clipboard xclip -quiet -selection clipboard -t image/png -i "$pasted_png"
e2e_wait_for 5 e2e_clipboard_has image/png
e2e_raise "$main"
E2E_CLICK_RAISE=1 e2e_click "$main" 300 150
e2e_key ctrl+v
pasted=""
for _ in $(seq 1 20); do
    e2e_raise "$main"
    E2E_CLICK_RAISE=1 e2e_click "$main" 84 156
    pasted=$(e2e_wait_window "クリップボードの画像" 1 "$app_pid" 2> /dev/null) && break
done
check "paste: result window titled クリップボードの画像" test -n "$pasted"
if [[ -n "$pasted" ]]; then
    e2e_wait_stable "$pasted" 3 > /dev/null 2>&1
    save_through_dialog "$pasted" "$work/saved/pasted.html" "paste"
    check "paste: saved HTML equals kolvara-convert -f html of the PNG" \
        cmp "$work/saved/pasted.html" "$work/expected-pasted.html"
fi
check "paste: no error box" test "$(e2e_find_windows "$title" | wc -l)" -eq 1

e2e_stop "$app_pid"
finish
