#!/bin/sh
# Runs a Windows program under Wine for ctest, with its output in files and
# only then copied to ctest's pipe: a Wine service that the program happens
# to start inherits its standard handles, and one holding ctest's pipe would
# keep ctest waiting for ever. SLIVERTON_WINE picks the loader (wine64 by
# default; /usr/lib/wine/wine for a 32-bit prefix).
out=$(mktemp) err=$(mktemp)
"${SLIVERTON_WINE:-/usr/lib/wine/wine64}" "$@" >"$out" 2>"$err" </dev/null
status=$?
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $status
