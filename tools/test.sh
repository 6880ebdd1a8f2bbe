#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
# RILO_SANITIZE=OFF builds without the sanitizers; arguments go to ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
started=$SECONDS
"$root/tools/install-deps.sh"
installed=$SECONDS

# No room of the program may include a room above it.
"$root/tools/check-layers.py" "$root"

# The test build compiles its units in batches (one compiler run shares the headers and the
# templates of several files) and keeps line tables only: enough for the sanitizers' reports
# and back traces, at a fraction of the compile and link time of full debug information.
build="${RILO_BUILD_DIR:-$root/build/test}"
fast=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON
  -DRILO_WARNINGS_AS_ERRORS=ON)

# The widget programs that also run under valgrind, built a second time without the sanitizers
# (which do not see a use of freed memory inside Qt's own code); without them, the build itself.
sanitize="${RILO_SANITIZE:-ON}"
memcheck="$build/memcheck"
[ "$sanitize" != OFF ] || memcheck="$build"
memcheck_programs=(conversations_rich_edit_tests conversations_tests)

cmake -S "$root" -B "$build" "${fast[@]}" \
  -DRILO_SANITIZE="$sanitize" \
  -DRILO_MEMCHECK_DIR="$memcheck" -DRILO_MEMCHECK_PROGRAMS="$(IFS=';'; echo "${memcheck_programs[*]}")"
cmake --build "$build" --parallel
if [ "$memcheck" != "$build" ]; then
  cmake -S "$root" -B "$memcheck" "${fast[@]}" -DRILO_SANITIZE=OFF -DRILO_BUILD_BENCH=OFF
  cmake --build "$memcheck" --parallel --target "${memcheck_programs[@]}"
fi
built=$SECONDS

# CTest's own last lines give the testing time ("Total Test time").
echo "Time: installing $((installed - started)) s, building $((built - installed)) s ($(nproc) cores)"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
