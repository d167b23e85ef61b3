#!/usr/bin/env bash
# The one dependency rule between the folders of the tree, checked over the includes.
#
#   check-deps.sh [ROOT]           fails listing every include that breaks the rule
#   check-deps.sh --graph [ROOT]   prints which folder includes which, as text
#
# Only includes of our own headers count ("..." that name a file of the tree); the
# standard library and system headers are free. An include that names its folder
# ("engine/Synth.h") belongs to that folder; a bare one ("Synth.h") is looked up beside
# the including file first, then as the one file of that name in the tree. Tests, bench
# and fuzz of a folder may include what that folder may, that folder itself, the rigs
# of the tests of those folders and the shared test helpers.
set -uo pipefail

graph=0
if [ "${1:-}" = --graph ]; then graph=1; shift; fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# Which folder may include which. No folder can reach itself through what it may
# include, so the rule has no cycles; the check below makes sure of that too.
# markup writes its documents through the one atomic writer of sys, which includes
# nothing of ours; the plugin decodes the sound files its sample property names.
# render plays on app's Session (the program's wiring, without devices or window).
rules='engine:
markup:sys
sys:
compiler:sys
presets:engine markup sys
io:engine sys
ui:presets compiler sys engine markup
plugin:engine presets compiler io sys markup
render:app io presets compiler sys engine markup
app:ui io presets compiler sys engine markup
plugin-ui:ui presets compiler sys engine markup'
# Single headers a folder may not include although it may include their folder: the
# sheet reaches the sound only through its host (presets/SynthHost.h), so that a
# plugin's UI can show it without a synth of its own.
banned='ui:engine/Synth.h plugin-ui:engine/Synth.h'
# Single headers a folder may include although it may not include their folder: the
# plugin's UI shares the plugin's port and URI table, never the plugin's code.
single='plugin-ui:plugin/Protocol.h plugin-ui:plugin/PluginPorts.h'
helpers='tests/support tests/common'
# The shared helpers serve the tests of every folder, so they stand on the bottom ones.
helpers_may='engine markup sys'
mirrors='tests bench fuzz'

folders=$(cut -d: -f1 <<<"$rules" | tr '\n' ' ')
files=$(find $folders $mirrors -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \
  -o -name '*.c' -o -name '*.inc' \) 2>/dev/null | sort)
# Every file of the tree that an include could name, wherever it lies, so an include of
# something outside the rule's folders is seen and reported.
known=$(find . -path ./.git -prune -o -path './build*' -prune -o -type f \( -name '*.h' -o -name '*.hpp' \
  -o -name '*.inc' -o -name '*.c' -o -name '*.cpp' \) -print 2>/dev/null | sed 's|^\./||' | sort)

[ -n "$files" ] || { echo "check-deps: no sources under $root" >&2; exit 2; }

# file<TAB>include for every quoted include.
includes=$(grep -HE '^\s*#\s*include\s*"' $files | sed -E 's/^([^:]+):\s*#\s*include\s*"([^"]+)".*/\1\t\2/')

awk -v graph="$graph" -v rules="$rules" -v helpers="$helpers" -v mirrors="$mirrors" -v banned="$banned" \
    -v known="$known" -v helpers_may="$helpers_may" -v single="$single" -F'\t' '
