#!/usr/bin/env bash
# Builds the test suites with ThreadSanitizer into build/tsan and runs each one whole; a suite fails
# on a failed test or on any race report. Not part of scripts/test.sh (it takes a quarter of an hour).
#   scripts/tsan.sh [SUITE...]    (default: every suite; JOBS sets how many build or run at once)
# Pixel loops run on one thread in this build: libgomp is not instrumented, so the sanitizer cannot
# see its barriers. Qt, the toolkit and the other system libraries are not instrumented either:
# ignore_noninstrumented_modules drops the accesses that their calls of malloc, free, memcpy and the
# like make (half of what they do, without the locks that order it), while their locking, and every
# access of our own code, stays checked. Their races that remain go into scripts/tsan.supp.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" || exit 1
build="$root/build/tsan"
jobs="${JOBS:-3}"
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(foundation platform dcmjp2k dicomdata scene cells graphics workflow shell)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DKASTORIN_TSAN=ON -DKASTORIN_TESTS=ON -DKASTORIN_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$jobs" --target "${suites[@]/%/_tests}" || exit 1

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 suppressions=$root/scripts/tsan.supp second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
for suite in "${suites[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    ("$build/$suite/${suite}_tests" >"$build/$suite.tsan.log" 2>&1; echo "$?" >"$build/$suite.tsan.code") &
done
wait

failed=0
for suite in "${suites[@]}"; do
    log="$build/$suite.tsan.log"
    code=$(cat "$build/$suite.tsan.code")
    passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$log")
    warnings=$(grep -c '^WARNING: ThreadSanitizer' "$log")
    echo "$suite: ${passed:-0} tests passed, $warnings warnings, exit code $code (log: $log)"
    [ "$code" -eq 0 ] && [ "$warnings" -eq 0 ] || failed=1
done
exit $failed
