#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz: the XML scanner and tag parser, the stream framing, the
# HTTP polling replies and cookies, JIDs, path expressions, the RTF reader, and the readers of
# what peers, servers and packages send: skin packages, the update documents and archives, relay
# frames, UDP datagrams and offer links, the voice-mail list, history, SMS and call files) with
# clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in build/fuzz and runs them side
# by side, one process each, for a bounded time.
# Usage: tools/fuzz.sh [seconds] [target...]   (default 600 seconds, every target). Exits non-zero
# when any target finds a fault; the input that caused it is left in build/fuzz/artifacts/, each
# run's output in build/fuzz/logs/. RILO_FUZZ_JOBS limits how many run at once (default: all).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
shift || true
chosen=("$@")
jobs="${RILO_FUZZ_JOBS:-0}"
build="${RILO_FUZZ_BUILD_DIR:-$root/build/fuzz}"

"$root/tools/install-deps.sh"
# The readers' targets are linked with lld, which drops the code they never reach.
if ! command -v clang++ >/dev/null || ! command -v ld.lld >/dev/null \
  || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev lld
fi

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Target, longest input, dictionary.
targets=(
  "xml_parser_fuzz 16384 xml.dict"
  "xml_framing_fuzz 8192 xml.dict"
  "http_poll_fuzz 4096 -"
  "jabber_id_fuzz 2048 -"
  "xpath_lite_fuzz 1024 -"
  "rtf_reader_fuzz 8192 rtf.dict"
  "skin_package_fuzz 16384 -"
  "update_package_fuzz 16384 xml.dict"
  "relay_frame_fuzz 8192 -"
  "udp_datagram_fuzz 8192 -"
  "voice_mail_list_fuzz 8192 xml.dict"
  "history_file_fuzz 8192 xml.dict"
  "sms_files_fuzz 4096 xml.dict"
  "call_files_fuzz 4096 xml.dict"
)
if [ "${#chosen[@]}" -gt 0 ]; then
  all=("${targets[@]}")
  targets=()
  for name in "${chosen[@]}"; do
    for entry in "${all[@]}"; do
      [ "${entry%% *}" = "$name" ] && targets+=("$entry")
    done
  done
  [ "${#targets[@]}" -eq "${#chosen[@]}" ] || { echo "unknown fuzz target among: ${chosen[*]}" >&2; exit 2; }
fi

names=()
for entry in "${targets[@]}"; do names+=("${entry%% *}"); done
cmake --build "$build" --target "${names[@]}"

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
  # At most $jobs at once: wait for the oldest run before starting another.
  if [ "$jobs" -gt 0 ] && [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[${#pids[@]} - $jobs]}" || true
  fi
  nice "$build/$name" "${options[@]}" "$build/corpus/$name" "$root/tests/fuzz/corpus/$name" \
    >"$build/logs/$name.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  read -r name _ <<<"${targets[$i]}"
  wait "${pids[$i]}" 2>/dev/null || true
  # The run's own closing words: libFuzzer ends a clean run with "Done N runs".
  if grep -q '^Done [0-9]* runs' "$build/logs/$name.log" && ! grep -q 'ERROR: \|SUMMARY: ' "$build/logs/$name.log"; then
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
