# Sourced by bench/run.sh first: the loop every bench times its tools in.
#
# alternate NAME ROUNDS TOOL...
#   ROUNDS rounds of every TOOL in turn, the order reversed every other round
#   so that a drift of the machine favours none. For each run it calls
#   NAME_before TOOL ROUND (where defined, untimed: removing the last output),
#   NAME_run TOOL ROUND (timed: its wall seconds are appended to
#   $RES/NAME.TOOL) and NAME_after TOOL ROUND (where defined, untimed: the
#   checks). A dot on standard error after each round.

alternate() {
    local name=$1 rounds=$2 i k t t0 t1
    shift 2
    local tools=("$@") order
    for ((i = 0; i < rounds; i++)); do
        order=("${tools[@]}")
        if ((i % 2)); then
            order=()
            for ((k = ${#tools[@]} - 1; k >= 0; k--)); do order+=("${tools[k]}"); done
        fi
        for t in "${order[@]}"; do
            if declare -F "${name}_before" >/dev/null; then "${name}_before" "$t" "$i"; fi
            t0=$EPOCHREALTIME
            "${name}_run" "$t" "$i"
            t1=$EPOCHREALTIME
            echo $(((${t1/./} - ${t0/./}))) | awk '{ printf "%.6f\n", $1 / 1e6 }' >>"$RES/$name.$t"
            if declare -F "${name}_after" >/dev/null; then "${name}_after" "$t" "$i"; fi
        done
        printf '.' >&2
    done
    printf '\n' >&2
}
