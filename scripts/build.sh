#!/usr/bin/env bash
# Configures (once) and builds one flavour of the project into build/<flavour>.
#   scripts/build.sh release [targets...]   optimised, no tests
#   scripts/build.sh test    [targets...]   sanitizers on, tests included
# Rebuilding with nothing changed only runs ninja's up-to-date check.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
flavour="${1:?flavour: release or test}"
shift

"$root/scripts/install-deps.sh"

case "$flavour" in
  release) options=(-DCMAKE_BUILD_TYPE=Release -DQ7VC_TESTS=OFF) ;;
  test)    options=(-DCMAKE_BUILD_TYPE=Debug -DQ7VC_TESTS=ON -DQ7VC_SANITIZE=ON) ;;
  *) echo "unknown flavour: $flavour" >&2; exit 2 ;;
esac

build="$root/build/$flavour"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >&2
fi
ninja -C "$build" "$@" >&2
