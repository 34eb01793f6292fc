#!/bin/sh
# Kills copies with SIGKILL once their target has reached each of the given
# sizes, and resumes them; checks each resumed target against the slice.
#   resume_kill.sh PROGRAM SOURCE FROM LENGTH TARGET TAIL TAIL_BYTES CHAIN SIZE...
# TAIL: keep, zeros or garbage: what the last TAIL_BYTES of a killed target
# are overwritten with before it is resumed (a crash's lost pages).
# CHAIN 0: every size is a fresh copy, killed, then resumed once to its end.
# CHAIN 1: one target; the first copy and each resume are killed in turn,
# then resumed until done.
# Prints one line per run; exits 1 when a resumed target is not the slice.
prog=$1 src=$2 from=$3 len=$4 target=$5 tail=$6 tailBytes=$7 chain=$8
shift 8
bad=0 killed=0 run=0

size() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Starts a copy (a resume when $1 is --resume) and kills it at $2 bytes.
start_and_kill() {
    "$prog" --quiet $1 -- "$src" "$from" "+$len" "$target" >/dev/null 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && [ "$(size "$target")" -lt "$2" ]; do :; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    rc=$?
    [ "$rc" -eq 137 ] && killed=$((killed + 1))
    have=$(size "$target")
    if [ "$tail" != keep ] && [ "$have" -gt 0 ]; then
        n=$tailBytes
        [ "$n" -gt "$have" ] && n=$have
        if [ "$tail" = zeros ]; then in=/dev/zero; else in=/dev/urandom; fi
        head -c "$n" "$in" | dd of="$target" oflag=seek_bytes seek=$((have - n)) conv=notrunc status=none
    fi
    echo "run $run: exit $rc at $have bytes (asked for $2)"
}

check() {
    if [ "$(size "$target")" -eq "$len" ] && cmp -s -i "$from:0" -n "$len" "$src" "$target"; then
        echo "run $run: resumed, the slice"
    else
        echo "run $run: resumed, NOT the slice ($(size "$target") bytes)"
        bad=1
    fi
}

resume() {
    "$prog" --quiet --resume -- "$src" "$from" "+$len" "$target" 2>&1
    rc=$?
    [ "$rc" -eq 0 ] || { echo "run $run: resume exit $rc"; bad=1; }
}

rm -f "$target"
for at in "$@"; do
    run=$((run + 1))
    if [ "$chain" = 0 ]; then
        rm -f "$target"
        start_and_kill "" "$at"
        resume
        check
    elif [ "$run" = 1 ]; then
        start_and_kill "" "$at"
    else
        start_and_kill --resume "$at"
    fi
done
if [ "$chain" = 1 ]; then
    run=$((run + 1))
    resume
    check
fi
echo "killed $killed of $#"
exit $bad
