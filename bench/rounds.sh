# Repeated comparisons for the shell benchmarks (sourced): each figure is measured in several
# rounds that alternate the reference and ours, and reported as the median with the smallest
# and the largest value. BENCH_ROUNDS sets the number of rounds (5, and no fewer: a median
# of fewer rounds is one lucky or unlucky run).
rounds="${BENCH_ROUNDS:-5}"
if ! [ "$rounds" -ge 5 ] 2>/dev/null; then
  echo "BENCH_ROUNDS must be a number of at least 5, not '$rounds'" >&2
  exit 2
fi

# reference_first ROUND: true in even rounds, so neither side always goes first.
reference_first() { [ $(( $1 % 2 )) -eq 0 ]; }

# spread PRECISION VALUE...: "median (min a, max b, n rounds)"
spread() {
  local precision="$1"; shift
  printf '%s\n' "$@" | sort -g | awk -v p="$precision" '
    { v[NR] = $1 }
    END {
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%." p "f (min %." p "f, max %." p "f, %d rounds)", m, v[1], v[NR], NR
    }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }'; }
mib() { awk -v a="$1" 'BEGIN { printf "%.0f", a / 1048576 }'; }
