#!/usr/bin/env bash
# The window at scale 2, on a private Xvfb: doc/screenshots/scale.sh OUT BUILD
# (Xvfb has no window manager: the picture is the window alone, without a title bar).
set -u
out=$1; build=$2
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 2000x1200x24 -nolisten tcp -noreset 3>"$dir/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$dir/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$dir/display")"
export XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
"$build/kvo" --audio null --midi none --scale 2 2>"$dir/kvo.err" &
kvo=$!
win=""
for _ in $(seq 100); do win=$(xdotool search --onlyvisible --name ' - Kvo$' 2>/dev/null | head -n1); [ -n "$win" ] && break; sleep 0.1; done
sleep 1.5
xdotool windowmove "$win" 0 0; sleep 0.5
import -window root -crop "$(xdotool getwindowgeometry "$win" | awk '/Geometry/{print $2}')+0+0" "$out/scale-2.png"
kill "$kvo" 2>/dev/null; wait "$kvo" 2>/dev/null
kill "$xvfb"; wait "$xvfb" 2>/dev/null
head -5 "$dir/kvo.err"
rm -rf "$dir"
