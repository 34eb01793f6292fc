#!/usr/bin/env bash
# The window's start-up as a user sees it, under Xvfb (xcb): from the exec to
# the first pixels drawn in the window, against the smallest Qt Widgets
# program (bench/qt_hello.cpp, built with the bench) in a window of the same
# size, and beside it that program as a lone line edit; started in an empty
# folder and in folders of 10 000 and 30 000 files; and the time a key typed
# 300 ms after the first paint takes to show. Runs alternate between the
# programs, so a drift of the machine does not favour one; medians.
#
# usage: bench/startup.sh [BUILD_DIR]   (bench/run.sh sources it with BIN set)
# STARTUP_ROUNDS (11) runs of each program in each folder; BEFORE_GUI=path adds
# an earlier sliverton to the table.
# Its limits are targets, printed with the others (TARGETS, when bench/run.sh
# has them) or at the end here: a time over its limit never stops the bench.

su_main() {
    local bin=${BIN:-$(cd "${1:-build-release}" && pwd)/bin}
    local rounds=${STARTUP_ROUNDS:-11} key_after=300
    echo
    echo "== start-up under Xvfb: exec to the window's first paint, and a key typed ${key_after} ms after it," \
        "median of $rounds alternating runs"
    local tool
    for tool in "$bin/paint_watch" "$bin/qt_hello" "$bin/sliverton"; do
        [ -x "$tool" ] || { echo "skipped: no $tool (the window and the bench tools are built with it)"; return 0; }
    done
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || { echo "skipped: no $tool (scripts/install-deps)"; return 0; }
    done

    local work
    work=$(mktemp -d "${TMPW:-${TMPDIR:-/tmp}}/startup.XXXXXX")
    # Folders such as people start tools from: downloads, images and dumps.
    mkdir -p "$work/empty" "$work/files10000" "$work/files30000"
    local n i ext=(bin img iso raw dump)
    for n in 10000 30000; do
        for ((i = 0; i < n; i++)); do printf 'dump %d\n' $i >"$work/files$n/part-$i.${ext[i % 5]}"; done
    done

    # A display of its own, whatever number is free.
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" 2>"$work/xvfb.log" &
    local xvfb=$!
    for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.05; done
    if [ ! -s "$work/display" ]; then
        echo "skipped: Xvfb did not start: $(tr '\n' ' ' <"$work/xvfb.log")"
        kill "$xvfb" 2>/dev/null || true
        rm -rf "$work"
        return 0
    fi
    local display=:$(head -1 "$work/display")

    # The window's limits are against a Qt program of the window's own size
    # (344 x 280): the smallest one, a line edit alone, is shown beside it.
    local progs=(hello small sliverton)
    local -A path=([hello]=$bin/qt_hello [small]=$bin/qt_hello [sliverton]=$bin/sliverton [before]=${BEFORE_GUI:-})
    local -A args=([hello]="344 280")
    local -A label=([hello]="Qt hello 344x280" [small]="Qt hello, 1 field" [sliverton]="sliverton"
        [before]="sliverton before")
    if [ -n "${BEFORE_GUI:-}" ]; then progs+=(before); fi
    local folders=(empty files10000 files30000)
    local -A where=([empty]="empty folder" [files10000]="10 000 files" [files30000]="30 000 files")

    # Every program in every folder, in alternate's rounds (the order reversed
    # every other round); its wall time of the whole watched run is unused.
    local f p failed=0 runs=()
    for f in "${folders[@]}"; do
        for p in "${progs[@]}"; do runs+=("$f.$p"); done
    done
    su_run() { # folder.program
        local f=${1%%.*} p=${1#*.} line
        if line=$(cd "$work/$f" && DISPLAY=$display QT_QPA_PLATFORM=xcb \
            "$bin/paint_watch" --key-after $key_after -- "${path[$p]}" ${args[$p]:-} 2>>"$work/errors.log"); then
            set -- $line # mapped MS paint MS cpu MS key MS
            echo "$2" >>"$work/$f.$p.mapped"
            echo "$4" >>"$work/$f.$p.paint"
            echo "$6" >>"$work/$f.$p.cpu"
            echo "$8" >>"$work/$f.$p.key"
        else
            failed=$((failed + 1))
        fi
    }
    RES=${RES:-$work} alternate su "$rounds" "${runs[@]}"
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true

    su_median() { sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
    # The per-run ratios: each run beside the other program's run of the same round.
    su_pairs() { paste "$1" "$2" | awk '{ print $1 / $2 }' >"$work/pairs" && su_median "$work/pairs"; }
    echo "(mapped, first paint: from the exec; x hello: against Qt hello 344x280; x per round: median of each run"
    echo " against its run of the same round; CPU: the program's CPU time by its first paint, less disturbed by a"
    echo " busy machine)"
    printf '%-14s %-17s %9s %12s %9s %12s %9s %8s %10s\n' folder program mapped "first paint" "x hello" "x per round" \
        CPU "x hello" key
    local -A ratio
    for f in "${folders[@]}"; do
        local hello hello_cpu
        hello=$(su_median "$work/$f.hello.paint")
        hello_cpu=$(su_median "$work/$f.hello.cpu")
        for p in "${progs[@]}"; do
            [ -s "$work/$f.$p.paint" ] || continue
            local m k c
            m=$(su_median "$work/$f.$p.paint")
            k=$(su_median "$work/$f.$p.key")
            c=$(su_median "$work/$f.$p.cpu")
            ratio[$f.$p]=$(awk -v a="$m" -v b="$hello" 'BEGIN { printf "%.2f", a / b }')
            KEY_MS[$f.$p]=$k
            printf '%-14s %-17s %7.1fms %10.1fms %8.2fx %11.2fx %7.1fms %7.2fx %8.1fms\n' "${where[$f]}" "${label[$p]}" \
                "$(su_median "$work/$f.$p.mapped")" "$m" "${ratio[$f.$p]}" \
                "$(su_pairs "$work/$f.$p.paint" "$work/$f.hello.paint")" "$c" \
                "$(awk -v a="$c" -v b="$hello_cpu" 'BEGIN { printf "%.2f", a / b }')" "$k"
        done
    done
    for f in "${folders[@]}"; do
        for p in "${progs[@]}"; do
            [ -s "$work/$f.$p.paint" ] && echo "runs, ${where[$f]}, ${label[$p]}, first paint: $(sort -g "$work/$f.$p.paint" | tr '\n' ' ')"
        done
    done
    if ((failed)); then
        echo "$failed runs saw no paint or no key:"
        sed 's/^/  /' "$work/errors.log" | sort | uniq -c
    fi
    rm -rf "$work"

    local -a lines=()
    # A figure that could not be measured is a target not met.
    su_target() { # label value limit
        lines+=("$(awk -v l="$1" -v v="$2" -v m="$3" 'BEGIN { if (v == "") printf "%-52s %7s <= %-5s NOT MET\n", l, "-", m
                                                         else printf "%-52s %7.2f <= %-5s %s\n", l, v, m, (v <= m ? "met" : "NOT MET") }')")
    }
    su_target "start-up: first paint / hello 344x280, empty folder" "${ratio[empty.sliverton]:-}" 1.15
    su_target "start-up: first paint / hello 344x280, 30 000 files" "${ratio[files30000.sliverton]:-}" 1.15
    su_target "start-up: key shown, 30 000 files, ms" "${KEY_MS[files30000.sliverton]:-}" 50
    if declare -p TARGETS >/dev/null 2>&1; then
        TARGETS+=("${lines[@]}")
    else
        echo
        echo "== targets"
        printf '%s\n' "${lines[@]}"
    fi
}

declare -A KEY_MS
declare -F alternate >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/alternate.sh"
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -uo pipefail
    su_main "$@"
else
    su_main
fi
