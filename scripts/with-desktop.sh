#!/bin/sh
# Runs a command on a desktop of its own, as a user's: a private X server
# (Xvfb) with a window manager (openbox), an XEmbed tray host (trayer) and a
# private D-Bus session bus, on Qt's xcb platform. Everything it starts is
# ended (by process id) when the command returns.
#
#   scripts/with-desktop.sh [--no-tray] COMMAND [ARGS...]
#
# --no-tray starts no tray host: the command starts one itself when it wants
# (TV_TRAY_HOST names the command line to use).
#
# The X server's socket, the bus's socket and the folders of the session live
# in one short private folder under /tmp (a Unix socket path holds 107 bytes):
# the session runs in a mount namespace of its own where that folder is
# /tmp/.X11-unix, so no X lock file or socket of it is left in the shared
# /tmp. Where a mount namespace cannot be had, the X server uses the shared
# /tmp as usual. When the display cannot start, the command is not run and
# "desktop session unavailable:" is printed (CTest reads that as a skip).
set -eu

tray=1
if [ "${1:-}" = "--no-tray" ]; then
    tray=0
    shift
fi
if [ "$#" -eq 0 ]; then
    echo "usage: $0 [--no-tray] COMMAND [ARGS...]" >&2
    exit 2
fi

unavailable() {
    echo "desktop session unavailable: $*"
    exit 0
}

TV_TRAY_HOST="trayer --edge top --align right --widthtype request --height 24 --transparent false"
export TV_TRAY_HOST

if [ -z "${TV_DESKTOP_INNER:-}" ]; then
    for tool in Xvfb openbox trayer dbus-daemon xprop xwininfo; do
        command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is missing (scripts/packages.txt)"
    done
    private=$(mktemp -d /tmp/tvd.XXXXXX)
    chmod 700 "$private"
    mkdir -m 1777 "$private/x11"
    status=0
    # Inside a mount namespace of its own the X server's socket folder is
    # the private one; the namespace (and its mount) ends with the command.
    if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 \
        && unshare --mount --propagation private true 2>/dev/null; then
        mkdir -p /tmp/.X11-unix 2>/dev/null || true
        TV_DESKTOP_INNER="$private" TV_DESKTOP_TRAY=$tray \
            unshare --mount --propagation private sh -c 'mount --bind "$TV_DESKTOP_INNER/x11" /tmp/.X11-unix && exec "$0" "$@"' \
            "$0" "$@" || status=$?
    else
        TV_DESKTOP_INNER="$private" TV_DESKTOP_TRAY=$tray "$0" "$@" || status=$?
    fi
    rm -rf "$private"
    exit "$status"
fi

# Inside: the private folder is known, perhaps in a namespace of our own.
private=$TV_DESKTOP_INNER
tray=$TV_DESKTOP_TRAY
unset TV_DESKTOP_INNER TV_DESKTOP_TRAY

pids=""
cleanup() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# -displayfd: the server takes the first free display number itself (no
# race with another session starting beside this one). Without the shared
# /tmp's lock folder (root in a namespace) no lock file is written.
lock=""
if mountpoint -q /tmp/.X11-unix 2>/dev/null; then
    lock="-nolock"
fi
rm -f "$private/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp $lock 3>"$private/display" >"$private/xvfb.log" 2>&1 &
pids="$!"
tries=0
while [ ! -s "$private/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -ge 100 ] || ! kill -0 "$!" 2>/dev/null; then
        tail -n 5 "$private/xvfb.log" >&2 || true
        unavailable "the X server did not start"
    fi
    sleep 0.1
done
DISPLAY=":$(head -n 1 "$private/display")"
export DISPLAY
xwininfo -root >/dev/null 2>&1 || unavailable "the X server at $DISPLAY does not answer"

mkdir -m 700 "$private/bus"
dbus-daemon --session --nofork --nopidfile --address="unix:path=$private/bus/socket" >/dev/null 2>&1 &
pids="$! $pids"
DBUS_SESSION_BUS_ADDRESS="unix:path=$private/bus/socket"
export DBUS_SESSION_BUS_ADDRESS

openbox --sm-disable >/dev/null 2>&1 &
pids="$! $pids"
# The window manager is there once it names its check window on the root.
tries=0
while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || unavailable "the window manager did not start"
    sleep 0.1
done
[ -S "$private/bus/socket" ] || sleep 0.2

if [ "$tray" = 1 ]; then
    # shellcheck disable=SC2086
    $TV_TRAY_HOST >/dev/null 2>&1 &
    pids="$! $pids"
    # The tray host is there once its panel window is there.
    tries=0
    while ! xwininfo -root -tree 2>/dev/null | grep -q '("trayer" "Trayer")'; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || unavailable "the tray host did not start"
        sleep 0.1
    done
fi

QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM
unset WAYLAND_DISPLAY
echo "desktop session: DISPLAY=$DISPLAY, openbox$([ "$tray" = 1 ] && echo ', trayer')"
status=0
"$@" || status=$?
exit "$status"
