#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test twice: in the
# normal build and in the AddressSanitizer + UndefinedBehaviorSanitizer build;
# then the runtime's test of threads in a ThreadSanitizer build.
# orvane's tests need an X display: this script starts its own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

export LC_ALL=C.UTF-8 TZ=UTC
jobs=$(nproc)

# A private X server for the whole run, stopped on every exit.
display_number=$((90 + RANDOM % 400))
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY=":$display_number"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display_number" ] && break
  sleep 0.1
done

run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

echo "== normal build"
# The benchmarks are built here so they cannot stop compiling unnoticed;
# they are never run by the tests.
run_suite build -DORVANE_BENCH=ON
echo "== sanitizer build (ASan + UBSan)"
ASAN_OPTIONS=abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DORVANE_SANITIZE=ON

# Only what the threads test runs is built: the wrapped test program. Tcl
# and Tk are not instrumented, so a race inside them goes unseen; our code
# and its locks are, and any report fails the test (exit status 66).
echo "== thread sanitizer build (the runtime's threads test)"
cmake -S "$root" -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target orvane-test_wrapped
ctest --test-dir build-tsan -R '^orvane_tcl\.archive_fs_threads$' --output-on-failure --timeout 600

# Every libFuzzer target (<folder>/fuzz/<name>_fuzzer.cpp) for a bounded
# time, from the seeds its <name>_fuzzer_seeds.py writes, if any.
echo "== fuzzing (clang, libFuzzer + ASan + UBSan)"
CC=clang CXX=clang++ cmake -S "$root" -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=ON >/dev/null
mapfile -t fuzzer_sources < <(find "$root"/*/fuzz -name '*_fuzzer.cpp' 2>/dev/null | sort)
for source in "${fuzzer_sources[@]}"; do
  name=$(basename "$source" .cpp)
  cmake --build build-fuzz -j "$jobs" --target "$name"
  corpus=$(mktemp -d)
  seeds="${source%.cpp}_seeds.py"
  [ -f "$seeds" ] && /usr/bin/python3 "$seeds" "$corpus"
  binary=$(find build-fuzz -type f -name "$name" -perm -u+x | head -n 1)
  echo "-- $name"
  # Tcl keeps some allocations until exit: leaks are checked by the unit tests.
  if ! ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1 \
       "$binary" -max_total_time=20 -artifact_prefix=build-fuzz/ "$corpus" 2>"$corpus.log"; then
    tail -n 60 "$corpus.log"
    rm -rf "$corpus" "$corpus.log"
    exit 1
  fi
  tail -n 1 "$corpus.log"
  rm -rf "$corpus" "$corpus.log"
done
