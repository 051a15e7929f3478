#!/bin/sh
# Runs a command against a real Secret Service of its own: a private D-Bus
# session bus and a gnome-keyring daemon whose login keyring (empty password)
# lives in a temporary folder. Nothing of the user's own session or keyring is
# touched, and no session bus needs to exist beforehand (CI has none).
#
#   scripts/with-keyring.sh COMMAND [ARGS...]
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi

if [ -z "${TV_KEYRING_SESSION:-}" ]; then
    for tool in dbus-run-session gnome-keyring-daemon; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$0: $tool is missing (packages dbus and gnome-keyring)" >&2
            exit 1
        fi
    done
    # A bus left over from the caller must not leak into the private session.
    unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
    TV_KEYRING_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi

# Inside the private session bus from here on.
unset TV_KEYRING_SESSION

# The daemon keeps its control socket in XDG_RUNTIME_DIR; tests get a private
# one, a manual run may have none.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tv-keyring-run.XXXXXX")
    export XDG_RUNTIME_DIR
fi
keyring_data=$(mktemp -d "$XDG_RUNTIME_DIR/keyring-data.XXXXXX")

# --unlock reads the login keyring's password from stdin (empty here) and
# creates that keyring on first use; the daemon prints the variables to export.
daemon_env=$(printf '\n' | XDG_DATA_HOME="$keyring_data" gnome-keyring-daemon --unlock --components=secrets)
for assignment in $daemon_env; do
    case "$assignment" in
        GNOME_KEYRING_CONTROL=*)
            export "$assignment"
            ;;
    esac
done

# The daemon claims the Secret Service name on the bus shortly after it forks;
# wait for it so the first job does not race it (at most about 5 s).
tries=0
while ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -ge 50 ]; then
        echo "$0: the Secret Service did not appear on the private bus" >&2
        exit 1
    fi
    sleep 0.1
done

exec "$@"
