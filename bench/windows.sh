#!/usr/bin/env bash
# The Windows build of the command line under wine64, on real files, checked
# from the Linux side:
#  1. a slice starting beyond 4 GiB of a 5 GiB sparse file, byte for byte;
#  2. a destination that is the source under another spelling (drive Z: with
#     backslashes against the /-style source, .\, other case) is refused and
#     the source stays as it was;
#  3. nothing is written into a settings file, beside the program or in %APPDATA%;
#  4. a disk too small for the slice, on another file system than the source:
#     refused before the target exists, or, from a pipe of no known length,
#     a write error, never a success, and the target a prefix of the slice;
#  5. the time of a cached 1 GiB slice against the Linux build's, alternating
#     rounds (bench/alternate.sh), medians and their ratio (target: at most 1.5x);
#  6. the same slice through the window's copy path (OK clicked in the real
#     window, the OK handler timed): the Win32 window under wine64 on a
#     virtual X display against the Qt window on Linux (target: at most 1.5x).
# With WINDOWS32_CLI (and WINDOWS32_WINDOW) set, 5 and 6 time the 32-bit build
# in the same rounds, beside the 64-bit one and the Linux one.
# A wrong result fails the script; the timing is reported, not judged.
#
# usage: bench/windows.sh WINDOWS_CLI.exe LINUX_CLI [WINDOWS_WINDOW_BENCH.exe LINUX_WINDOW_BENCH]
#        (make windows runs it)
# Wine's environment (WINEPREFIX, WINEDEBUG) comes from the caller; ROUNDS (5);
# WINDOW_ROUNDS (9) for the window's copy path, whose single runs spread more.
set -euo pipefail

EXE=$(realpath "$1")
LINUX=$(realpath "$2")
WIN_WINDOW=${3:+$(realpath "$3")}
EXE32=${WINDOWS32_CLI:+$(realpath "$WINDOWS32_CLI")}
WIN_WINDOW32=${WINDOWS32_WINDOW:+$(realpath "$WINDOWS32_WINDOW")}
LINUX_WINDOW=${4:+$(realpath "$4")}
ROUNDS=${ROUNDS:-5}
WINDOW_ROUNDS=${WINDOW_ROUNDS:-9}
WINE=/usr/lib/wine/wine64
SHM=${BENCH_SHM:-/dev/shm}

die() { echo "windows check: $*" >&2; exit 1; }
. "$(dirname "$0")/alternate.sh"
[ -f "$EXE" ] || die "no $EXE"
[ -x "$LINUX" ] || die "no $LINUX"

WORK=$(mktemp -d "$(dirname "$EXE")/windows-check.XXXXXX")
cleanup() {
    umount "$WORK/tdrive" 2>/dev/null || true
    [ -z "${XVFB_PID:-}" ] || kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK" "${FAST:-}"
}
trap cleanup EXIT
RES=$WORK/res
mkdir "$RES"

# Runs the Windows program with output in files (never a pipe), standard input
# from IN (the null device when unset); sets RC, OUT, ERR.
win() {
    set +e
    "$WINE" "$EXE" "$@" >"$WORK/out" 2>"$WORK/err" <"${IN:-/dev/null}"
    RC=$?
    set -e
    OUT=$(tr -d '\r' <"$WORK/out")
    ERR=$(tr -d '\r' <"$WORK/err")
}
winpath() { echo "Z:${1//\//\\}"; }

echo "== 1. a slice beyond 4 GiB of a 5 GiB sparse file"
BIG=$WORK/five.bin
FROM=$(((4 << 30) + 12345))
LEN=$((3 << 20))
truncate -s 5G "$BIG"
head -c $((LEN + 8192)) /dev/urandom | dd of="$BIG" bs=1M seek=$((FROM - 4096)) oflag=seek_bytes conv=notrunc status=none
echo "source: $(stat -c %s "$BIG") bytes, $(du -k "$BIG" | cut -f1) KiB allocated"
win "$(winpath "$BIG")" "$FROM" "$((FROM + LEN))" "$(winpath "$WORK/slice.bin")"
[ "$RC" -eq 0 ] || die "exit $RC: $ERR"
[ "$OUT" = "Succeeded. $LEN bytes have been written." ] || die "said: $OUT"
cmp -n "$LEN" -i "$FROM:0" "$BIG" "$WORK/slice.bin" || die "the slice differs"
[ "$(stat -c %s "$WORK/slice.bin")" -eq "$LEN" ] || die "the slice has the wrong size"
echo "ok: $LEN bytes from offset $FROM, equal to the source's (cmp)"

