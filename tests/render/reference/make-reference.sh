#!/usr/bin/env bash
# Renders every case of cases.txt with the kvo-render in APP_DIR (a build folder) into
# this folder. Run only to record a deliberate change of the sound: the test compares
# today's renders against these files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$(cd "${1:?usage: make-reference.sh APP_DIR}" && pwd)
grep -v '^#' "$here/cases.txt" | while read -r name compare args; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086
  (cd "$app" && ./kvo-render ${args//@\//$here/} -o "$here/$name.wav")
done
