#!/usr/bin/env bash
# Runs the application against the stand-ins: panel-sim (the service panel and
# the operator's documents, seeded from tools/panel-sim/dev-seed.json) on
# 127.0.0.1 and core-sim (placed beside the application as TarnvaleCore). The
# application runs with a private, temporary HOME, so the settings, profiles
# and caches of the user's own installation are never read or written.
#
#   scripts/run-sim.sh [build-dir] [-- extra arguments for tarnvale]
#
# Environment:
#   TV_SIM_SEED=file      another panel-sim seed
#   TV_SIM_KEEP_HOME=1    keep the temporary HOME after the run (its path is printed)
#   TV_SIM_NO_BUILD=1     do not build first
#   TV_SIM_CHAT=name      the customer-service chat the remote configuration
#                         names: chatwoot, crisp or salesmartly (panel-sim's
#                         stand-in pages; the Crisp chat is pointed at them)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="build"
if [[ $# -gt 0 && "$1" != "--" ]]; then
  build="$1"
  shift
fi
[[ "${1:-}" == "--" ]] && shift
[[ "$build" = /* ]] || build="$root/$build"
seed="${TV_SIM_SEED:-$root/tools/panel-sim/dev-seed.json}"

if [[ "${TV_SIM_NO_BUILD:-0}" != 1 ]]; then
  if [[ ! -f "$build/build.ninja" && ! -f "$build/Makefile" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" --target tarnvale panel-sim core-sim -j "${JOBS:-3}"
fi

app="$build/bin/tarnvale"
sim="$build/bin/panel-sim"
for f in "$app" "$sim" "$build/bin/TarnvaleCore"; do
  [[ -x "$f" ]] || { echo "run-sim: $f is missing; build first" >&2; exit 1; }
done

home="$(mktemp -d "${TMPDIR:-/tmp}/tarnvale-sim.XXXXXX")"
# The runtime folder holds the program's sockets (a socket path holds at most
# 107 bytes): a private one of its own with a short path, TMPDIR's when that
# is short enough.
tmp="${TMPDIR:-/tmp}"
(( ${#tmp} > 50 )) && tmp=/tmp
runtime="$(mktemp -d "$tmp/tvsim-run.XXXXXX")"
sim_pid=""
cleanup() {
  rm -rf "$runtime"
  if [[ -n "$sim_pid" ]] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [[ "${TV_SIM_KEEP_HOME:-0}" == 1 ]]; then
    echo "run-sim: the run's HOME is kept in $home"
  else
    rm -rf "$home"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

sim_args=(--seed "$seed")
[[ -n "${TV_SIM_CHAT:-}" ]] && sim_args+=(--chat "$TV_SIM_CHAT")
"$sim" "${sim_args[@]}" >"$home/panel-sim.out" 2>"$home/panel-sim.err" &
sim_pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(head -n 1 "$home/panel-sim.out" 2>/dev/null | tr -dc '0-9')"
  [[ -n "$port" ]] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$port" ]]; then
  echo "run-sim: panel-sim did not start:" >&2
  cat "$home/panel-sim.err" >&2 || true
  exit 1
fi
base="http://127.0.0.1:$port"
echo "run-sim: panel-sim at $base (test account demo@tarnvale.test / demo12345; new accounts register freely)"
echo "run-sim: HOME for this run: $home"

mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state"
status=0
# The web engine of the payment page refuses to start its sandbox as root
# (this machine's developer runs are root); a user's own runs keep it.
if [[ "$(id -u)" == 0 ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
env HOME="$home" TARNVALE_CRISP_BASE="$base/crisp" \
  XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$runtime" \
  "$root/scripts/with-keyring.sh" "$app" --config-source "$base/cfg/app.json" "$@" || status=$?
exit "$status"
