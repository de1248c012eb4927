#!/usr/bin/env bash
# Starts the viewer under Xvfb with the given arguments and writes a screenshot.
# Usage: scripts/screenshot.sh OUT.png [SECONDS] [-- viewer arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: screenshot.sh OUT.png [SECONDS] [-- args...]}"; shift
wait_s=3
if [ $# -gt 0 ] && [ "$1" != "--" ]; then wait_s="$1"; shift; fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then shift; fi
"$root/scripts/install-deps.sh"
bin="${KASTORIN_BIN:-$root/build/release/bin/kastorin}"
if [ -z "${KASTORIN_BIN:-}" ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKASTORIN_TESTS=OFF >/dev/null
  # The first build takes minutes: its progress shows, the rest of the screenshot's output does not.
  echo "screenshot: building the viewer into build/release/bin/kastorin (set KASTORIN_BIN to use another)"
  cmake --build "$root/build/release" -j "${JOBS:-$(nproc)}" --target kastorin
fi
out="$(realpath -m "$out")"
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT
# Under Xvfb there is no window manager: the window appears at 0,0 without a title bar.
# The viewer must use the X server even when the caller's shell says offscreen.
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" "${@:3}" & pid=$!
  sleep "$2"
  if ! kill -0 $pid 2>/dev/null; then
    wait $pid; echo "screenshot: the viewer ended (exit code $?) before the shot" >&2; exit 1
  fi
  import -window root "$1"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true' "$bin" "$out" "$wait_s" "$@"
echo "screenshot: $out"
