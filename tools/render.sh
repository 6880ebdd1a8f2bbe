#!/usr/bin/env bash
# Renders every window of the client in its main states to PNG files, offscreen, so that they
# can be looked at without a desktop.
#
#   tools/render.sh [OUTPUT-FOLDER [WINDOW...]]     (default folder: build/pictures)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RILO_RUN_BUILD_DIR:-$root/build/run}"
"$root/tools/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DRILO_BUILD_TESTS=OFF \
  -DRILO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel --target render_windows

out="${1:-$root/build/pictures}"
shift || true
# The web windows render the tool's own pages; as root their engine runs only when its sandbox
# is explicitly off.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
QT_QPA_PLATFORM=offscreen "$build/tools/render_windows/render_windows" "$out" "$@"
