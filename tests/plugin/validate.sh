#!/bin/bash
# lv2_validate on every data file of the bundle: passes only when it finds no error
# (it exits 0 even then, so its summary line is read).
validate=$1
bundle=$2
out=$("$validate" "$bundle"/*.ttl "$bundle"/presets/*.ttl 2>&1)
status=$?
echo "$out" | grep -E "error|warning|Found"
[ $status -eq 0 ] && echo "$out" | grep -q "Found 0 errors"
