#!/usr/bin/env bash
# One demo session with programs already built: starts the tool beside an emulated
# instrument that can be plugged in and pulled out from this terminal, and ends with
# the tool. scripts/demo.sh builds the programs and runs this.
#
#   demo-session.sh BUILD_DIR STATE_DIR [tool arguments...]
#
# BUILD_DIR holds the built tool and emulator. STATE_DIR keeps what outlives a
# session: the test image (written when missing), the tool's settings (config/, so
# the file that the tool remembers for you is never changed) and the emulator's
# messages (emulator.log). Exits with the tool's exit status.
#
# The instrument's USB device lives in a umockdev test bed; the emulator and the tool
# both run under umockdev-wrapper, so the tool's device notifications see it come and
# go exactly as they see real hardware. Everything the session starts is stopped when
# the tool ends.
set -euo pipefail
build=$1
mkdir -p "$2"
state=$(cd "$2" && pwd)
shift 2

emulator="$build/tests/emulator/razurar-emulator"
image="$state/demo-firmware.bin"
emulator_log="$state/emulator.log"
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
  --print-env-file "$run_dir/env" >/dev/null 2>"$emulator_log" &
emulator_pid=$!
for _ in $(seq 100); do
  [[ -s "$run_dir/env" ]] && break
  kill -0 "$emulator_pid" 2>/dev/null || { cat "$emulator_log" >&2; echo "The emulator did not start." >&2; exit 1; }
  sleep 0.1
done
[[ -s "$run_dir/env" ]] || { echo "The emulator did not start." >&2; exit 1; }
# shellcheck source=/dev/null
source "$run_dir/env"

mkdir -p "$state/config"
export XDG_CONFIG_HOME="$state/config"
umockdev-wrapper "$build/app/razurar" "$@" &
tool_pid=$!

echo "Test image: $image"
if [[ ! -t 0 ]]; then
  # No terminal to read keys from: plug the instrument in once and leave it there.
  sleep 1
  kill -USR1 "$emulator_pid"
  echo "The instrument is plugged in."
else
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
fi
tool_status=0
wait "$tool_pid" || tool_status=$?
tool_pid=""
if ((tool_status != 0)); then
  echo "The tool ended with status $tool_status." >&2
fi
exit "$tool_status"
