#!/usr/bin/env bash
# The dependency check over a small tree of its own: what it must let pass, and each
# kind of include it must report, with the line it reports.
set -u
check=${1:?usage: check-deps-test.sh CHECK_DEPS_SH}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
put() { mkdir -p "$root/$(dirname "$1")"; printf '%s\n' "${@:2}" >"$root/$1"; }

put engine/Synth.h '#pragma once' '#include <vector>'
put engine/Voice.h '#include "Synth.h"'                      # bare, beside it
put sys/Clock.h '#pragma once'
put compiler/Build.h '#include "sys/Clock.h"'
put presets/Doc.h '#include "engine/Synth.h"' '#include "Build.h"'   # bare, found in compiler/
put ui/Sheet.h '#include "presets/Doc.h"' '#include "engine/Voice.h"' '#include "engine/Synth.h"' '#include "missing/Generated.h"'
put ui/Same.h '#pragma once'
put io/Same.h '#pragma once'
put app/Main.cpp '#include "ui/Sheet.h"' '#include "Same.h"'          # two files of that name
put tests/support/Rig.h '#include "engine/Synth.h"'
put tests/compiler/CompileRig.h '#include "compiler/Build.h"'
put tests/render/RenderTest.cpp '#include "tests/compiler/CompileRig.h"' '#include "tests/support/Rig.h"'
put tests/engine/SynthTest.cpp '#include "engine/Synth.h"' '#include "tests/compiler/CompileRig.h"'
put plugin/Protocol.h '#pragma once'
put plugin/Plugin.h '#include "plugin/Protocol.h"'
put plugin-ui/Ui.cpp '#include "plugin/Protocol.h"' '#include "plugin/Plugin.h"' '#include "ui/Same.h"'
put tests/plugin-ui/UiTest.cpp '#include "plugin/Protocol.h"' '#include "plugin-ui/Ui.cpp"'
put bench/sys/ClockBench.cpp '#include "sys/Clock.h"' '#include "engine/Synth.h"'

out=$(bash "$check" "$root")
status=$?
expected="app/Main.cpp: includes \"Same.h\", which names more than one file of the tree; name its folder
bench/sys/ClockBench.cpp: includes engine/Synth.h (bench/sys may not include engine)
plugin-ui/Ui.cpp: includes plugin/Plugin.h (plugin-ui may not include plugin)
presets/Doc.h: includes compiler/Build.h (presets may not include compiler)
tests/engine/SynthTest.cpp: includes tests/compiler/CompileRig.h (tests/engine may not include tests/compiler)
ui/Sheet.h: includes engine/Synth.h (ui may not include that header)
6 include(s) break the dependency rule"
bad=0
if [ "$status" -ne 1 ]; then echo "exit status $status, not 1"; bad=1; fi
if [ "$out" != "$expected" ]; then
  echo "reported:"; echo "$out"; echo "expected:"; echo "$expected"; bad=1
fi

# The graph alone, with only edges between folders of the rule, each once, in the
# order of the rule.
graph=$(bash "$check" --graph "$root")
for line in "presets   -> engine compiler" "ui        -> engine presets" "app       -> ui" "compiler  -> sys"; do
  grep -qxF "$line" <<<"$graph" || { echo "graph lacks \"$line\":"; echo "$graph"; bad=1; }
done

# Without the broken includes the tree passes.
rm "$root/app/Main.cpp" "$root/bench/sys/ClockBench.cpp" "$root/tests/engine/SynthTest.cpp"
put presets/Doc.h '#include "engine/Synth.h"'
put ui/Sheet.h '#include "presets/Doc.h"' '#include "engine/Voice.h"'
put plugin-ui/Ui.cpp '#include "plugin/Protocol.h"' '#include "ui/Same.h"'
out=$(bash "$check" "$root")
[ $? -eq 0 ] && [ -z "$out" ] || { echo "a clean tree failed:"; echo "$out"; bad=1; }
exit $bad