echo "== 2. the source under another spelling as the destination"
mkdir "$WORK/same"
SRC=$WORK/same/src.bin
head -c 100000 /dev/urandom >"$SRC"
SUM=$(sha256sum <"$SRC")
cd "$WORK/same"
for spelling in "$(winpath "$SRC")" ".\\src.bin" "SRC.BIN" "z:${SRC^^}" "$WORK/same/./Src.Bin"; do
    win "$SRC" 0 100000 "$spelling"
    [ "$RC" -eq 1 ] || die "'$spelling': exit $RC"
    [ "$ERR" = "Problem. Source and destination are the same file." ] || die "'$spelling': $ERR"
    [ "$(sha256sum <"$SRC")" = "$SUM" ] || die "'$spelling' changed the source"
    echo "ok: refused '$spelling' against '$SRC'"
done
cd - >/dev/null

echo "== 3. no settings written"
mkdir "$WORK/app"
cp "$EXE" "$WORK/app/sliverton-cli.exe"
printf '[Setup]\r\nFromName=keep\r\nToName=me\r\n' >"$WORK/app/sliverton-cli.ini"
INI_SUM=$(sha256sum <"$WORK/app/sliverton-cli.ini")
APPDATA_DIR=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -name Roaming 2>/dev/null | head -1)
EXE_SAVED=$EXE
EXE=$WORK/app/sliverton-cli.exe
win "$(winpath "$SRC")" 10 5000 "$(winpath "$WORK/app/out.bin")"
EXE=$EXE_SAVED
[ "$RC" -eq 0 ] || die "exit $RC: $ERR"
[ "$(sha256sum <"$WORK/app/sliverton-cli.ini")" = "$INI_SUM" ] || die "the settings file beside the program changed"
[ -z "$APPDATA_DIR" ] || [ ! -e "$APPDATA_DIR/Sliverton" ] || die "a settings folder appeared in $APPDATA_DIR"
[ "$(find "$WORK/app" -name '*.ini*' | wc -l)" -eq 1 ] || die "another settings file appeared beside the program"
echo "ok: the settings file beside the program is unchanged, nothing in %APPDATA%"

echo "== 4. a disk too small for the slice, on another file system than the source (drive T:, a 1 MiB tmpfs)"
# A source of known length is refused before the target is created; one read
# from a pipe (no length to go by) fills the disk, and the write that fails
# ends the run as a write error, the target holding the source's first bytes.
if [ "$(id -u)" -eq 0 ] && mkdir "$WORK/tdrive" && mount -t tmpfs -o size=1m tmpfs "$WORK/tdrive" 2>/dev/null; then
    head -c 1052672 /dev/urandom >"$WORK/d.bin"
    ln -sfn "$WORK/tdrive" "$WINEPREFIX/dosdevices/t:"
    win "$(winpath "$WORK/d.bin")" 0 1052672 'T:\d.bin'
    created=no
    [ ! -e "$WORK/tdrive/d.bin" ] || created=yes
    mkfifo "$WORK/pipe"
    cat "$WORK/d.bin" >"$WORK/pipe" &
    REFUSED_RC=$RC REFUSED_OUT=$OUT REFUSED_ERR=$ERR
    IN=$WORK/pipe win - 0 1052672 'T:\d.bin'
    wait
    rm -f "$WINEPREFIX/dosdevices/t:"
    kept=$(stat -c %s "$WORK/tdrive/d.bin" 2>/dev/null || echo 0)
    cmp -s -n "$kept" "$WORK/d.bin" "$WORK/tdrive/d.bin" || { umount "$WORK/tdrive"; die "the target is not the source's first $kept bytes"; }
    umount "$WORK/tdrive"
    [ "$REFUSED_RC" -eq 1 ] && [ "$created" = no ] || die "not refused before the target existed: exit $REFUSED_RC, $REFUSED_ERR"
    [ -z "$REFUSED_OUT" ] || die "an outcome on standard output: $REFUSED_OUT"
    case "$REFUSED_ERR" in "Problem. T:\d.bin: the slice needs 1052672 bytes, the disk has "*" free") ;; *) die "said: $REFUSED_ERR" ;; esac
    echo "ok: exit 1, '$REFUSED_ERR', no target"
    [ "$RC" -eq 3 ] || die "exit $RC (expected 3): $OUT $ERR"
    case "$ERR" in "sliverton-cli: Cannot write to T:\d.bin: "*) ;; *) die "said: $OUT $ERR" ;; esac
    [ -z "$OUT" ] || die "an outcome on standard output: $OUT"
    [ "$kept" -gt 0 ] || die "the disk had room for part of it"
    echo "ok: from a pipe, exit 3, '$ERR'; the target holds the source's first $kept bytes"
