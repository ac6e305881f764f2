#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
mkdir -p "$root/build"
"$root/scripts/build.sh" "$root/build" -DKOLVARA_BUILD_TESTS=OFF
# A picture to try it with: drop build/sample.jpg on the window.
if [[ ! -f "$root/build/sample.jpg" ]]; then
  cmake --build "$root/build" --target kolvara-sample-picture > /dev/null
  QT_QPA_PLATFORM=offscreen "$root/build/kolvara-sample-picture" "$root/build/sample.jpg" 1600 1200
fi
exec "$root/build/kolvara" "$@"
