#!/usr/bin/env bash
# Runs every benchmark binary of the build once and prints its report. A
# benchmark that fails does not stop the others; the failures are named at the
# end and make the run fail.
#   run-benchmarks.sh BUILD_DIR [--smoke]
# --smoke runs each benchmark once on a tiny input (TV_BENCH_SMOKE=1), so that
# a benchmark that no longer runs is caught by the tests.
set -uo pipefail
build_dir="${1:-build}"
smoke="${2:-}"
shopt -s nullglob
failed=()
ran=0
for b in "$build_dir"/bench/bench_*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  name="$(basename "$b")"
  echo "== $name"
  if [ "$smoke" = "--smoke" ]; then
    TV_BENCH_SMOKE=1 QT_QPA_PLATFORM=offscreen timeout 300 "$b" --benchmark_min_time=0 >"$build_dir/bench/$name.smoke.out" 2>"$build_dir/bench/$name.smoke.err"
  else
    QT_QPA_PLATFORM=offscreen "$b"
  fi
  status=$?
  ran=$((ran + 1))
  if [ $status -ne 0 ]; then
    failed+=("$name (exit $status)")
    if [ "$smoke" = "--smoke" ]; then
      tail -20 "$build_dir/bench/$name.smoke.out"
      tail -20 "$build_dir/bench/$name.smoke.err"
    fi
  fi
done
echo "== $ran benchmarks run, ${#failed[@]} failed"
if [ ${#failed[@]} -ne 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
