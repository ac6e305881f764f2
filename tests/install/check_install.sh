#!/usr/bin/env bash
# The install tree and the Debian package, checked as a packager and a
# desktop would check them:
#   tests/install/check_install.sh BUILD_DIR
# - `cmake --install` into a staging folder puts the programs, the desktop
#   entry, the icon in every size, the AppStream metadata and the manual pages
#   where a desktop looks for them;
# - desktop-file-validate and appstreamcli validate --no-net accept them;
# - the installed kolvara-convert converts a picture;
# - cpack builds a .deb whose dependencies apt can satisfy on this system,
#   with the copyright and changelog Debian packages carry, and lintian
#   (Debian's package checker) finds no error or warning in it.
set -uo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../support/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
id=org.kolvara.Kolvara

DESTDIR="$stage" cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1
check "cmake --install" test $? -eq 0

for f in bin/kolvara bin/kolvara-convert libexec/kolvara/kolvara-decoder; do
    check "$f installed and executable" test -x "$stage/usr/$f"
done
for f in libexec/kolvara/kolvara-decoder-qt.so libexec/kolvara/kolvara-decoder-photo.so; do
    check "$f installed" test -s "$stage/usr/$f"
done
for f in share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/man/man1/kolvara-convert.1.gz \
    share/man/man1/kolvara.1.gz share/doc/kolvara/copyright share/doc/kolvara/changelog.gz; do
    check "$f installed" test -s "$stage/usr/$f"
done
for size in 16 24 32 48 64 128 256; do
    png="$stage/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
    check "icon ${size}x$size is a PNG of that size" \
        bash -c "file '$png' | grep -q 'PNG image data, $size x $size'"
done
check "desktop entry valid" desktop-file-validate "$stage/usr/share/applications/$id.desktop"
check "desktop entry opens a file" grep -qx 'Exec=kolvara %f' "$stage/usr/share/applications/$id.desktop"
check "desktop entry names the window class" grep -qx 'StartupWMClass=kolvara' "$stage/usr/share/applications/$id.desktop"
check "copyright in Debian's machine-readable form" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$stage/usr/share/doc/kolvara/copyright"
for type in image/png image/jpeg image/x-wmf image/emf image/vnd.microsoft.icon; do
    check "desktop entry opens $type" \
        grep -q "^MimeType=.*$type;" "$stage/usr/share/applications/$id.desktop"
done
check "AppStream metadata valid" appstreamcli validate --no-net --pedantic \
    "$stage/usr/share/metainfo/$id.metainfo.xml"
check "manual page renders" bash -c "man -l '$stage/usr/share/man/man1/kolvara-convert.1.gz' 2> /dev/null | grep -q 'kolvara-convert'"

# The installed converter works on its own.
QT_QPA_PLATFORM=offscreen "$build/kolvara-sample-picture" "$work/p.jpg" 64 48
check "installed converter converts" env QT_QPA_PLATFORM=offscreen \
    "$stage/usr/bin/kolvara-convert" -r 8 -o "$work/p.html" "$work/p.jpg"
check "its output is HTML" grep -q '<FONT' "$work/p.html"
# Metafiles go through the installed helper, found from the installed program.
check "installed converter draws a metafile" env QT_QPA_PLATFORM=offscreen \
    "$stage/usr/bin/kolvara-convert" -r 8 -o "$work/m.html" "$(dirname "$0")/../data/rect.wmf"

# The package.
(cd "$build" && cpack -G DEB > "$work/cpack.log" 2>&1)
check "cpack builds a .deb" test $? -eq 0
deb=$(ls "$build"/kolvara_*_*.deb 2> /dev/null | head -n 1)
if [[ -n "$deb" ]]; then
    depends=$(dpkg-deb -f "$deb" Depends)
    for p in libqt6widgets6 libqt6svg6 libcurl4 fonts-ipafont-gothic fonts-liberation2 \
        qt6-qpa-plugins qt6-wayland qt6-image-formats-plugins; do
        check "package depends on $p" grep -q "$p" <<< "$depends"
    done
    dpkg-deb -c "$deb" > "$work/contents"
    for f in ./usr/bin/kolvara ./usr/bin/kolvara-convert ./usr/libexec/kolvara/kolvara-decoder \
        ./usr/libexec/kolvara/kolvara-decoder-qt.so ./usr/libexec/kolvara/kolvara-decoder-photo.so \
        ./usr/share/applications/$id.desktop; do
        check "package holds $f" grep -q " $f\$" "$work/contents"
    done
    check "apt can install the package" \
        bash -c "apt-get install --simulate --no-install-recommends '$deb' > '$work/apt.log' 2>&1"
    check "the changelog's entry is this version" \
        bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/share/doc/kolvara/changelog.gz |
                 gzip -dc | head -n 1 | grep -qF 'kolvara ($(dpkg-deb -f "$deb" Version))'"
    # lintian: no error and no warning (else status 1), and it ran (not 2).
    # Its notes are printed; the README says which remain and why.
    lintian --fail-on error,warning --info "$deb" > "$work/lintian.log" 2>&1
    status=$?
    grep -v 'running with root privileges' "$work/lintian.log"
    check "lintian finds no error or warning in the package (status $status)" test "$status" -eq 0
fi
finish
