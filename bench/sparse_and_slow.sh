# Sourced by bench/run.sh after its own cases, with its helpers and variables:
# sparse sources against cp and dd, a copy-on-write file system, and the window
# over slow and failing media. Each case appends its targets to TARGETS.
#
# BEFORE_CLI=path: an earlier sliverton-cli, timed beside the current one where
# the issue compares with "before" (reflink, and the 200 ms copy_file_range).

SPARSE_ROUNDS=${SPARSE_ROUNDS:-7}
MiB=1048576
TARGETS=()
note_target() { # label value limit
    TARGETS+=("$(awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f <= %-5s %s\n", l, v, m, (v <= m ? "met" : "NOT MET") }')")
}
note_least() { # label value least
    TARGETS+=("$(awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f >= %-5s %s\n", l, v, m, (v >= m ? "met" : "NOT MET") }')")
}

# Allocated bytes of a file.
allocated() { stat -c '%b %B' "$1" | awk '{ print $1 * $2 }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }

# One run of a sparse case, with sparse_case's variables.
sp_before() { rm -f "$out"; }
sp_run() { # tool round
    case $1 in
        cli) "$BIN/sliverton-cli" --quiet -- "$src" "$from" "$to" "$out" >/dev/null ;;
        cp) cp --sparse=always "$src" "$out" ;;
        dd) dd if="$src" of="$out" bs=1M conv=sparse iflag=skip_bytes,count_bytes skip="$from" count="$len" status=none ;;
    esac
}
sp_after() { # tool round
    local want=$len skip=$from
    [ "$1" = cp ] && want=$size skip=0
    [ "$(stat -c %s "$out")" -eq "$want" ] || die "$label: $1's output has $(stat -c %s "$out") bytes, expected $want"
    if (($2 == 0)); then
        cmp -i "$skip:0" -n "$want" "$src" "$out" >/dev/null || die "$label: $1's output differs"
    fi
    ALLOC[$1]=$(allocated "$out")
}

# One sparse case: SRC FROM TO DATA (the source's allocated bytes inside the slice) LABEL.
# Rounds of sliverton-cli, cp --sparse=always (the whole file) and dd bs=1M conv=sparse,
# alternating; every output's size, bytes (cmp, first round) and allocation checked.
sparse_case() {
    local src=$1 from=$2 to=$3 data=$4 label=$5 len=$(($3 - $2)) size i t out=$TMPW/sparse-out.bin
    size=$(stat -c %s "$src")
    local -A ALLOC
    rm -f "$RES"/sp.*
    alternate sp "$SPARSE_ROUNDS" cli cp dd
    rm -f "$out"
    local kib
    "$TIME" -v "$BIN/sliverton-cli" --quiet -- "$src" "$from" "$to" "$out" >"$RES/time.log" 2>&1 || die "$label: sliverton-cli failed under time"
    cmp -i "$from:0" -n $len "$src" "$out" >/dev/null || die "$label: sliverton-cli's output differs"
    kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$RES/time.log")
    rm -f "$out"
    local cpm ddm clim
    cpm=$(median "$RES/sp.cp") ddm=$(median "$RES/sp.dd") clim=$(median "$RES/sp.cli")
    echo "source $(mib "$size") of which $(mib "$(allocated "$src")") stored; slice [$from, $to): $(mib $len), $(mib "$data") of data"
    printf '%-24s %9s %7s %16s\n' tool median "x cp" "allocated"
    for t in cli cp dd; do
        local m
        m=$(median "$RES/sp.$t")
        printf '%-24s %8.4fs %6.2fx %16s\n' "$(case $t in cli) echo sliverton-cli ;; cp) echo 'cp --sparse=always' ;; dd) echo 'dd bs=1M conv=sparse' ;; esac)" \
            "$m" "$(awk -v a="$m" -v b="$cpm" 'BEGIN { print a / b }')" "$(mib "${ALLOC[$t]}")"
    done
    echo "median of per-round ratios sliverton-cli/cp: $(pair_median "$RES/sp.cli" "$RES/sp.cp")x ($SPARSE_ROUNDS pairs); peak RSS sliverton-cli $((kib / 1024)).$(((kib % 1024) * 10 / 1024)) MiB"
    echo "runs sliverton-cli: $(sort -g "$RES/sp.cli" | tr '\n' ' ')"
    SP_WINDOW=""
    if [ -n "$WINDOW" ]; then
        # The window's copy path over the same slice: its time, its bar, its repaints.
        if QT_QPA_PLATFORM=offscreen "$WINDOW" "$src" "$from" "$to" "$out" >"$RES/sw.log" 2>&1; then SP_WINDOW=met; else SP_WINDOW="NOT MET"; fi
        cmp -i "$from:0" -n $len "$src" "$out" >/dev/null || die "$label: the window's output differs"
        grep -v XDG_RUNTIME_DIR "$RES/sw.log" | sed 's/^/window: /'
        rm -f "$out"
    fi
    SP_CLI=$clim SP_CP=$cpm SP_DD=$ddm SP_RATIO=$(pair_median "$RES/sp.cli" "$RES/sp.cp") SP_ALLOC=${ALLOC[cli]} SP_KIB=$kib
}

