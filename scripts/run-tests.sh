#!/usr/bin/env bash
# Runs every registered test through CTest.
set -euo pipefail
build_dir="${1:-build}"
jobs="${2:-$(nproc)}"
exec ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300
