#!/usr/bin/env bash
# Sets up, builds and runs every test: once with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests with ThreadSanitizer.
# Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAZURAR_SANITIZE="address;undefined"
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAZURAR_SANITIZE=thread \
      -DRAZURAR_BUILD_UI=OFF -DRAZURAR_BUILD_BENCH=OFF
cmake --build build/tsan -j "$jobs"
# ThreadSanitizer needs the classic address-space layout on kernels with high mmap entropy.
setarch "$(uname -m)" -R ctest --test-dir build/tsan -j "$jobs" --output-on-failure -L threads
