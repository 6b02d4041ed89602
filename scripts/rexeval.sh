#!/usr/bin/env bash
# Build (when needed) and run the rexeval command: scripts/rexeval.sh [TEXT...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -x "$root/build/hostsim/rexeval" ]; then
  echo "rexeval.sh: building rexeval and the modules in $root/build (the first time takes a minute or more)" >&2
fi
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target rexeval >/dev/null
exec "$root/build/hostsim/rexeval" "$@"
