#!/usr/bin/env bash
# The Debian package on a fresh Debian 12, as a new user gets it:
#   tests/install/fresh_system.sh BUILD_DIR [APT OPTION...]
# (as root, with the network; BUILD_DIR holds the package cpack made). Steps:
# - debootstrap of the minimal base system (--variant=minbase bookworm) from
#   the mirror this machine's apt uses, in a scratch folder under /var/tmp;
# - `apt install ./kolvara_*.deb` there (the APT OPTIONs are added, say
#   --no-install-recommends), counting the packages before and after;
# - as an ordinary user: the installed kolvara-convert converts pictures of
#   every kind (JPEG, PNG, WMF, EMF, SVG, HEIC, AVIF, JPEG XL, text in Latin
#   and Japanese faces) byte for byte as BUILD_DIR's kolvara-convert does;
#   ldd finds every library of the programs; --version and --help answer;
#   the desktop entry and the icons are in place;
# - weston, wl-clipboard, xvfb, xdotool and imagemagick added, nothing of the
#   build: /usr/bin/kolvara started with a picture on weston (its X11 back
#   end in Xvfb), no QT_QPA_PLATFORM and no DISPLAY, is a native Wayland
#   client; the terms are agreed to with a click, which writes
#   ~/.config/kolvara/kolvara.ini; the start button, then the copy button,
#   and wl-paste reads back "text/html" and "HTML Format", byte for byte what
#   kolvara-convert -f html / -f payload writes.
# Logs and screenshots go to BUILD_DIR/fresh-system/. Everything started in
# the scratch system is stopped, its mounts are undone and it is removed.
# Not run by ctest (network, minutes).
set -uo pipefail
build=$(cd "$1" && pwd)
shift
apt_options=("$@")
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data"
. "$here/../support/checks.sh"
[[ $(id -u) -eq 0 ]] || { echo "run as root (debootstrap, chroot, mount)"; exit 1; }
for tool in debootstrap chroot convert; do
    command -v "$tool" > /dev/null || { echo "$tool is missing"; exit 1; }
done
deb=$(ls "$build"/kolvara_*_amd64.deb 2> /dev/null | head -n 1)
[[ -n "$deb" ]] || { echo "no kolvara_*_amd64.deb in $build (cd $build && cpack -G DEB)"; exit 1; }
mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Codename: bookworm' 'Identifier: Packages' \
    'Component: main' | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian/}
out="$build/fresh-system"
rm -rf "$out"
mkdir -p "$out/shots"
root=$(mktemp -d /var/tmp/kolvara-fresh.XXXXXX)
chmod 755 "$root"  # the system's root folder, open to its users
user=ana

