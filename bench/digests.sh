# Sourced by bench/run.sh with its helpers and variables (SRC, START, LEN, BIG,
# TMPW, RES, verify, median, pair_median, die): --hash and --verify. On the
# cached 1 GiB slice, --hash sha256 against openssl dgst -sha256 reading the
# same bytes as a file, --verify against --hash, and against dc3dd and dcfldd
# copying the same bytes with hash=sha256 where they are installed; --hash
# sha256,md5 of 512 MiB against the slower of the two openssl digests; on a
# 5 GiB near-empty sparse slice, --hash sha256 against hashing 5 GiB of zeros
# from memory, with the bytes read from the source and the space allocated.
# Alternating rounds, medians of the per-round ratios. The first round checks
# every digest printed and every output.
#
# Alone: BENCH_ONLY=digests bash bench/run.sh BUILD_DIR

DIGEST_ROUNDS=${DIGEST_ROUNDS:-7}
SPARSE_DIGEST_ROUNDS=${SPARSE_DIGEST_ROUNDS:-5}
MiB=${MiB:-1048576}
declare -F note_target >/dev/null || note_target() { # label value limit
    TARGETS+=("$(awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f <= %-5s %s\n", l, v, m, (v <= m ? "met" : "NOT MET") }')")
}
declare -F note_least >/dev/null || note_least() { # label value least
    TARGETS+=("$(awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f >= %-5s %s\n", l, v, m, (v >= m ? "met" : "NOT MET") }')")
}
declare -F mib >/dev/null || mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
declare -F allocated >/dev/null || allocated() { stat -c '%b %B' "$1" | awk '{ print $1 * $2 }'; }

echo
echo "== digests: --hash sha256 and --verify on the 1 GiB slice ($DIGEST_ROUNDS alternating rounds on tmpfs)"
SLICE=$TMPW/digest-slice.bin
dg_out=$TMPW/digest-out.bin
# (tail may see head go away first: a broken pipe is no failure here.)
{ tail -c +$((START + 1)) "$SRC" || true; } | head -c $LEN >"$SLICE"
want=$(openssl dgst -sha256 -r "$SLICE" | cut -d' ' -f1)
DG_TOOLS=(hash openssl verify)
command -v dc3dd >/dev/null && DG_TOOLS+=(dc3dd)
command -v dcfldd >/dev/null && DG_TOOLS+=(dcfldd)
echo "peers: openssl dgst -sha256 of the slice as a file; $(
    for p in dc3dd dcfldd; do command -v $p >/dev/null && printf '%s ' "$p if=slice of=out hash=sha256"; done
)(dc3dd and dcfldd where installed)"
# One untimed run first: the first GiB written to tmpfs after a while pays for finding the memory.
"$BIN/sliverton-cli" --quiet --hash sha256 -- "$SRC" $START $END "$dg_out" >/dev/null || die "digests: --hash failed"
rm -f "$RES"/dg.*
dg_before() { rm -f "$dg_out"; }
dg_run() { # tool
    case $1 in
        hash) "$BIN/sliverton-cli" --quiet --hash sha256 -- "$SRC" $START $END "$dg_out" >"$RES/dg.said" ;;
        verify) "$BIN/sliverton-cli" --quiet --verify -- "$SRC" $START $END "$dg_out" >"$RES/dg.said" ;;
        openssl) openssl dgst -sha256 -r "$SLICE" >"$RES/dg.said" ;;
        dc3dd) dc3dd if="$SLICE" of="$dg_out" hash=sha256 nwspc=on >"$RES/dg.said" 2>&1 ;;
        dcfldd) dcfldd if="$SLICE" of="$dg_out" hash=sha256 bs=1M >"$RES/dg.said" 2>&1 ;;
    esac || die "digests: $1 failed: $(cat "$RES/dg.said")"
}
dg_after() { # tool round
    (($2 == 0)) || return 0
    case $1 in
        hash)
            verify "$dg_out" $LEN
            [ "$(sed -n 2p "$RES/dg.said")" = "$want  $dg_out" ] || die "digests: --hash printed $(cat "$RES/dg.said"), expected $want"
            ;;
        verify)
            verify "$dg_out" $LEN
            [ "$(cat "$RES/dg.said")" = "Succeeded. $LEN bytes have been written." ] || die "digests: --verify said $(cat "$RES/dg.said")"
            ;;
        dc3dd | dcfldd)
            cmp "$SLICE" "$dg_out" >/dev/null || die "digests: $1's output differs"
            grep -q "$want" "$RES/dg.said" || die "digests: $1 did not print $want: $(cat "$RES/dg.said")"
            ;;
    esac
}
alternate dg "$DIGEST_ROUNDS" "${DG_TOOLS[@]}"
rm -f "$dg_out" "$SLICE"
declare -A DG_LABEL=([hash]="sliverton-cli --hash sha256" [verify]="sliverton-cli --verify" [openssl]="openssl dgst -sha256"
    [dc3dd]="dc3dd hash=sha256" [dcfldd]="dcfldd hash=sha256")
