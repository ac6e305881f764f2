#!/usr/bin/env bash
# Configuring refuses an advertisement list URL that is not https, and says
# so; an https one is taken into the program, and a build tree that still
# holds the old http placeholder gets the https one.
#
#   tests/config/check_list_url.sh SOURCE_DIR
set -uo pipefail
source "$(dirname "$0")/../support/checks.sh"
src=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
options=(-DKOLVARA_BUILD_TESTS=OFF -DKOLVARA_BUILD_BENCH=OFF)

# Configures $work/DIR with the list URL given, if any; the log goes to $work/log.
configure() {
    local dir=$1
    shift
    cmake -S "$src" -B "$work/$dir" "${options[@]}" "$@" > "$work/log" 2>&1
}
refused() {
    rm -rf "$work/refused"
    ! configure refused "-DKOLVARA_AD_LIST_URL=$1" &&
        grep -q "KOLVARA_AD_LIST_URL must be an https address" "$work/log" &&
        [[ ! -e "$work/refused/generated/BuildConfig.h" ]]
}
# Refused in a tree that was configured before.
refused_in_ok() {
    ! configure ok -DKOLVARA_AD_LIST_URL=http://ads.example/affiliate/cm01.txt &&
        grep -q "KOLVARA_AD_LIST_URL must be an https address" "$work/log"
}
# The list URL the program was configured with, as BuildConfig.h holds it.
built_url() {
    sed -n 's/.*kAdListUrl = "\(.*\)";/\1/p' "$work/ok/generated/BuildConfig.h"
}
cached_url() {
    sed -n 's/^KOLVARA_AD_LIST_URL:STRING=//p' "$work/ok/CMakeCache.txt"
}

for url in "http://ads.example/affiliate/cm01.txt" "HTTP://ads.example/affiliate/cm01.txt" \
           "ftp://ads.example/affiliate/cm01.txt" "file:///etc/hostname" \
           "ads.example/affiliate/cm01.txt" "https://" "" " https://ads.example/cm01.txt" \
           "http://127.0.0.1:9/https://ads.example/"; do
    check "refused: '$url'" refused "$url"
done

# A fresh tree takes the https default, which points at this machine.
check "default configures" configure ok
check "default is https on this machine" \
    test "$(built_url)" = "https://127.0.0.1:9/affiliate/cm01.txt"
check "an https URL configures" configure ok -DKOLVARA_AD_LIST_URL=https://ads.example/affiliate/cm01.txt
check "the https URL reaches the program" test "$(built_url)" = "https://ads.example/affiliate/cm01.txt"
# The placeholder of trees configured before the list went https.
check "old placeholder configures" configure ok -DKOLVARA_AD_LIST_URL=http://127.0.0.1:9/affiliate/cm01.txt
check "old placeholder becomes https" \
    test "$(cached_url)|$(built_url)" = "https://127.0.0.1:9/affiliate/cm01.txt|https://127.0.0.1:9/affiliate/cm01.txt"
check "an http URL in an existing tree is refused" refused_in_ok
finish
