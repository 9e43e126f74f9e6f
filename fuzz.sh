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
# (a slow one as <target>-slow-unit-<hash>).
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

status=0
summary=()
fuzzer=
# A fuzzer still running when the script ends (interrupted) ends with it.
trap '[[ -n "$fuzzer" ]] && kill "$fuzzer" 2>/dev/null; true' EXIT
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
  # The time-out finds a reader that never ends; an input that ran longer
  # than FUZZ_SLOW seconds (libFuzzer keeps it as slow-unit-*) fails the run
  # too. Both stay far above what a large valid input costs: the largest
  # images the decoder takes cost up to half a minute of sanitized work
  # with their oracle, and several times that on a machine busy with other
  # work. The image target judges its reader's own time against the
  # image's size, in seconds of processor time (fuzz/support/image/).
  stop="$work/$name.stop"
  rm -f "$stop"
  args=("$corpus" -print_final_stats=1 -timeout=300 -report_slow_units="$slow" -rss_limit_mb=2560
        -stop_file="$stop" -artifact_prefix="$work/findings/$name-")
  [[ -f "fuzz/dict/$name.dict" ]] && args+=(-dict="fuzz/dict/$name.dict")
  log="$work/$name.log"
  started="$work/$name.started"
  touch "$started"
  echo "== $name: ${seconds} s after the seeds"
  result=ok
  # The run's seconds start when libFuzzer has replayed the seeds (its
  # INITED line); then the stop file ends it after the input at hand, the
  # way a run ends at its time limit.
  "$binary" "${args[@]}" >"$log" 2>&1 &
  fuzzer=$!
  while kill -0 "$fuzzer" 2>/dev/null && ! grep -q 'INITED' "$log"; do
    sleep 0.2
  done
  end=$(($(date +%s) + seconds))
  while kill -0 "$fuzzer" 2>/dev/null && [[ $(date +%s) -lt $end ]]; do
    sleep 0.2
  done
  echo stop >"$stop"
  if ! wait "$fuzzer"; then
    result=FOUND
    status=1
    tail -n 60 "$log"
  fi
  fuzzer=
  # libFuzzer keeps a slow input and goes on; here it is a finding.
  slowest=$(find "$work/findings" -name "$name-slow-unit-*" -newer "$started" | sort)
  if [[ -n "$slowest" ]]; then
    [[ $result == ok ]] && result=SLOW
    status=1
    grep -A1 '^Slowest unit' "$log" || true
    echo "Inputs that took $slow s or more:" $slowest
  fi
  # A run that ends while reading its seeds has no coverage line.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)
  seeded=$(sed -n 's/^#\([0-9]*\)[[:space:]]*INITED.*/\1/p' "$log" | head -n 1 || true)
  beyond=?
  [[ -n "$runs" && -n "$seeded" ]] && beyond=$((runs - seeded))
  cov=$({ grep -o 'cov: [0-9]*' "$log" || true; } | tail -n 1 | cut -d' ' -f2)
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
