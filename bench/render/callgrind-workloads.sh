#!/bin/bash
# Instructions per voice-sample of the renderer on the played workloads (NAME/1x: at 1x
# in place of the sound's oversampling; NAME/xy: with
# x*y as the terrain, so the renderer's own share shows), counted by callgrind inside
# RenderWorkload only (start-up, sound loading and compiling are not counted).
# KVO_CALLGRIND_KEEP=DIR keeps the profiles there for callgrind_annotate. Run by make
# bench from the bench folder; says so and stops where valgrind is not installed.
here=$(dirname "$0")
if ! command -v valgrind >/dev/null; then
  echo "callgrind: valgrind is not installed; no instruction counts"
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "callgrind: instructions per voice-sample inside the renderer (Ir / voice-samples)"
for w in together random restruck one together/1x random/1x restruck/1x one/1x together/xy random/xy restruck/xy one/xy \
  together/xy/1x random/xy/1x restruck/xy/1x one/xy/1x sample; do
  file="$out/${w//\//-}.out"
  samples=$(valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect='*RenderWorkload*' \
    "$here/bench_workloads" --callgrind "$w" 2>/dev/null | tail -1)
  ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$file")
  if [ -z "$ir" ] || [ -z "$samples" ] || [ "$samples" -eq 0 ]; then
    echo "  $w: no count"
    continue
  fi
  awk -v w="$w" -v ir="$ir" -v n="$samples" 'BEGIN { printf "  %-15s %7.1f instructions per voice-sample (%d voice-samples)\n", w, ir / n, n }'
  if [ -n "$KVO_CALLGRIND_KEEP" ]; then cp "$file" "$KVO_CALLGRIND_KEEP/callgrind.${w//\//-}.out"; fi
done
