#!/usr/bin/env bash
# The screenshots of the volume, the marked voices menu, the title with its unsaved
# mark and the save question, on a private Xvfb: doc/screenshots/first-hour.sh OUT BUILD
# (Xvfb has no window manager, so the title bar is drawn above the window from the
# window's own title).
set -u
out=$1; build=$2
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$dir/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$dir/display")"
export XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
mkdir -p "$XDG_CONFIG_HOME/kvo"
printf 'voices = 8\nvolume = -6\n' > "$XDG_CONFIG_HOME/kvo/settings"
"$build/kvo" --audio null --midi none 2>"$dir/kvo.err" &
kvo=$!
win=""
for _ in $(seq 100); do win=$(xdotool search --onlyvisible --name ' - Kvo$' 2>/dev/null | head -n1); [ -n "$win" ] && break; sleep 0.1; done
sleep 1.5
xdotool windowmove "$win" 0 0; sleep 0.5
title() { xdotool getwindowname "$win"; }
# A title bar drawn above the window with the window's own title (Xvfb has no window manager).
shot_titled() {
  import -window root -crop "$(xdotool getwindowgeometry "$win" | awk '/Geometry/{print $2}')+0+0" "$dir/w.png"
  convert "$dir/w.png" -background '#3c4050' -fill white -font DejaVu-Sans -pointsize 14 \
    -gravity north -splice 0x26 -annotate +0+5 "$(title)" "$1"
}
# 1: the volume beside the clip mark, at the stored -6 dB.
import -window root -crop 936x60+0+0 "$out/volume.png"
# 2: the voices menu open, its choice (max. 8 voices, from the settings) marked.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove 60 $((41 + 441 + 9)) click 1; sleep 0.8
import -window root -crop 400x440+0+95 "$out/voices-menu.png"
xdotool key Escape; sleep 0.5
# 3: an edit: the title marks it unsaved.
xdotool mousemove 408 268 click 1; sleep 0.3
xdotool key ctrl+a; xdotool type --delay 30 '0.55'; xdotool key Return; sleep 0.8
shot_titled "$out/unsaved-title.png"
# 4: Ctrl+Q asks to save, discard or cancel.
xdotool key ctrl+q; sleep 1.2
import -window root -crop 1000x600+0+0 "$out/save-question.png"
echo "title: $(title)"
kill "$kvo" 2>/dev/null; wait "$kvo" 2>/dev/null
kill "$xvfb"; wait "$xvfb" 2>/dev/null
cat "$dir/kvo.err" | head -5
rm -rf "$dir"
