#!/usr/bin/env bash
# A 1 GiB settings file whose [Setup] section is at its end: the window's
# start-up reads the names and a copy records new ones (bench/settings_bench),
# on Linux and in each Windows build given, against `cat FILE > /dev/null`.
# Targets: peak memory under 64 MiB, each step in at most 3x cat's time.
# Every rewrite is checked: the 1 GiB before [Setup] byte for byte, the
# section as written.
#
# usage: bench/settings_large.sh LINUX_SETTINGS_BENCH [WINDOWS_SETTINGS_BENCH.exe ...]
# The Windows programs run under wine64 (a 32-bit one as on 64-bit Windows);
# Wine's environment comes from the caller. SETTINGS_SIZE_MIB (1024).
set -euo pipefail

LINUX=$(realpath "$1")
shift
MIB=${SETTINGS_SIZE_MIB:-1024}
WINE=/usr/lib/wine/wine64
SHM=${BENCH_SHM:-/dev/shm}

die() { echo "settings bench: $*" >&2; exit 1; }
# The file, the reference and the rewrite's temporary: in memory where it has room.
if [ -d "$SHM" ] && [ "$(df -B1M --output=avail "$SHM" | tail -1)" -gt $((3 * MIB + 256)) ]; then
    WORK=$(mktemp -d "$SHM/sliverton-settings.XXXXXX")
else
    WORK=$(mktemp -d "$(dirname "$LINUX")/settings-bench.XXXXXX")
fi
trap 'rm -rf "$WORK"' EXIT

# Sections of fifteen keys, a MiB of them repeated, then the section looked for.
awk 'BEGIN { n = 0; while (n < 1048576) {
    line = sprintf("[Section%d]\n", s++); printf "%s", line; n += length(line)
    for (k = 0; k < 15 && n < 1048576; k++) { line = sprintf("key%d = a value of some length, %d\n", k, n); printf "%s", line; n += length(line) }
} }' >"$WORK/block"
for ((i = 0; i < MIB; i++)); do cat "$WORK/block"; done >"$WORK/ref"
HEAD=$(stat -c %s "$WORK/ref")
cp "$WORK/ref" "$WORK/sliverton.ini"
printf '[Setup]\nFromName=C:\\images\\disk-0.img\nToName=C:\\images\\part-0.bin\n' >>"$WORK/sliverton.ini"
echo "settings file: $(stat -c %s "$WORK/sliverton.ini") bytes, [Setup] after the first $HEAD, on $(df --output=fstype "$WORK" | tail -1)"

ct=()
for i in 1 2 3 4; do
    s=$(date +%s.%N)
    cat "$WORK/sliverton.ini" >/dev/null
    [ "$i" -eq 1 ] || ct+=("$(awk -v s="$s" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }')")
done
CAT=$(printf '%s\n' "${ct[@]}" | sort -g | sed -n 2p)
echo "cat FILE > /dev/null: ${ct[*]} s, median $CAT s"

step=0
run() {
    local label=$1 from to nfrom nto
    shift
    from="C:\\images\\disk-$step.img" to="C:\\images\\part-$step.bin"
    step=$((step + 1))
    nfrom="C:\\images\\disk-$step.img" nto="C:\\images\\part-$step.bin"
    "$@" "$WORK/sliverton.ini" "$from" "$to" "$nfrom" "$nto" >"$WORK/out" 2>"$WORK/err" </dev/null ||
        die "$label: $(cat "$WORK/out" "$WORK/err")"
    cmp -s -n "$HEAD" "$WORK/sliverton.ini" "$WORK/ref" || die "$label: the bytes before [Setup] changed"
    [ "$(tail -c +$((HEAD + 1)) "$WORK/sliverton.ini" | tr -d '\r')" = "$(printf '[Setup]\nFromName=%s\nToName=%s' "$nfrom" "$nto")" ] ||
        die "$label: the section reads $(tail -c +$((HEAD + 1)) "$WORK/sliverton.ini")"
    tr -d '\r' <"$WORK/out" | awk -v label="$label" -v cat="$CAT" '{
        r = $3; w = $7; m = $11
        printf "%-28s start-up read %6.2f s (%.1fx cat), names recorded %6.2f s (%.1fx cat), peak %5.1f MiB: %s\n",
            label, r, r / cat, w, w / cat, m, (r <= 3 * cat && w <= 3 * cat && m < 64 ? "targets met" : "targets not met")
    }'
}
run "linux" "$LINUX"
for exe in "$@"; do
    exe=$(realpath "$exe")
    bits=64
    i686-w64-mingw32-objdump -f "$exe" 2>/dev/null | grep -q 'i386' && bits=32
    winrun() { "$WINE" "$exe" "Z:${1//\//\\}" "${@:2}"; }
    run "windows $bits-bit under wine" winrun
done
