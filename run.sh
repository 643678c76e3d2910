#!/usr/bin/env bash
# Builds q7vc (release) and runs it with the arguments given.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/build.sh" release q7vc q7v_standin
exec "$root/build/release/bin/q7vc" "$@"
