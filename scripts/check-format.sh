#!/bin/sh
# Fails when any of our own C++ files differs from what clang-format makes
# of it (.clang-format at the root). CLANG_FORMAT names another binary.
set -eu
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if [ -d .git ] || [ -f .git ]; then
    files=$(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
        'simulator/*.cpp' 'simulator/*.h' 'testkit/*.cpp' 'testkit/*.h' \
        'bench/*.cpp' 'bench/*.h' 'loginhelper/*.cpp' 'loginhelper/*.h' \
        'fuzz/*.cpp' 'fuzz/*.h')
else
    files=$(find src tests simulator testkit bench loginhelper fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
fi
# shellcheck disable=SC2086
if ! "$format" --dry-run --Werror $files; then
    echo "Formatting differs: run $format -i on the files above." >&2
    exit 1
fi
echo "$(echo "$files" | wc -l) files formatted as .clang-format says ($("$format" --version))."
