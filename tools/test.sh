#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole test suite.
# RILO_SANITIZE=OFF builds without the sanitizers; arguments go to ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"

build="${RILO_BUILD_DIR:-$root/build/test}"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DRILO_SANITIZE="${RILO_SANITIZE:-ON}"
cmake --build "$build" --parallel

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