for t in "${DG_TOOLS[@]}"; do
    printf '%-32s %8.3fs   x --hash per round %6.2fx   runs %s\n' "${DG_LABEL[$t]}" "$(median "$RES/dg.$t")" \
        "$(pair_median "$RES/dg.$t" "$RES/dg.hash")" "$(sort -g "$RES/dg.$t" | tr '\n' ' ')"
done
note_target "--hash sha256 / openssl dgst -sha256, 1 GiB, per-round" "$(pair_median "$RES/dg.hash" "$RES/dg.openssl")" 1.15
note_target "--verify / --hash sha256, 1 GiB, per-round" "$(pair_median "$RES/dg.verify" "$RES/dg.hash")" 2.2
for p in dc3dd dcfldd; do
    [ -f "$RES/dg.$p" ] && note_least "$p hash=sha256 / --hash sha256, 1 GiB, per-round" "$(pair_median "$RES/dg.$p" "$RES/dg.hash")" 2
done

echo
# Each digest on a thread of its own: two cost about what the slower costs alone.
DG2_LEN=$((512 * MiB))
# Each round pinned to the three least busy processors (DG2_CPUS if set): the
# copy and one thread per digest.
echo "== digests: --hash sha256,md5 of 512 MiB beside openssl dgst -sha256 and -md5 of the same bytes" \
    "($DIGEST_ROUNDS alternating rounds, each pinned to three processors)"
DG2_SLICE=$TMPW/digest-512.bin
{ tail -c +$((START + 1)) "$SRC" || true; } | head -c $DG2_LEN >"$DG2_SLICE"
want_sha=$(openssl dgst -sha256 -r "$DG2_SLICE" | cut -d' ' -f1)
want_md5=$(openssl dgst -md5 -r "$DG2_SLICE" | cut -d' ' -f1)
rm -f "$RES"/d2.*
d2_round=-1
d2_before() { # tool round
    rm -f "$dg_out"
    # Processors chosen as each round starts, for all three of its runs.
    if (($2 != d2_round)); then
        d2_round=$2
        d2_cpus=${DG2_CPUS:-$(quiet_cpus 3)}
        echo "$d2_cpus" >>"$RES/d2.cpus"
    fi
}
d2_run() { # tool
    case $1 in
        two) taskset -c "$d2_cpus" "$BIN/sliverton-cli" --quiet --hash sha256,md5 -- "$SRC" $START +$DG2_LEN "$dg_out" ;;
        sha256 | md5) taskset -c "$d2_cpus" openssl dgst -$1 -r "$DG2_SLICE" ;;
    esac >"$RES/d2.said" || die "digests: $1 failed: $(cat "$RES/d2.said")"
}
d2_after() { # tool round
    [ "$1" = two ] && (($2 == 0)) || return 0
    cmp "$DG2_SLICE" "$dg_out" >/dev/null || die "digests: --hash sha256,md5 wrote other bytes"
    [ "$(sed -n 2,3p "$RES/d2.said")" = "$want_sha  $dg_out"$'\n'"$want_md5  $dg_out" ] ||
        die "digests: --hash sha256,md5 printed $(cat "$RES/d2.said"), expected $want_sha and $want_md5"
}
alternate d2 "$DIGEST_ROUNDS" two sha256 md5
rm -f "$dg_out" "$DG2_SLICE"
paste "$RES/d2.sha256" "$RES/d2.md5" | awk '{ print ($1 > $2 ? $1 : $2) }' >"$RES/d2.slower"
declare -A D2_LABEL=([two]="sliverton-cli --hash sha256,md5" [sha256]="openssl dgst -sha256" [md5]="openssl dgst -md5"
    [slower]="the slower openssl, per round")
for t in two sha256 md5 slower; do
    printf '%-32s %8.3fs   x the slower per round %6.2fx   runs %s\n' "${D2_LABEL[$t]}" "$(median "$RES/d2.$t")" \
        "$(pair_median "$RES/d2.$t" "$RES/d2.slower")" "$(sort -g "$RES/d2.$t" | tr '\n' ' ')"
