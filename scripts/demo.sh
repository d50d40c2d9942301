#!/usr/bin/env bash
# The tool without hardware: builds the tool and the instrument emulator, and starts
# a demo session (scripts/demo-session.sh): the tool beside an emulated instrument
# that can be plugged in and pulled out from this terminal, with a complete test
# image. Arguments go to the tool (for example -e, the operator mode with
# "Auto program").
#
# The demo keeps its own settings, test image and emulator messages in build/demo,
# so it never changes the file that the tool remembers for you; from the second demo
# on, the test image is already chosen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZURAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target razurar razurar-emulator

exec bash scripts/demo-session.sh "$build" "$build" "$@"
