#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Does nothing when all of them are present; otherwise refreshes the package
# lists once and installs what is missing, without questions.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libboost-dev libboost-system-dev libboost-date-time-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libudev-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libcanberra-dev
  libgtest-dev libgmock-dev
  openssl osslsigncode
  umockdev libumockdev-dev
  xvfb xauth libxtst6 python3
  fonts-dejavu-extra
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
