#!/usr/bin/env bash
# The import benchmark: a box of hexahedra that VTK splits into about a million
# tetrahedra, with 10 frames, imported with the time of each phase; then
# tarnwell's cost per integration step on the imported mesh, numbered as the
# source numbers it and along the curve, for a source numbered as a lattice
# and for one numbered at random.
#
#   bench/import_million.sh [BUILD_FOLDER [WORK_FOLDER]]
#
# The build folder must hold a build with the importer (default build/default).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
work=${2:-/tmp/tarnwell-import-bench}
cmake --build "$build" --target tarnwell tarnwell-import import_bench_data >/dev/null
import="$build/src/importer/tarnwell-import"
tarnwell="$build/src/app/tarnwell"
rm -rf "$work"
"$build/bench/import_bench_data" "$work/lattice" 56 10
"$build/bench/import_bench_data" "$work/random" 56 10 shuffled

for source in lattice random; do
  for order in curve source; do
    echo "== $source source, numbered along the $order"
    "$import" --timings --order "$order" "$work/$source/box.pvd" "$work/$source-$order" 2>&1 |
      grep Timings
  done
done
grep -E "^Mesh:" "$work/lattice-curve/import.txt"

# Tracers inside the mesh, followed for the whole data on one thread; the
# difference of two runs that differ only in their step count is the cost of
# the steps alone (loading, locating and writing cancel out).
seeds=8000
run() {  # order step -> seconds
  local dir="$work/$1" file="$work/$1/bench_$2.in"
  sed -e "s/^FTLE_Compute = .*/FTLE_Compute = 0/" -e "s/^Trace_Compute = .*/Trace_Compute = 1/" \
      -e "s/^Output_TRes = .*/Output_TRes = 2/" -e "s/^Output_TDelta = .*/Output_TDelta = 0.9/" \
      -e "s/^Int_TimeStep = .*/Int_TimeStep = $2/" -e "s/^Trace_IntTLength = .*/Trace_IntTLength = 0.9/" \
      -e "s/^Trace_CartMesh.\(X\|Y\|Z\)Min = .*/Trace_CartMesh.\1Min = 0.3/" \
      -e "s/^Trace_CartMesh.\(X\|Y\|Z\)Max = .*/Trace_CartMesh.\1Max = 0.7/" \
      -e "s/^Trace_CartMesh.\(X\|Y\|Z\)Res = .*/Trace_CartMesh.\1Res = 20/" "$dir/run.in" >"$file"
  local start end
  start=$(date +%s.%N)
  "$tarnwell" --threads 1 "$file" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
for round in 1 2; do
  for set in lattice-source lattice-curve random-source random-curve; do
    few=$(run "$set" 0.009)
    many=$(run "$set" 0.00045)
    # 2000 and 100 steps of the fourth-order Runge-Kutta scheme per tracer.
    echo "$set: $(echo "($many - $few) * 1000000000 / (1900 * $seeds)" | bc -l | cut -c1-6) ns" \
         "per step ($few s for 100 steps, $many s for 2000)"
  done
done
