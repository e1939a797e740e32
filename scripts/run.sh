#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DYL_BUILD_TESTS=OFF -DYL_BUILD_BENCH=ON
cmake --build build/release -j "$(nproc)"
PROGRAM=${PROGRAM:-build/release/bin/tumbleroot}
exec "$PROGRAM" "$@"
