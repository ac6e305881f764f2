#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for a while:
#
#   tests/fuzz/run.sh [SECONDS [TARGET...]]
#
# SECONDS per target (default 20; 0 only replays the seeds and the kept
# fixtures); TARGET one of ini-file, ad-list, picture-format, raster-decoder,
# photo-decoder, metafile-player, svg-check (default: all). KOLVARA_FUZZ_BUILD names another
# build folder.
#
# The committed seeds (tests/fuzz/corpus/TARGET) are only read; inputs the
# fuzzer finds go to BUILD/corpus/TARGET, so later runs start from there.
# A crash, a hang (20 s on one input) or an input that takes more than 2 GiB
# stops the run; the input is kept as BUILD/crashes/TARGET/... and the script
# fails. Minimise it with
#   BUILD/kolvara-fuzz-TARGET -minimize_crash=1 -runs=20000 FILE
# and keep it as a fixture (see the README).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(ini-file ad-list picture-format raster-decoder photo-decoder metafile-player
                                svg-check)
build=${KOLVARA_FUZZ_BUILD:-$root/build-fuzz}

"$root/scripts/deps.sh" --fuzz

mkdir -p "$build"
CXX=clang++-14 cmake -S "$root" -B "$build" -DKOLVARA_FUZZ=ON -DKOLVARA_BUILD_TESTS=OFF \
  -DKOLVARA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build.configure.log" 2>&1 || {
  cat "$build.configure.log"
  exit 1
}
# Only the targets and what they link, not the program.
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/kolvara-fuzz-}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$root/tests/lsan.supp"

failed=()
for target in "${targets[@]}"; do
  # The hostile pictures of tests/data are left to the picture loader's tests:
  # as seeds, their 8192 x 8192 mutations would take most of a short run.
  seeds=("$root/tests/fuzz/corpus/$target")
  mkdir -p "$build/corpus/$target" "$build/crashes/$target" "$build/logs"
  log="$build/logs/$target.log"
  options=(-timeout=20 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$build/crashes/$target/")
  [[ $target == raster-decoder || $target == photo-decoder ]] && options+=(-max_len=8192)
  [[ $target == metafile-player || $target == svg-check ]] && options+=(-max_len=65536)
  if ((seconds > 0)); then
    options+=(-max_total_time="$seconds")
  else
    options+=(-runs=0)
  fi
  echo "fuzz $target: ${seconds} s"
  if "$build/kolvara-fuzz-$target" "${options[@]}" "$build/corpus/$target" "${seeds[@]}" \
      > "$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$log" | tr '\n' ' ' || true
    echo
  else
    echo "fuzz $target FAILED; the log's end ($log):"
    tail -n 60 "$log"
    failed+=("$target")
  fi
done
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if ((${#failed[@]})); then
  echo "fuzz: found a fault in ${failed[*]}; inputs in $build/crashes/"
  exit 1
fi
