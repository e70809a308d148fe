#!/usr/bin/env bash
# configure-tree.sh TREE CMAKE-ARGS...: configures the build tree TREE with CMake when it is new or
# was configured with other arguments (or another CC or CXX), and otherwise leaves it as it is; the
# build itself runs CMake again when a CMake file or a globbed folder changes. Configuring on every
# build would fix a new build date, and with it compile the version source and link every program
# again.
set -euo pipefail
tree=$1
shift
key="CC=${CC:-} CXX=${CXX:-} $(printf '%q ' "$@")"
stamp="$tree/.configure-args"
if [ -f "$tree/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ]; then
  exit 0
fi
cmake -S . -B "$tree" "$@" >/dev/null
printf '%s\n' "$key" >"$stamp"
