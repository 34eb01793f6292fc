# Sourced by bench/run.sh with its helpers and variables (SRC, LEN, TMPW, RES,
# BIN, median, die, note_target): what a short run costs, as scripts that cut
# many pieces pay it. A 4 KiB slice of the cached source, sliverton-cli
# against dd, beside sliverton-cli --version and a C hello (start_cost spawns
# them itself, without a shell's fork in the times); then 2000 slices of 4 KiB
# at random offsets cut by a script, one process each, with sliverton-cli,
# dd and tail -c | head -c. Every run of a round is pinned to one processor
# (BENCH_CPU, else the least busy one as the round starts): a process moved
# between processors pays for it. Alternating rounds, medians of the per-round
# ratios; the outputs are checked against the source.
# dd reads the locale's files at every start where a locale is set (with
# LANG=C.UTF-8 a fifth of its 4 KiB slice); sliverton-cli reads none. So the
# targets are timed in the C locale, dd at its cheapest, whoever runs the
# bench; both cases are shown in the caller's locale as well, as figures.
#
# Alone: BENCH_ONLY=small bash bench/run.sh BUILD_DIR

declare -F note_target >/dev/null || note_target() { # label value limit
    TARGETS+=("$(awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f <= %-5s %s\n", l, v, m, (v <= m ? "met" : "NOT MET") }')")
}
SMALL_ROUNDS=${SMALL_ROUNDS:-61}
SLICES=${SLICES:-2000}
SLICE_ROUNDS=${SLICE_ROUNDS:-11}
SLICE_CHUNK=${SLICE_CHUNK:-100}
SLICE_CALLER_ROUNDS=${SLICE_CALLER_ROUNDS:-3}
SMALL=4096
ss_cpu() { echo "${BENCH_CPU:-$(quiet_cpus 1)}"; }

# The slice [from, from + SMALL) of SRC must be what $1 holds.
ss_check() { # file from label
    [ "$(stat -c %s "$1")" -eq $SMALL ] || die "small slices: $3 wrote $(stat -c %s "$1") bytes, expected $SMALL"
    cmp -i "$2:0" -n $SMALL "$SRC" "$1" >/dev/null || die "small slices: $3 wrote other bytes than the source's at $2"
}

echo
ss_at_cpu=$(ss_cpu)
ss_locale=$(locale 2>/dev/null | sed -n 's/^LC_CTYPE=//p' | tr -d '"')
echo "== a 4 KiB slice: the cost of a start ($SMALL_ROUNDS alternating rounds, pinned to processor $ss_at_cpu, LC_ALL=C)"
ss_out=$TMPW/small.bin
ss_at=$((START + 7 * SMALL))
for t in cli dd; do
    rm -f "$ss_out"
    case $t in
        cli) "$BIN/sliverton-cli" --quiet -- "$SRC" $ss_at +$SMALL "$ss_out" >/dev/null ;;
        dd) dd if="$SRC" of="$ss_out" bs=$SMALL iflag=skip_bytes,count_bytes skip=$ss_at count=$SMALL status=none ;;
    esac || die "small slices: $t failed"
    ss_check "$ss_out" $ss_at $t
done
LC_ALL=C taskset -c "$ss_at_cpu" "$BIN/start_cost" "$SMALL_ROUNDS" "$ss_out" \
    ::: "$BIN/sliverton-cli" --quiet -- "$SRC" $ss_at +$SMALL "$ss_out" \
    ::: dd if="$SRC" of="$ss_out" bs=$SMALL iflag=skip_bytes,count_bytes skip=$ss_at count=$SMALL status=none \
    ::: "$BIN/sliverton-cli" --version \
    ::: "$BIN/c_hello" >"$RES/ss.rounds" || die "small slices: a timed run failed"
for k in 1 2 3 4; do awk -v k=$k '{ print $k }' "$RES/ss.rounds" >"$RES/ss.$k"; done
declare -A SS_LABEL=([1]="sliverton-cli, 4 KiB slice" [2]="dd bs=4096, 4 KiB slice" [3]="sliverton-cli --version"
    [4]="C hello")
