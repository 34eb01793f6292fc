#!/usr/bin/env bash
# An address as the source: a 1 GiB slice at an unaligned offset of a file
# that Debian's nginx serves on loopback, copied by sliverton-cli and by
# `curl -r` writing the same range to the same target, in alternating rounds
# (the median of the per-round ratios); each target compared with the file's
# bytes (cmp) and the digest with sha256sum's. nginx's access log gives the
# bytes that crossed the network. Two targets: on tmpfs (/dev/shm), where
# sliverton-cli's flush before "Succeeded." costs nothing, and on the disk
# of TMPDIR, where curl -r is also timed followed by `sync --data`. Then one
# connection against two in parallel (curl, each half of the range), and the
# bytes that --partitions and --partition 2 of an 8 GiB GPT image move.
#
# bash bench/remote.sh BUILD_DIR [ROUNDS]
set -euo pipefail
BUILD=${1:?usage: remote.sh BUILD_DIR [ROUNDS]}
ROUNDS=${2:-5}
CLI=$(realpath "$BUILD/bin/sliverton-cli")
W=$(mktemp -d "${TMPDIR:-/tmp}/remote-bench.XXXXXX")
chmod 755 "$W"
SHM=
[ -d /dev/shm ] && SHM=$(mktemp -d /dev/shm/remote-bench.XXXXXX)
cleanup() {
    [ -n "${NGINX_PID:-}" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
    rm -rf "$W"
    [ -n "$SHM" ] && rm -rf "$SHM"
}
trap cleanup EXIT

mkdir -p "$W/www" "$W/tmp"
FROM=$((1000 * 1000 + 7))
LEN=$((1 << 30))
head -c $((LEN + 4 * 1024 * 1024)) /dev/urandom >"$W/www/big.bin"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$W/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $W/nginx.pid;
error_log $W/error.log;
events { worker_connections 64; }
http {
    log_format sent '\$request_uri \$status \$bytes_sent';
    client_body_temp_path $W/tmp; proxy_temp_path $W/tmp; fastcgi_temp_path $W/tmp;
    uwsgi_temp_path $W/tmp; scgi_temp_path $W/tmp;
    sendfile on;
    server { listen 127.0.0.1:$PORT; root $W/www; access_log $W/access.log sent; }
}
EOF
nginx -c "$W/nginx.conf" -p "$W" &
NGINX_PID=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break; sleep 0.1; done
URL="http://127.0.0.1:$PORT/big.bin"

# (tail may see head go away first: a broken pipe is no failure here.)
{ tail -c +$((FROM + 1)) "$W/www/big.bin" || true; } | head -c $LEN >"$W/slice.bin"
want=$(sha256sum "$W/slice.bin" | cut -d' ' -f1)
t() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
RANGE="$FROM-$((FROM + LEN - 1))"

# One target folder: sliverton-cli and curl -r in alternating rounds.
bench_target() {
    local dir=$1 label=$2 r ts tc tcs sent got
    local OUT=$dir/out.bin ratios=() synced=()
    for r in $(seq "$ROUNDS"); do
        rm -f "$OUT"
        : >"$W/access.log"
        ts=$(t "$CLI" -q "$URL?round=$r" "$FROM" +$LEN "$OUT")
        cmp "$W/slice.bin" "$OUT"
        got=$(sha256sum "$OUT" | cut -d' ' -f1)
        [ "$got" = "$want" ] || { echo "digest differs in round $r"; exit 1; }
        sent=$(awk '{ s += $3 } END { print s }' "$W/access.log")
        rm -f "$OUT"
        tc=$(t curl -s -r "$RANGE" -o "$OUT" "$URL?curl=$r")
        cmp "$W/slice.bin" "$OUT"
        rm -f "$OUT"
        ratios+=("$(ratio "$ts" "$tc")")
        if [ "$label" = disk ]; then
            # The target's data on its disk, as sliverton-cli has it before it tells the outcome.
            tcs=$(t sh -c 'curl -s -r "$1" -o "$2" "$3" && sync --data "$2"' - "$RANGE" "$OUT" "$URL?curl=$r")
            rm -f "$OUT"
            synced+=("$(ratio "$ts" "$tcs")")
            echo "$label round $r: sliverton-cli $ts s, curl -r $tc s (ratio ${ratios[-1]}), curl -r + sync --data $tcs s (ratio ${synced[-1]}); nginx sent $sent bytes for sliverton-cli"
        else
            echo "$label round $r: sliverton-cli $ts s, curl -r $tc s (ratio ${ratios[-1]}); nginx sent $sent bytes for sliverton-cli"
        fi
    done
    echo "$label: median per-round ratio sliverton-cli / curl -r: $(median "${ratios[@]}") (target <= 1.2)"
    [ "$label" = disk ] && echo "$label: median per-round ratio sliverton-cli / (curl -r + sync --data): $(median "${synced[@]}")"
    return 0
}

[ -n "$SHM" ] && bench_target "$SHM" tmpfs
bench_target "$W" disk
echo "every target equal to the file's bytes (cmp), sliverton-cli's sha256 equal to sha256sum's"

# Does one connection fill the line? curl over one, then over two at once (each half).
HALF=$((LEN / 2))
one=() two=()
TO=${SHM:-$W}
for r in $(seq "$ROUNDS"); do
    one+=("$(t curl -s -r "$RANGE" -o "$TO/one.bin" "$URL?one=$r")")
    rm -f "$TO/one.bin"
    two+=("$(t sh -c 'curl -s -r "$1" -o "$3/a.bin" "$4" & curl -s -r "$2" -o "$3/b.bin" "$4"; s=$?; wait $! && exit $s' - \
        "$FROM-$((FROM + HALF - 1))" "$((FROM + HALF))-$((FROM + LEN - 1))" "$TO" "$URL?two=$r")")
    rm -f "$TO/a.bin" "$TO/b.bin"
done
echo "one connection: median $(median "${one[@]}") s; two in parallel: median $(median "${two[@]}") s (curl -r, 1 GiB, target $TO)"

# An 8 GiB sparse GPT image: what its listing and its partition 2 move over the network.
if command -v sfdisk >/dev/null; then
    truncate -s 8G "$W/www/gpt.img"
    printf 'label: gpt\nstart=2048, size=20480\nstart=22528, size=65536\nstart=88064\n' | sfdisk -q "$W/www/gpt.img"
    : >"$W/access.log"
    "$CLI" --partitions "http://127.0.0.1:$PORT/gpt.img?list" >/dev/null
    "$CLI" -q --partition 2 "http://127.0.0.1:$PORT/gpt.img?part" "$W/part2.bin"
    list=$(awk '$1 ~ /[?]list/ { s += $3 } END { print s }' "$W/access.log")
    part=$(awk '$1 ~ /[?]part/ { s += $3 } END { print s }' "$W/access.log")
    echo "--partitions of an 8 GiB GPT image: nginx sent $list bytes (limit 65536)"
    echo "--partition 2 (33554432 bytes): nginx sent $part bytes, $((part - 33554432)) beyond the partition (limit 65536)"
fi
