#!/usr/bin/env bash
# End to end on a real X server: a picture whose decoding takes long (its
# decoder waits a minute before it starts) is dropped on the window, and then
# the window is closed as a window manager's close box does, or the program
# gets SIGTERM as at a logout. Either way the program ends with status 0 and
# takes the decoder with it: nothing of the decoder's session is left. The
# time from the request to the end is printed.
#   tests/e2e/slow_picture.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/x11.sh"
. "$(dirname "$0")/../support/checks.sh"

# The decoder beside the program notes its process id, waits, then decodes.
mv "$work/kolvara-decoder" "$work/real-decoder"
cat > "$work/kolvara-decoder" << EOF
#!/bin/sh
echo \$\$ >> '$work/decoders'
sleep 60
exec '$work/real-decoder' "\$@"
EOF
chmod +x "$work/kolvara-decoder"
convert -size 64x48 xc:'#3070d0' "$work/picture.png"

decoder_running() { [[ -s "$work/decoders" ]] && kill -0 "$(tail -n 1 "$work/decoders")" 2> /dev/null; }
program_gone() { ! kill -0 "$app_pid" 2> /dev/null; }

e2e_start_xvfb || exit 1
for way in ${KOLVARA_E2E_WAYS:-close term}; do
    : > "$work/decoders"
    start_program
    check "$way: picture dropped" e2e_drop "$main" 300 150 "$work/picture.png"
    check "$way: its decoder runs" e2e_wait_for 20 decoder_running
    decoder=$(tail -n 1 "$work/decoders")
    start=$(e2e_now)
    case $way in
        close) close_window "$main" ;;
        term) kill -TERM "$app_pid" ;;
    esac
    check "$way: the program ends" e2e_wait_for 30 program_gone
    echo "$way: ended after $(e2e_elapsed "$start") s"
    wait "$app_pid" 2> /dev/null
    check "$way: with status 0" test $? -eq 0
    # The decoder leads a session of its own: nothing of it is left running
    # (the wrapper's sleep may stay a zombie until whoever adopted it reaps it).
    check "$way: no decoder left" test -z "$(ps -o stat= -s "${decoder:-0}" | grep -v '^Z')"
done
finish
