#!/usr/bin/env bash
# Installs what is missing, builds the optimised viewer and starts it (optionally on a folder or file).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTORIN_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target kastorin
exec "$root/build/release/bin/kastorin" "$@"
