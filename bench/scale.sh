# Sourced by bench/run.sh after sparse_and_slow.sh, with its helpers: near-empty
# sparse sources of 5 GiB to 8 TiB, an unaligned slice of each and the whole
# file, sliverton-cli against cp --sparse=always (the whole file), with the
# output's allocation and the command line's peak memory; then the window's
# copy path over the 1 TiB source. A hole must cost the same whatever its size.

SCALE_ROUNDS=${SCALE_ROUNDS:-11}

echo
echo "== scale: near-empty sparse sources on tmpfs ($SCALE_ROUNDS alternating rounds, medians)"
printf '%-8s %-10s %10s %10s %8s %10s %10s\n' size slice cli cp "x cp" "allocated" "peak RSS"
declare -A SCALE_MED
sc_before() { rm -f "$out"; }
sc_run() { # tool round
    case $1 in
        cli) "$BIN/sliverton-cli" --quiet -- "$src" $from $to "$out" >/dev/null || die "scale $size $slice: sliverton-cli failed" ;;
        cp) cp --sparse=always "$src" "$out" ;;
    esac
}
sc_after() { # tool round
    [ "$1" = cli ] || return 0
    [ "$(stat -c %s "$out")" -eq $((to - from)) ] || die "scale $size $slice: $(stat -c %s "$out") bytes, expected $((to - from))"
    (($2 == 0)) || return 0
    # The data islands, compared where they are; the rest must read as zeros.
    local at
    for at in 4096000 $((bytes / 2)) $((bytes - 8192)); do
        ((at >= from && at + 4096 <= to)) || continue
        cmp -i "$at:$((at - from))" -n 4096 "$src" "$out" >/dev/null || die "scale $size $slice: data at $at differs"
    done
    cmp -i "$((from + 8192)):8192" -n 65536 "$src" "$out" >/dev/null || die "scale $size $slice: the hole differs"
    alloc=$(allocated "$out")
}
for size in 5G 64G 1T 8T; do
    src=$TMPW/scale-$size.bin
    rm -f "$src"
    truncate -s "$size" "$src" 2>/dev/null || { echo "$size: tmpfs can't hold a file this large here"; continue; }
    bytes=$(stat -c %s "$src")
    # A few KiB of data: one island early, one in the middle, one at the end.
    for at in 4096000 $((bytes / 2)) $((bytes - 8192)); do
        head -c 4096 /dev/urandom | dd of="$src" bs=4096 seek=$((at / 4096)) conv=notrunc status=none
    done
    for slice in unaligned whole; do
        from=0 to=$bytes
        [ $slice = unaligned ] && from=1234567 to=$((bytes - 777))
        out=$TMPW/scale-out.bin
        rm -f "$RES"/sc.*
        alternate sc "$SCALE_ROUNDS" cli cp
        rm -f "$out"
        "$TIME" -v "$BIN/sliverton-cli" --quiet -- "$src" $from $to "$out" >"$RES/time.log" 2>&1 || die "scale $size $slice: failed under time"
        kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$RES/time.log")
        rm -f "$out"
        clim=$(median "$RES/sc.cli")
        cpm=$(median "$RES/sc.cp")
        SCALE_MED[$size.$slice]=$clim
        ratio=$(pair_median "$RES/sc.cli" "$RES/sc.cp")
        printf '%-8s %-10s %9.4fs %9.4fs %7.2fx %10s %10s\n' "$size" "$slice" "$clim" "$cpm" "$ratio" "$(mib "$alloc")" \
            "$((kib / 1024)).$(((kib % 1024) * 10 / 1024)) MiB"
        if [ "$size" = 1T ] || [ "$size" = 8T ]; then
            note_target "scale $size $slice: sliverton-cli / cp, per-round median" "$ratio" 3
            note_target "scale $size $slice: sliverton-cli, median seconds" "$clim" 0.05
        fi
    done
    if [ "$size" = 1T ] && [ -n "$WINDOW" ]; then
        # The window over the same source: every value from 0 to 100 on the bar, as the
        # block loop would show, and the window repainting meanwhile.
        log=$RES/scale-window.log
        if QT_QPA_PLATFORM=offscreen "$WINDOW" --bar-values 101 --repaint-gap 50 "$src" 1234567 $((bytes - 777)) "$TMPW/scale-out.bin" >"$log" 2>&1; then
            SCALE_WINDOW="met: $(grep -o 'longest gap [0-9.]* ms' "$log" | head -1)"
        else
            SCALE_WINDOW="NOT MET: $(grep -v XDG_RUNTIME_DIR "$log" | tr '\n' ' ')"
        fi
        echo "window over the 1 TiB source: $(grep -v XDG_RUNTIME_DIR "$log" | head -1)"
        rm -f "$TMPW/scale-out.bin"
        TARGETS+=("$(printf '%-52s %7s    %-5s %s' "scale 1T window: 101 bar values, repaint gap <= 50 ms" "" "" "$SCALE_WINDOW")")
    fi
    [ "$size" = 5G ] || [ "$size" = 8T ] || rm -f "$src"
done
if [ -n "${SCALE_MED[8T.unaligned]:-}" ] && [ -n "${SCALE_MED[5G.unaligned]:-}" ]; then
    for slice in unaligned whole; do
        note_target "scale: 8 TiB / 5 GiB time, $slice slice" \
            "$(awk -v a="${SCALE_MED[8T.$slice]}" -v b="${SCALE_MED[5G.$slice]}" 'BEGIN { print a / b }')" 2
    done
fi
rm -f "$TMPW"/scale-*.bin
