#!/usr/bin/env bash
# Copy throughput of sliverton-cli and of the window's copy path against cp and
# dd, on one cached 1 GiB slice with an unaligned start, into tmpfs and into
# the build folder's file system; peak memory of each; the source probe on a
# 5 GiB sparse file; the command line's peak memory on a 5 GiB slice.
#
# usage: bench/run.sh BUILD_DIR        (make bench builds BUILD_DIR in release mode first)
# ROUNDS (21) alternating rounds on tmpfs, DISK_ROUNDS (7) into the build folder:
# the machine's own spread from run to run is larger than the differences
# measured, so the per-round medians need many rounds to settle.
# Every output is compared with the expected bytes; a wrong copy fails the bench.
set -euo pipefail

BUILD=$(cd "${1:-build-release}" && pwd)
BIN=$BUILD/bin
ROUNDS=${ROUNDS:-21}
DISK_ROUNDS=${DISK_ROUNDS:-7}
SHM=${BENCH_SHM:-/dev/shm}
TIME=/usr/bin/time

START=1234567             # non-zero and not a multiple of any block or page size
LEN=$((1 << 30))          # the slice
BIG=$((5 << 30))          # the large slice and the sparse file
END=$((START + LEN))

die() { echo "bench: $*" >&2; exit 1; }
[ -x "$BIN/sliverton-cli" ] || die "no $BIN/sliverton-cli (build first)"
[ -x "$BIN/probe_bench" ] || die "no $BIN/probe_bench (build first)"
[ -x "$BIN/slice_floor" ] || die "no $BIN/slice_floor (build first)"
[ -x "$BIN/start_cost" ] || die "no $BIN/start_cost (build first)"
[ -x "$BIN/c_hello" ] || die "no $BIN/c_hello (build first)"
[ -x "$TIME" ] || die "no $TIME (Debian package 'time')"
[ -d "$SHM" ] || die "no tmpfs at $SHM"
WINDOW=""
[ -x "$BIN/window_copy_bench" ] && WINDOW=$BIN/window_copy_bench

TMPW=$(mktemp -d "$SHM/sliverton-bench.XXXXXX")
DISKW=$(mktemp -d "$BUILD/bench-work.XXXXXX")
cleanup() { rm -rf "$TMPW" "$DISKW"; }
trap cleanup EXIT

shm_free=$(df -B1 --output=avail "$SHM" | tail -1)
[ "$shm_free" -gt $((3 * LEN)) ] || die "$SHM has only $shm_free bytes free; 3 GiB needed"

echo "== machine"
echo "kernel $(uname -r), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "tmpfs: $SHM; build folder: $(findmnt -n -o FSTYPE,SOURCE -T "$BUILD" | head -1)"
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The slice runs to the end of the source, so cp copies the very same cached
# pages (plus the START bytes before the slice, 0.1% more than the others).
# Reading one file matters here: on this kind of virtual machine the same copy
# from two files of equal size but different age differs by up to 20%.
SRC=$TMPW/source.bin
dd if=/dev/urandom of="$SRC" bs=1M count=$((END / 1048576 + 1)) iflag=fullblock status=none
truncate -s $END "$SRC"
# Warm everything the runs read.
cat "$SRC" >/dev/null

