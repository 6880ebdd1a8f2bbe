#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; arguments go to every benchmark program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
# Psi, the distribution's desktop XMPP client, is what the program benchmarks (the cold start
# and the whole program's login) compare with.
if ! dpkg-query -W -f='${Status}' psi 2>/dev/null | grep -q 'install ok installed'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends psi \
    || { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends psi; }
fi

build="${RILO_BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRILO_BUILD_TESTS=OFF
cmake --build "$build" --parallel

for program in "$build"/bench/*_bench; do
  echo "== $(basename "$program")"
  "$program" "$@"
done