else
    echo "skipped: a tmpfs can be mounted only by root"
fi

echo "== 5. a cached 1 GiB slice: Windows build under Wine against the Linux build"
START=1234567
SLICE=$((1 << 30))
if [ -d "$SHM" ] && [ "$(df -B1 --output=avail "$SHM" | tail -1)" -gt $((4 * SLICE)) ]; then
    FAST=$(mktemp -d "$SHM/sliverton-windows.XXXXXX")
else
    FAST=$WORK
fi
head -c $((START + SLICE)) /dev/urandom >"$FAST/source.bin"
cat "$FAST/source.bin" >/dev/null
# Each Windows build's slice is compared with the Linux build's, which every
# round's first run leaves (round 0 begins with it).
cli_before() { rm -f "$FAST/$([ "$1" = linux ] && echo linux || echo windows).bin"; }
cli_run() { # tool round
    case $1 in
        linux) "$LINUX" -q "$FAST/source.bin" "$START" "$((START + SLICE))" "$FAST/linux.bin" >/dev/null ;;
        *) "$WINE" "$([ "$1" = win64 ] && echo "$EXE" || echo "$EXE32")" -q "$(winpath "$FAST/source.bin")" "$START" \
            "$((START + SLICE))" "$(winpath "$FAST/windows.bin")" >"$WORK/out" 2>"$WORK/err" </dev/null ;;
    esac
}
cli_after() { # tool round
    case $1 in
        win64) cmp -s "$FAST/linux.bin" "$FAST/windows.bin" || die "the two builds' slices differ" ;;
        win32) cmp -s "$FAST/linux.bin" "$FAST/windows.bin" || die "the 32-bit build's slice differs" ;;
    esac
}
alternate cli "$ROUNDS" linux win64 ${EXE32:+win32}
rm -f "$FAST/linux.bin"
# Each run's wall seconds, as the rounds print them.
figures() { awk '{ printf "%.2f\n", $1 }' "$1"; }
mapfile -t lt < <(figures "$RES/cli.linux")
mapfile -t wt < <(figures "$RES/cli.win64")
[ -z "$EXE32" ] || mapfile -t wt32 < <(figures "$RES/cli.win32")
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
LM=$(median "${lt[@]}")
WM=$(median "${wt[@]}")
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "linux rounds:   ${lt[*]} s"
echo "windows rounds: ${wt[*]} s  (under wine64, its start included)"
awk -v l="$LM" -v w="$WM" 'BEGIN {
    r = w / l
    printf "median: linux %.2f s, windows under wine %.2f s, ratio %.2fx (target at most 1.5x: %s)\n",
        l, w, r, (r <= 1.5 ? "met" : "not met")
}'
if [ -n "$EXE32" ]; then
    echo "windows 32-bit rounds: ${wt32[*]} s  (the 32-bit build under wine64, its start included)"
    awk -v l="$LM" -v w="$(median "${wt32[@]}")" 'BEGIN {
        printf "median: 32-bit windows build under wine %.2f s, ratio to linux %.2fx\n", w, w / l
    }'
fi

[ -n "$WIN_WINDOW" ] && [ -n "$LINUX_WINDOW" ] || exit 0
echo "== 6. the same slice through the window's copy path: the Win32 window under Wine against the Qt window"
# Wine draws through X: the caller's display, or one of its own.
if [ -z "${DISPLAY:-}" ]; then
    for d in $(seq 100 129); do [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ] || break; done
    Xvfb ":$d" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$d"
    sleep 1