# The tools, each copying the slice [START, END) of SRC into $1.
run_cli() { "$BIN/sliverton-cli" --quiet -- "$SRC" $START $END "$1"; }
# Into tmpfs nothing but the program can hold the window up; into the build
# folder's disk the kernel's writeback may hold one write for longer than that.
run_window() {
    local gap=50
    case "$1" in "$DISKW"/*) gap=250 ;; esac
    QT_QPA_PLATFORM=offscreen "$WINDOW" --repaint-gap $gap "$SRC" $START $END "$1" ||
        time_missed $? "window copy path: every repaint gap <= $gap ms"
}
# A window run whose only fault is a time over its limit (window_copy_bench's
# status 2, which a busy machine can cause) is a target not met, listed at the
# end with the run that missed it; it never stops the bench. Any other failure
# still does.
MISSED=()
ROUND_NOW=""
time_missed() { # status label
    [ "$1" -eq 2 ] || return "$1"
    MISSED+=("$(printf '%-60s NOT MET in %s: %s' "$2" "$ROUND_NOW" "$(grep -v XDG_RUNTIME_DIR "$RES/last.log" | tr '\n' ' ')")")
}
run_cp() { cp "$SRC" "$1"; }
# The kernel copying the same slice with nothing around it: the floor.
run_floor() { "$BIN/slice_floor" "$SRC" $START $END "$1"; }
run_dd2048() { dd if="$SRC" of="$1" bs=2048 iflag=skip_bytes,count_bytes skip=$START count=$LEN status=none; }
run_dd1m() { dd if="$SRC" of="$1" bs=1M iflag=skip_bytes,count_bytes skip=$START count=$LEN status=none; }
# The peer that also waits for the disk before it ends, as sliverton-cli does.
run_ddsync() { dd if="$SRC" of="$1" bs=1M iflag=skip_bytes,count_bytes skip=$START count=$LEN conv=fdatasync status=none; }

# In the order they run (reversed every other round). The pairs whose ratio
# is a target run side by side: the machine's speed drifts between runs.
TOOLS=(floor ddsync cli cp)
[ -n "$WINDOW" ] && TOOLS+=(window)
TOOLS+=(dd2048 dd1m)
# In the order they are shown.
ROWS=(cli)
[ -n "$WINDOW" ] && ROWS+=(window window_ok)
ROWS+=(cp dd2048 dd1m ddsync floor)
declare -A LABEL=([cli]="sliverton-cli" [window]="window, process" [window_ok]="window, OK handler" [cp]="cp"
    [dd2048]="dd bs=2048" [dd1m]="dd bs=1M" [ddsync]="dd bs=1M fdatasync" [floor]="kernel alone")

# The output must be exactly the slice (for cp: the whole source): same size, same bytes.
verify() {
    local out=$1 len=$2 skip=$START size
    if [ "$len" = whole ]; then len=$(stat -c %s "$SRC") skip=0; fi
    size=$(stat -c %s "$out")
    [ "$size" -eq "$len" ] || die "$out has $size bytes, expected $len"
    cmp -i $skip:0 -n "$len" "$SRC" "$out" >/dev/null || die "$out differs from the expected bytes"
}

# User + system seconds of all children so far, from the output of `times`
# (run in this shell, not in a subshell, whose children would be others).
child_cpu() {
    awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
                   printf "%.3f", s }' "$1"
}

# The timed runs, in alternate's rounds (NAME tmpfs into $TMPW, disk into
# $DISKW): whole process, wall clock (alternate appends it to $RES/<fs>.<tool>)
# and CPU time, the output verified afterwards.
copy_dir() { if [ "$1" = disk ]; then echo "$DISKW"; else echo "$TMPW"; fi; }
copy_before() { # fs tool round
    ROUND_NOW="$1 round $(($3 + 1)) of $COPY_ROUNDS"
    rm -f "$(copy_dir "$1")/out.bin"
    [ "$1" = disk ] && sync
    times >"$RES/times.0"
}
copy_run() { # fs tool
    local log=$RES/last.log
    "run_$2" "$(copy_dir "$1")/out.bin" >"$log" 2>&1 || { cat "$log" >&2; die "$2 failed"; }
}
copy_after() { # fs tool
    local fs=$1 tool=$2 out log=$RES/last.log
    out=$(copy_dir "$fs")/out.bin
    times >"$RES/times.1"
    verify "$out" "$([ "$tool" = cp ] && echo whole || echo $LEN)"
    echo "$(child_cpu "$RES/times.1") $(child_cpu "$RES/times.0")" | awk '{ printf "%.3f\n", $1 - $2 }' >>"$RES/$fs.$tool.cpu"
    if [ "$tool" = window ]; then
        grep -v XDG_RUNTIME_DIR "$log" >>"$RES/window.$fs.log"
        sed -n 's/^copy \([0-9.]*\) s in the OK handler.*/\1/p' "$log" >>"$RES/$fs.window_ok"
    fi
    rm -f "$out"
}
tmpfs_before() { copy_before tmpfs "$@"; }
tmpfs_run() { copy_run tmpfs "$@"; }
tmpfs_after() { copy_after tmpfs "$@"; }
disk_before() { copy_before disk "$@"; }
disk_run() { copy_run disk "$@"; }
disk_after() { copy_after disk "$@"; }

