#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program: here the
# converter, on a sample picture that the project makes itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
mkdir -p "$root/build"
"$root/scripts/build.sh" "$root/build" -DKOLVARA_BUILD_TESTS=OFF
sample="$root/build/sample.jpg"
[[ -f "$sample" ]] || "$root/build/kolvara-sample-picture" "$sample" 1600 1200
"$root/build/kolvara-convert" -r 48 -o "$root/build/sample.html" "$sample"
echo "Wrote $root/build/sample.html: open it in a browser."
