#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
# RILO_SANITIZE=OFF builds without the sanitizers; arguments go to ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS
"$root/tools/install-deps.sh"
installed=$SECONDS

# The test build compiles its units in batches (one compiler run shares the headers and the
# templates of several files) and keeps line tables only: enough for the sanitizers' reports
# and back traces, at a fraction of the compile and link time of full debug information.
build="${RILO_BUILD_DIR:-$root/build/test}"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_UNITY_BUILD=ON \
  -DRILO_SANITIZE="${RILO_SANITIZE:-ON}"
cmake --build "$build" --parallel
built=$SECONDS

# CTest's own last lines give the testing time ("Total Test time").
echo "Time: installing $((installed - started)) s, building $((built - installed)) s ($(nproc) cores)"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
