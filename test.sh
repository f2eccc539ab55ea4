#!/usr/bin/env bash
# Builds the client and runs every test: unit and integration tests, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then a short run
# of each fuzz target. Starts Xvfb when no display is set. Exits non-zero on
# any failure and ends with a one-line summary.
set -uo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
bash "$top/scripts/deps.sh" || { echo "summary: 0 passed, 1 failed (dependencies)"; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_runs=${GRELMARK_FUZZ_RUNS:-20000}

passed=0
failed=0
failures=()
step() { # name, command...
  local name=$1; shift
  echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
}

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1
# No test may touch a real sound device.
export ALSOFT_DRIVERS=null

build() { # dir, cmake options...
  local dir=$1; shift
  cmake -S "$top" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}
suite() { # dir
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300
}

# Every mutant must still name code that exists, exactly once (no build needed).
step "mutants apply" python3 "$top/scripts/mutants_apply.py"
mkdir -p "$top/build" "$top/build-san"
step "build" build "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "tests" suite "$top/build"

export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# clang builds the sanitized tree, and the fuzz targets in it from the same objects.
step "build with sanitizers" build "$top/build-san" -DCMAKE_BUILD_TYPE=Debug -DGRELMARK_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# Every test under ASan and UBSan. LeakSanitizer cannot stop the GL driver's
# threads reliably at exit, so leaks are checked in a second run without a
# display, where the GL tests skip and nothing but our code runs.
ASAN_OPTIONS="detect_leaks=0:strict_string_checks=1" step "tests with sanitizers" suite "$top/build-san"
leak_check() {
  env -u DISPLAY ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1" \
    ctest --test-dir "$top/build-san" --output-on-failure -j "$jobs" --timeout 300 -L "unit|tools"
}
step "leak check" leak_check

fuzz_all() {
  local dir="$top/build-san" ok=0
  for target in "$dir"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    local name corpus
    name=$(basename "$target")
    corpus="$top/tests/fuzz/corpus/${name#fuzz_}"
    mkdir -p "$dir/work/$name"
    # A target whose every input is expensive names its own count in <name>.runs.
    local runs=$fuzz_runs
    [ -f "$top/tests/fuzz/$name.runs" ] && runs=$(cat "$top/tests/fuzz/$name.runs")
    echo "--- $name ($runs inputs)"
    if ! "$target" -runs="$runs" -max_len=65536 -seed=1 "$dir/work/$name" \
         $( [ -d "$corpus" ] && echo "$corpus" ) >"$dir/$name.log" 2>&1; then
      tail -40 "$dir/$name.log"; ok=1
    fi
  done
  return $ok
}
step "fuzz" fuzz_all

# Information only, never a failure: the module dependency circles of src/.
echo "=== module circles (information)"
python3 "$top/scripts/module_cycles.py" "$top/src" || true

echo
[ ${#failures[@]} -gt 0 ] && echo "failed steps: ${failures[*]}"
echo "summary: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
