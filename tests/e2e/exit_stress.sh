#!/usr/bin/env bash
# Starts the real program many times on Xvfb and ends each run right after its
# main window appears, while the list download waits for a server that accepts
# the connection and never answers: by closing the window (as a window manager
# does), by SIGTERM (as a logout does) and by killing the X server (the
# display is gone). Counts how each run ended; any signal or hang is a fault.
#
#   tests/e2e/exit_stress.sh BUILD_DIR [STARTS] [WAYS]
#
# BUILD_DIR must be configured with a list URL on this machine, for example
#   -DKOLVARA_AD_LIST_URL=https://127.0.0.1:47391/affiliate/cm01.txt
# STARTS defaults to 100 for each way; WAYS defaults to "close term xlost".
# It takes minutes, so ctest does not run it.
set -uo pipefail
build=$(cd "$1" && pwd)
starts=${2:-100}
ways=${3:-close term xlost}
xpython=/usr/bin/python3  # Debian's, which has python3-xlib

url=$(sed -n 's/^KOLVARA_AD_LIST_URL:STRING=//p' "$build/CMakeCache.txt")
if [[ ! "$url" =~ ^https://127\.0\.0\.1:([0-9]+)/ ]]; then
    echo "the build's list URL ($url) is not https on 127.0.0.1 with a port" >&2
    exit 2
fi
port=${BASH_REMATCH[1]}
# The main window's caption, as the program names itself in --version.
title=$("$build/kolvara" --version | sed -n 's/^kolvara (\(.*\))$/\1/p')
for tool in Xvfb xdotool "$xpython"; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A private copy of the program with the terms already agreed to.
cp "$build/kolvara" "$build/kolvara-decoder" "$build"/kolvara-decoder-*.so "$work/"
printf '[General]\r\nAgree=1\r\n\r\n' > "$work/kolvara.ini"
mkdir -m 700 "$work/runtime"

# Accepts connections and holds them without a byte; one line per connection.
# It stops by itself after two hours at the latest.
python3 - "$port" "$work/accepted" <<'EOF' &
import socket, sys, time
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(64)
server.settimeout(1)
held = []
end = time.monotonic() + 7200
with open(sys.argv[2], "a", buffering=1) as log:
    while time.monotonic() < end:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        held.append(conn)
        held = held[-200:]
        log.write("accepted\n")
EOF
pids+=($!)
for _ in $(seq 100); do [[ -f "$work/accepted" ]] && break; sleep 0.05; done

xvfb_pid=""
display=""
start_xvfb() {
    Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1024x768x24 > "$work/displayfd" 2> /dev/null &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    for _ in $(seq 200); do
        display=$(head -n1 "$work/displayfd" 2> /dev/null)
        [[ -n "$display" ]] && return 0
        sleep 0.02
    done
    echo "Xvfb did not start" >&2
    exit 1
}

# Sends WM_DELETE_WINDOW, as a window manager does when the close box is clicked.
close_window() {
    DISPLAY=":$display" "$xpython" - "$1" <<'EOF'
import sys
from Xlib import X, display, protocol
d = display.Display()
w = d.create_resource_object("window", int(sys.argv[1]))
protocols = d.intern_atom("WM_PROTOCOLS")
delete = d.intern_atom("WM_DELETE_WINDOW")
event = protocol.event.ClientMessage(window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
w.send_event(event, event_mask=0)
d.flush()
EOF
}

# One run; sets outcome to how it ended: "exit N", "signal N", "hang" or
# "nowindow". Not run in a subshell: it keeps the X server's PID.
outcome=""
run_once() {
    local way=$1 pid wid status deadline
    [[ -z "$xvfb_pid" ]] && start_xvfb
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY= \
        "$work/kolvara" > /dev/null 2>> "$work/stderr" &
    pid=$!
    wid=""
    deadline=$((SECONDS + 20))
    while [[ -z "$wid" ]] && ((SECONDS < deadline)) && kill -0 "$pid" 2> /dev/null; do
        wid=$(DISPLAY=":$display" xdotool search --onlyvisible --pid "$pid" --name "^${title//./\\.}\$" 2> /dev/null | head -n1)
        [[ -z "$wid" ]] && sleep 0.01
    done
    if [[ -z "$wid" ]]; then
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
        outcome=nowindow
        return
    fi
    case $way in
        close) close_window "$wid" ;;
        term) kill -TERM "$pid" ;;
        xlost)
            kill -KILL "$xvfb_pid"
            wait "$xvfb_pid" 2> /dev/null
            xvfb_pid=""
            ;;
    esac
    deadline=$((SECONDS + 10))
    while kill -0 "$pid" 2> /dev/null && ((SECONDS < deadline)); do sleep 0.01; done
    if kill -0 "$pid" 2> /dev/null; then
        kill -KILL "$pid"
        wait "$pid" 2> /dev/null
        outcome=hang
        return
    fi
    wait "$pid" 2> /dev/null
    status=$?
    if ((status > 128)); then outcome="signal $((status - 128))"; else outcome="exit $status"; fi
}

failed=0
for way in $ways; do
    declare -A outcomes=()
    before=$(wc -l < "$work/accepted")
    for ((i = 0; i < starts; i++)); do
        run_once "$way"
        outcomes[$outcome]=$((${outcomes[$outcome]:-0} + 1))
    done
    connections=$(($(wc -l < "$work/accepted") - before))
    summary=""
    for outcome in "${!outcomes[@]}"; do summary+=" [$outcome: ${outcomes[$outcome]}]"; done
    echo "$way: $starts starts, $connections list connections;$summary"
    expected="exit 0"
    [[ $way == xlost ]] && expected="exit 1"
    ((${outcomes[$expected]:-0} == starts)) || failed=$((failed + 1))
    unset outcomes
done
if grep -q -e "QThread" -e "Sanitizer" "$work/stderr" 2> /dev/null; then
    echo "unexpected messages on standard error:" >&2
    grep -e "QThread" -e "Sanitizer" "$work/stderr" | sort | uniq -c >&2
    failed=$((failed + 1))
fi
echo "$(($(wc -w <<< "$ways") - failed)) passed, $failed failed"
((failed == 0))
