#!/usr/bin/env bash
# Fuzzes the program's file readers: installs clang and libFuzzer when they are
# missing, builds the fuzz targets of fuzz/ with clang (libFuzzer,
# AddressSanitizer, UBSan; every report ends the run) into build-fuzz/, and
# runs each target for SECONDS seconds from its seed corpus: the seconds count
# from the end of the seeds' replay, however long the replay takes.
#
# Usage: ./fuzz.sh [SECONDS] [TARGET...]     (SECONDS defaults to 60; TARGET
#        is a reader name such as "objects"; all targets when none is given)
# Environment:
#   FUZZ_JOBS   parallel build jobs (default: the number of processors)
#   FUZZ_WORK   folder for the growing corpora and findings (default: a new
#               temporary folder, kept when something was found). The seed
#               corpora in fuzz/corpus/ are only read.
#   FUZZ_SLOW   seconds an input may take before it counts as a finding
#               (default 100; see below)
#
# Prints each target's executions, the inputs it tried beyond the seeds and
# its coverage, and exits non-zero when any
# target found a crash, a sanitizer report, a leak, a time-out, a slow input
# or a broken promise; the input that did it is kept in FUZZ_WORK/findings/
# (a slow one as <target>-slow-unit-<hash>). Before the targets it checks,
# in a few seconds, that it still finds a slow input, on a target with one
# (fuzz/checks/), and exits non-zero when it does not.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

seconds=${1:-60}
slow=${FUZZ_SLOW:-100}
if ! [[ "$slow" =~ ^[0-9]+$ ]] || [[ "$slow" -eq 0 ]]; then
  echo "FUZZ_SLOW must be a number of seconds above 0" >&2
  exit 2
fi
[[ $# -gt 0 ]] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]]; then
  echo "usage: $0 [SECONDS] [TARGET...]" >&2
  exit 2
fi

./scripts/install-deps.sh --fuzz

build_dir=build-fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
  -DQUOREL_FUZZ=ON -DQUOREL_BUILD_TESTS=OFF -DQUOREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target quorel_fuzz_targets -j "${FUZZ_JOBS:-$(nproc)}"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in fuzz/targets/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

work=${FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/quorel-fuzz.XXXXXX")}
mkdir -p "$work/findings"
export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

fuzzer=
# A fuzzer still running when the script ends (interrupted) ends with it.
trap '[[ -n "$fuzzer" ]] && kill "$fuzzer" 2>/dev/null; true' EXIT

# fuzz_run NAME BINARY CORPUS FINDINGS SECONDS SLOW: fuzzes the target for
# SECONDS seconds after its seeds' replay from the corpus folder, keeping
# what it finds in FINDINGS/NAME-*, its log in $work/NAME.log. Sets result
# (ok, FOUND or SLOW), runs, beyond (the inputs tried past the seeds) and
# cov.
fuzz_run() {
  local name=$1 binary=$2 corpus=$3 findings=$4 seconds=$5 slow=$6
  # The time-out finds a reader that never ends; an input that ran longer
  # than SLOW seconds (libFuzzer keeps it as slow-unit-*) fails the run
  # too. Both stay far above what a large valid input costs: the largest
  # images the decoder takes cost up to half a minute of sanitized work
  # with their oracle, and several times that on a machine busy with other
  # work. The image target judges its reader's own time against the
  # image's size, in seconds of processor time (fuzz/support/image/).
  local stop="$work/$name.stop" log="$work/$name.log" started="$work/$name.started"
  rm -f "$stop"
  local args=("$corpus" -print_final_stats=1 -timeout=300 -report_slow_units="$slow" -rss_limit_mb=2560
              -stop_file="$stop" -artifact_prefix="$findings/$name-")
  [[ -f "fuzz/dict/$name.dict" ]] && args+=(-dict="fuzz/dict/$name.dict")
  touch "$started"
  result=ok
  # The run's seconds start when libFuzzer has replayed the seeds (its
  # INITED line); then the stop file ends it after the input at hand, the
  # way a run ends at its time limit.
  "$binary" "${args[@]}" >"$log" 2>&1 &
  fuzzer=$!
  while kill -0 "$fuzzer" 2>/dev/null && ! grep -q 'INITED' "$log"; do
    sleep 0.2
  done
  local end=$(($(date +%s) + seconds))
  while kill -0 "$fuzzer" 2>/dev/null && [[ $(date +%s) -lt $end ]]; do
    sleep 0.2
  done
  echo stop >"$stop"
  if ! wait "$fuzzer"; then
    result=FOUND
    tail -n 60 "$log"
  fi
  fuzzer=
  # libFuzzer keeps a slow input and goes on; here it is a finding.
  local slowest
  slowest=$(find "$findings" -name "$name-slow-unit-*" -newer "$started" | sort)
  if [[ -n "$slowest" ]]; then
    [[ $result == ok ]] && result=SLOW
    grep -A1 '^Slowest unit' "$log" || true
    echo "Inputs that took $slow s or more:" $slowest
  fi
  # A run that ends while reading its seeds has no coverage line.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
  local seeded
  seeded=$(sed -n 's/^#\([0-9]*\)[[:space:]]*INITED.*/\1/p' "$log" | head -n 1 || true)
  beyond=?
  [[ -n "$runs" && -n "$seeded" ]] && beyond=$((runs - seeded))
  cov=$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -n 1 | cut -d' ' -f2)
}

# First, fuzz.sh's own finding of slow inputs: a target whose first input
# takes over a second (fuzz/checks/), told that a second is slow, must come
# out SLOW, as a reader's slow input would. A few seconds; its slow input is
# planted, no finding, and goes with its folder.
check="$work/self-check"
mkdir -p "$check/corpus" "$check/findings"
fuzz_run slow_input "$build_dir/fuzz/checks/slow_input_fuzz" "$check/corpus" "$check/findings" 0 1 >/dev/null
if [[ $result != SLOW ]]; then
  echo "fuzz.sh's own check failed: a target with a slow input came out $result, not SLOW" \
    "(see $work/slow_input.log and $check/findings)" >&2
  exit 1
fi
rm -rf "$check" "$work"/slow_input.*

status=0
summary=()
for name in "${targets[@]}"; do
  binary="$build_dir/fuzz/${name}_fuzz"
  if [[ ! -x "$binary" ]]; then
    echo "No fuzz target '$name' (looked for $binary)" >&2
    status=1
    continue
  fi
  corpus="$work/corpus/$name"
  mkdir -p "$corpus"
  for seeds in "fuzz/corpus/$name" "$build_dir/fuzz/seeds/$name"; do
    [[ -d "$seeds" ]] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  done
  echo "== $name: ${seconds} s after the seeds"
  fuzz_run "$name" "$binary" "$corpus" "$work/findings" "$seconds" "$slow"
  [[ $result == ok ]] || status=1
  summary+=("$(printf '%-20s %12s %14s %8s  %s' "$name" "${runs:-?}" "$beyond" "${cov:-?}" "$result")")
done

echo
printf '%-20s %12s %14s %8s  %s\n' target executions "beyond seeds" coverage result
printf '%s\n' "${summary[@]}"
if [[ $status -ne 0 ]]; then
  echo "Findings and logs are in $work" >&2
elif [[ -z "${FUZZ_WORK:-}" ]]; then
  rm -rf "$work"
fi
exit $status
