#!/bin/sh
# Says in one line, before a long build, that Ostrel will have no display to
# show its icon on, as the program itself would (it checks again, with the
# X server's credentials, when it starts). Exit status 1 when none is found.
set -u

x11=${DISPLAY:-}
wayland=${WAYLAND_DISPLAY:-}

x11_found() {
    [ -n "$x11" ] || return 1
    case "$x11" in
    :[0-9]* | unix:[0-9]*)
        # A local server: its socket is there, as a file or in the
        # abstract namespace.
        number=${x11#*:}
        number=${number%%.*}
        [ -S "/tmp/.X11-unix/X$number" ] ||
            grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null
        ;;
    *) return 0 ;; # a remote one: the program finds out
    esac
}

wayland_found() {
    [ -n "$wayland" ] || return 1
    case "$wayland" in
    /*) [ -S "$wayland" ] ;;
    *) [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/$wayland" ] ;;
    esac
}

if x11_found || wayland_found; then
    exit 0
fi

describe() {
    if [ -z "$2" ]; then
        printf '%s is not set' "$1"
    else
        printf '%s=%s could not be opened' "$1" "$2"
    fi
}
echo "ostrel: no display to show the tray icon on ($(describe DISPLAY "$x11"); $(describe WAYLAND_DISPLAY "$wayland")). Run Ostrel as the desktop's user, from within the desktop session." >&2
exit 1
