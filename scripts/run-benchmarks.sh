#!/usr/bin/env bash
# Runs every benchmark binary of the build once and prints its report.
set -euo pipefail
build_dir="${1:-build}"
shopt -s nullglob
for b in "$build_dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b"
done
