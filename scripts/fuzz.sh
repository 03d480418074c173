#!/usr/bin/env bash
# Builds the fuzzers (fuzz/) with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each for SECONDS from its seed corpus (fuzz/corpus/NAME), all at once. What a fuzzer
# finds new goes to BUILD/corpus/NAME (the tree's corpus is only read); an input that breaks a
# rule or trips a sanitizer is kept as BUILD/NAME-crash-* and fails the run.
#   scripts/fuzz.sh BUILD SECONDS JOBS [CMAKE FLAGS...]     (SECONDS 0: only build them)
# FUZZ_SEED=N fixes libFuzzer's random seed, so that a short run mutates the same way each time
# (the test run's smoke: a fault it finds is found again on the same tree, not now and then).
# Without clang++ or its libFuzzer runtime the fuzzers are skipped with a message, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2 jobs=$3
shift 3
targets=(wire room_server client_session)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: skipped: clang++ is not installed (the fuzzers need clang's libFuzzer; scripts/install-deps.sh installs it)"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "fuzz: skipped: clang++ cannot link libFuzzer with the sanitizers (libclang-rt-14-dev is missing)"
  exit 0
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1" \
    -DPG_SANITIZE=ON -DPG_FUZZ=ON -DPG_TESTS=OFF -DPG_BENCH=OFF -DPG_WERROR=OFF "$@" >/dev/null
fi
echo "fuzz: building the fuzzers in $build (clang)"
if ! cmake --build "$build" -j "$jobs" --target fuzz_all >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log"
  exit 1
fi
[ "$seconds" -gt 0 ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  # fuzz/regressions/NAME: inputs that once broke a rule, kept apart from the seeds (which
  # `make fuzz-seeds` writes again) so that each run tries them.
  regressions=()
  [ -d "fuzz/regressions/$t" ] && regressions=("fuzz/regressions/$t")
  "$build/fuzz/fuzz_$t" "$build/corpus/$t" "fuzz/corpus/$t" "${regressions[@]}" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$build/$t-" ${FUZZ_SEED:+-seed="$FUZZ_SEED"} >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: ${seconds} s, $(grep -o 'Done [0-9]* runs' "$build/fuzz_$t.log" | tail -1 | cut -d' ' -f2) runs, no fault"
  else
    failed=1
    echo "fuzz_$t: FAILED (log: $build/fuzz_$t.log)"
    tail -n 40 "$build/fuzz_$t.log"
  fi
done
exit $failed