echo
echo "== sparse sources, $SPARSE_ROUNDS alternating rounds on tmpfs (cp copies the whole file)"
echo "-- (a) 5 GiB holding 9 bytes in two islands, the whole file"
SA=$TMPW/sparse-a.bin
truncate -s $BIG "$SA"
printf 'hello' | dd of="$SA" bs=1 seek=$((1 << 30)) conv=notrunc status=none
printf 'data' | dd of="$SA" bs=1 seek=$((4 << 30)) conv=notrunc status=none
sparse_case "$SA" 0 $BIG "$(allocated "$SA")" "(a)"
note_target "(a) sliverton-cli / cp --sparse=always" "$SP_RATIO" 3
note_target "(a) sliverton-cli median seconds" "$SP_CLI" 0.2
note_target "(a) allocated beyond the source's data, MiB" "$(awk -v a="$SP_ALLOC" -v d="$(allocated "$SA")" 'BEGIN { print (a - d) / 1048576 }')" 1
note_target "(a) sliverton-cli peak RSS, MiB" "$(awk -v a="$SP_KIB" 'BEGIN { print a / 1024 }')" 4
[ -n "$SP_WINDOW" ] && TARGETS+=("$(printf '%-52s %7s    %-5s %s' "(a) window: bar, notice, repaint gap <= 50 ms" "" "" "$SP_WINDOW")")
rm -f "$SA"

echo "-- (b) 8 GiB, 1 MiB of data every 32 MiB; the slice from inside a hole to inside data, unaligned"
SB=$TMPW/sparse-b.bin
truncate -s $((8 << 30)) "$SB"
for ((k = 0; k < 256; k++)); do
    head -c $MiB /dev/urandom | dd of="$SB" bs=1M seek=$((k * 32)) conv=notrunc status=none
done
B_FROM=$((3 * 32 * MiB + MiB + 12345))
B_TO=$((250 * 32 * MiB + MiB / 2 + 777))
B_DATA=$(awk -v f=$B_FROM -v t=$B_TO -v m=$MiB 'BEGIN { s = 0; for (k = 0; k < 256; k++) { a = k * 32 * m; b = a + m;
    if (a < f) a = f; if (b > t) b = t; if (b > a) s += b - a } print s }')
sparse_case "$SB" $B_FROM $B_TO "$B_DATA" "(b)"
note_target "(b) sliverton-cli / cp --sparse=always" "$SP_RATIO" 1.3
note_target "(b) sliverton-cli / dd bs=1M conv=sparse" "$(awk -v a="$SP_CLI" -v b="$SP_DD" 'BEGIN { print a / b }')" 0.999
note_target "(b) allocated beyond the source's data, MiB" "$(awk -v a="$SP_ALLOC" -v d="$B_DATA" 'BEGIN { print (a - d) / 1048576 }')" 4
note_target "(b) sliverton-cli peak RSS, MiB" "$(awk -v a="$SP_KIB" 'BEGIN { print a / 1024 }')" 4
rm -f "$SB"

