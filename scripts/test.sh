#!/usr/bin/env bash
# Installs what is needed, then checks three configurations:
#   release: gcc -O2 in a folder of its own (scripts/run.sh builds
#            build/release without tests), with the benchmarks and every
#            test: the modules' test programs (their test code unoptimised),
#            the end-to-end and level runs, and the window tests (label
#            window: the game on an Xvfb of each test's own), which only the
#            builds without sanitizers register. gcc keeps the stores of
#            destructors here (-flifetime-dse=0): a call into an object
#            already destroyed reaches its base class's pure function and
#            aborts, as in gcc's unoptimised build, where clang's objects
#            still answer; then each benchmark program once (label bench:
#            every case for one iteration), so that one that no longer
#            starts fails;
#   asan:    clang with AddressSanitizer + UndefinedBehaviorSanitizer, every
#            test, and the fuzz targets replaying their corpus (built without
#            the coverage feedback that only fuzzing needs);
#   tsan:    ThreadSanitizer, building only the threading tests and what they
#            link, and running them.
# The sanitizer builds keep only line tables as debug information: their
# reports name file and line, and they compile about a quarter faster.
# Each phase prints its wall and CPU time (user + system) when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/scripts/tsan.supp}
# Paths under the checkout are hashed relative to it, and the working directory
# is left out of the hash of builds with debug information, so that a clone in
# another folder reuses the compile cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

# CPU seconds (user + system) of this script's finished children so far, in
# CPU_SECONDS (`times` has to run in this shell, not in a subshell).
TIMES_FILE=$(mktemp)
trap 'rm -f "$TIMES_FILE"' EXIT
cpu_seconds() {
  times >"$TIMES_FILE"
  CPU_SECONDS=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; ++i) { split($i, t, "m"); total += t[1] * 60 + t[2] }
    print total
  }' "$TIMES_FILE")
}

# phase NAME COMMAND...: runs the command and prints what it took.
phase() {
  local name=$1
  shift
  local wall=$EPOCHREALTIME
  cpu_seconds
  local cpu=$CPU_SECONDS
  "$@"
  cpu_seconds
  awk -v name="$name" -v w0="$wall" -v w1="$EPOCHREALTIME" -v c0="$cpu" -v c1="$CPU_SECONDS" \
    'BEGIN { printf "=== %s: %.0f s wall, %.0f s CPU\n", name, w1 - w0, c1 - c0 }'
}

run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j "$JOBS" --timeout 300 "${@:2}"
}

release() {
  cmake -S . -B build/ci-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG -flifetime-dse=0" \
    -DYL_BUILD_TESTS=ON -DYL_UNIT_TESTS=ON -DYL_BUILD_BENCH=ON
  cmake --build build/ci-release -j "$JOBS"
}

asan() {
  CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" -DYL_SANITIZE=ON -DYL_FUZZ=ON -DYL_FUZZ_COVERAGE=OFF
  cmake --build build/asan -j "$JOBS"
}

# Every libFuzzer program once over its corpus (the tests labelled "fuzz";
# the JSON and document corpus also run through the runtime's tests).
fuzz_corpus() {
  run_ctest build/asan -L fuzz
}

tsan() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS="-O1 -g1" -DYL_TSAN=ON
  cmake --build build/tsan -j "$JOBS" --target thread_tests
}

# The per-world checksums of the game's full flow and of levels 1 and 2, from
# the gcc release build and the clang sanitizer build, must agree: a field
# read before it is written, an order that follows pointers, or arithmetic
# the compilers round differently shows up here. The test phases' runs of
# those (tumbleroot_e2e_full_flow, _level01, _level02) write them. In the
# full flow a world that stands still while a loader or the save thread
# finishes is counted once, and the flow's last world (level 2, begun while
# the save ends) is compared at its first frame only: those parts follow the
# threads' timing in every build.
checksum_files() {
  local runs=$PWD/$1/app/pimoandgrak/tests/e2e/runs out=$PWD/$2
  rm -rf "$out"
  mkdir -p "$out"
  cp "$runs/level01.crc" "$out/level0.crc"
  cp "$runs/level02.crc" "$out/level1.crc"
  awk 'NR == FNR { last = $1; next }
       $1 == last && $2 == 0 { print $1, $3; exit }
       $1 != world || $3 != crc { print $1, $3 }
       { world = $1; crc = $3 }' "$runs/full_flow.crc" "$runs/full_flow.crc" >"$out/full_flow.steps"
}

checksums() {
  checksum_files build/ci-release build/checksums/release
  checksum_files build/asan build/checksums/asan
  local file
  for file in full_flow.steps level0.crc level1.crc; do
    if [[ ! -s build/checksums/release/$file || ! -s build/checksums/asan/$file ]]; then
      echo "no checksums to compare: build/checksums/{release,asan}/$file is empty or missing" >&2
      return 1
    fi
    if ! cmp -s "build/checksums/release/$file" "build/checksums/asan/$file"; then
      echo "checksums differ between the gcc and the clang build: $file" >&2
      diff "build/checksums/release/$file" "build/checksums/asan/$file" | head -20 >&2
      return 1
    fi
  done
}

phase "packages" ./scripts/install-deps.sh
phase "release build" release
phase "release tests" run_ctest build/ci-release -LE bench
phase "benchmarks, once each" run_ctest build/ci-release -L bench --no-tests=error
phase "asan build" asan
phase "asan tests" run_ctest build/asan -LE fuzz
phase "checksums across compilers" checksums
phase "fuzz corpus" fuzz_corpus
phase "tsan build" tsan
phase "tsan tests" run_ctest build/tsan -L threads --no-tests=error