for k in 1 2 3 4; do
    printf '%-28s %8.3f ms   x C hello per round %5.2fx\n' "${SS_LABEL[$k]}" \
        "$(awk -v m="$(median "$RES/ss.$k")" 'BEGIN { print m * 1000 }')" "$(pair_median "$RES/ss.$k" "$RES/ss.4")"
done
ss_ratio=$(pair_median "$RES/ss.1" "$RES/ss.2")
echo "median of per-round ratios sliverton-cli/dd: ${ss_ratio}x ($SMALL_ROUNDS pairs); per round:" \
    "$(paste "$RES/ss.1" "$RES/ss.2" | awk '{ printf "%.2f ", $1 / $2 }')"
if [ -n "$ss_locale" ] && [ "$ss_locale" != C ] && [ "$ss_locale" != POSIX ]; then
    taskset -c "$ss_at_cpu" "$BIN/start_cost" "$SMALL_ROUNDS" "$ss_out" \
        ::: "$BIN/sliverton-cli" --quiet -- "$SRC" $ss_at +$SMALL "$ss_out" \
        ::: dd if="$SRC" of="$ss_out" bs=$SMALL iflag=skip_bytes,count_bytes skip=$ss_at count=$SMALL status=none \
        >"$RES/ss.caller" || die "small slices: a timed run failed"
    awk '{ print $1 }' "$RES/ss.caller" >"$RES/ss.caller.1"
    awk '{ print $2 }' "$RES/ss.caller" >"$RES/ss.caller.2"
    echo "the same in the caller's locale ($ss_locale): sliverton-cli" \
        "$(awk -v m="$(median "$RES/ss.caller.1")" 'BEGIN { printf "%.3f ms", m * 1000 }'), dd" \
        "$(awk -v m="$(median "$RES/ss.caller.2")" 'BEGIN { printf "%.3f ms", m * 1000 }'), per round" \
        "$(pair_median "$RES/ss.caller.1" "$RES/ss.caller.2")x (a figure, not the target)"
fi

echo
echo "== $SLICES slices of 4 KiB at random offsets, one process each ($SLICE_ROUNDS rounds, each pinned to one" \
    "processor, the tools alternating every $SLICE_CHUNK slices, LC_ALL=C)"
# The same offsets for every tool and every run.
src_size=$(stat -c %s "$SRC")
awk -v n="$SLICES" -v top=$((src_size - SMALL)) 'BEGIN { srand(39); for (i = 0; i < n; i++) printf "%d\n", int(rand() * top) }' \
    >"$RES/ss.offsets"
