#!/usr/bin/env bash
# The main job from a fresh checkout: builds the programs, writes the
# double-gyre example data set, computes a backward-time FTLE field with
# tarnwell, converts it to VTK with kelvane (legacy text, and VTK XML with a
# .pvd that gives ParaView the field's time) and draws it as a PNG picture.
# Everything goes to out/demo/ (or the folder given as the only argument).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-out/demo}

tools/install-deps.sh
if ! command -v gnuplot >/dev/null 2>&1; then
  echo "Installing: gnuplot-nox"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq gnuplot-nox >/dev/null
fi

echo "Building tarnwell, kelvane and the example writer..."
cmake --preset default >/dev/null
cmake --build --preset default --target tarnwell kelvane tarnwell_examples >/dev/null
bin=$root/build/default
tarnwell=$bin/src/app/tarnwell
kelvane=$bin/src/converter/kelvane

mkdir -p "$out"
rm -rf "$out/double_gyre"
"$bin/examples/tarnwell_examples" --ftle-resolution 151 "$out" double_gyre
cd "$out/double_gyre"
here=$(pwd)

# The run's own messages are long; they are kept in a log and shown only
# when something goes wrong.
run() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "Failed: $* (whole output in $here/$log)" >&2
    exit 1
  fi
}
echo "Computing the backward-time FTLE field (301 x 151 points, 15 time units)..."
run tarnwell.log "$tarnwell" ftle_backward.in
echo "Converting to VTK..."
run kelvane.log "$kelvane" 5 2 results/ftle_backward 0 0 1 results/ftle_backward
run kelvane_noT.log "$kelvane" 5 2 results/ftle_backward_noT 0 0 1 results/ftle_backward
run kelvane_xml.log "$kelvane" 5 2 results/ftle_backward 0 0 1 results/ftle_backward -x
run kelvane_xml_noT.log "$kelvane" 5 2 results/ftle_backward_noT 0 0 1 results/ftle_backward -x

# The picture is drawn from the binary field, with the grid the VTK file
# describes, so it shows exactly what was converted.
vtk=results/ftle_backward.0.vtk
read -r nx ny _ < <(awk '/^DIMENSIONS/ {print $2, $3, $4}' "$vtk")
read -r x0 y0 _ < <(awk '/^ORIGIN/ {print $2, $3, $4}' "$vtk")
read -r dx dy _ < <(awk '/^SPACING/ {print $2, $3, $4}' "$vtk")
terminal="pngcairo size 1000,540 font 'sans,12'"
gnuplot -e "set terminal" 2>&1 | grep -q pngcairo || terminal="png size 1000,540"
gnuplot <<EOF
set terminal $terminal
set output "results/ftle_backward.png"
set title "Double gyre: backward-time FTLE at t = 0, integration time 15"
set xlabel "x"
set ylabel "y"
set cblabel "FTLE"
set size ratio -1
set xrange [$x0:$x0 + ($nx - 1) * $dx]
set yrange [$y0:$y0 + ($ny - 1) * $dy]
set palette defined (0 "#000004", 0.25 "#3b0f70", 0.5 "#8c2981", 0.7 "#de4968", 0.85 "#fe9f6d", 1 "#fcfdbf")
plot "results/ftle_backward.0.bin" binary skip=8 format="%float64" array=(${nx},${ny}) \
     dx=$dx dy=$dy origin=($x0,$y0) with image notitle
EOF

echo
echo "Done."
echo "  VTK files (ParaView, VisIt): $here/results/ftle_backward.0.vtk"
echo "                               $here/results/ftle_backward_noT.0.vtk (not divided by the time)"
echo "  VTK XML (open the .pvd):     $here/results/ftle_backward.pvd (-> ftle_backward.0.vti)"
echo "                               $here/results/ftle_backward_noT.pvd"
echo "  Picture:                     $here/results/ftle_backward.png"
echo "  Other ready runs of this set: $here/README.txt"
