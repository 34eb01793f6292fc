# A failing medium, sliced with --rescue beside GNU ddrescue with its defaults:
# a file served through FUSE (tests/faults/bad_sectors_fs.py) whose scattered
# bad sectors and one large bad area each fail a read after a delay. Time,
# bytes recovered, failed reads, and cmp of the two targets.
#
# Sourced by bench/run.sh (with BIN, TMPW, die, note_target), or on its own:
#   bash bench/rescue.sh BUILD_DIR
# RESCUE_MIB (1024), RESCUE_AREA_MIB (64), RESCUE_SCATTERED (64) and
# RESCUE_DELAY (0.001 s) size the medium.

if [ -z "${BIN:-}" ]; then
    set -euo pipefail
    BIN=$(cd "${1:?usage: bench/rescue.sh BUILD_DIR}" && pwd)/bin
    TMPW=$(mktemp -d -p "$(dirname "$BIN")" rescue-bench.XXXXXX)
    trap 'rm -rf "$TMPW"' EXIT
    die() { echo "bench: $*" >&2; exit 1; }
    note_target() { awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f <= %-5s %s\n", l, v, m, (v <= m ? "met" : "NOT MET") }'; }
fi

rescue_bench() {
    local mib=${RESCUE_MIB:-1024} area=${RESCUE_AREA_MIB:-64} scattered=${RESCUE_SCATTERED:-64}
    local delay=${RESCUE_DELAY:-0.001} dir=$TMPW/rescue fs pid
    fs=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests/faults" && pwd)/bad_sectors_fs.py
    command -v ddrescue >/dev/null || { echo "rescue: skipped, no ddrescue (package gddrescue)"; return 0; }
    [ -w /dev/fuse ] || { echo "rescue: skipped, no /dev/fuse"; return 0; }
    rm -rf "$dir"
    mkdir -p "$dir/mnt"
    local sectors=$((mib * 2048)) from=$((1024 * 1024)) len=$(((mib - 2) * 1024 * 1024))
    head -c $((mib * 1024 * 1024)) /dev/urandom >"$dir/medium.bin"
    # The bad area at 40 % of the medium, the scattered sectors anywhere else (fixed seed).
    local bad
    bad=$(/usr/bin/python3 -c "
import random
r = random.Random(42); s = $sectors; a0 = s * 2 // 5; a1 = a0 + $area * 2048
picked = set()
while len(picked) < $scattered:
    x = r.randrange(s)
    if not a0 - 1 <= x <= a1: picked.add(x)
print(','.join([str(x) for x in sorted(picked)] + ['%d-%d' % (a0, a1)]))")
    /usr/bin/python3 "$fs" "$dir/medium.bin" "$dir/mnt" --bad "$bad" --delay "$delay" --count "$dir/failed" \
        >"$dir/fs.log" 2>&1 &
    pid=$!
    local i=0
    until mountpoint -q "$dir/mnt"; do
        i=$((i + 1))
        [ $i -gt 100 ] && { kill $pid; cat "$dir/fs.log"; die "rescue: the FUSE medium did not come up"; }
        sleep 0.1
    done
    failed() { cat "$dir/failed" 2>/dev/null || echo 0; }
    echo
    echo "== rescue: a ${mib} MiB medium through FUSE, $scattered scattered bad sectors and one ${area} MiB bad area," \
        "each failed read after ${delay} s; the slice [$from, $((from + len)))"
    local f0 t0 t1 cli_s dd_s cli_fail dd_fail cli_bytes dd_bytes first
    f0=$(failed)
    t0=$EPOCHREALTIME
    "$BIN/sliverton-cli" --quiet --json --rescue --map "$dir/cli.map" -- "$dir/mnt/medium.bin" $from +$len \
        "$dir/cli.out" >"$dir/cli.json" || [ $? -eq 2 ] || die "rescue: sliverton-cli failed: $(cat "$dir/cli.json")"
    t1=$EPOCHREALTIME
    cli_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
    cli_fail=$(($(failed) - f0))
    first=$(/usr/bin/python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['failed_reads_first_pass'])" "$dir/cli.json")
    f0=$(failed)
    t0=$EPOCHREALTIME
    ddrescue -q -i $from -o 0 -s $len "$dir/mnt/medium.bin" "$dir/dd.out" "$dir/dd.map" ||
        die "rescue: ddrescue failed"
    t1=$EPOCHREALTIME
    dd_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
    dd_fail=$(($(failed) - f0))
    umount "$dir/mnt"
    wait $pid || true
    # Bytes recovered: the '+' blocks of each map.
    finished() { /usr/bin/python3 -c "import sys; print(sum(int(l.split()[1], 0) for l in open(sys.argv[1]) if not l.startswith('#') and len(l.split()) == 3 and l.split()[2] == '+'))" "$1"; }
    cli_bytes=$(finished "$dir/cli.map")
    dd_bytes=$(finished "$dir/dd.map")
    printf '%-14s %9s s  %12s bytes recovered  %7s failed reads (first pass %s)\n' sliverton-cli "$cli_s" "$cli_bytes" "$cli_fail" "$first"
    printf '%-14s %9s s  %12s bytes recovered  %7s failed reads\n' ddrescue "$dd_s" "$dd_bytes" "$dd_fail"
    if cmp -s "$dir/cli.out" "$dir/dd.out"; then echo "cmp: the two targets are the same"; else
        cmp "$dir/cli.out" "$dir/dd.out" | head -1
        die "rescue: the targets differ"
    fi
    # The blocks, after the comments and the status line (where each stopped last).
    blocks() { grep -v '^#' "$1" | tail -n +2; }
    if diff <(blocks "$dir/cli.map") <(blocks "$dir/dd.map") >/dev/null; then
        echo "the two maps list the same $(blocks "$dir/cli.map" | wc -l) blocks"
    else
        echo "the maps differ: $(diff <(blocks "$dir/cli.map") <(blocks "$dir/dd.map") | head -4 | tr '\n' ' ')"
    fi
    note_target "rescue: sliverton-cli / ddrescue, time" "$(awk -v a="$cli_s" -v b="$dd_s" 'BEGIN { print a / b }')" 2
    note_target "rescue: failed reads of the first pass" "$first" 300
    rm -f "$dir/medium.bin" "$dir/cli.out" "$dir/dd.out"
}

rescue_bench
