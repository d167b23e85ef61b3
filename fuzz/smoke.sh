#!/usr/bin/env bash
# A short run of every fuzzer: each for SECONDS on a scratch copy of its seed corpus
# (fuzz/corpus/NAME when there is one), so what it finds never lands in the tree. Exits
# non-zero at the first fuzzer that crashes, leaks or times out.
set -euo pipefail
dir=${1:?usage: smoke.sh FUZZER-FOLDER SECONDS}
seconds=${2:-30}
dir=$(cd "$dir" && pwd)
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob
count=0
for fuzzer in "$dir"/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  mkdir -p "$scratch/$name"
  corpus=("$scratch/$name")
  [ -d "$seeds/$name" ] && corpus+=("$seeds/$name")
  echo "== $name: ${seconds}s"
  (cd "$scratch" && "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     "${corpus[@]}" 2>"$scratch/$name.log") || { tail -n 40 "$scratch/$name.log"; exit 1; }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$scratch/$name.log" | tr '\n' ' '; echo
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no fuzzer in $dir" >&2; exit 1; }
echo "$count fuzzers ran ${seconds}s each"