RES=$(mktemp -d "$TMPW/results.XXXXXX")

# N rounds of every tool into fs (tmpfs or disk).
rounds() { # fs n
    COPY_ROUNDS=$2
    alternate "$1" "$2" "${TOOLS[@]}"
}

source "$(dirname "${BASH_SOURCE[0]}")/alternate.sh"

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median of the per-round ratios a/b: robust against the machine drifting between rounds.
pair_median() {
    paste "$1" "$2" | awk '{ print $1 / $2 }' >"$RES/pairs"
    median "$RES/pairs"
}

# The N processors this bench may use that were least busy over the last
# fraction of a second, as a list for taskset: the machine is shared, and a run
# pinned beside another busy process waits for it. Asked again for every round.
quiet_cpus() { # N
    local allowed a b
    allowed=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
        awk -F- '{ if (NF == 1) print $1; else for (c = $1; c <= $2; c++) print c }' | paste -sd' ')
    a=$(grep '^cpu[0-9]' /proc/stat)
    sleep 0.3
    b=$(grep '^cpu[0-9]' /proc/stat)
    paste -d' ' <(echo "$a") <(echo "$b") | awk -v allowed="$allowed" '
        BEGIN { k = split(allowed, l, " "); for (i = 1; i <= k; i++) ok[l[i]] = 1 }
        { id = substr($1, 4); if (!(id in ok)) next
          n = NF / 2; t = 0; for (i = 2; i <= n; i++) t += $(i + n) - $i
          idle = $(n + 5) - $5 + $(n + 6) - $6
          printf "%s %.4f\n", id, (t > 0 ? 1 - idle / t : 0) }' | sort -s -k2,2g | head -"$1" | cut -d' ' -f1 | sort -n | paste -sd,
}

# BENCH_ONLY=digests, resume or small: that section alone, on the same cached source.
if [ -n "${BENCH_ONLY:-}" ]; then
    TARGETS=()
    case $BENCH_ONLY in
        digests) source "$(dirname "${BASH_SOURCE[0]}")/digests.sh" ;;
        resume) source "$(dirname "${BASH_SOURCE[0]}")/resume.sh" ;;
        small) source "$(dirname "${BASH_SOURCE[0]}")/small_slices.sh" ;;
        *) die "BENCH_ONLY=$BENCH_ONLY: digests, resume or small" ;;
    esac
    echo
    echo "== targets"
    for t in "${TARGETS[@]}"; do echo "$t"; done
    echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
    if printf '%s\n' "${TARGETS[@]}" | grep -q '^([a-z]) allocated .*NOT MET'; then die "a copy allocated space the source does not hold"; fi
    exit 0
fi

names=()
for t in "${TOOLS[@]}"; do names+=("${LABEL[$t]}"); done
echo "== timing: $ROUNDS rounds on tmpfs, $DISK_ROUNDS rounds tmpfs -> build folder ($(IFS=,; echo "${names[*]}"))"
# One untimed round each first: the first 1 GiB written to a file system
# after a while pays for finding the memory.
rounds tmpfs 1
rounds disk 1
rm -f "$RES"/tmpfs.* "$RES"/disk.* "$RES"/window.*
# Neither are their misses: only the runs shown count.
MISSED=()
rounds tmpfs "$ROUNDS"
rounds disk "$DISK_ROUNDS"
echo "load after timing: $(cut -d' ' -f1-3 /proc/loadavg)"

