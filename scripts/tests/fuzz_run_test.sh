#!/usr/bin/env bash
# fuzz-run.sh refuses a build whose cache turns coverage off in any of the
# ways CMake spells false, and takes one that leaves it on (a build without
# fuzz targets then runs nothing).
set -uo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# value in the cache : expected exit status
cases=(
  "OFF:2" "off:2" "0:2" "FALSE:2" "false:2" "NO:2" "No:2" "N:2" "IGNORE:2" "NOTFOUND:2" "X-NOTFOUND:2" ":2"
  "ON:0" "on:0" "1:0" "TRUE:0" "YES:0" "Y:0" "2:0"
)
for entry in "${cases[@]}"; do
  value=${entry%:*}
  expected=${entry##*:}
  build=$work/build-$RANDOM$RANDOM
  mkdir -p "$build"
  printf 'YL_FUZZ:BOOL=ON\nYL_FUZZ_COVERAGE:BOOL=%s\n' "$value" >"$build/CMakeCache.txt"
  output=$(scripts/fuzz-run.sh "$build" 1 "$work/artifacts" 2>&1)
  status=$?
  if [ "$status" != "$expected" ]; then
    echo "coverage '$value': exit $status, expected $expected: $output"
    failures=$((failures + 1))
  elif [ "$expected" = 2 ] && ! grep -q "is built without coverage" <<<"$output"; then
    echo "coverage '$value': refused without saying why: $output"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ]
