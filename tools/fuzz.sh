#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz: the XML scanner and tag parser, the stream framing, the
# HTTP polling replies and cookies, JIDs, path expressions, the RTF reader) with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) in build/fuzz and runs them side by side, one
# process each, for a bounded time.
# Usage: tools/fuzz.sh [seconds]   (default 600). Exits non-zero when any target finds a fault;
# the input that caused it is left in build/fuzz/artifacts/, each run's output in
# build/fuzz/logs/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
build="${RILO_FUZZ_BUILD_DIR:-$root/build/fuzz}"

"$root/tools/install-deps.sh"
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

# Target, longest input, dictionary.
targets=(
  "xml_parser_fuzz 16384 xml.dict"
  "xml_framing_fuzz 8192 xml.dict"
  "http_poll_fuzz 4096 -"
  "jabber_id_fuzz 2048 -"
  "xpath_lite_fuzz 1024 -"
  "rtf_reader_fuzz 8192 rtf.dict"
)

mkdir -p "$build/artifacts" "$build/logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pids=()
for entry in "${targets[@]}"; do
  read -r name max_len dict <<<"$entry"
  # New inputs go to the build folder; the committed seeds are only read.
  mkdir -p "$build/corpus/$name"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len"
    -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1)
  [ "$dict" = "-" ] || options+=(-dict="$root/tests/fuzz/$dict")
  "$build/$name" "${options[@]}" "$build/corpus/$name" "$root/tests/fuzz/corpus/$name" \
    >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  read -r name _ <<<"${targets[$i]}"
  if wait "${pids[$i]}"; then
    result="clean"
  else
    result="FAULT (see $build/logs/$name.log and $build/artifacts/)"
    status=1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log" | tail -n 1)"
  took="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$build/logs/$name.log" | tail -n 1)"
  echo "$name: $result, ${runs:-?} runs in ${took:-?} s"
done
exit "$status"
