#!/usr/bin/env bash
# The tool without hardware: builds the tool and the instrument emulator, writes a
# complete test image and starts the tool beside an emulated instrument that can be
# plugged in and pulled out from this terminal. Arguments go to the tool (for example
# -e, the operator mode with "Auto program").
#
# The instrument's USB device lives in a umockdev test bed; the emulator and the tool
# both run under umockdev-wrapper, so the tool's device notifications see it come and
# go exactly as they see real hardware. Everything the demo starts is stopped when the
# tool ends.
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
tool_pid=""
cleanup() {
  for pid in "$tool_pid" "$emulator_pid"; do
    if [[ -n "$pid" ]]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A short pause on the erase and on each reply byte, so the run can be watched.
umockdev-wrapper "$emulator" --pluggable --erase-delay-ms 2000 --byte-delay-ms 1 \
  --print-env-file "$run_dir/env" >/dev/null 2>"$run_dir/emulator.log" &
emulator_pid=$!
for _ in $(seq 100); do
  [[ -s "$run_dir/env" ]] && break
  kill -0 "$emulator_pid" 2>/dev/null || { cat "$run_dir/emulator.log" >&2; echo "The emulator did not start." >&2; exit 1; }
  sleep 0.1
done
[[ -s "$run_dir/env" ]] || { echo "The emulator did not start." >&2; exit 1; }
# shellcheck source=/dev/null
source "$run_dir/env"

mkdir -p "$build/config"
export XDG_CONFIG_HOME="$PWD/$build/config"
umockdev-wrapper "$build/app/razurar" "$@" &
tool_pid=$!

echo "Test image: $image"
if [[ ! -t 0 ]]; then
  # No terminal to read keys from: plug the instrument in once and leave it there.
  sleep 1
  kill -USR1 "$emulator_pid"
  echo "The instrument is plugged in."
  wait "$tool_pid" || true
  exit 0
fi
echo "Keys (in this terminal): p plugs the instrument in, u pulls it out. Close the window to end."
echo "Choose the image with the button at the end of the path field (or drop it on the window),"
echo "plug the instrument in, and press Program (or, started with -e, tick Auto program first)."
plugged=no
while kill -0 "$tool_pid" 2>/dev/null; do
  key=""
  read -rsn1 -t 0.3 key || true
  case "$key" in
    p) if [[ $plugged == no ]]; then kill -USR1 "$emulator_pid"; plugged=yes; echo "Plugged in."; fi ;;
    u) if [[ $plugged == yes ]]; then kill -USR2 "$emulator_pid"; plugged=no; echo "Pulled out."; fi ;;
  esac
done
wait "$tool_pid" || true
