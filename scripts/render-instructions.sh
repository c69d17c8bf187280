#!/usr/bin/env bash
# Instructions per render call, counted by callgrind: a direct processBlock of the mock plug-in at
# 32 frames, the same through the wrapper's render block, and with 16 parameter events; printed
# beside the targets (at most 500 instructions of overhead per call, at most 150 per parameter
# event). Counts, not times: they do not depend on the machine's load.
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
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$bench" --instructions="$calls" >"$out/log" 2>&1 ||
  { cat "$out/log" >&2; exit 1; }

# Each dump holds the instructions since the one before; its trigger names the phase.
instructions() {
  local file
  file="$(grep -l "Client Request: $1\$" "$out"/cg.out.* | head -n1)"
  [[ -n "$file" ]] || { echo "no dump for $1" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$file"
}
direct="$(instructions direct)"
wrapper="$(instructions wrapper)"
parameters="$(instructions parameters)"

awk -v n="$calls" -v d="$direct" -v w="$wrapper" -v p="$parameters" 'BEGIN {
  direct = d / n; wrapped = w / n; overhead = wrapped - direct; perEvent = (p - w) / n / 16
  printf "direct processBlock, 32 frames:      %8.0f instructions per call\n", direct
  printf "through the wrapper, 32 frames:      %8.0f instructions per call (ratio %.2f)\n", wrapped, wrapped / direct
  printf "overhead per call:                   %8.0f (target at most 500: %s)\n", overhead, overhead <= 500 ? "met" : "missed"
  printf "per parameter render event:          %8.0f (target at most 150: %s)\n", perEvent, perEvent <= 150 ? "met" : "missed"
}'
