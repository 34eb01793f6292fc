# Sourced by bench/run.sh with its helpers: the command line in pipelines. A
# 1 GiB slice read from a pipe (cat SRC |) against dd reading the same pipe,
# and written into a pipe (| cat) against head -c writing the same amount into
# one; alternating rounds, the median of the per-round ratios. The first round
# of each checks the bytes. dd needs iflag=fullblock on a pipe: without it a
# short read counts as a whole block, and count=1GiB copies 64 MiB.

PIPE_ROUNDS=${PIPE_ROUNDS:-11}

echo
echo "== pipes: a 1 GiB slice from and into a pipe ($PIPE_ROUNDS alternating rounds)"
rm -f "$RES"/pp.*
pipe_out=$TMPW/pipe-out.bin
pp_before() { rm -f "$pipe_out"; }
pp_run() { # tool round
    case $1 in
        cli_in) { cat "$SRC" || true; } | "$BIN/sliverton-cli" --quiet -- - $START +$LEN "$pipe_out" >/dev/null ;;
        dd_in) { cat "$SRC" || true; } | dd of="$pipe_out" iflag=skip_bytes,count_bytes,fullblock bs=1M skip=$START count=$LEN status=none ;;
        cli_out) "$BIN/sliverton-cli" --quiet -- "$SRC" $START +$LEN - 2>/dev/null | cat >/dev/null ;;
        head_out) head -c $LEN "$SRC" | cat >/dev/null ;;
    esac
}
pp_after() { # tool round
    (($2 == 0)) || return 0
    case $1 in
        cli_in | dd_in) verify "$pipe_out" $LEN ;;
        cli_out)
            "$BIN/sliverton-cli" --quiet -- "$SRC" $START +$LEN - 2>/dev/null | cat >"$pipe_out"
            verify "$pipe_out" $LEN
            ;;
    esac
}
alternate pp "$PIPE_ROUNDS" cli_in dd_in cli_out head_out
rm -f "$pipe_out"
printf '%-36s %9s\n' "from a pipe: sliverton-cli" "$(median "$RES/pp.cli_in")s"
printf '%-36s %9s\n' "from a pipe: dd bs=1M" "$(median "$RES/pp.dd_in")s"
printf '%-36s %9s\n' "into a pipe: sliverton-cli" "$(median "$RES/pp.cli_out")s"
printf '%-36s %9s\n' "into a pipe: head -c" "$(median "$RES/pp.head_out")s"
note_target "from a pipe: sliverton-cli / dd, per-round median" "$(pair_median "$RES/pp.cli_in" "$RES/pp.dd_in")" 1.1
note_target "into a pipe: sliverton-cli / head -c, per-round" "$(pair_median "$RES/pp.cli_out" "$RES/pp.head_out")" 1.1
