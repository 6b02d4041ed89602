#!/usr/bin/env bash
# Build (when needed) and run the prxmatch command: scripts/prxmatch.sh PATTERN [SOURCE...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -x "$root/build/hostsim/prxmatch" ]; then
  echo "prxmatch.sh: building prxmatch and the modules in $root/build (the first time takes a minute or more)" >&2
fi
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target prxmatch >/dev/null
exec "$root/build/hostsim/prxmatch" "$@"
