#!/usr/bin/env bash
# Processor use of the idle server browser: starts the client in a scratch
# run folder (the shipped config.ini, no endpoints), waits for it to settle
# and prints the cores it used over a few seconds. Needs a display.
set -euo pipefail
run=${1:?usage: idle_browser.sh <run folder of the build> [seconds]}
seconds=${2:-5}
[ -n "${DISPLAY:-}" ] || { echo "idle_browser: no display, skipped"; exit 0; }
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
for d in fonts kv6 maps png wav; do ln -s "$run/$d" "$scratch/$d"; done
cp "$top/data/config.ini" "$scratch/"
# Local discovery stays on this machine.
sed -i 's/^\[client\]/[client]\nlan_broadcast = 127.0.0.1/' "$scratch/config.ini"
cd "$scratch"
ALSOFT_DRIVERS=null "$run/grelmark" >/dev/null 2>&1 &
pid=$!
sleep 3
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
a=$(ticks); sleep "$seconds"; b=$(ticks)
awk -v a="$a" -v b="$b" -v s="$seconds" -v hz="$hz" \
  'BEGIN { printf "idle browser: %.2f cores (goal under 0.7; calm menus draw 30 frames a second)\n", (b - a) / hz / s }'
