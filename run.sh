#!/usr/bin/env bash
# Builds the client (release with debug info) and starts it from build/run/
# with the given arguments, e.g. ./run.sh maps/demo.vxl or ./run.sh -oxa://127.0.0.1:32887
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
bash "$top/scripts/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs" --target grelmark run_config assets
cd "$top/build/run"
exec ./grelmark "$@"
