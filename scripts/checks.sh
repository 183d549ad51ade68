# Reliability checks beyond the plain test run: the test suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzz target. Sourced by scripts/test; each function returns non-zero on
# any finding.
# shellcheck shell=bash

checks_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Debian packages these checks need beyond the native build's: clang and
# its sanitizer and libFuzzer runtimes.
# shellcheck disable=SC2034 # used by the scripts that source this file
checks_packages=(clang libclang-rt-14-dev)

# Any report stops the program at once, so a finding cannot scroll past as
# a warning while the test still passes.
sanitizer_environment=(
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
)

# The first of the given compilers that is installed.
checks_compiler() {
    local c
    for c in "$@"; do
        if command -v "$c" >/dev/null 2>&1; then
            echo "$c"
            return 0
        fi
    done
    return 1
}

# sanitizer_test BUILD_DIR: builds everything with ASan and UBSan and runs
# the whole test suite there.
sanitizer_test() {
    local build="${1:?usage: sanitizer_test BUILD_DIR}"
    local cxx flags
    cxx="$(checks_compiler clang++ g++)" || { echo "no C++ compiler" >&2; return 1; }
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    echo "# sanitizer build ($cxx) in $build"
    cmake -S "$checks_root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_COMPILER="$cxx" -DVILLAGE_WATCH_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null || return 1
    cmake --build "$build" -j "$(nproc)" || return 1
    env "${sanitizer_environment[@]}" \
        ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 600
}

fuzz_target_names=(response percent mask_cookie text stages pattern chunked)

# fuzz_build BUILD_DIR: configures and builds the fuzz targets with clang.
fuzz_build() {
    local build="${1:?usage: fuzz_build BUILD_DIR}"
    command -v clang++ >/dev/null 2>&1 || { echo "the fuzz targets need clang++" >&2; return 1; }
    echo "# fuzz build in $build"
    cmake -S "$checks_root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DVILLAGE_WATCH_FUZZ=ON \
        -DVILLAGE_WATCH_TESTS=OFF -DVILLAGE_WATCH_BENCH=OFF >/dev/null || return 1
    cmake --build "$build" -j "$(nproc)" --target fuzz_targets
}

# fuzz_run BUILD_DIR TARGET SECONDS: runs one built target for that time on
# a copy of its seeds, in BUILD_DIR/runs/TARGET. Any crash, leak, time-out
# or failed check ends the run with the input kept there as crash-*,
# leak-*, timeout-* or slow-unit-*.
fuzz_run() {
    local build="$1" name="$2" seconds="$3"
    local run="$build/runs/$name"
    rm -rf "$run"
    mkdir -p "$run/corpus"
    cp "$checks_root/fuzz/$name/seeds/"* "$run/corpus/"
    (cd "$run" && "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 corpus >log 2>&1)
}

# fuzz_short BUILD_DIR [SECONDS]: builds the fuzz targets and runs each for
# SECONDS (30 by default), all at once; fails on any finding.
fuzz_short() {
    local build="${1:?usage: fuzz_short BUILD_DIR [SECONDS]}" seconds="${2:-30}"
    fuzz_build "$build" || return 1
    local name pids=() failed=0
    for name in "${fuzz_target_names[@]}"; do
        fuzz_run "$build" "$name" "$seconds" &
        pids+=("$!")
    done
    local i
    for i in "${!pids[@]}"; do
        name="${fuzz_target_names[$i]}"
        if wait "${pids[$i]}"; then
            echo "# fuzz $name: $(grep -o 'stat::number_of_executed_units: [0-9]*' \
                "$build/runs/$name/log" | grep -o '[0-9]*$') runs, no finding"
        else
            echo "# fuzz $name FAILED; log and input in $build/runs/$name" >&2
            tail -n 40 "$build/runs/$name/log" >&2
            failed=1
        fi
    done
    return "$failed"
}
