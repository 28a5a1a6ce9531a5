#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it
# is missing. Safe to run again: present packages are left alone.
set -euo pipefail
packages=(cmake ninja-build g++ clang-format libgtest-dev libgmock-dev libbenchmark-dev)
# tarnwell-import reads through VTK; its tests run OpenFOAM's cavity tutorial.
# Without the packages they recommend these take half a minute, not ten.
lean=(libvtk9-dev openfoam openfoam-examples)
missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t need < <(missing "${packages[@]}")
mapfile -t needLean < <(missing "${lean[@]}")
if ((${#need[@]} + ${#needLean[@]})); then
  echo "Installing: ${need[*]} ${needLean[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  if ((${#need[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
  fi
  if ((${#needLean[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${needLean[@]}"
  fi
fi
