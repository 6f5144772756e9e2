#!/usr/bin/env bash
# Installs what is missing, builds every test under AddressSanitizer and UndefinedBehaviorSanitizer,
# runs them all through CTest (each test case alone, and each test program whole in a shuffled
# order), then builds and runs the thread tests under ThreadSanitizer, and last runs every test again
# in a Release build, where the optimiser may expose what the sanitizer builds hide, and gives
# every benchmark of that build one brief pass so that none rots (nothing is timed), and runs the
# README's run command with the example client against it, and at the end builds the README's
# libFuzzer build under clang (everything, fuzz programs included; nothing runs there). Builds go
# through ccache when it is installed. Every CTest test carries its own time limit
# (tests/CMakeLists.txt).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

compile() {  # compile <dir> [cmake options...] [-- build options...]; the output goes to <dir>.log
    local dir=$1 options=(); shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    if [ $# -gt 0 ]; then shift; fi
    local log=$dir.log
    mkdir -p "$dir"
    if ! { cmake -S . -B "$dir" "${launcher[@]}" "${options[@]}" &&
           cmake --build "$dir" -j "$jobs" "$@"; } >"$log" 2>&1; then
        grep -E "error|Error" -A3 "$log" | head -n 80 || tail -n 80 "$log"
        echo "build failed: see $log"; exit 1
    fi
}

build() {  # build <dir> <build type> <sanitizers> [targets...]
    local dir=$1 type=$2 san=$3; shift 3
    compile "$dir" -DCMAKE_BUILD_TYPE="$type" -DGM_SANITIZE="$san" -DGM_TESTS=ON -DGM_BENCH=ON \
        -- "$@"
}

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
build build/asan RelWithDebInfo address,undefined
(cd build/asan && ctest --output-on-failure -j "$jobs")

build build/tsan RelWithDebInfo thread --target gm_mttests
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build/tsan && ctest --output-on-failure -j "$jobs" -L threads)

build build/release Release ""
(cd build/release && ctest --output-on-failure -j "$jobs")
bench/run.sh --smoke build/release
tests/scripts/run_smoke.sh .

# The README's libFuzzer build: built only, so that it keeps building under clang.
CC=clang CXX=clang++ compile build/fuzz -DGM_FUZZ=ON
