#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers and
# runs the whole test suite; exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/build.sh" test
cd "$root/build/test"
ctest --output-on-failure --parallel "$(nproc)" "$@"
