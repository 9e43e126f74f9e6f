#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test headless.
# Options:  --tsan   build into build-tsan/ with ThreadSanitizer and run the tests there
#                    (suppressions: tests/tsan.supp; the canary tests check that a race
#                    of ours is still reported)
#           --asan   build into build-asan/ with AddressSanitizer + UBSan (leak
#                    suppressions for system libraries: tests/lsan.supp); an
#                    undefined-behaviour report fails its test, as a memory error does;
#                    the canary tests check that a leak of ours is still reported
#           any other arguments are passed to ctest (e.g. -R Localization)
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=Release)
ctest_args=()
for arg in "$@"; do
  case "$arg" in
    --tsan) build_dir=build-tsan; cmake_args+=(-DQUOREL_SANITIZE_THREAD=ON -DQUOREL_BUILD_BENCH=OFF)
            export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=0 second_deadlock_stack=1" ;;
    --asan) build_dir=build-asan; cmake_args+=(-DQUOREL_SANITIZE_ADDRESS=ON -DQUOREL_BUILD_BENCH=OFF)
            # Options already set come last and win: LSAN_OPTIONS=fast_unwind_on_malloc=0
            # runs the suite with stacks unwound through Qt, GLib and FFmpeg.
            export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
            # The runtime's record of dynamically loaded libraries' thread-local
            # blocks can send the leak check's tracer into unmapped memory (see
            # src/application/ImmediateExit.cpp, which turns it off in the program):
            # off in every test program too.
            export ASAN_OPTIONS="intercept_tls_get_addr=0 ${ASAN_OPTIONS:-}"
            # UBSan reports and carries on unless told to stop, so a report
            # would pass unseen in the log of a passing test.
            export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" ;;
    *) ctest_args+=("$arg") ;;
  esac
done

./scripts/install-deps.sh
cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir"

export QT_QPA_PLATFORM=offscreen
export VSXSIM_DETERMINISTIC=1
jobs=$(nproc)
status=0
# Each ctest run writes every test's output to Testing/Temporary/LastTest.log,
# which the next run overwrites: each run's log is kept under a name of its own.
logs="$build_dir/Testing/Temporary"
keep_log() {
  rm -f "$logs/LastTest-$1.log"
  if [[ -f "$logs/LastTest.log" ]]; then cp "$logs/LastTest.log" "$logs/LastTest-$1.log"; fi
}
rm -f "$logs/LastTest.log"
(cd "$build_dir" && ctest --output-on-failure -j "$jobs" -LE opengl "${ctest_args[@]}") || status=1
keep_log headless
if (cd "$build_dir" && ctest -N -L opengl | grep -q 'Total Tests: [1-9]'); then
  rm -f "$logs/LastTest.log"
  (cd "$build_dir" && QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
      ctest --output-on-failure -j "$jobs" -L opengl "${ctest_args[@]}") || status=1
  keep_log opengl
fi
exit $status