# What runs in the scratch system is ended by its process id; then the mounts
# under it (these and any debootstrap left) are undone, newest first, and it
# is removed only when none is left.
cleanup() {
    local p pids=() i
    for p in /proc/[0-9]*; do
        [[ "$(readlink "$p/root" 2> /dev/null)" == "$root" ]] && pids+=("${p#/proc/}")
    done
    if ((${#pids[@]})); then
        kill "${pids[@]}" 2> /dev/null
        for i in $(seq 1 50); do
            kill -0 "${pids[@]}" 2> /dev/null || break
            sleep 0.1
        done
        kill -KILL "${pids[@]}" 2> /dev/null
    fi
    for p in $(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | tac); do
        umount "$p" 2> /dev/null || umount -l "$p"
    done
    if grep -qF " $root/" /proc/mounts; then
        echo "still mounted under $root; left in place" >&2
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
trap "exit 130" INT TERM HUP
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
as_user() { chroot "$root" su - "$user" -c "$1"; }
packages() { in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii'; }
started=$(date +%s)

debootstrap --variant=minbase bookworm "$root" "$mirror" > "$out/debootstrap.log" 2>&1
check "debootstrap of bookworm's minimal base from $mirror" test $? -eq 0
[[ -x "$root/usr/bin/apt" ]] || finish
mount -t proc proc "$root/proc" && mount -t sysfs sysfs "$root/sys" &&
    mount --bind /dev "$root/dev" && mount --bind /dev/pts "$root/dev/pts" &&
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
check "/proc /sys /dev /dev/pts /dev/shm mounted" test $? -eq 0
base=$(packages)

cp "$deb" "$root/root/"
in_root sh -c 'cd /root && apt-get update -q && apt install -y "$@" ./kolvara_*_amd64.deb' _ \
    "${apt_options[@]}" > "$out/install.log" 2>&1
check "apt install ./$(basename "$deb") ${apt_options[*]}" test $? -eq 0
with_package=$(packages)
echo "packages: $base in the base system, $with_package with the package ($((with_package - base)) added)"

in_root useradd -m -s /bin/bash "$user"
check "an ordinary user, $user" test "$(in_root id -u "$user")" -gt 0

# The pictures, the same bytes on both sides.
pictures="$out/pictures"
mkdir -p "$pictures"
convert -size 640x480 gradient:'#d04020-#2040c0' -swirl 120 -quality 90 "$pictures/photo.jpg"
cp "$data"/{six-blocks.png,rect.wmf,rect.emf,six-blocks.heic,six-blocks.avif,six-blocks.jxl} "$pictures/"
cp "$here/../fuzz/corpus/metafile-player"/{shapes.emf,lo-02-japanese-text.emf,ink-05-arcs-pies.wmf} "$pictures/"
cp "$here/../../bench/metafile-fidelity"/{01-text-fonts.svg,02-japanese-text.svg} "$pictures/"
cat > "$pictures/drawing.svg" << 'EOF'
<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160">
  <rect width="240" height="160" fill="#f0e0c0"/>
  <circle cx="70" cy="80" r="50" fill="#c03030"/>
  <rect x="130" y="30" width="90" height="100" fill="#2050a0" transform="rotate(10 175 80)"/>
</svg>
EOF
mkdir -p "$root/home/$user/pictures"
cp "$pictures"/* "$root/home/$user/pictures/"
in_root chown -R "$user:" "/home/$user/pictures"

# Each picture at two sizes and in both formats: the user's installed
# converter against the build's, output and standard error alike.
mkdir -p "$out/host" "$out/user"
same=0 runs=0
for p in "$pictures"/*; do
    name=$(basename "$p")
    for rows in 32 7; do
        for format in html payload; do
            o="$name.$rows.$format"
            (cd "$pictures" && env -u DISPLAY "$build/kolvara-convert" -r "$rows" -f "$format" \
                -o "$out/host/$o" "$name" 2> "$out/host/$o.err")
            as_user "cd pictures && kolvara-convert -r $rows -f $format -o /tmp/$o '$name' 2> /tmp/$o.err"
            check "$user's kolvara-convert -r $rows -f $format $name" test $? -eq 0
            cp "$root/tmp/$o" "$root/tmp/$o.err" "$out/user/" 2> /dev/null
            check "$o as the build's" cmp "$out/host/$o" "$out/user/$o"
            check "$o: the same labels" cmp "$out/host/$o.err" "$out/user/$o.err"
            cmp -s "$out/host/$o" "$out/user/$o" && same=$((same + 1))
            runs=$((runs + 1))
        done
    done
done
echo "converter: $same of $runs outputs ($(ls "$pictures" | wc -l) pictures, 32 and 7 rows, html and payload) as the build's"

finds_libraries() { as_user "ldd $1" > "$out/ldd.log" 2>&1 && ! grep -q 'not found' "$out/ldd.log"; }
for f in bin/kolvara bin/kolvara-convert libexec/kolvara/kolvara-decoder \
    libexec/kolvara/kolvara-decoder-qt.so libexec/kolvara/kolvara-decoder-photo.so; do
    check "ldd finds every library of /usr/$f" finds_libraries "/usr/$f"
done
check "kolvara --version" test "$(as_user 'kolvara --version')" = "$("$build/kolvara" --version)"
check "kolvara --help" grep -q 'kolvara \[--\] \[PICTURE\]' <<< "$(as_user 'kolvara --help')"
id=org.kolvara.Kolvara
check "desktop entry in place" grep -qx 'Exec=kolvara %f' "$root/usr/share/applications/$id.desktop"
check "scalable icon in place" test -s "$root/usr/share/icons/hicolor/scalable/apps/$id.svg"
for size in 16 24 32 48 64 128 256; do
    check "${size}x$size icon in place" test -s "$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png"
done

# A Wayland desktop's own programs, without the build's packages.
in_root apt-get install -y --no-install-recommends weston wl-clipboard xvfb xdotool imagemagick \
    > "$out/tools.log" 2>&1
check "weston wl-clipboard xvfb xdotool imagemagick installed" test $? -eq 0
with_tools=$(packages)
echo "packages: $with_tools with the desktop's programs ($((with_tools - with_package)) more)"
check "no build package came with them" \
    test -z "$(in_root dpkg-query -W -f='${Package}\n' | grep -E -- '-dev$|^(cmake|g\+\+|gcc|make|pkg-config)$')"
mkdir -p "$root/run/user/$(in_root id -u "$user")"
in_root chown "$user:" "/run/user/$(in_root id -u "$user")"
chmod 700 "$root/run/user/$(in_root id -u "$user")"
cp "$here/../support/checks.sh" "$root/tmp/"
# The session, run as the user: Xvfb, weston in it, the program on weston.
cat > "$root/tmp/wayland_session.sh" << 'SESSION'
set -uo pipefail
picture=$(realpath "$1")
shots=$2
. /tmp/checks.sh
mkdir -p "$shots"
export XDG_RUNTIME_DIR=/run/user/$(id -u)
work=$(mktemp -d)
pids=()
stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2> /dev/null; wait "${pids[$i]}"; done
    [[ -s "$work/app.err" ]] && { echo "the program's standard error:"; cat "$work/app.err"; }
    rm -rf "$work"
}
trap stop_all EXIT
wait_for() {
    local deadline=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@"; do
        (($(date +%s%N) < deadline)) || return 1
        sleep 0.1
    done
}
title=$(kolvara --version | sed -n 's/^kolvara (\(.*\))$/\1/p')
terms="必ずお読みください"
app_id=org.kolvara.Kolvara

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
pids+=($!)
has_display() { grep -q '[0-9]' "$work/display"; }
check "Xvfb runs" wait_for 20 has_display
export DISPLAY=:$(tr -dc 0-9 < "$work/display")
printf '[core]\nidle-time=0\n[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\n' \
    > "$work/weston.ini"
weston --config="$work/weston.ini" --backend=x11-backend.so --socket=kolvara-fresh \
    --width=1024 --height=768 --use-pixman --debug > "$work/weston.log" 2>&1 &
pids+=($!)
check "weston runs" wait_for 20 test -S "$XDG_RUNTIME_DIR/kolvara-fresh"
weston_window() { xdotool search --onlyvisible --class "^Weston Compositor$" 2> /dev/null | head -n 1; }
has_weston_window() { [[ -n "$(weston_window)" ]]; }
check "weston's output window" wait_for 20 has_weston_window
has_weston_window || finish
# The output's top left corner in the X screen.
read -r ox oy < <(xdotool getwindowgeometry "$(weston_window)" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
export WAYLAND_DISPLAY=kolvara-fresh
# xdotool hangs on a move to where the pointer already is.
pointer_to() {
    [[ "$(xdotool getmouselocation | cut -d ' ' -f 1-2)" == "x:$1 y:$2" ]] && return 0
    xdotool mousemove --sync "$1" "$2"
}
# weston moves its own pointer by the X pointer's motions from where its own
# was, held within the output: a sweep to the far corner, then to the top
# left corner, brings the two together.
pointer_to $((ox + 1023)) $((oy + 767))
pointer_to "$ox" "$oy"
click() {
    pointer_to $((ox + $1)) $((oy + $2))
    xdotool click 1
}
# Top-level windows in weston's scene graph, one a line:
# PID <tab> title <tab> app_id <tab> x <tab> y <tab> right <tab> bottom
views() {
    timeout 5 weston-debug scene-graph 2> /dev/null | sed -nE "/role xdg_toplevel/{N;s/.*PID ([0-9]+), surface ID [0-9]+, top-level window '(.*)'( of ([^ ,]*))?, 0x[0-9a-f]+\):\n\s*position: \((-?[0-9]+), (-?[0-9]+)\) -> \((-?[0-9]+), (-?[0-9]+)\).*/\1\t\2\t\4\t\5\t\6\t\7\t\8/p}"
}
view_of() { views | awk -F '\t' -v t="$1" '$2 == t' | head -n 1; }
has_view() { [[ -n "$(view_of "$1")" ]]; }
# Waits for the window titled $1; sets vpid vapp vx vy vw vh (Qt's frame
# included).
wait_view() {
    local right bottom
    wait_for "${2:-20}" has_view "$1" || return 1
    IFS=$'\t' read -r vpid _ vapp vx vy right bottom <<< "$(view_of "$1")"
    vw=$((right - vx)) vh=$((bottom - vy))
}
# Qt's own frame: 3 pixels a side, a 30-pixel title bar.
click_client() { click $((vx + 3 + $1)) $((vy + 30 + $2)); }
screen_md5() { import -window root rgb:- 2> /dev/null | md5sum; }
stable() {
    local a
    a=$(screen_md5)
    sleep 0.2
    [[ "$(screen_md5)" == "$a" ]]
}
# The whole screen once it is drawn, the pointer out of the way.
shot() {
    pointer_to $((ox + 1000)) $((oy + 700))
    wait_for 5 stable
    import -window root "png:$shots/$1.png"
}

env -u DISPLAY -u QT_QPA_PLATFORM kolvara "$picture" > "$work/app.out" 2> "$work/app.err" &
app_pid=$!
pids+=($app_pid)
check "terms dialog shown on weston" wait_view "$terms"
has_view "$terms" || finish
check "it is the program's own Wayland window" test "$vpid" = "$app_pid"
check "its app_id is $app_id" test "$vapp" = "$app_id"
check "the program has no X display" bash -c "! tr '\0' '\n' < /proc/$app_pid/environ | grep -q '^DISPLAY='"
check "the program runs on Qt's Wayland plugin" grep -q 'platforms/libqwayland' "/proc/$app_pid/maps"
shot terms
# The agree button (client 534,352, 75 x 25), clicked while the dialog is there.
for tries in $(seq 1 10); do
    wait_view "$terms" 2 || break
    click_client 571 364
    wait_view "$title" 3 && break
done
check "main window shown after agreeing" wait_view "$title" 5
has_view "$title" || finish
check "agreeing wrote ~/.config/kolvara/kolvara.ini" \
    cmp "$HOME/.config/kolvara/kolvara.ini" <(printf '[General]\r\nAgree=1\r\n\r\n')
check "main window: the program's, $app_id" test "$vpid $vapp" = "$app_pid $app_id"
check "main window at its fixed size (457 x 320 inside Qt's frame)" test "$vw x $vh" = "463 x 353"
shot main

# The start button (client 84,156) until the result window comes: it is
# enabled once the picture is in.
for tries in $(seq 1 20); do
    wait_view "$title" 5 || break
    click_client 84 156
    wait_view "$picture" 2 && break
done
check "result window shown" wait_view "$picture" 5
has_view "$picture" || finish
check "result window: the program's, $app_id" test "$vpid $vapp" = "$app_pid $app_id"
shot result
clip_has() { timeout 10 wl-paste --list-types 2> /dev/null | grep -Fxq -- "$1"; }
wait_view "$picture" 5
click_client 78 15
check "copy: text/html offered to Wayland programs" wait_for 10 clip_has text/html
timeout 10 env -u DISPLAY wl-paste --no-newline --type text/html > "$work/clip.html"
timeout 10 env -u DISPLAY wl-paste --no-newline --type "HTML Format" > "$work/clip.payload"
kolvara-convert -r 32 -f html -o "$work/expected.html" "$picture" 2> /dev/null
kolvara-convert -r 32 -f payload -o "$work/expected.payload" "$picture" 2> /dev/null
check "copy: text/html is kolvara-convert -f html's output" \
    cmp "$work/clip.html" "$work/expected.html"
check "copy: HTML Format is kolvara-convert -f payload's output" \
    cmp "$work/clip.payload" "$work/expected.payload"
echo "copy: text/html $(wc -c < "$work/clip.html") bytes, HTML Format $(wc -c < "$work/clip.payload") bytes"
shot copied
titles() { views | cut -f 2 | sort | tr '\n' '|'; }
check "no other window (an error box)" test "$(titles)" = "$(printf '%s\n' "$picture" "$title" | sort | tr '\n' '|')"
check "the program still runs" kill -0 "$app_pid"
check "the program wrote no warning" test ! -s "$work/app.err"
finish
SESSION
as_user "bash /tmp/wayland_session.sh pictures/photo.jpg /tmp/shots" > "$out/wayland.log" 2>&1
cat "$out/wayland.log"
cp "$root"/tmp/shots/*.png "$out/shots/" 2> /dev/null
# Its checks count with these.
read -r p f < <(sed -n 's/^\([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$out/wayland.log")
check "the Wayland session ran to its end" test -n "${p:-}"
passed=$((passed + ${p:-0}))
failed=$((failed + ${f:-0}))
echo "screenshots in $out/shots; $(($(date +%s) - started)) s"
finish
