#!/bin/sh
# Installs the Debian 12 packages Ostrel needs: by default what building and
# running need (scripts/deps/run.list); with --test also what the tests need
# (scripts/deps/test*.list); with --ci what CI's format check and clang
# build add (ci.list); with --fuzz what `make fuzz` adds (fuzz.list). Does
# nothing when everything is there. Needs root for what is missing: as
# another user it asks sudo, and only then.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

lists="$here/deps/run.list"
for option in "$@"; do
    case "$option" in
    --test) lists="$lists $(ls "$here"/deps/test*.list)" ;;
    --ci) lists="$lists $here/deps/ci.list" ;;
    --fuzz) lists="$lists $here/deps/fuzz.list" ;;
    *)
        echo "usage: $0 [--test] [--ci] [--fuzz]" >&2
        exit 2
        ;;
    esac
done

# shellcheck disable=SC2086
packages=$(sed -e 's/#.*//' $lists | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
as_root=""
if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
    else
        echo "These packages are missing:$missing" >&2
        echo "Install them as root once (apt-get install$missing), then run this again." >&2
        exit 1
    fi
fi
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
