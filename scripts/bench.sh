#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks optimised into build/bench/bench/ and, when a
# benchmark is named, runs it with the remaining arguments.
# Usage: scripts/bench.sh [bench_name [arguments...]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build/bench"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTORIN_BENCH=ON -DKASTORIN_TESTS=OFF >/dev/null
echo "bench.sh: building the benchmarks into build/bench/bench/ with ${JOBS:-$(nproc)} parallel jobs (set JOBS to change)"
cmake --build "$build" -j "${JOBS:-$(nproc)}"
if [ $# -gt 0 ]; then
  name="$1"; shift
  exec "$build/bench/$name" "$@"
fi
ls "$build/bench" | grep '^bench_' || true
