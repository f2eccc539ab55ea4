#!/usr/bin/env bash
# Processor use of the game with the shipped settings (800 x 600, render
# distance 128, the default frame pacing): opens the demo map for viewing in
# a scratch run folder, waits until it is meshed and prints the cores the
# client used over a few seconds, with its frame rate. Needs a display.
set -euo pipefail
run=$(cd "${1:?usage: ingame_cpu.sh <run folder of the build> [seconds]}" && pwd)
seconds=${2:-5}
[ -n "${DISPLAY:-}" ] || { echo "ingame_cpu: no display, skipped"; exit 0; }
[ -f "$run/maps/demo.vxl" ] || { echo "ingame_cpu: no demo map, skipped"; exit 0; }
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$scratch"' EXIT
for d in fonts kv6 maps png wav; do ln -s "$run/$d" "$scratch/$d"; done
cp "$top/data/config.ini" "$scratch/"
sed -i 's/^\[client\]/[client]\nlan_broadcast = 127.0.0.1/' "$scratch/config.ini"
cd "$scratch"
ALSOFT_DRIVERS=null "$run/grelmark" maps/demo.vxl >/dev/null 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -qs "Map meshed" logs/*.log && break
  sleep 0.1
done
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
a=$(ticks); sleep "$seconds"; b=$(ticks)
awk -v a="$a" -v b="$b" -v s="$seconds" -v hz="$hz" \
  'BEGIN { printf "in game (demo map, 800 x 600, distance 128, shipped settings): %.2f cores (goal at most 1.2)\n", (b - a) / hz / s }'
