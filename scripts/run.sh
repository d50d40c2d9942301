#!/usr/bin/env bash
# Sets up, builds and starts the tool. Arguments are passed on (for example -e).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZURAR_BUILD_TESTS=OFF -DRAZURAR_BUILD_BENCH=OFF
cmake --build build/release -j "$(nproc)"
executable=build/release/app/razurar
if [[ ! -x $executable ]]; then
  echo "run.sh: the build finished but $PWD/$executable is missing or not executable; nothing was started." >&2
  exit 1
fi
exec "$executable" "$@"