# Peak memory, one run each, through GNU time; only the tool's own process counts.
peak_direct() {
    local log=$RES/time.log out=$1 len=$2
    shift 2
    rm -f "$out"
    "$TIME" -v "$@" >"$log" 2>&1 || { cat "$log" >&2; die "$* failed under time"; }
    verify "$out" "$len"
    rm -f "$out"
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$log"
}
declare -A PEAK MED
O=$TMPW/out.bin
PEAK[cli]=$(peak_direct "$O" $LEN "$BIN/sliverton-cli" --quiet -- "$SRC" $START $END "$O")
[ -n "$WINDOW" ] && PEAK[window]=$(QT_QPA_PLATFORM=offscreen peak_direct "$O" $LEN "$WINDOW" --repaint-gap 1e9 "$SRC" $START $END "$O")
PEAK[cp]=$(peak_direct "$O" whole cp "$SRC" "$O")
PEAK[dd2048]=$(peak_direct "$O" $LEN dd if="$SRC" of="$O" bs=2048 iflag=skip_bytes,count_bytes skip=$START count=$LEN status=none)
PEAK[dd1m]=$(peak_direct "$O" $LEN dd if="$SRC" of="$O" bs=1M iflag=skip_bytes,count_bytes skip=$START count=$LEN status=none)
PEAK_CLI_DISK=$(peak_direct "$DISKW/out.bin" $LEN "$BIN/sliverton-cli" --quiet -- "$SRC" $START $END "$DISKW/out.bin")

echo
echo "== 1 GiB slice from offset $START (medians of whole-process wall time)"
echo "(cp copies the whole source: the slice and the $START bytes before it;"
echo " CPU: median user+system time of the process, less disturbed by a busy machine than wall time)"
printf '%-18s %-6s %9s %8s %12s %10s %9s %8s\n' tool into median "x cp" "x dd bs=2048" "peak RSS" "CPU" "x cp"
for fs in tmpfs disk; do
    cp_m=$(median "$RES/$fs.cp")
    dd_m=$(median "$RES/$fs.dd2048")
    for t in "${ROWS[@]}"; do
        m=$(median "$RES/$fs.$t")
        MED[$fs.$t]=$m
        peak="-"
        [ "$fs" = tmpfs ] && [ -n "${PEAK[$t]:-}" ] && peak="$((${PEAK[$t]} / 1024)).$(((${PEAK[$t]} % 1024) * 10 / 1024)) MiB"
        [ "$fs" = disk ] && [ "$t" = cli ] && peak="$((PEAK_CLI_DISK / 1024)).$(((PEAK_CLI_DISK % 1024) * 10 / 1024)) MiB"
        cpu="-" cpu_ratio="-"
        if [ -f "$RES/$fs.$t.cpu" ]; then
            cpu=$(median "$RES/$fs.$t.cpu")
            cpu_ratio=$(awk -v a="$cpu" -v b="$(median "$RES/$fs.cp.cpu")" 'BEGIN { printf "%.2fx", a / b }')
            cpu=$(awk -v a="$cpu" 'BEGIN { printf "%.3fs", a }')
        fi
        printf '%-18s %-6s %8.3fs %7.2fx %11.2fx %10s %9s %8s\n' "${LABEL[$t]}" "$fs" "$m" \
            "$(awk -v a="$m" -v b="$cp_m" 'BEGIN { print a / b }')" \
            "$(awk -v a="$m" -v b="$dd_m" 'BEGIN { print a / b }')" "$peak" "$cpu" "$cpu_ratio"
    done
done
echo "median of per-round ratios sliverton-cli/cp: tmpfs $(pair_median "$RES/tmpfs.cli" "$RES/tmpfs.cp")x ($ROUNDS pairs), disk $(pair_median "$RES/disk.cli" "$RES/disk.cp")x ($DISK_ROUNDS pairs)"
echo "median of per-round ratios sliverton-cli/dd bs=1M fdatasync (both wait for the disk): disk $(pair_median "$RES/disk.cli" "$RES/disk.ddsync")x ($DISK_ROUNDS pairs)"
echo "median of per-round ratios against the kernel alone (the same slice, one call): tmpfs: kernel alone/cp" \
    "$(pair_median "$RES/tmpfs.floor" "$RES/tmpfs.cp")x, sliverton-cli/kernel alone $(pair_median "$RES/tmpfs.cli" "$RES/tmpfs.floor")x"
