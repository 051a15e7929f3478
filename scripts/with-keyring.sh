#!/bin/sh
# Runs a command against a real Secret Service of its own: a private D-Bus
# session bus and a gnome-keyring daemon whose login keyring (empty password)
# lives in a temporary folder. Nothing of the user's own session or keyring is
# touched, and no session bus needs to exist beforehand (CI has none).
#
#   scripts/with-keyring.sh COMMAND [ARGS...]
#
# The bus's socket, the daemon's control socket and the keyring's files are in
# one private folder made here in the system's temporary folder and removed at
# the end: a socket path holds at most 107 bytes, so they never go under HOME,
# the caller's XDG_RUNTIME_DIR or the build folder, whatever their length.
# The command keeps the caller's XDG_RUNTIME_DIR (the private folder when it
# has none).
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

if [ -z "${TV_KEYRING_DIR:-}" ]; then
    for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$0: $tool is missing (packages dbus and gnome-keyring)" >&2
            exit 1
        fi
    done
    # TMPDIR when it leaves room for the sockets' names, else /tmp.
    tmp=${TMPDIR:-/tmp}
    if [ "${#tmp}" -gt 50 ]; then
        tmp=/tmp
    fi
    dir=$(mktemp -d "$tmp/tvkr.XXXXXX")
    cleanup() {
        # The daemon leaves with the bus; its last files may come a moment later.
        for _ in 1 2 3 4 5; do
            rm -rf "$dir" 2>/dev/null && [ ! -e "$dir" ] && return 0
            sleep 0.2
        done
        echo "$0: could not remove $dir" >&2
    }
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    # The session bus's own configuration with its socket in the private folder
    # (the system's listens in /tmp).
    cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$dir</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    # A bus left over from the caller must not leak into the private session.
    unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
    status=0
    TV_KEYRING_DIR="$dir" dbus-run-session --config-file="$dir/bus.conf" -- "$0" "$@" || status=$?
    exit "$status"
fi

# Inside the private session bus from here on.
dir=$TV_KEYRING_DIR
unset TV_KEYRING_DIR
mkdir -m 700 "$dir/data"

# The daemon keeps its control socket in its XDG_RUNTIME_DIR (the private
# folder); --unlock reads the login keyring's password from stdin (empty here)
# and creates that keyring on first use; the daemon prints the variables to export.
daemon_env=$(printf '\n' | XDG_RUNTIME_DIR="$dir" XDG_DATA_HOME="$dir/data" gnome-keyring-daemon --unlock --components=secrets)
for assignment in $daemon_env; do
    case "$assignment" in
        GNOME_KEYRING_CONTROL=*)
            export "$assignment"
            ;;
    esac
done
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    XDG_RUNTIME_DIR=$dir
    export XDG_RUNTIME_DIR
fi

# The daemon claims the Secret Service name on the bus shortly after it forks;
# wait for it so the first job does not race it (at most about 5 s).
tries=0
while ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -ge 50 ]; then
        echo "$0: the Secret Service did not appear on the private bus (its control socket: $dir/keyring/control)" >&2
        exit 1
    fi
    sleep 0.1
done

exec "$@"
