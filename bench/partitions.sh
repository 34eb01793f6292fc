# Sourced by bench/run.sh after scale.sh, with its helpers (note_target,
# allocated, median, die): one partition of a sparse 8 GiB GPT image copied by
# its number against the same slice given as FROM and TO, the listing of a
# 1 TiB sparse image's table, and tables that claim more than they hold: a GPT
# header of a 12 KiB image that claims a 4 GiB entry array (time and peak
# memory of --partitions, and how long the window's position menu takes to
# open on it) and 3000 logical partitions.

PART_ROUNDS=${PART_ROUNDS:-11}

echo
echo "== partitions: a 1 GiB partition of a sparse 8 GiB GPT image on tmpfs ($PART_ROUNDS alternating rounds, medians)"
img=$TMPW/parts-8g.img
rm -f "$img"
truncate -s 8G "$img"
printf 'label: gpt\nstart=2048, size=2097152, name="root"\nstart=2099200, size=4194304, name="rest"\n' |
    sfdisk -q "$img" || die "partitions: sfdisk failed"
first=$((2048 * 512)) end=$(((2048 + 2097152) * 512))
# 256 MiB of data in the partition, the rest of it a hole; and an island in the next one.
dd if=/dev/urandom of="$img" bs=1M seek=$((first / MiB + 100)) count=256 conv=notrunc status=none
dd if=/dev/urandom of="$img" bs=1M seek=$((end / MiB + 10)) count=4 conv=notrunc status=none
data=$((256 * MiB))
out=$TMPW/parts-out.bin
rm -f "$RES"/pt.*
pt_before() { rm -f "$out"; }
pt_run() { # tool round
    case $1 in
        number) "$BIN/sliverton-cli" --quiet --partition 1 -- "$img" "$out" >/dev/null || die "partitions: --partition 1 failed" ;;
        range) "$BIN/sliverton-cli" --quiet -- "$img" $first $end "$out" >/dev/null || die "partitions: the range failed" ;;
    esac
}
pt_after() { # tool round
    [ "$1" = number ] && (($2 == 0)) || return 0
    [ "$(stat -c %s "$out")" -eq $((end - first)) ] || die "partitions: $(stat -c %s "$out") bytes, expected $((end - first))"
    cmp -i "$first:0" -n $((end - first)) "$img" "$out" >/dev/null || die "partitions: the copy differs from the range"
    part_alloc=$(allocated "$out")
}
alternate pt "$PART_ROUNDS" number range
rm -f "$out"
num=$(median "$RES/pt.number")
rng=$(median "$RES/pt.range")
part_ratio=$(awk -v a="$num" -v b="$rng" 'BEGIN { print a / b }')
printf '%-34s %8.3f s\n%-34s %8.3f s\n' "--partition 1" "$num" "FROM TO of the same bytes" "$rng"
echo "allocated in the copy: $(mib "$part_alloc") for $(mib "$data") of data"
note_target "partitions: --partition / FROM TO, 1 GiB of 8 GiB" "$part_ratio" 1.1
note_target "partitions: allocated beyond the data, MiB" "$(awk -v a="$part_alloc" -v d="$data" 'BEGIN { print (a - d) / 1048576 }')" 4
rm -f "$img"

img=$TMPW/parts-1t.img
rm -f "$img"
truncate -s 1T "$img"
printf 'label: gpt\nstart=2048, size=1048576, name="boot"\nstart=1050624, size=2000000000, name="data"\nsize=+, name="rest"\n' |
    sfdisk -q "$img" || die "partitions: sfdisk on 1 TiB failed"
rm -f "$RES"/pl.*
for ((i = 0; i < PART_ROUNDS; i++)); do
    t0=$EPOCHREALTIME
    "$BIN/sliverton-cli" --partitions "$img" >"$RES/pl.out" || die "partitions: listing 1 TiB failed"
    t1=$EPOCHREALTIME
    echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.3f\n", $1 / 1e3 }' >>"$RES/pl.ms"
done
[ "$(wc -l <"$RES/pl.out")" -eq 4 ] || die "partitions: the 1 TiB listing has $(wc -l <"$RES/pl.out") lines"
list_ms=$(median "$RES/pl.ms")
echo "--partitions of a 1 TiB sparse image: median $list_ms ms (process start included)"
note_target "partitions: listing a 1 TiB image, ms" "$list_ms" 50
rm -f "$img"

echo
echo "== partitions: tables that claim more than they hold"
PARTITION_IMAGES=$(dirname "${BASH_SOURCE[0]}")/../tests/support/partition_images.py
for huge in gpt-huge-array gpt-huge-array-sparse; do
    img=$TMPW/parts-$huge.img
    python3 "$PARTITION_IMAGES" $huge "$img" || die "partitions: the 4 GiB entry-array header could not be written"
    what="a $(($(stat -c %s "$img") >> 10)) KiB image"
    rm -f "$RES"/ph.*
    for ((i = 0; i < PART_ROUNDS; i++)); do
        t0=$EPOCHREALTIME
        $TIME -v "$BIN/sliverton-cli" --partitions "$img" >/dev/null 2>"$RES/ph.time" && die "partitions: the 4 GiB entry array was listed"
        t1=$EPOCHREALTIME
        echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.3f\n", $1 / 1e3 }' >>"$RES/ph.ms"
        awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$RES/ph.time" >>"$RES/ph.kib"
    done
    grep -q "claims an entry array of 4294967296 bytes" "$RES/ph.time" || die "partitions: the header was not refused for its entry array"
    huge_ms=$(median "$RES/ph.ms")
    huge_mib=$(sort -n "$RES/ph.kib" | tail -n 1 | awk '{ print $1 / 1024 }')
    echo "--partitions of $what claiming a 4 GiB entry array: median $huge_ms ms, peak $huge_mib MiB"
    note_target "partitions: 4 GiB entry-array header ($huge), ms" "$huge_ms" 1000
    note_target "partitions: 4 GiB entry-array header ($huge), peak MiB" "$huge_mib" 64
    if [ -x "$BIN/partition_menu_bench" ]; then
        read -r menu_ms menu_max menu_entries < <(QT_QPA_PLATFORM=offscreen "$BIN/partition_menu_bench" "$img" 21 2>/dev/null) ||
            die "partitions: the menu bench failed"
        echo "the window's position menu on it: median $menu_ms ms, longest $menu_max ms, $menu_entries partition entries"
        note_target "partitions: menu on the 4 GiB entry-array header ($huge), longest ms" "$menu_max" 100
    fi
    rm -f "$img"
done

img=$TMPW/parts-3000.img
python3 "$PARTITION_IMAGES" ebr-3000 "$img" || die "partitions: the 3000 logical partitions could not be written"
rm -f "$RES"/pe.*
for ((i = 0; i < PART_ROUNDS; i++)); do
    t0=$EPOCHREALTIME
    "$BIN/sliverton-cli" --partitions "$img" >"$RES/pe.out" || die "partitions: listing 3000 logical partitions failed"
    t1=$EPOCHREALTIME
    echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.3f\n", $1 / 1e3 }' >>"$RES/pe.ms"
done
[ "$(wc -l <"$RES/pe.out")" -eq 3003 ] || die "partitions: the listing of 3000 logical partitions has $(wc -l <"$RES/pe.out") lines"
echo "--partitions of 3000 logical partitions: median $(median "$RES/pe.ms") ms, all listed"
rm -f "$img"