[ -n "$WINDOW" ] && echo "median of per-round ratios window/cp: tmpfs, process $(pair_median "$RES/tmpfs.window" "$RES/tmpfs.cp")x, OK handler $(pair_median "$RES/tmpfs.window_ok" "$RES/tmpfs.cp")x"
for fs in tmpfs disk; do
    for t in "${ROWS[@]}"; do
        [ "$t" = window_ok ] && continue
        echo "runs $fs ${LABEL[$t]}: $(sort -g "$RES/$fs.$t" | tr '\n' ' ')"
    done
done
if [ -n "$WINDOW" ]; then
    echo
    echo "== window copy path, per run: final progress, repaints, longest gap between repaints"
    echo "tmpfs:"
    cat "$RES/window.tmpfs.log"
    echo "tmpfs -> build folder:"
    cat "$RES/window.disk.log"
    t0=$EPOCHREALTIME
    QT_QPA_PLATFORM=offscreen "$WINDOW" --repaint-gap 1e9 "$SRC" $START $((START + 1)) "$TMPW/one.bin" >/dev/null 2>&1 || die "window start-up run failed"
    t1=$EPOCHREALTIME
    echo "window process copying 1 byte (start-up and shut-down alone): $(echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.3f s", $1 / 1e6 }')"
fi

echo
echo "== 5 GiB sparse file"
SPARSE=$TMPW/sparse.bin
truncate -s $((BIG + START + 1048576)) "$SPARSE"
# Some data among the holes, so a copy of zeros alone can't pass.
for at in 0 $((3 << 30)) $((BIG + START - 4096)); do
    head -c 1048576 /dev/urandom | dd of="$SPARSE" bs=1M seek=$at oflag=seek_bytes conv=notrunc status=none
done
"$BIN/probe_bench" "$SPARSE" $((BIG + START + 1048576)) 10000
t0=$EPOCHREALTIME
"$BIN/probe_bench" "$SPARSE" $((BIG + START + 1048576)) 1 >/dev/null
t1=$EPOCHREALTIME
echo "probe, whole process: $(echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.2f ms", $1 / 1000 }')"

# The 5 GiB output goes to tmpfs when memory allows, else to the build folder.
avail=$(($(awk '/MemAvailable/ { print $2 }' /proc/meminfo) * 1024))
shm_free=$(df -B1 --output=avail "$SHM" | tail -1)
if [ "$avail" -gt $((BIG + (6 << 30))) ] && [ "$shm_free" -gt $((BIG + (1 << 30))) ]; then BIGOUT=$TMPW/big.bin; else BIGOUT=$DISKW/big.bin; fi
SRC_SAVE=$SRC
SRC=$SPARSE
t0=$EPOCHREALTIME
kib=$(peak_direct "$BIGOUT" $BIG "$BIN/sliverton-cli" --quiet -- "$SPARSE" $START $((START + BIG)) "$BIGOUT")
t1=$EPOCHREALTIME
SRC=$SRC_SAVE
echo "sliverton-cli, 5 GiB slice of the sparse file into $(findmnt -n -o FSTYPE -T "$(dirname "$BIGOUT")" | head -1):" \
    "peak RSS $((kib / 1024)).$(((kib % 1024) * 10 / 1024)) MiB, copy and check $(echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.1f s", $1 / 1e6 }')"

source "$(dirname "${BASH_SOURCE[0]}")/sparse_and_slow.sh"
source "$(dirname "${BASH_SOURCE[0]}")/scale.sh"
source "$(dirname "${BASH_SOURCE[0]}")/pipes.sh"
source "$(dirname "${BASH_SOURCE[0]}")/small_slices.sh"
source "$(dirname "${BASH_SOURCE[0]}")/startup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/partitions.sh"
source "$(dirname "${BASH_SOURCE[0]}")/digests.sh"
source "$(dirname "${BASH_SOURCE[0]}")/resume.sh"
source "$(dirname "${BASH_SOURCE[0]}")/rescue.sh"

