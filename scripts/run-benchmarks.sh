#!/usr/bin/env bash
# Runs every benchmark binary of the build once and prints its report. A
# benchmark that fails (an error, its work not done, or a goal missed) does not
# stop the others; the failures are named at the end, after a table of every
# goal (goal | figure | met) gathered from the benchmarks' GOAL lines
# (bench/BenchGoals.h), and make the run fail.
#   run-benchmarks.sh BUILD_DIR [--smoke]
# --smoke runs each benchmark once on a tiny input (TV_BENCH_SMOKE=1), so that
# a benchmark that no longer runs is caught by the tests; such a run judges
# the work only, and its table lists only the goals missed.
set -uo pipefail
build_dir="${1:-build}"
smoke="${2:-}"
shopt -s nullglob
failed=()
goals=() # "bench<TAB>goal<TAB>figure<TAB>verdict"
ran=0
for b in "$build_dir"/bench/bench_*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  case "$b" in *.out|*.err) continue ;; esac
  name="$(basename "$b")"
  echo "== $name"
  out="$build_dir/bench/$name.out"
  if [ "$smoke" = "--smoke" ]; then
    out="$build_dir/bench/$name.smoke.out"
    TV_BENCH_SMOKE=1 QT_QPA_PLATFORM=offscreen timeout 300 "$b" --benchmark_min_time=0 >"$out" 2>"$build_dir/bench/$name.smoke.err"
    status=$?
  else
    QT_QPA_PLATFORM=offscreen "$b" | tee "$out"
    status=$?
  fi
  ran=$((ran + 1))
  missed=()
  while IFS=$'\t' read -r tag what figure verdict; do
    [ "$tag" = "GOAL" ] || continue
    goals+=("$name"$'\t'"$what"$'\t'"$figure"$'\t'"$verdict")
    [ "$verdict" = "MISSED" ] && missed+=("$what ($figure)")
  done <"$out"
  if [ $status -ne 0 ]; then
    if [ ${#missed[@]} -ne 0 ]; then
      failed+=("$name: goal missed: $(IFS=';'; echo "${missed[*]}" | sed 's/;/; /g')")
    else
      failed+=("$name (exit $status)")
    fi
    if [ "$smoke" = "--smoke" ]; then
      tail -20 "$out"
      tail -20 "$build_dir/bench/$name.smoke.err"
    fi
  elif [ ${#missed[@]} -ne 0 ]; then
    failed+=("$name: goal missed but exit 0: ${missed[*]}")
  fi
done
echo "== goals"
if [ ${#goals[@]} -ne 0 ]; then
  {
    printf 'benchmark\tgoal\tfigure\tmet\n'
    for g in "${goals[@]}"; do
      IFS=$'\t' read -r bench what figure verdict <<<"$g"
      if [ "$smoke" = "--smoke" ] && [ "$verdict" != "MISSED" ]; then
        continue
      fi
      case "$verdict" in met) verdict=yes ;; MISSED) verdict=NO ;; esac
      printf '%s\t%s\t%s\t%s\n' "$bench" "$what" "$figure" "$verdict"
    done
  } | awk -F'\t' '
    { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } rows = NR }
    END { for (r = 1; r <= rows; r++) {
            line = ""
            for (i = 1; i <= 4; i++) line = line (i < 4 ? sprintf("%-" w[i] "s | ", cell[r, i]) : cell[r, i])
            print line } }'
fi
echo "== $ran benchmarks run, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
