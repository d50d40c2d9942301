#!/usr/bin/env bash
# Sets up, builds and starts the tool. Arguments are passed on (for example -e).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZURAR_BUILD_TESTS=OFF -DRAZURAR_BUILD_BENCH=OFF
cmake --build build/release -j "$(nproc)"
if [[ -x build/release/app/razurar ]]; then
  exec build/release/app/razurar "$@"
fi
echo "Built. The window is not there yet."