echo
echo "== targets (ratios of the medians above; the repaint gap and the bar's value are checked on every window run)"
target() { # label value limit
    awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { printf "%-52s %7.2f <= %-5s %s\n", l, v, m, (v <= m ? "met" : "NOT MET") }'
}
ratio() { awk -v a="${MED[$1]}" -v b="${MED[$2]}" 'BEGIN { print a / b }'; }
target "sliverton-cli / cp, tmpfs" "$(ratio tmpfs.cli tmpfs.cp)" 1.1
target "sliverton-cli / dd bs=2048, tmpfs" "$(ratio tmpfs.cli tmpfs.dd2048)" 0.7
# Into the disk sliverton-cli waits until the target is on it; cp does not, dd conv=fdatasync does.
target "sliverton-cli / dd bs=1M fdatasync, build folder, per-round" "$(pair_median "$RES/disk.cli" "$RES/disk.ddsync")" 1.1
if [ -n "$WINDOW" ]; then
    target "window copy path (OK handler) / cp, tmpfs" "$(ratio tmpfs.window_ok tmpfs.cp)" 1.25
    target "window process incl. Qt start-up / cp, tmpfs" "$(ratio tmpfs.window tmpfs.cp)" 1.25
fi
target "sliverton-cli peak RSS, 1 GiB slice, MiB" "$(awk -v a="${PEAK[cli]}" -v b="$PEAK_CLI_DISK" 'BEGIN { print (a > b ? a : b) / 1024 }')" 8
target "sliverton-cli peak RSS, 5 GiB slice, MiB" "$(awk -v a="$kib" 'BEGIN { print a / 1024 }')" 8
target "sliverton-cli / cp, tmpfs, median of per-round ratios" "$(pair_median "$RES/tmpfs.cli" "$RES/tmpfs.cp")" 1.05
[ -n "$WINDOW" ] && target "window copy path (OK handler) / cp, tmpfs, per-round median" \
    "$(pair_median "$RES/tmpfs.window_ok" "$RES/tmpfs.cp")" 1.15
target "sliverton-cli peak RSS, every case here, MiB" "$(awk -v a="${PEAK[cli]}" -v b="$PEAK_CLI_DISK" -v c="$kib" \
    'BEGIN { m = a; if (b > m) m = b; if (c > m) m = c; print m / 1024 }')" 4
for t in "${TARGETS[@]}" "${MISSED[@]}"; do echo "$t"; done
echo
echo "== figures of the machine, not the program's (no limit)"
# The target's flush runs after the last block: the bar stands at its last
# value meanwhile, for as long as the disk takes to flush what it was given.
if [ -n "$WINDOW" ]; then
    echo "window bar still before the outcome, build folder: longest" \
        "$(sed -n 's/.*bar at its last value \([0-9.]*\) ms.*/\1/p' "$RES/window.disk.log" | sort -g | tail -1) ms" \
        "over $DISK_ROUNDS runs (the disk's flush of 1 GiB, below)"
fi
echo "the build folder's disk flushing 1 GiB (dd bs=1M fdatasync less dd bs=1M, medians):" \
    "$(awk -v a="${MED[disk.ddsync]}" -v b="${MED[disk.dd1m]}" 'BEGIN { printf "%.0f ms", (a - b) * 1000 }')"
echo "peak RSS of dd bs=1M, 1 GiB slice (a small process's floor here): $((${PEAK[dd1m]} / 1024)).$(((${PEAK[dd1m]} % 1024) * 10 / 1024)) MiB"
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
# Times never fail the bench; space allocated for a source's holes is a wrong output.
if printf '%s\n' "${TARGETS[@]}" | grep -q '^([a-z]) allocated .*NOT MET'; then die "a copy allocated space the source does not hold"; fi
