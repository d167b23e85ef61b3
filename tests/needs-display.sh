#!/bin/sh
# Runs a window test when an X display answers; otherwise exits 77, which CTest reports
# as skipped (SKIP_RETURN_CODE), so a run without a display never counts it as passed.
if [ -z "${DISPLAY:-}" ] || ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  echo "skipped: no X display answers${DISPLAY:+ at $DISPLAY} (make test runs window tests under a private Xvfb)"
  exit 77
fi
exec "$@"