function dirname(p,   i) { i = match(p, /\/[^\/]*$/); return i ? substr(p, 1, i - 1) : "." }
function basename(p) { sub(/.*\//, "", p); return p }
function normalise(p,   n, parts, out, i, k) {
  n = split(p, parts, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "." || parts[i] == "") continue
    if (parts[i] == "..") { if (k > 0) k--; continue }
    out[++k] = parts[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
# The folder a file of the tree belongs to: its top folder, or for tests, bench and
# fuzz the mirror and the folder it mirrors ("tests/ui"), or a helper folder.
function owner(p,   parts, n, h) {
  for (h in helper) if (index(p, h "/") == 1) return h
  n = split(p, parts, "/")
  if (parts[1] in mirror) return n > 2 ? parts[1] "/" parts[2] : parts[1]
  return parts[1]
}
# The folder whose rule a mirror folder obeys ("tests/ui" obeys ui).
function mirrored(o,   parts) { split(o, parts, "/"); return (parts[1] in mirror) ? parts[2] : "" }
function resolve(file, inc,   cand, base, n, f, only, same, mine) {
  cand = normalise(dirname(file) "/" inc)
  if (cand in isfile) return cand
  if (inc ~ /\//) { cand = normalise(inc); if (cand in isfile) return cand }
  base = basename(inc); n = 0; same = 0
  for (f in isfile) if (basename(f) == base && (inc !~ /\// || substr(f, length(f) - length(inc)) == "/" inc)) {
    n++; only = f
    if (owner(f) == owner(file)) { same++; mine = f }
  }
  if (n == 1) return only
  if (same == 1) return mine
  if (n > 1) return "?"
  return ""
}
function allowed(from, to,   m) {
  if (from == to) return 1
  # What is shipped as data (the sources of the shipped functions) is code of no folder.
  if (to == "resources") return (from in helper) || mirrored(from) != ""
  if (from in helper) return index(" " helpers_may " ", " " to " ") > 0
  m = mirrored(from)
  if (m != "") {
    if (to in helper) return 1
    # The tests, bench and fuzz of one folder share their rigs, and the rigs of a folder
    # serve wherever the folder itself may be included.
    if (to == m || mirrored(to) == m) return 1
    if (!(m in may)) return 0
    if (mirrored(to) != "") return index(" " may[m] " ", " " mirrored(to) " ") > 0
    return index(" " may[m] " ", " " to " ") > 0
  }
  if (!(from in may)) return 0
  return index(" " may[from] " ", " " to " ") > 0
}
function reach(a, b, seen,   list, n, i) {
  if (a == b) return 1
  if (a in seen) return 0
  seen[a] = 1
  n = split(may[a], list, " ")
  for (i = 1; i <= n; i++) if (reach(list[i], b, seen)) return 1
  return 0
}
BEGIN {
  n = split(rules, lines, "\n")
  for (i = 1; i <= n; i++) { split(lines[i], kv, ":"); may[kv[1]] = kv[2]; order[i] = kv[1] }
  nfolders = n
  split(helpers, hl, " "); for (i in hl) helper[hl[i]] = 1
  split(mirrors, ml, " "); for (i in ml) mirror[ml[i]] = 1
  n = split(banned, bl, " "); for (i = 1; i <= n; i++) { split(bl[i], kv, ":"); ban[kv[1] SUBSEP kv[2]] = 1 }
  n = split(single, sl, " "); for (i = 1; i <= n; i++) { split(sl[i], kv, ":"); lone[kv[1] SUBSEP kv[2]] = 1 }
  split(known, kl, "\n"); for (i in kl) if (kl[i] != "") isfile[kl[i]] = 1
  for (i = 1; i <= nfolders; i++) {
    a = order[i]; m = split(may[a], list, " ")
    for (j = 1; j <= m; j++) { delete seen; if (reach(list[j], a, seen)) { print "the rule itself has a cycle through " a " and " list[j]; broken = 1 } }
  }
}
{
  file = $1; inc = $2
  target = resolve(file, inc)
  if (target == "") next
  from = owner(file)
  if (target == "?") {
    if (!graph) printf "%s: includes \"%s\", which names more than one file of the tree; name its folder\n", file, inc
    bad++; next
  }
  to = owner(target)
  if (to != from && (from in may) && (to in may)) edge[from SUBSEP to] = 1
  if ((from SUBSEP target) in ban) {
    bad++
    if (!graph) printf "%s: includes %s (%s may not include that header)\n", file, target, from
    next
  }
  # A single header allowed to a folder is allowed to its tests too.
  if ((from SUBSEP target) in lone || (mirrored(from) SUBSEP target) in lone) next
  if (!allowed(from, to)) {
    bad++
    if (graph) next
    if (from in helper)
      printf "%s: includes %s (the shared test helpers may include %s only)\n", file, target, helpers_may
    else if (!(mirrored(from) in may) && mirrored(from) != "")
      printf "%s: includes %s (%s mirrors no folder of the rule)\n", file, target, from
    else if (!(from in may) && mirrored(from) == "")
      printf "%s: includes %s (%s is no folder of the rule)\n", file, target, from
    else
      printf "%s: includes %s (%s may not include %s)\n", file, target, from, to
  }
}
END {
  if (graph) {
    for (i = 1; i <= nfolders; i++) {
      a = order[i]; line = ""
      for (j = 1; j <= nfolders; j++) if ((a SUBSEP order[j]) in edge) line = line " " order[j]
      printf "%-9s -> %s\n", a, line == "" ? " (nothing of ours)" : substr(line, 2)
    }
    exit 0
  }
  if (bad) { printf "%d include(s) break the dependency rule\n", bad; exit 1 }
  if (broken) exit 1
}' <<<"$includes"