mapfile -t ss_offsets <"$RES/ss.offsets"
ss_dir=$TMPW/slices
# The outcome lines go to /dev/null as a script would send them, once for a
# chunk: bash's own redirection of one command costs its forked child some
# 40 us of copied pages, which is neither tool's.
# Each round cuts the 2000 in chunks of SLICE_CHUNK, every tool its chunk in
# turn: tools that follow each other within a fraction of a second see the
# same machine, where a whole round each would let a neighbour's burst decide
# the ratio. A round's time is the sum of its chunks.
ss_chunks=$(((SLICES + SLICE_CHUNK - 1) / SLICE_CHUNK))
ss_affinity=$(taskset -pc $$ | sed 's/.*: //')
ss_before() { # tool step
    ((($2 % ss_chunks) == 0)) || return 0
    # A new round: pinned anew (this shell, and so every process it starts) to
    # the processor least busy now, as the step's first tool starts.
    if [ "$1" = "$( (($2 % 2)) && echo "${ss_tools[-1]}" || echo "${ss_tools[0]}")" ]; then
        taskset -pc "$ss_affinity" $$ >/dev/null
        ss_at_round=$(ss_cpu)
        echo "$ss_at_round" >>"$RES/sc.cpus"
        taskset -pc "$ss_at_round" $$ >/dev/null
    fi
    rm -rf "${ss_dir:?}/$1" && mkdir -p "$ss_dir/$1"
}
ss_run() { # tool step
    local i at end
    [ -z "$ss_lc" ] || local -x LC_ALL=$ss_lc
    i=$((($2 % ss_chunks) * SLICE_CHUNK))
    end=$((i + SLICE_CHUNK < SLICES ? i + SLICE_CHUNK : SLICES))
    for ((; i < end; i++)); do
        at=${ss_offsets[i]}
        case $1 in
            cli) "$BIN/sliverton-cli" --quiet -- "$SRC" "$at" +$SMALL "$ss_dir/cli/$i" ;;
            dd) dd if="$SRC" of="$ss_dir/dd/$i" bs=$SMALL iflag=skip_bytes,count_bytes skip="$at" count=$SMALL status=none ;;
            # (tail may see head go away first: a broken pipe is no failure here.)
            tail) { tail -c +$((at + 1)) "$SRC" || true; } | head -c $SMALL >"$ss_dir/tail/$i" ;;
        esac || die "small slices: $1 failed at $at"
    done >/dev/null
}
ss_after() { # tool step: every 50th slice checked, in each round
    local i=$((($2 % ss_chunks) * SLICE_CHUNK)) end
    end=$((i + SLICE_CHUNK < SLICES ? i + SLICE_CHUNK : SLICES))
    for (( ; i < end; i++)); do ((i % 50)) || ss_check "$ss_dir/$1/$i" "${ss_offsets[i]}" "$1"; done
}
# Each tool's chunks summed round by round into $RES/PREFIX.TOOL.
ss_rounds() { # rounds locale prefix tool...
    local rounds=$1 prefix=$3 t
    ss_lc=$2
    shift 3
    ss_tools=("$@")
    for t in "$@"; do rm -f "$RES/ss.$t" "$RES/$prefix.$t"; done
    alternate ss $((rounds * ss_chunks)) "$@"
    taskset -pc "$ss_affinity" $$ >/dev/null
    for t in "$@"; do
        awk -v n=$ss_chunks '{ s += $1 } NR % n == 0 { printf "%.6f\n", s; s = 0 }' "$RES/ss.$t" >"$RES/$prefix.$t"
    done
}
rm -f "$RES"/sc.*
ss_rounds "$SLICE_ROUNDS" C sc cli dd tail
declare -A SC_LABEL=([cli]="sliverton-cli" [dd]="dd bs=4096" [tail]="tail -c | head -c")
for t in cli dd tail; do
    printf '%-20s %8.3fs   x dd per round %5.2fx   runs %s\n' "${SC_LABEL[$t]}" "$(median "$RES/sc.$t")" \
        "$(pair_median "$RES/sc.$t" "$RES/sc.dd")" "$(sort -g "$RES/sc.$t" | tr '\n' ' ')"
done
echo "per round sliverton-cli/dd: $(paste "$RES/sc.cli" "$RES/sc.dd" | awk '{ printf "%.3f ", $1 / $2 }')on processors" \
    "$(paste -sd' ' "$RES/sc.cpus")"
if [ -n "$ss_locale" ] && [ "$ss_locale" != C ] && [ "$ss_locale" != POSIX ]; then
    ss_rounds "$SLICE_CALLER_ROUNDS" "" scl cli dd
    echo "the same in the caller's locale ($ss_locale, $SLICE_CALLER_ROUNDS rounds): sliverton-cli $(median "$RES/scl.cli")s," \
        "dd $(median "$RES/scl.dd")s, per round $(pair_median "$RES/scl.cli" "$RES/scl.dd")x (a figure, not the target)"
fi
rm -rf "$ss_dir"
note_target "4 KiB slice: sliverton-cli / dd, per-round ($SMALL_ROUNDS)" "$ss_ratio" 1.0
note_target "$SLICES slices of 4 KiB: sliverton-cli / dd, per-round" "$(pair_median "$RES/sc.cli" "$RES/sc.dd")" 1.0
