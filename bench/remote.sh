#!/usr/bin/env bash
# An address as the source: a 1 GiB slice at an unaligned offset of a file
# that Debian's nginx serves on loopback, copied by sliverton-cli and by
# `curl -r` writing the same range to the same target, in alternating rounds
# (the median of the per-round ratios); each target compared with the file's
# bytes (cmp) and the digest with sha256sum's. nginx's access log gives the
# bytes that crossed the network.
#
# bash bench/remote.sh BUILD_DIR [ROUNDS]
set -euo pipefail
BUILD=${1:?usage: remote.sh BUILD_DIR [ROUNDS]}
ROUNDS=${2:-5}
CLI=$(realpath "$BUILD/bin/sliverton-cli")
W=$(mktemp -d "${TMPDIR:-/tmp}/remote-bench.XXXXXX")
chmod 755 "$W"
cleanup() {
    [ -n "${NGINX_PID:-}" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
    rm -rf "$W"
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
OUT=$W/out.bin

# (tail may see head go away first: a broken pipe is no failure here.)
{ tail -c +$((FROM + 1)) "$W/www/big.bin" || true; } | head -c $LEN >"$W/slice.bin"
want=$(sha256sum "$W/slice.bin" | cut -d' ' -f1)
t() { local s e; s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N); awk -v s="$s" -v e="$e" 'BEGIN { print e - s }'; }

ratios=()
synced=()
for r in $(seq "$ROUNDS"); do
    rm -f "$OUT"
    : >"$W/access.log"
    ts=$(t "$CLI" -q "$URL?round=$r" "$FROM" +$LEN "$OUT")
    cmp "$W/slice.bin" "$OUT"
    got=$(sha256sum "$OUT" | cut -d' ' -f1)
    [ "$got" = "$want" ] || { echo "digest differs in round $r"; exit 1; }
    sent=$(awk '{ s += $3 } END { print s }' "$W/access.log")
    rm -f "$OUT"
    tc=$(t curl -s -r "$FROM-$((FROM + LEN - 1))" -o "$OUT" "$URL?curl=$r")
    cmp "$W/slice.bin" "$OUT"
    rm -f "$OUT"
    # The same with the target's data on its disk, as sliverton-cli has it before it tells the outcome.
    tcs=$(t sh -c 'curl -s -r "$1" -o "$2" "$3" && sync --data "$2"' - "$FROM-$((FROM + LEN - 1))" "$OUT" "$URL?curl=$r")
    ratio=$(awk -v a="$ts" -v b="$tc" 'BEGIN { printf "%.3f", a / b }')
    ratio_synced=$(awk -v a="$ts" -v b="$tcs" 'BEGIN { printf "%.3f", a / b }')
    ratios+=("$ratio")
    synced+=("$ratio_synced")
    echo "round $r: sliverton-cli $ts s, curl -r $tc s (ratio $ratio), curl -r + sync --data $tcs s (ratio $ratio_synced); bytes nginx sent for sliverton-cli: $sent"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
echo "median per-round ratio sliverton-cli / curl -r: $(median "${ratios[@]}") (target <= 1.2)"
echo "median per-round ratio sliverton-cli / curl -r with sync --data: $(median "${synced[@]}")"
echo "every target equal to the file's bytes (cmp), sliverton-cli's sha256 equal to sha256sum's"
