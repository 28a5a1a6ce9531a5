#!/usr/bin/env bash
# The reference case by hand, in pairs made side by side (the machine's speed
# drifts between runs, so only ratios within a round count):
#
#   bench/reference_pairs.sh threads N [ROUNDS]   the lock-step and SIMD kernels on N threads,
#                                                tarnwell on N threads, and again with
#                                                TARNWELL_LANES=scalar, each round in turn
#   bench/reference_pairs.sh processes R...      tarnwell-mpi with R processes of one thread
#                                                (its slowest process, from after MPI's start-up
#                                                to the end) against tarnwell on R threads
#
# run-reference.sh (in the shared bench folder) must have run once: it builds the kernels and
# writes the frames under ${TMPDIR:-/tmp}/tarnwell-reference. BUILD names the build folder
# (default build/default); ROUNDS defaults to 3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/default}
cache=${TMPDIR:-/tmp}/tarnwell-reference
template=../shared/bench/reference_ftle.in.template
kernel=$(ls "$cache"/advect_kernel-* | head -1)
simd=$(ls "$cache"/advect_simd-* | head -1)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sed -e "s#@DATA@#$cache/data#; s#@OUT@#$out/#" "$template" > "$out/ref.in"
grid="--dim 2 --grid 1024x512 --seeds 512x256 --h 0.01 --dtf 0.1 --T 3"
seconds() { sed -n 's/.*adv_s=\([0-9.]*\).*/\1/p'; }
wall() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }

case "${1:-}" in
  threads)
    n=$2
    for _ in $(seq "${3:-3}"); do
      k=$("$kernel" $grid --layout aos --batch 8 --threads "$n" | seconds)
      s=$("$simd" $grid --load rows --nv 4 --threads "$n" | seconds)
      t=$(wall "$build/src/app/tarnwell" --threads "$n" "$out/ref.in")
      c=$(TARNWELL_LANES=scalar wall "$build/src/app/tarnwell" --threads "$n" "$out/ref.in")
      awk -v k="$k" -v s="$s" -v t="$t" -v c="$c" 'BEGIN {
        printf "kernel8 %.3f simd %.3f tarnwell %.3f (%.2f, %.2f) scalar %.3f (%.2f)\n",
               k, s, t, t / k, t / s, c, c / k }'
    done
    ;;
  processes)
    shift
    export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
    for r in "$@"; do
      for _ in 1 2 3; do
        rm -f "$out/stats"
        TARNWELL_MPI_STATS="$out/stats" mpirun --oversubscribe --bind-to none -np "$r" \
          "$build/src/mpi/tarnwell-mpi" --threads 1 "$out/ref.in" > /dev/null 2>&1
        m=$(awk '{ if ($5 > t) t = $5 } END { print t }' "$out/stats")
        t=$(wall "$build/src/app/tarnwell" --threads "$r" "$out/ref.in")
        awk -v r="$r" -v m="$m" -v t="$t" 'BEGIN {
          printf "R=%d processes %.3f threads %.3f ratio %.2f\n", r, m, t, m / t }'
      done
    done
    ;;
  *)
    sed -n '2,15p' "$0"
    exit 1
    ;;
esac