echo
echo "== XFS with reflink: a 1 GiB slice at a 1 MiB-aligned start, on a loop-mounted 2 GiB image"
XFS_DIR=$TMPW/xfs
mkdir -p "$XFS_DIR/mnt"
if ! command -v mkfs.xfs >/dev/null; then
    echo "skipped: no mkfs.xfs (Debian package xfsprogs)"
elif ! { truncate -s 2G "$XFS_DIR/x.img" && mkfs.xfs -q -m reflink=1 "$XFS_DIR/x.img" &&
    mount -o loop "$XFS_DIR/x.img" "$XFS_DIR/mnt"; } 2>"$RES/xfs.err"; then
    echo "skipped: this machine refuses the loop mount ($(tail -1 "$RES/xfs.err"))"
else
    XM=$XFS_DIR/mnt
    head -c $(((1 << 30) + 4 * MiB)) "$SRC" >"$XM/src.bin"
    sync
    xfs_run() { # label skip command...: the output must equal the source from byte skip on
        local label=$1 skip=$2 used0 used1 t0 t1 shared
        shift 2
        rm -f "$XM/out.bin"
        sync
        used0=$(df -B1 --output=used "$XM" | tail -1)
        t0=$EPOCHREALTIME
        "$@" >/dev/null
        t1=$EPOCHREALTIME
        sync
        used1=$(df -B1 --output=used "$XM" | tail -1)
        cmp -i "$skip":0 -n $((1 << 30)) "$XM/src.bin" "$XM/out.bin" >/dev/null || die "xfs: $label's output differs"
        shared=$(filefrag -v "$XM/out.bin" | grep -c shared || true)
        XFS_T=$(echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.3f", $1 / 1e6 }')
        XFS_NEW=$((used1 - used0))
        printf '%-24s %7ss  new space %12s  extents marked shared: %s\n' "$label" "$XFS_T" "$(mib $XFS_NEW)" "$shared"
        rm -f "$XM/out.bin"
    }
    xfs_run "cp --reflink=always" 0 cp --reflink=always "$XM/src.bin" "$XM/out.bin"
    if [ -n "${BEFORE_CLI:-}" ]; then
        xfs_run "sliverton-cli before" $MiB "$BEFORE_CLI" --quiet -- "$XM/src.bin" $MiB $((MiB + (1 << 30))) "$XM/out.bin"
        note_target "XFS reflink, before: seconds" "$XFS_T" 0.1
        note_target "XFS reflink, before: new space, MiB" "$(awk -v b=$XFS_NEW 'BEGIN { print b / 1048576 }')" 1
    fi
    xfs_run "sliverton-cli" $MiB "$BIN/sliverton-cli" --quiet -- "$XM/src.bin" $MiB $((MiB + (1 << 30))) "$XM/out.bin"
    note_target "XFS reflink: seconds" "$XFS_T" 0.1
    note_target "XFS reflink: new space, MiB" "$(awk -v b=$XFS_NEW 'BEGIN { print b / 1048576 }')" 1
    umount "$XM"
fi
rm -rf "$XFS_DIR"

echo
echo "== the window over slow and failing media (offscreen; the 10 ms timer's longest gap, the bar's values)"
SLOW=$TMPW/slow
mkdir -p "$SLOW/mnt"
if [ -z "$WINDOW" ]; then
    echo "skipped: no window_copy_bench (the window was not built)"
elif ! /usr/bin/python3 -c 'import fusepy' 2>/dev/null || [ ! -c /dev/fuse ]; then
    echo "skipped: no python3-fusepy or no /dev/fuse"
else
    # A medium of RATE bytes/s serving FILE at $SLOW/mnt; extra arguments go to slow_medium.py.
    medium_up() {
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/slow_medium.py" "$@" >"$SLOW/fuse.log" 2>&1 &
        FUSE_PID=$!
        for ((w = 0; w < 100; w++)); do mountpoint -q "$SLOW/mnt" && return 0; sleep 0.1; done
        cat "$SLOW/fuse.log" >&2
        die "the FUSE medium did not come up"
    }
    medium_down() {
        umount "$SLOW/mnt" 2>/dev/null || true
        wait "$FUSE_PID" 2>/dev/null || true
    }
    trap 'medium_down; cleanup' EXIT
    head -c $((8 * MiB)) "$SRC" >"$SLOW/src8.bin"
    head -c $((32 * MiB)) "$SRC" >"$SLOW/src32.bin"
    window_slow() { # label limits... -- source from to
        local label=$1 log=$RES/slow.log
        shift
        rm -f "$SLOW/out.bin"
        # Status 2: a gap over its limit and nothing else, reported with the targets.
        if QT_QPA_PLATFORM=offscreen "$@" >"$log" 2>&1; then WS_OK=met; elif [ $? -eq 2 ]; then WS_OK="time NOT MET"; else WS_OK="NOT MET"; fi
        grep -v XDG_RUNTIME_DIR "$log" | sed "s|^|$label: |"
        WS_LINE=$(grep '^slow medium' "$log" || true)
        rm -f "$SLOW/out.bin"
    }
    gap_of() { sed -n "s/.*in the first second, \([0-9.]*\) ms after it.*/\1/p" <<<"$WS_LINE"; }
    first_gap_of() { sed -n "s/.*longest tick gap \([0-9.]*\) ms in the first second.*/\1/p" <<<"$WS_LINE"; }
    values_of() { sed -n "s/.*bar took \([0-9]*\) distinct values.*/\1/p" <<<"$WS_LINE"; }

    medium_up "$SLOW/src8.bin" "$SLOW/mnt" 1000000
    window_slow "8 MiB at 1 MB/s" "$WINDOW" --slow-medium --tick-gap 60 --first-gap 250 --bar-values 20 \
        "$SLOW/mnt/src8.bin" 0 $((8 * MiB)) "$SLOW/out.bin"
    medium_down
    note_target "1 MB/s: longest tick gap after the first second, ms" "$(gap_of)" 60
    note_target "1 MB/s: longest tick gap in the first second, ms" "$(first_gap_of)" 250
    note_least "1 MB/s: distinct values of the bar" "$(values_of)" 20
    [ "$WS_OK" != "NOT MET" ] || die "the window over the 1 MB/s medium failed its checks"

    medium_up "$SLOW/src32.bin" "$SLOW/mnt" 20000000
    window_slow "32 MiB at 20 MB/s" "$WINDOW" --slow-medium --tick-gap 60 --first-gap 250 --bar-values 20 \
        "$SLOW/mnt/src32.bin" 0 $((32 * MiB)) "$SLOW/out.bin"
    medium_down
    note_target "20 MB/s: longest tick gap after the first second, ms" "$(gap_of)" 60
    [ "$WS_OK" != "NOT MET" ] || die "the window over the 20 MB/s medium failed its checks"

    # strace's delays are per call, as on a medium whose every request is slow.
    STRACE=(strace -f -D --seccomp-bpf -qq -o /dev/null)
    P8=$SLOW/src8.bin
    window_slow "every read 20 ms, no copy_file_range" "${STRACE[@]}" -P "$P8" -e trace=read,copy_file_range \
        -e inject=read:delay_exit=20000 -e inject=copy_file_range:error=EXDEV \
        "$WINDOW" --slow-medium --tick-gap 60 --first-gap 60 "$P8" 1000 $((2 * MiB + 5000)) "$SLOW/out.bin"
    note_target "read 20 ms: longest tick gap, ms" "$(awk -v a="$(first_gap_of)" -v b="$(gap_of)" 'BEGIN { print (a > b ? a : b) }')" 60

    cfr_delay() { "${STRACE[@]}" -P "$P8" -e trace=copy_file_range -e inject=copy_file_range:delay_exit=200000 "$@"; }
    t0=$EPOCHREALTIME
    window_slow "every copy_file_range 200 ms" cfr_delay "$WINDOW" --slow-medium --tick-gap 250 --first-gap 250 \
        "$P8" 0 $((8 * MiB)) "$SLOW/out.bin"
    note_target "copy_file_range 200 ms: longest tick gap, ms" "$(awk -v a="$(first_gap_of)" -v b="$(gap_of)" 'BEGIN { print (a > b ? a : b) }')" 250
    cfr_time() {
        local t0=$EPOCHREALTIME
        cfr_delay "$1" --quiet -- "$P8" 0 $((8 * MiB)) "$SLOW/out.bin" >/dev/null
        local t1=$EPOCHREALTIME
        cmp "$P8" "$SLOW/out.bin" || die "copy_file_range 200 ms: the copy differs"
        echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.3f", $1 / 1e6 }'
    }
    now_t=$(cfr_time "$BIN/sliverton-cli")
    if [ -n "${BEFORE_CLI:-}" ]; then
        before_t=$(cfr_time "$BEFORE_CLI")
        echo "sliverton-cli, 8 MiB, every copy_file_range 200 ms: ${now_t} s, before: ${before_t} s"
        note_target "copy_file_range 200 ms: time / time before" "$(awk -v a="$now_t" -v b="$before_t" 'BEGIN { print a / b }')" 2
    else
        echo "sliverton-cli, 8 MiB, every copy_file_range 200 ms: ${now_t} s (set BEFORE_CLI to compare)"
    fi

    # A bad sector in the middle of a 2 MiB stretch, on a fast medium: every
    # request that touches it is logged by the medium.
    BAD=$((3 * MiB + 1000))
    rm -f "$SLOW/bad.log"
    medium_up "$SLOW/src8.bin" "$SLOW/mnt" 200000000 --bad $BAD:$((BAD + 1)) --log "$SLOW/bad.log"
    # The read calls are counted with strace: those that came back short (the
    # kernel stopped at the bad sector) or failed.
    strace -qq -o "$SLOW/reads.log" -P "$SLOW/mnt/src8.bin" -e trace=read \
        "$BIN/sliverton-cli" -- "$SLOW/mnt/src8.bin" 0 $((4 * MiB)) "$SLOW/out.bin" >"$RES/bad.out" 2>&1 || true
    medium_down
    good=$((BAD / 2048 * 2048))
    echo "read error at byte $BAD: $(tr '\n' ' ' <"$RES/bad.out")"
    grep -q "Error reading source file $SLOW/mnt/src8.bin \.\." "$RES/bad.out" || die "bad sector: no read error reported"
    grep -q "^Partial success\. $good bytes have been written\.$" "$RES/bad.out" || die "bad sector: expected Partial success. $good bytes"
    cmp -n $good "$SLOW/src8.bin" "$SLOW/out.bin" && [ "$(stat -c %s "$SLOW/out.bin")" -eq $good ] || die "bad sector: the target is not the $good bytes before it"
    calls=$(awk '/^read\(/ { asked = $(NF - 2); sub(/\)$/, "", asked); if ($NF == "-1" || $(NF - 2) == "-1" || / = -1 /) n++;
                 else if ($NF + 0 > 0 && $NF + 0 < asked + 0) n++ } END { print n + 0 }' "$SLOW/reads.log")
    echo "read calls that reached the bad sector: $calls; requests the medium got for it: $(wc -l <"$SLOW/bad.log")" \
        "($(tr '\n' ';' <"$SLOW/bad.log") a failed read is retried once by the kernel within the call)"
    note_target "bad sector: read calls that reached it" "$calls" 2
    rm -f "$SLOW/out.bin"
fi
rm -rf "$SLOW"
