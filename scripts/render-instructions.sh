#!/usr/bin/env bash
# Instructions per render call, counted by callgrind: a direct processBlock of the mock plug-in at
# 32 frames, the same through the wrapper's render block, and with 16 parameter events; then the
# example effect at 256 frames, direct and through the wrapper. Printed beside the targets (at most
# 500 instructions of overhead per call, at most 150 per parameter event, the effect's ratio at most
# 1.05). Counts, not times: they do not depend on the machine's load.
#   scripts/render-instructions.sh [build dir, default build/release] [calls per phase, default 2000]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/release}"
calls="${2:-2000}"
bench="$build/bench/bench_render"
[[ -x "$bench" ]] || { echo "no $bench: build the bench_render target first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Runs a benchmark program's --instructions mode under callgrind into $out/<name>.
count() {
  mkdir -p "$out/$1"
  valgrind --tool=callgrind --callgrind-out-file="$out/$1/cg.out" "$2" --instructions="$calls" >"$out/$1/log" 2>&1 ||
    { cat "$out/$1/log" >&2; exit 1; }
}
count mock "$bench"

# Each dump holds the instructions since the one before; its trigger names the phase.
instructions() {
  local file
  file="$(grep -l "Client Request: $2\$" "$out/$1"/cg.out.* | head -n1)"
  [[ -n "$file" ]] || { echo "no dump for $2" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$file"
}
direct="$(instructions mock direct)"
wrapper="$(instructions mock wrapper)"
parameters="$(instructions mock parameters)"

awk -v n="$calls" -v d="$direct" -v w="$wrapper" -v p="$parameters" 'BEGIN {
  direct = d / n; wrapped = w / n; overhead = wrapped - direct; perEvent = (p - w) / n / 16
  printf "direct processBlock, 32 frames:      %8.0f instructions per call\n", direct
  printf "through the wrapper, 32 frames:      %8.0f instructions per call (ratio %.2f)\n", wrapped, wrapped / direct
  printf "overhead per call:                   %8.0f (target at most 500: %s)\n", overhead, overhead <= 500 ? "met" : "missed"
  printf "per parameter render event:          %8.0f (target at most 150: %s)\n", perEvent, perEvent <= 150 ? "met" : "missed"
}'

effect="$build/bench/bench_effect_render"
if [[ -x "$effect" ]]; then
  count effect "$effect"
  awk -v n="$calls" -v d="$(instructions effect direct)" -v w="$(instructions effect wrapper)" 'BEGIN {
    printf "example effect, 256 frames: direct %8.0f, through the wrapper %8.0f instructions per call\n", d / n, w / n
    printf "example effect ratio:                %8.3f (target at most 1.05: %s)\n", w / d, w / d <= 1.05 ? "met" : "missed"
  }'
fi
