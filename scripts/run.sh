#!/usr/bin/env bash
# Installs what is missing, builds the optimised viewer and starts it (optionally on a folder or file).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTORIN_TESTS=OFF >/dev/null
echo "run.sh: building the viewer into build/release/bin/kastorin (its log: build/release/bin/KASTORIN.log)"
cmake --build "$root/build/release" -j "${JOBS:-$(nproc)}" --target kastorin
exec "$root/build/release/bin/kastorin" "$@"
