# Sourced by the benchmark scripts: whole processes, start to exit, timed against their
# references alternating in one run. Every round runs each command once, in the opposite
# order to the round before, so that a machine whose speed changes from second to second
# favours none of them (hyperfine alone runs all the runs of one command before the next).
# Prints the median wall and CPU time (user + system) of each and the ratio to its reference.
#   add NAME REFERENCE-NAME COMMAND   a command (REFERENCE-NAME "-" for a reference); no
#                                      blank in NAME
#   alternate ROUNDS WORK-DIR          times the commands added since the last alternate
names=() commands=() against=()
add() {
    names+=("$1") against+=("$2") commands+=("$3")
}

alternate() {
    local rounds=$1 work=$2 r
    run_round() { # run_round ROUND
        local args=() order=("${!names[@]}") i
        if [ $(($1 % 2)) -eq 1 ]; then # the opposite order
            order=()
            for ((i = ${#names[@]} - 1; i >= 0; i--)); do order+=("$i"); done
        fi
        for i in "${order[@]}"; do
            args+=(-n "${names[$i]}" "${commands[$i]}")
        done
        hyperfine -N --runs 1 --style none --ignore-failure --export-csv "$work/round.csv" \
            "${args[@]}" >/dev/null 2>"$work/errors" || { cat "$work/errors" >&2; exit 1; }
        # command,mean,stddev,median,user,system,min,max: wall and CPU in ms.
        tail -n +2 "$work/round.csv" |
            awk -F, '{ printf "%s %.3f %.3f\n", $1, $2 * 1000, ($5 + $6) * 1000 }' >>"$work/times"
    }
    median() { # median NAME FIELD
        awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$work/times" | sort -n |
            awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
    }
    run_round 1 && : >"$work/times" # warm-up: the page cache, the dynamic loader's
    for ((r = 0; r < rounds; r++)); do
        run_round $r
    done
    printf '%d rounds, alternating; median of each, in ms\n' "$rounds"
    printf '%-22s %9s %9s %12s %11s\n' command wall cpu 'wall ratio' 'cpu ratio'
    local i wall cpu rw rc
    for i in "${!names[@]}"; do
        wall=$(median "${names[$i]}" 2) cpu=$(median "${names[$i]}" 3)
        if [ "${against[$i]}" = - ]; then
            printf '%-22s %9.1f %9.1f\n' "${names[$i]}" "$wall" "$cpu"
        else
            rw=$(median "${against[$i]}" 2) rc=$(median "${against[$i]}" 3)
            awk -v n="${names[$i]}" -v w="$wall" -v c="$cpu" -v rw="$rw" -v rc="$rc" \
                'BEGIN { printf "%-22s %9.1f %9.1f %12.2f %11.2f\n", n, w, c, w / rw, (rc > 0 ? c / rc : 0) }'
        fi
    done
    names=() commands=() against=()
}
