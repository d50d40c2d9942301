#!/usr/bin/env bash
# scripts/run.sh against stand-ins for setup and cmake, in a tree of its own: a build
# that leaves no executable must fail with a clear message, and one that leaves it
# must start it with the arguments given.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/run.sh" "$work/tree/scripts/run.sh"
printf '#!/usr/bin/env bash\n' >"$work/tree/scripts/setup.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# No executable after the build.
status=0
bash "$work/tree/scripts/run.sh" >"$work/out" 2>"$work/err" || status=$?
[[ $status -ne 0 ]] || fail "run.sh succeeded without an executable (output: $(cat "$work/out"))"
grep -q "build/release/app/razurar is missing" "$work/err" || fail "no clear message: $(cat "$work/err")"

# An executable that is there is started with the arguments.
mkdir -p "$work/tree/build/release/app"
printf '#!/usr/bin/env bash\necho "started $*"\n' >"$work/tree/build/release/app/razurar"
chmod +x "$work/tree/build/release/app/razurar"
output=$(bash "$work/tree/scripts/run.sh" -e) || fail "run.sh failed with an executable"
[[ $output == "started -e" ]] || fail "unexpected output: $output"
echo "run.sh: both cases pass"
