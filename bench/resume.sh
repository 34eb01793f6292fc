# Sourced by bench/run.sh with its helpers: --resume of the 1 GiB slice
# stopped at half against a full copy, beside dd finishing the same half by
# hand (skip, seek, conv=notrunc). Into tmpfs and into the build folder; both
# tools wait for the disk (dd with conv=fdatasync). Alternating rounds, the
# median of the per-round ratios; every output is checked.
#
# Alone: BENCH_ONLY=resume bash bench/run.sh BUILD_DIR

RESUME_ROUNDS=${RESUME_ROUNDS:-9}
HALF=$((LEN / 2))
declare -F note_target >/dev/null || note_target() { # label value limit
    TARGETS+=("$(awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f <= %-5s %s\n", l, v, m, (v <= m ? "met" : "NOT MET") }')")
}

# The first half of the slice, as a copy stopped there leaves it (untimed).
half_target() { dd if="$SRC" of="$1" bs=1M iflag=skip_bytes,count_bytes skip=$START count=$HALF status=none; }
run_rs_cli_resume() { "$BIN/sliverton-cli" --quiet --resume -- "$SRC" $START $END "$1"; }
run_rs_cli_full() { "$BIN/sliverton-cli" --quiet -- "$SRC" $START $END "$1"; }
run_rs_dd_resume() {
    dd if="$SRC" of="$1" bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes skip=$((START + HALF)) seek=$HALF \
        count=$((LEN - HALF)) conv=notrunc,fdatasync status=none
}
run_rs_dd_full() { run_ddsync "$1"; }

resume_round() { # fs dir tool
    local out=$2/resume-out.bin t0 t1
    rm -f "$out"
    case $3 in *_resume) half_target "$out" ;; esac
    [ "$1" = disk ] && sync
    t0=$EPOCHREALTIME
    "run_rs_$3" "$out" >"$RES/last.log" 2>&1 || { cat "$RES/last.log" >&2; die "resume bench: $3 failed"; }
    t1=$EPOCHREALTIME
    verify "$out" $LEN
    echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.6f\n", $1 / 1e6 }' >>"$RES/rs.$1.$3"
    rm -f "$out"
}

echo
echo "== resume: the 1 GiB slice stopped at half, against a full copy ($RESUME_ROUNDS alternating rounds)"
rm -f "$RES"/rs.*
for fs in tmpfs disk; do
    dir=$TMPW
    [ "$fs" = disk ] && dir=$DISKW
    for ((i = 0; i < RESUME_ROUNDS; i++)); do
        order=(cli_resume cli_full dd_resume dd_full)
        ((i % 2)) && order=(dd_full dd_resume cli_full cli_resume)
        for t in "${order[@]}"; do resume_round $fs "$dir" $t; done
        printf '.' >&2
    done
    printf '\n' >&2
    printf '%-40s %-6s %9s\n' "sliverton-cli --resume, half there" $fs "$(median "$RES/rs.$fs.cli_resume")s"
    printf '%-40s %-6s %9s\n' "sliverton-cli, full copy" $fs "$(median "$RES/rs.$fs.cli_full")s"
    printf '%-40s %-6s %9s\n' "dd skip/seek/conv=notrunc, half there" $fs "$(median "$RES/rs.$fs.dd_resume")s"
    printf '%-40s %-6s %9s\n' "dd bs=1M fdatasync, full copy" $fs "$(median "$RES/rs.$fs.dd_full")s"
    echo "median of per-round ratios, $fs: sliverton-cli resume/full $(pair_median "$RES/rs.$fs.cli_resume" "$RES/rs.$fs.cli_full")x," \
        "dd resume/full $(pair_median "$RES/rs.$fs.dd_resume" "$RES/rs.$fs.dd_full")x," \
        "sliverton-cli resume/dd resume $(pair_median "$RES/rs.$fs.cli_resume" "$RES/rs.$fs.dd_resume")x"
    note_target "resume at half / full copy, $fs, per-round median" \
        "$(pair_median "$RES/rs.$fs.cli_resume" "$RES/rs.$fs.cli_full")" 0.6
done
