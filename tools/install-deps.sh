#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages, when it
# is missing. Safe to run again: present packages are left alone.
set -euo pipefail
packages=(cmake ninja-build g++ clang-format libgtest-dev libgmock-dev libbenchmark-dev
          python3-numpy)
# VTK for kelvane's XML writer and tarnwell-import; OpenFOAM for the
# importer's solver test; Open MPI for tarnwell-mpi and its runs under mpirun.
# Their recommendations pull in hundreds of megabytes (Qt, documentation,
# other transports) that nothing here uses. Never python3-paraview: it
# conflicts with python3-vtk9 and takes libvtk9-dev away.
lean=(libvtk9-dev openfoam openfoam-examples libopenmpi-dev openmpi-bin)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t want < <(missing "${packages[@]}")
mapfile -t wantLean < <(missing "${lean[@]}")
if ((${#want[@]} + ${#wantLean[@]})); then
  echo "Installing: ${want[*]} ${wantLean[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  if ((${#want[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${want[@]}"
  fi
  if ((${#wantLean[@]})); then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${wantLean[@]}"
  fi
fi
