#!/usr/bin/env bash
# A short run of every fuzzer: each for SECONDS on a scratch copy of its seed corpus
# (fuzz/corpus/NAME when there is one), so what it finds never lands in the tree, JOBS
# of them at a time (one a core: each still gets its SECONDS of a whole core). Exits
# non-zero when any fuzzer crashes, leaks or times out, with the end of its log.
set -euo pipefail
dir=${1:?usage: smoke.sh FUZZER-FOLDER SECONDS [JOBS]}
seconds=${2:-30}
jobs=${3:-1}
dir=$(cd "$dir" && pwd)
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shopt -s nullglob

# One fuzzer's run; its exit status lands in NAME.status beside its log.
run() {
  local fuzzer=$1 name
  name=$(basename "$fuzzer")
  mkdir -p "$scratch/$name"
  local corpus=("$scratch/$name")
  [ -d "$seeds/$name" ] && corpus+=("$seeds/$name")
  local status=0
  (cd "$scratch" && "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     "${corpus[@]}" 2>"$scratch/$name.log") || status=$?
  echo "$status" >"$scratch/$name.status"
}

names=()
for fuzzer in "$dir"/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== $(basename "$fuzzer"): ${seconds}s"
  run "$fuzzer" &
  names+=("$(basename "$fuzzer")")
done
wait
[ "${#names[@]}" -gt 0 ] || { echo "no fuzzer in $dir" >&2; exit 1; }

failed=0
for name in "${names[@]}"; do
  status=$(cat "$scratch/$name.status" 2>/dev/null || echo missing)
  echo "$name: $(grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$scratch/$name.log" | tr '\n' ' ')"
  if [ "$status" != 0 ]; then
    echo "$name failed ($status):"
    tail -n 40 "$scratch/$name.log"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "${#names[@]} fuzzers ran ${seconds}s each, $jobs at a time"
