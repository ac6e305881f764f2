#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless: first the
# Release build, then a short run of the fuzz targets, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
export QT_QPA_PLATFORM=offscreen

"$root/scripts/build.sh" "$root/build" -DKOLVARA_BUILD_TESTS=ON -DKOLVARA_BUILD_BENCH=ON
(cd "$root/build" && ctest --output-on-failure -j2)

# A short run of every libFuzzer target (20 s each) in a clang build of its
# own; a crash, a hang or a memory blow-up fails it.
"$root/tests/fuzz/run.sh" 20

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/tests/lsan.supp"
"$root/scripts/build.sh" "$root/build-asan" -DKOLVARA_SANITIZE=ON -DKOLVARA_BUILD_TESTS=ON -DKOLVARA_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug
(cd "$root/build-asan" && ctest --output-on-failure -j2)
