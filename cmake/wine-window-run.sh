#!/bin/sh
# Runs a Windows program that makes windows under wine64 (wine-run.sh), on the
# caller's X display or, without one, on a virtual display of its own.
# Wine's desktop process must have had a display when it started: run the
# whole test suite with DISPLAY set (scripts/windows does).
here=$(dirname "$0")
if [ -n "$DISPLAY" ]; then exec "$here/wine-run.sh" "$@"; fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$here/wine-run.sh" "$@"
