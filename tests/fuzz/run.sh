#!/usr/bin/env bash
# Runs every libFuzzer harness of a built native-fuzz tree for a fixed time, at most one
# per core at once, each from a copy of its committed seeds. Fails when any harness
# reports a finding (crash, sanitizer report, leak, time-out or memory limit); the
# input is kept under <tree>/fuzz-findings/<name>/.
#   tests/fuzz/run.sh [NAME...]      every harness, or the ones named
# QYX_FUZZ_SECONDS sets the time per harness, QYX_FUZZ_JOBS how many run at once (the
# cores by default). Without QYX_FUZZ_SECONDS the runs are held to about three and a
# half minutes in all: 60 s each when every harness gets a core of its own, less
# otherwise (on 2 cores the 11 harnesses run in 6 rounds of 35 s; with the tree's build,
# about 2 minutes there, the step stays under 6 minutes).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=${QYX_FUZZ_TREE:-$root/build/native-fuzz}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for d in "$root"/tests/fuzz/*/corpus; do names+=("$(basename "$(dirname "$d")")"); done
fi
for n in "${names[@]}"; do
  if [ ! -x "$tree/tests/fuzz/$n/${n}_fuzzer" ]; then
    echo "fuzz: $tree/tests/fuzz/$n/${n}_fuzzer is not built (cmake --build --preset native-fuzz)"
    exit 1
  fi
done

cores=${QYX_FUZZ_JOBS:-$(nproc)}
slots=$(( cores < ${#names[@]} ? cores : ${#names[@]} ))
rounds=$(( (${#names[@]} + slots - 1) / slots ))
seconds=${QYX_FUZZ_SECONDS:-$(( 210 / rounds < 60 ? 210 / rounds : 60 ))}
echo "fuzz: ${#names[@]} harnesses, $slots at once, $seconds s each"

work="$tree/fuzz-run"
findings="$tree/fuzz-findings"
rm -rf "$work"
mkdir -p "$work" "$findings"

run_one() {
  local n=$1 corpus="$work/$1/corpus" log="$work/$1.log"
  mkdir -p "$corpus" "$findings/$n"
  cp "$root/tests/fuzz/$n/corpus/"* "$corpus/"
  local dict=()
  [ -f "$root/tests/fuzz/$n/dict" ] && dict=(-dict="$root/tests/fuzz/$n/dict")
  # Timeout and RSS limits turn a hang or a runaway allocation into a finding.
  (cd "$work/$n" && "$tree/tests/fuzz/$n/${n}_fuzzer" "$corpus" -max_total_time="$seconds" \
     -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
     -artifact_prefix="$findings/$n/" >"$log" 2>&1)
  local rc=$?
  local cov runs
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+')
  if [ $rc -eq 0 ]; then
    echo "fuzz: $n passed: ${runs:-?} runs, ${cov:-no coverage line}"
  else
    echo "fuzz: $n FAILED (exit $rc); its findings are in $findings/$n/"
    tail -n 60 "$log"
  fi
  return $rc
}
export -f run_one
export root tree work findings seconds

printf '%s\n' "${names[@]}" | xargs -P "$slots" -I{} bash -c 'run_one "$@"' _ {}
status=$?
[ $status -eq 0 ] && echo "fuzz: no findings" || echo "fuzz: FINDINGS (see above)"
exit $status
