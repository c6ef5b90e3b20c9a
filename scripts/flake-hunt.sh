#!/usr/bin/env bash
# Runs the whole test suite several times while two busy processes load the machine, so
# that a test which waits on a race or a tight deadline shows itself here rather than in CI.
#
#   scripts/flake-hunt.sh [RUNS] [ctest arguments...]     (RUNS defaults to 3)
#
# Every failed test of every run is listed; the last line reads
#   flake hunt: R runs, F failed tests
# and the exit code is 0 only when F is 0.
set -uo pipefail
cd "$(dirname "$0")/.."

runs=3
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
  runs=$1
  shift
fi
((runs >= 1)) || { echo "usage: $0 [RUNS] [ctest arguments...]" >&2; exit 2; }

./scripts/build.sh >/dev/null || { echo "flake hunt: the build failed" >&2; exit 1; }

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop_busy EXIT
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done

logs=build/flake-hunt
mkdir -p "$logs"
failed=0
for ((run = 1; run <= runs; ++run)); do
  log="$logs/run-$run.log"
  start=$(date +%s)
  ctest --test-dir build --output-on-failure -j"$(nproc)" "$@" >"$log" 2>&1
  names=$(sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || true)
  count=0
  [[ -n "$names" ]] && count=$(printf '%s\n' "$names" | wc -l)
  failed=$((failed + count))
  echo "run $run of $runs: $count failed in $(($(date +%s) - start)) s (log: $log)"
  [[ -n "$names" ]] && printf '%s\n' "$names"
done

echo "flake hunt: $runs runs, $failed failed tests"
((failed == 0))
