#!/usr/bin/env bash
# Builds the Debian package build/grelmark_<version>_amd64.deb: the client, its
# assets, the menu entry and the icons, packed by CPack (installs missing
# Debian packages with apt-get, through sudo when not root; safe to run again).
# Install it with: sudo apt install ./build/grelmark_<version>_amd64.deb
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
bash "$top/scripts/deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j "$jobs" --target grelmark assets package_files
cd "$top/build"
cpack -G DEB
