#!/usr/bin/env bash
# Fuzzes the RCON packet reader: builds tests/Fuzz/RconPacketFuzz.cpp with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Exits non-zero when the build fails or the fuzzer finds a crash; the input that
# caused it is left in the output folder's artifacts/.
#
#   scripts/fuzz-rcon.sh [SECONDS]      default 60; FUZZ_OUT names the output folder
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1 || seconds > 86400)); then
  echo "usage: $0 [SECONDS]   (1 to 86400)" >&2
  exit 2
fi
out="${FUZZ_OUT:-build-fuzz}"
mkdir -p "$out/corpus" "$out/artifacts"

# Whether clang can link a libFuzzer program with the sanitizers.
can_build_fuzzers() {
  command -v clang++ >/dev/null || return 1
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o "$out/probe" >/dev/null 2>&1
}

if ! can_build_fuzzers; then
  echo "Installing clang and its sanitizer runtimes"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Need root (or sudo) to install clang libclang-rt-14-dev" >&2; exit 1; }
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
  can_build_fuzzers || { echo "clang still cannot build a libFuzzer program" >&2; exit 1; }
fi
rm -f "$out/probe"

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I DedicatedServerLauncher \
  tests/Fuzz/RconPacketFuzz.cpp DedicatedServerLauncher/RconPacket.cpp \
  -o "$out/RconPacketFuzz"

# Seeds: a login answer, the Source pair, the size limits, a body without its zero bytes.
seed() { printf "$2" >"$out/corpus/$1"; }
seed answer '\x0a\x00\x00\x00\x2a\x00\x00\x00\x02\x00\x00\x00\x00\x00'
seed source-pair '\x0a\x00\x00\x00\x2a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x00\xff\xff\xff\xff\x02\x00\x00\x00\x00\x00'
seed reply '\x19\x00\x00\x00\x2a\x00\x00\x00\x00\x00\x00\x00Unknown command\x00\x00'
seed size-9 '\x09\x00\x00\x00\x2a\x00\x00\x00\x00\x00\x00\x00\x00'
seed size-10241 '\x01\x28\x00\x00'
seed negative '\xfb\xff\xff\xff'
seed no-zeros '\x0c\x00\x00\x00\x2a\x00\x00\x00\x00\x00\x00\x00abcd'
# The largest packet accepted (size 10240: a body of 10230 bytes), so the fuzzer starts at the limit.
{ printf '\x00\x28\x00\x00\x2a\x00\x00\x00\x00\x00\x00\x00'; head -c 10230 /dev/zero | tr '\0' 'x'; printf '\x00\x00'; } >"$out/corpus/largest"

# Two of the largest packets fit in one input.
"$out/RconPacketFuzz" -max_total_time="$seconds" -max_len=20600 -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus"
echo "No crash in $seconds seconds of fuzzing"
