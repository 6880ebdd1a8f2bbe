#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; arguments go to every benchmark program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"

build="${RILO_BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRILO_BUILD_TESTS=OFF
cmake --build "$build" --parallel

for program in "$build"/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program" "$@"
done
