#!/bin/sh
# Checks of what users get: the Debian package and the install layout.
# Usage: check-package.sh <build-dir> <check>
#   package    build the .deb (the other checks read it), run its program
#   lintian    no errors or warnings from lintian
#   appstream  the AppStream metainfo validates (offline)
#   desktop    the desktop entry validates
#   manpage    man renders the page without warnings
#   uninstall  the uninstall step removes exactly what an install laid down
# Exits 77 (CTest's skip code) when a tool it needs is missing.
set -eu

build=$(cd "$1" && pwd)
check=$2
work="$build/package-check"
root="$work/root"

need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "SKIP: $1 is not installed (scripts/install-deps.sh --test brings it)"
        exit 77
    fi
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
deb() {
    set -- "$work"/ostrel_*.deb
    [ -f "$1" ] || fail "no package in $work: the package check makes it"
    echo "$1"
}

case "$check" in
package)
    need cpack
    need dpkg-deb
    need readelf
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work") >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack failed"; }
    package=$(deb)
    set -- "$work"/ostrel-dbgsym_*.ddeb
    [ -f "$1" ] || fail "no debug symbols package"
    debug=$1

    depends=$(dpkg-deb -f "$package" Depends)
    echo "Depends: $depends"
    # Computed from the binaries, so the libraries they link are named.
    for library in libqt6core6 libqt6widgets6 libpugixml1v5 procps; do
        echo "$depends" | grep -q "$library" || fail "Depends lacks $library"
    done
    # Every package named exists on this system, which built and runs the program.
    for name in $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | sed '/^$/d'); do
        dpkg-query -W "$name" >/dev/null 2>&1 || fail "Depends names $name, unknown here"
    done

    # Installed into a fresh root: the binaries are stripped, their debug
    # info is in the -dbgsym package, and the program runs to its version.
    dpkg-deb -x "$package" "$root"
    for binary in usr/bin/ostrel usr/libexec/ostrel/loginhelper; do
        [ -x "$root/$binary" ] || fail "$binary missing"
        if readelf -S "$root/$binary" | grep -q '\.debug_info'; then
            fail "$binary keeps its debug info"
        fi
        id=$(readelf -n "$root/$binary" | sed -n 's/.*Build ID: *//p')
        [ -n "$id" ] || fail "$binary has no build id"
        id_tail=${id#??}
        dpkg-deb -c "$debug" | grep -q "usr/lib/debug/.build-id/${id%"$id_tail"}/$id_tail.debug" ||
            fail "no debug info for $binary in $(basename "$debug")"
    done
    size=$(stat -c %s "$root/usr/bin/ostrel")
    echo "usr/bin/ostrel: $size bytes"
    [ "$size" -lt 5000000 ] || fail "the program is $size bytes"
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/ostrel" --version)
    echo "$version"
    expected=$(dpkg-deb -f "$package" Version)
    case "$version" in
    "ostrel $expected"*) ;;
    *) fail "--version says '$version', the package is $expected" ;;
    esac
    ;;
lintian)
    need lintian
    status=0
    # The program's package and its debug symbols' package alike.
    set -- "$work"/ostrel-dbgsym_*.ddeb
    [ -f "$1" ] || fail "no debug symbols package in $work"
    out=$(lintian --fail-on error,warning --tag-display-limit 0 "$(deb)" "$1" 2>&1) || status=$?
    # Root is what CI runs as; lintian only remarks on it.
    echo "$out" | grep -v 'running with root privileges' || true
    [ $status -eq 0 ] || fail "lintian reports errors or warnings"
    ;;
appstream)
    need appstreamcli
    set -- "$root"/usr/share/metainfo/*.metainfo.xml
    [ -f "$1" ] || fail "no metainfo file in the package"
    appstreamcli validate --no-net --explain "$1"
    grep -q '<screenshot' "$1" || fail "the metainfo has no screenshot"
    grep -q '<launchable type="desktop-id">ostrel.desktop</launchable>' "$1" ||
        fail "the metainfo does not name the desktop entry"
    ;;
desktop)
    need desktop-file-validate
    out=$(desktop-file-validate "$root/usr/share/applications/ostrel.desktop" 2>&1) ||
        fail "$out"
    [ -z "$out" ] || fail "$out"
    ;;
manpage)
    need man
    page="$root/usr/share/man/man1/ostrel.1.gz"
    [ -f "$page" ] || fail "no man page in the package"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l "$page")
    for part in NAME SYNOPSIS OPTIONS --preferences --version FILES; do
        echo "$text" | grep -q -- "$part" || fail "the man page lacks $part"
    done
    # Every page SEE ALSO names is one this system has.
    see_also=$(echo "$text" | awk '/^SEE ALSO/ { on = 1; next } on && /^[^ ]/ { exit } on')
    [ -n "$see_also" ] || fail "the man page lacks SEE ALSO"
    for ref in $(echo "$see_also" | grep -o '[a-zA-Z0-9_.-]*([1-9])'); do
        name=${ref%(*}
        section=$(echo "$ref" | tr -cd '0-9')
        man -w "$section" "$name" >/dev/null 2>&1 || fail "SEE ALSO names $ref, which is not here"
    done
    echo "$text" | head -8
    ;;
uninstall)
    need cmake
    prefix="$work/prefix"
    # Other tests install from this build too, and every install rewrites
    # the build's manifest and its list of the folders it made: take both
    # right after this install, and again if they name another install.
    tries=0
    while :; do
        rm -rf "$prefix" "$work/manifest.txt" "$work/made.txt"
        # Folders that were there before the install: they stay, empty.
        mkdir -p "$prefix/bin" "$prefix/share/man/man1"
        cmake --install "$build" --prefix "$prefix" >/dev/null
        cp "$build/install_manifest.txt" "$work/manifest.txt"
        cp "$build/install_made_folders.txt" "$work/made.txt" 2>/dev/null || true
        if ! grep -v "^$prefix/" "$work/manifest.txt" | grep -q . &&
            grep -qx "$prefix/share/icons" "$work/made.txt"; then
            break
        fi
        tries=$((tries + 1))
        [ $tries -lt 5 ] || fail "the manifest keeps naming another install"
    done
    (cd "$prefix" && find . -type f | sort) >"$work/laid-down.txt"
    sed "s|^$prefix|.|" "$work/manifest.txt" | sort >"$work/listed.txt"
    diff -u "$work/laid-down.txt" "$work/listed.txt" || fail "the manifest is not what was installed"
    [ "$(wc -l <"$work/listed.txt")" -gt 10 ] || fail "too little was installed"
    # A file of someone else's beside ours stays, and so does its folder.
    touch "$prefix/share/applications/other.desktop"
    cmake -DMANIFEST="$work/manifest.txt" -DMADE_FOLDERS="$work/made.txt" \
        -P "$(dirname "$0")/../../cmake/Uninstall.cmake" >/dev/null
    left=$(cd "$prefix" && find . -type f | sort)
    [ "$left" = "./share/applications/other.desktop" ] || fail "left behind: $left"
    # Every folder the install made is gone, unless it holds someone else's file.
    folders=$(cd "$prefix" && find . -type d | sort | tr '\n' ' ')
    expected=". ./bin ./share ./share/applications ./share/man ./share/man/man1 "
    [ "$folders" = "$expected" ] || fail "folders left: $folders (expected: $expected)"
    ;;
*)
    echo "unknown check '$check'" >&2
    exit 2
    ;;
esac
echo "PASS: $check"
