# Set-up shared by the end-to-end scripts, sourced once $build is set. The X11
# tools they drive the program with are found beside the project (or at
# KOLVARA_X11_TOOLS); without them the test is skipped (77).
tools=${KOLVARA_X11_TOOLS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/shared/tools/x11}
[[ -f "$tools/e2e.sh" ]] || { echo "no X11 test tools at $tools"; exit 77; }
. "$tools/e2e.sh"

# The main window's caption, as the program names itself in --version.
title=$("$build/kolvara" --version | sed -n 's/^kolvara (\(.*\))$/\1/p')
# A scratch folder, removed at the end, holding a private copy of the program
# with the terms already agreed to: $work/kolvara.
work=$(mktemp -d)
trap 'e2e_cleanup; rm -rf "$work"' EXIT
cp "$build/kolvara" "$build/kolvara-decoder" "$build"/kolvara-decoder-*.so "$work/"
printf '[General]\r\nAgree=1\r\n\r\n' > "$work/kolvara.ini"

# Starts the private copy of the program and waits for its main window:
# $app_pid and $main are set; the script finishes when no window comes.
start_program() {
    e2e_start_app app "$work/kolvara"
    app_pid=$E2E_LAST_PID
    main=$(e2e_wait_window "$title" 20 "$app_pid")
    check "main window shown" test -n "$main"
    [[ -n "$main" ]] || finish
    e2e_wait_stable "$main" 3 > /dev/null 2>&1
}

# Asks a window to close as a window manager's close button does.
close_window() {
    "$(e2e_python)" - "$1" <<'PY'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1]))
protocols = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")
w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0])))
d.flush()
PY
}
