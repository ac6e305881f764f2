#!/usr/bin/env bash
# Times kolvara-convert against two other picture-to-text converters on one
# 4000 × 3000 photo-like JPEG at the same grid, and against the floor: decoding
# the JPEG (djpeg) plus copying kolvara's output file. Prints wall time (best
# of RUNS), the ratios and peak memory (maximum resident set size).
#
#   bench/compare_converters.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
"$root/scripts/deps.sh" --bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

picture=$work/photo.jpg
# A build of the programs alone builds the sample picture on demand.
cmake --build "$build" --target kolvara-sample-picture > /dev/null
"$build/kolvara-sample-picture" "$picture" 4000 3000

# best wall seconds and peak KiB of a command over $runs runs: "SECONDS KIB"
measure() {
    local best="" peak=0 line secs kib
    for ((i = 0; i < runs; i++)); do
        line=$( { /usr/bin/time -f "TIME %e %M" "$@" > /dev/null 2> "$work/err"; } 2>&1; grep '^TIME' "$work/err" | tail -1)
        secs=$(awk '{print $2}' <<< "$line")
        kib=$(awk '{print $3}' <<< "$line")
        if [[ -z "$best" ]] || awk -v a="$secs" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$secs; fi
        ((kib > peak)) && peak=$kib
    done
    echo "$best $peak"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf '%-6s %-7s %-22s %8s %9s %10s\n' rows columns program seconds peak_MiB "x floor"
for rows in 256 999; do
    out=$work/kolvara-$rows.html
    "$build/kolvara-convert" -r "$rows" -f html -o "$out" "$picture" 2> "$work/labels"
    per_row=$(sed -n 2p "$work/labels" | sed 's/文字 x.*//')
    columns=$((per_row - 2))

    read -r k_s k_m < <(measure "$build/kolvara-convert" -r "$rows" -f html -o "$work/k.html" "$picture")
    read -r d_s d_m < <(measure djpeg -outfile "$work/d.ppm" "$picture")
    read -r c_s _ < <(measure cp "$out" "$work/copy.html")
    floor=$(awk -v a="$d_s" -v b="$c_s" 'BEGIN { printf "%.2f", a + b }')
    read -r j_s j_m < <(measure jp2a --htmlls --colors --fill --size="${columns}x${rows}" --output="$work/j.html" "$picture")
    read -r i_s i_m < <(measure sh -c "img2txt -f html -W $columns -H $rows '$picture' > '$work/i.html'")

    for entry in "kolvara-convert $k_s $k_m" "jp2a $j_s $j_m" "img2txt $i_s $i_m" "floor(djpeg+cp) $floor $d_m"; do
        read -r name secs kib <<< "$entry"
        printf '%-6s %-7s %-22s %8s %9s %10s\n' "$rows" "$columns" "$name" "$secs" \
            "$(awk -v k="$kib" 'BEGIN{printf "%.0f", k/1024}')" "$(ratio "$secs" "$floor")"
    done
    echo "       output: kolvara $(stat -c %s "$work/k.html") bytes, jp2a $(stat -c %s "$work/j.html"), img2txt $(stat -c %s "$work/i.html")"
done