fi
lw=()
ww=()
ww32=()
handler() { sed -n 's/^copy \([0-9.]*\) s in the OK handler.*/\1/p' "$1"; }
# One copy through a Win32 window's OK (its log in WORK/ww).
win_window() {
    "$WINE" "$1" "$(winpath "$FAST/source.bin")" "$START" "$((START + SLICE))" \
        "$(winpath "$FAST/windows.bin")" >"$WORK/ww" 2>&1 </dev/null || { cat "$WORK/ww"; die "the $2's copy failed"; }
}
# A Win32 window's target checked against the source and removed, so every
# run writes into the same free memory.
win_window_check() {
    cmp -s -n "$SLICE" -i "$START:0" "$FAST/source.bin" "$FAST/windows.bin" || die "the $1's slice differs"
    [ "$(stat -c %s "$FAST/windows.bin")" -eq "$SLICE" ] || die "the $1's slice has the wrong size"
    rm -f "$FAST/windows.bin"
}
window_before() { rm -f "$FAST/linux.bin" "$FAST/windows.bin"; }
window_run() { # tool round
    case $1 in
        qt) QT_QPA_PLATFORM=offscreen "$LINUX_WINDOW" --repaint-gap 1e9 "$FAST/source.bin" "$START" \
            "$((START + SLICE))" "$FAST/linux.bin" >"$WORK/lw" 2>&1 || { cat "$WORK/lw"; die "the Linux window's copy failed"; } ;;
        win64) win_window "$WIN_WINDOW" "Win32 window" ;;
        win32) win_window "$WIN_WINDOW32" "32-bit Win32 window" ;;
    esac
}
# The figure is the OK handler's own time from the program's log; round -1
# (Wine's services settling, the target's memory) is not counted.
window_after() { # tool round
    case $1 in
        qt)
            [ "$2" -lt 0 ] || lw+=("$(handler "$WORK/lw")")
            cmp -s -n "$SLICE" -i "$START:0" "$FAST/source.bin" "$FAST/linux.bin" || die "the Qt window's slice differs"
            rm -f "$FAST/linux.bin"
            ;;
        win64)
            [ "$2" -lt 0 ] || ww+=("$(handler "$WORK/ww")")
            win_window_check "Win32 window"
            ;;
        win32)
            [ "$2" -lt 0 ] || ww32+=("$(handler "$WORK/ww")")
            win_window_check "32-bit Win32 window"
            ;;
    esac
}
windows=(qt win64 ${WIN_WINDOW32:+win32})
for t in "${windows[@]}"; do
    window_before "$t" -1
    window_run "$t" -1
    window_after "$t" -1
done
alternate window "$WINDOW_ROUNDS" "${windows[@]}"
LM=$(median "${lw[@]}")
WM=$(median "${ww[@]}")
echo "Qt window on Linux, OK handler:      ${lw[*]} s"
echo "Win32 window under wine, OK handler: ${ww[*]} s"
# Each round's two runs follow each other, so their ratio sees the same machine.
RM=$(median $(for ((i = 0; i < WINDOW_ROUNDS; i++)); do awk -v l="${lw[$i]}" -v w="${ww[$i]}" 'BEGIN { print w / l }'; done))
awk -v l="$LM" -v w="$WM" -v rm="$RM" 'BEGIN {
    r = w / l
    printf "median: Qt window %.2f s, Win32 window under wine %.2f s, ratio %.2fx; median of per-round ratios %.2fx (target at most 1.5x: %s)\n",
        l, w, r, rm, (rm <= 1.5 ? "met" : "not met")
}'
if [ -n "$WIN_WINDOW32" ]; then
    echo "32-bit Win32 window under wine, OK handler: ${ww32[*]} s"
    RM32=$(median $(for ((i = 0; i < WINDOW_ROUNDS; i++)); do awk -v l="${lw[$i]}" -v w="${ww32[$i]}" 'BEGIN { print w / l }'; done))
    awk -v w="$(median "${ww32[@]}")" -v rm="$RM32" 'BEGIN {
        printf "median: 32-bit Win32 window under wine %.2f s; median of per-round ratios to the Qt window %.2fx\n", w, rm
    }'
fi
