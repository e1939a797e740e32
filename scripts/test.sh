#!/usr/bin/env bash
# Installs what is needed, checks that the release build (with benchmarks)
# builds, runs the threading tests under ThreadSanitizer, then builds the test
# configuration (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DYL_BUILD_TESTS=OFF -DYL_BUILD_BENCH=ON
cmake --build build/release -j "$JOBS"

# The runtime's tests once more in an optimised build without sanitizers: some
# fast paths (the inline coroutine switch) only exist there.
cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O2 -g" -DCMAKE_CXX_FLAGS="-O2 -g"
cmake --build build/plain -j "$JOBS" --target yl_runtime_tests yl_runtime_thread_tests
build/plain/runtime/yl_runtime/yl_runtime_tests --gtest_brief=1
build/plain/runtime/yl_runtime/yl_runtime_thread_tests --gtest_brief=1

# The libFuzzer targets build with clang in their own configuration; their
# fixed corpus is replayed once (the sanitizer test suite replays it too).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" -DYL_FUZZ=ON -DYL_SANITIZE=ON -DYL_BUILD_TESTS=OFF
cmake --build build/fuzz -j "$JOBS" --target yl_fuzz_json yl_fuzz_document
build/fuzz/runtime/yl_runtime/fuzz/yl_fuzz_json -runs=0 runtime/yl_runtime/fuzz/corpus/json
build/fuzz/runtime/yl_runtime/fuzz/yl_fuzz_document -runs=0 runtime/yl_runtime/fuzz/corpus/document

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" -DYL_TSAN=ON
cmake --build build/tsan -j "$JOBS" --target thread_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/scripts/tsan.supp} \
  ctest --test-dir build/tsan --output-on-failure -j "$JOBS" --timeout 300 -L threads --no-tests=ignore

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" -DYL_SANITIZE=ON
cmake --build build/test -j "$JOBS"
ctest --test-dir build/test --output-on-failure -j "$JOBS" --timeout 300

