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

# Tracers over most of the mesh, followed for the whole data on one thread
# and advanced in lock-step, so that each step touches elements all over the
# mesh; the difference of two runs that differ only in their step count is
# the cost of the steps alone (loading, locating and writing cancel out).
seeds=64000
run() {  # order step -> seconds
  local dir="$work/$1" file="$work/$1/bench_$2.in"
  sed -e "s/^FTLE_Compute = .*/FTLE_Compute = 0/" -e "s/^Trace_Compute = .*/Trace_Compute = 1/" \
      -e "s/^Output_TRes = .*/Output_TRes = 2/" -e "s/^Output_TDelta = .*/Output_TDelta = 0.9/" \
      -e "s/^Int_TimeStep = .*/Int_TimeStep = $2/" -e "s/^Trace_IntTLength = .*/Trace_IntTLength = 0.9/" \
      -e "s/^Trace_CartMesh.\(X\|Y\|Z\)Min = .*/Trace_CartMesh.\1Min = 0.2/" \
      -e "s/^Trace_CartMesh.\(X\|Y\|Z\)Max = .*/Trace_CartMesh.\1Max = 0.8/" \
      -e "s/^Trace_CartMesh.\(X\|Y\|Z\)Res = .*/Trace_CartMesh.\1Res = 40/" "$dir/run.in" >"$file"
  # Processor time, not wall-clock time: a busy machine shares out its
  # processors, which would show up as time of the run's own.
  /usr/bin/time -f "%U %S" -o "$file.time" "$tarnwell" --threads 1 "$file" >/dev/null 2>&1
  echo "$(cut -d' ' -f1 "$file.time") + $(cut -d' ' -f2 "$file.time")" | bc -l
}
# The machine may be busy with other work, which slows the caches too: each
# run is repeated and the fastest of three is taken.
fastest() {  # set step -> seconds
  local best="" t
  for _ in 1 2 3; do
    t=$(run "$1" "$2")
    if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}
for set in lattice-source lattice-curve random-source random-curve; do
  few=$(fastest "$set" 0.009)
  many=$(fastest "$set" 0.0009)
  # 1000 and 100 steps of the fourth-order Runge-Kutta scheme per tracer.
  echo "$set: $(echo "($many - $few) * 1000000000 / (900 * $seeds)" | bc -l | cut -c1-6) ns" \
       "per step ($few s for 100 steps, $many s for 1000)"
done