done
echo "processors per round: $(paste -sd' ' "$RES/d2.cpus")"
note_target "--hash sha256,md5 / slower openssl, 512 MiB, per-round" "$(pair_median "$RES/d2.two" "$RES/d2.slower")" 1.15

echo
echo "== digests: --hash sha256 on a 5 GiB slice of a near-empty sparse file ($SPARSE_DIGEST_ROUNDS alternating rounds on tmpfs)"
DSP=$TMPW/digest-sparse.bin
rm -f "$DSP"
truncate -s $((BIG + START + MiB)) "$DSP"
for at in 0 $((3 << 30)) $((BIG + START - 4096)); do
    head -c $MiB /dev/urandom | dd of="$DSP" bs=1M seek=$at oflag=seek_bytes conv=notrunc status=none
done
# The data inside the slice [START, START + BIG): the island at 3 GiB and 4 KiB of the last one.
dsp_data=$((MiB + 4096))
want=$({ tail -c +$((START + 1)) "$DSP" || true; } | head -c $BIG | openssl dgst -sha256 -r | cut -d' ' -f1)
"$BIN/sliverton-cli" --quiet -- "$DSP" $START +$BIG "$dg_out" >/dev/null || die "digests: the plain sparse copy failed"
plain_alloc=$(allocated "$dg_out")
rm -f "$RES"/ds.*
ds_before() { rm -f "$dg_out"; }
ds_run() { # tool
    case $1 in
        hash) "$BIN/sliverton-cli" --quiet --hash sha256 -- "$DSP" $START +$BIG "$dg_out" >"$RES/ds.said" ;;
        zeros) head -c $BIG /dev/zero | openssl dgst -sha256 -r >"$RES/ds.said" ;;
    esac || die "digests: sparse $1 failed"
}
ds_after() { # tool round
    [ "$1" = hash ] && (($2 == 0)) || return 0
    [ "$(sed -n 2p "$RES/ds.said")" = "$want  $dg_out" ] || die "digests: sparse --hash printed $(cat "$RES/ds.said"), expected $want"
    [ "$(stat -c %s "$dg_out")" -eq $BIG ] || die "digests: the sparse output has $(stat -c %s "$dg_out") bytes"
    hash_alloc=$(allocated "$dg_out")
}
alternate ds "$SPARSE_DIGEST_ROUNDS" hash zeros
# What the hashing run reads from the source: its data, not its holes.
rm -f "$dg_out"
if command -v strace >/dev/null; then
    strace -f -qq -e trace=read,pread64,copy_file_range -P "$DSP" -o "$RES/ds.strace" \
        "$BIN/sliverton-cli" --quiet --hash sha256 -- "$DSP" $START +$BIG "$dg_out" >/dev/null || die "digests: the traced sparse run failed"
    read_bytes=$(awk '/= [0-9]+$/ { s += $NF } END { print s + 0 }' "$RES/ds.strace")
else
    read_bytes=""
fi
rm -f "$dg_out" "$DSP"
printf '%-44s %8.3fs   runs %s\n' "sliverton-cli --hash sha256, 5 GiB sparse" "$(median "$RES/ds.hash")" "$(sort -g "$RES/ds.hash" | tr '\n' ' ')"
printf '%-44s %8.3fs   runs %s\n' "head -c 5G /dev/zero | openssl dgst -sha256" "$(median "$RES/ds.zeros")" "$(sort -g "$RES/ds.zeros" | tr '\n' ' ')"
echo "allocated: --hash $(mib "$hash_alloc"), plain copy $(mib "$plain_alloc"); data in the slice $(mib $dsp_data)${read_bytes:+; read from the source under --hash: $(mib "$read_bytes")}"
note_target "--hash sha256 sparse 5 GiB / zeros into openssl, per-round" "$(pair_median "$RES/ds.hash" "$RES/ds.zeros")" 1.15
note_target "(d) allocated by --hash beyond the plain copy, MiB" "$(awk -v a="$hash_alloc" -v p="$plain_alloc" 'BEGIN { print (a - p) / 1048576 }')" 0
[ -n "$read_bytes" ] && note_target "--hash sparse: read beyond the slice's data, MiB" "$(awk -v r="$read_bytes" -v d=$dsp_data 'BEGIN { print (r - d) / 1048576 }')" 1
