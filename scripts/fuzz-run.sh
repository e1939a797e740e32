#!/usr/bin/env bash
# Runs fuzz targets one after another for a while each, over their corpus,
# and keeps a few of the inputs that reached new code in the corpus (at most
# KEEP per target, the smallest). Crashes, reports, hangs over 1 s and inputs
# that would take more than 256 MB in one allocation are findings: their
# inputs land in the artifact directory and the run goes on.
#
#   scripts/fuzz-run.sh <fuzz build> <seconds per target> <artifact dir> [target...]
#
# Without targets, every yl_fuzz_* program of the build. Prints the
# executions per target at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$1
SECONDS_EACH=$2
ARTIFACTS=$3
shift 3
KEEP=${KEEP:-6}
# The test script's sanitizer build only replays the corpus: without coverage
# feedback a fuzzer finds next to nothing.
# Off in any of the ways CMake spells false, in any case.
if coverage=$(grep -m1 '^YL_FUZZ_COVERAGE:' "$BUILD/CMakeCache.txt" 2>/dev/null); then
  coverage=${coverage#*=}
  shopt -s nocasematch
  case "$coverage" in
  off | 0 | no | false | n | ignore | notfound | *-notfound | '')
    echo "$BUILD is built without coverage (-DYL_FUZZ_COVERAGE=$coverage): configure a fuzzing build with it on" >&2
    exit 2
    ;;
  esac
  shopt -u nocasematch
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(find "$BUILD" -type f -name 'yl_fuzz_*' -perm -u+x -printf '%f\n' | sed 's/^yl_fuzz_//' | sort)
fi

summary=()
for name in "${targets[@]}"; do
  exe=$(find "$BUILD" -type f -name "yl_fuzz_$name" | head -1)
  source=$(find runtime modules app platform -path "*/fuzz/${name}_fuzz.cpp" | head -1)
  corpus=$(dirname "$source")/corpus/$name
  mkdir -p "$corpus" "$ARTIFACTS/$name"
  found=$(mktemp -d)
  log=$ARTIFACTS/$name/log.txt
  "$exe" -max_total_time="$SECONDS_EACH" -timeout=1 -malloc_limit_mb=256 -rss_limit_mb=2048 \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -print_final_stats=1 \
    -artifact_prefix="$ARTIFACTS/$name/" "$found" "$corpus" >"$log" 2>&1 || true
  execs=$(grep -o '#[0-9]*' "$log" | tail -1 | tr -d '#')
  # The new inputs that add coverage over the corpus, smallest first.
  merged=$(mktemp -d)
  "$exe" -merge=1 -timeout=5 "$merged" "$corpus" "$found" >/dev/null 2>&1 || true
  known=$(for f in "$corpus"/*; do [ -f "$f" ] && sha1sum "$f" | cut -c1-40; done)
  kept=0
  while read -r file; do
    [ "$kept" -ge "$KEEP" ] && break
    hash=$(sha1sum "$file" | cut -c1-40)
    if ! grep -q "$hash" <<<"$known"; then
      cp "$file" "$corpus/found-${hash:0:12}"
      kept=$((kept + 1))
    fi
  done < <(ls -1Sr "$merged" | sed "s|^|$merged/|")
  rm -rf "$found" "$merged"
  findings=$(find "$ARTIFACTS/$name" -type f ! -name log.txt | wc -l)
  summary+=("$name: ${execs:-0} executions in ${SECONDS_EACH} s, $findings finding files, $kept inputs kept")
done
printf '%s\n' "${summary[@]}"
