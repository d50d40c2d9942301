#!/usr/bin/env bash
# A whole programming run without hardware: builds the tool and the instrument
# emulator, writes a complete test image, starts the emulator behind a fake device
# tree and starts the tool pointed at it. Arguments go to the tool (for example -e).
# Everything the demo starts is stopped when the tool ends.
#
# The demo keeps its own settings (build/demo/config), so it never changes the file
# that the tool remembers for you; from the second demo on, the test image is
# already chosen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZURAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target razurar razurar-emulator

emulator="$build/tests/emulator/razurar-emulator"
image="$PWD/$build/demo-firmware.bin"
[[ -f "$image" ]] || "$emulator" --write-test-image "$image"

run_dir=$(mktemp -d)
emulator_pid=""
cleanup() {
  if [[ -n "$emulator_pid" ]]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A short pause on the erase and on each reply byte, so the run can be watched.
"$emulator" --erase-delay-ms 2000 --byte-delay-ms 1 --print-env-file "$run_dir/env" >/dev/null &
emulator_pid=$!
for _ in $(seq 100); do
  [[ -s "$run_dir/env" ]] && break
  kill -0 "$emulator_pid" 2>/dev/null || { echo "The emulator did not start." >&2; exit 1; }
  sleep 0.1
done
[[ -s "$run_dir/env" ]] || { echo "The emulator did not start." >&2; exit 1; }
# shellcheck source=/dev/null
source "$run_dir/env"

mkdir -p "$build/config"
export XDG_CONFIG_HOME="$PWD/$build/config"
echo "Test image: $image"
echo "Choose it with the button at the end of the path field (or drop it on the window), then press Program."
"$build/app/razurar" "$@"
