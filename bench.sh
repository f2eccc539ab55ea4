#!/usr/bin/env bash
# Builds the release client and runs every benchmark, printing its figures.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
bash "$top/scripts/deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$(nproc)"
cd "$top/build/run"
for b in "$top"/build/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "=== $(basename "$b")"
  "$b" "$@"
done
echo "=== ingame_cpu"
bash "$top/bench/ingame_cpu.sh" "$top/build/run"
echo "=== idle_browser"
bash "$top/bench/idle_browser.sh" "$top/build/run"
