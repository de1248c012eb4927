#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan (warnings are errors),
# and runs every test; then the data and scene suites and the executable's tests again in a plain
# optimised build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
jobs="${JOBS:-$(nproc)}"
# Real sample files that may not be copied into the project lie beside the checkout on CI; the
# tests that need them are skipped only where they are not there.
if [ -z "${KASTORIN_EXTERNAL_TESTDATA:-}" ] && [ -d "$root/../shared/testdata" ]; then
  export KASTORIN_EXTERNAL_TESTDATA="$(cd "$root/../shared/testdata" && pwd)"
fi
if [ -n "${KASTORIN_EXTERNAL_TESTDATA:-}" ]; then
  echo "test.sh: external test data in $KASTORIN_EXTERNAL_TESTDATA"
else
  echo "test.sh: KASTORIN_EXTERNAL_TESTDATA is not set and ../shared/testdata is not there:" \
       "the tests that need the NEMA WG04 files are listed as skipped (see testdata/README.md)"
fi
echo "test.sh: building and testing with $jobs parallel jobs (set JOBS to change)"
build="$root/build/test"
# ccache hits across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DKASTORIN_SANITIZE=ON -DKASTORIN_TESTS=ON -DKASTORIN_BENCH=ON -DKASTORIN_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600

# The sanitizers fill fresh memory and move everything around: the data and scene suites run
# once more in a plain optimised build, where reads of uninitialised memory show. So does the
# executable: a sanitized process reserves terabytes of address space, so only a plain one can be
# run under a limit of it (RLIMIT_AS), and so can a benchmark's child beside it (the executable's
# tests build bench_open_folder for that, and no other benchmark).
plain="$root/build/plain"
cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DKASTORIN_TESTS=ON -DKASTORIN_BENCH=ON -DKASTORIN_WERROR=ON >/dev/null
cmake --build "$plain" -j "$jobs" --target dicomdata_tests dicomdata_alloc_tests dicomdata_dictionary_tests scene_tests scene_alloc_tests \
      kastorin_executable_tests
ctest --test-dir "$plain" -j "$jobs" -L '^(dicomdata|scene|kastorin_executable)_tests$' --output-on-failure --timeout 600
