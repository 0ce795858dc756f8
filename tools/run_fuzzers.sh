#!/usr/bin/env bash
# Fuzzes every target of fuzz/ for a while, as many at once as there are
# cores, each from its seed corpus in fuzz/corpus/<target>/.
#
#   tools/run_fuzzers.sh BUILD_DIR [SECONDS]     (SECONDS: 20 unless given)
#
# BUILD_DIR holds the libFuzzer binaries (`make fuzz` builds them). Inputs
# the fuzzer finds go to a scratch directory that is thrown away: the seed
# corpus changes only by hand. A crash, a sanitizer report, a leak, one input
# running over 10 s or the process growing past 2 GB fails the run; the
# input that did it is kept in BUILD_DIR/fuzz-findings/<target>/, and printed
# in hex with the end of the fuzzer's log.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:?usage: tools/run_fuzzers.sh BUILD_DIR [SECONDS]}")
seconds=${2:-20}
findings="$build/fuzz-findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$findings"

targets=()
for src in fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  if [ ! -x "$build/fuzz/$name" ]; then
    echo "$build/fuzz/$name is not built: run make fuzz" >&2
    exit 1
  fi
  targets+=("$name")
done

fuzz_one() {
  local name=$1
  mkdir -p "$findings/$name" "$scratch/$name"
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/$name/" \
       "$scratch/$name" "$PWD/fuzz/corpus/$name" >"$findings/$name/log" 2>&1; then
    echo "$name: $(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$findings/$name/log" |
                   grep -o '[0-9]*$') runs, no finding"
    rm -rf "${findings:?}/$name"
    return 0
  fi
  echo "== $name: FAILED"
  tail -n 40 "$findings/$name/log"
  for input in "$findings/$name"/*; do
    [ "$(basename "$input")" = log ] && continue
    echo "-- input $input:"
    od -An -tx1 -v "$input" | head -n 40
  done
  return 1
}
export -f fuzz_one
export build seconds findings scratch

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $(nproc) at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one {}'
