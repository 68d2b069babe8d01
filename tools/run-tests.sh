#!/usr/bin/env bash
# Installs what the tests need, builds the project twice (a normal build and
# one with AddressSanitizer, UBSan and the system allocator), runs every test
# of both, and runs each fuzz target briefly when clang is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ python3 python3-dbf python3-dbfread libdbd-xbase-perl googletest libgtest-dev libgmock-dev libbenchmark-dev unicode-data libicu-dev libsqlite3-dev libpq-dev postgresql unixodbc-dev libsqliteodbc odbc-postgresql sqlite3 clang libclang-rt-14-dev ccache pxlib-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300

echo "== sanitizer build (ASan + UBSan, system allocator)"
# Each test binary runs as 16 shards of whole processes rather than one
# process per test: under the sanitizers a process takes over a second to
# start, which was most of this stage's time.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_SYSTEM_ALLOC=ON -DTAV_BUILD_BENCH=OFF \
  -DTAV_TEST_SHARDS=16 >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

if command -v clang++ >/dev/null && [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets (20 s each)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_BUILD_FUZZ=ON \
    -DTAV_SYSTEM_ALLOC=ON -DTAV_BUILD_BENCH=OFF >/dev/null
  targets=()
  for src in fuzz/*.cpp; do n=$(basename "$src" .cpp); targets+=("fuzz_$n"); done
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
  # The targets run side by side, at most one per core; each runs for the
  # same 20 s of wall time it would get alone.
  fuzzdir=$(mktemp -d)
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    corpus="fuzz/corpus/${name#fuzz_}"
    mkdir -p "$fuzzdir/$name/corpus" "$fuzzdir/$name/artifacts" "$fuzzdir/$name/tmp"
    [ -d "$corpus" ] && cp -r "$corpus"/. "$fuzzdir/$name/corpus"/
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    # Its temporary directory of its own: what a target leaves there shows.
    ( rc=0
      TMPDIR="$fuzzdir/$name/tmp" "$f" -max_total_time=20 -print_final_stats=0 -artifact_prefix="$fuzzdir/$name/artifacts/" \
        "$fuzzdir/$name/corpus" >"$fuzzdir/$name/log" 2>&1 || rc=$?
      if [ "$rc" = 0 ] && [ -n "$(ls -A "$fuzzdir/$name/tmp")" ]; then
        echo "left in its temporary directory: $(ls -A "$fuzzdir/$name/tmp" | head -n 5 | tr '\n' ' ')" >>"$fuzzdir/$name/log"
        rc=1
      fi
      echo "$rc" >"$fuzzdir/$name/rc" ) &
  done
  wait
  failed=0
  for d in "$fuzzdir"/fuzz_*; do
    name=$(basename "$d")
    echo "-- $name"
    if [ "$(cat "$d/rc" 2>/dev/null || echo 1)" != 0 ]; then
      tail -n 40 "$d/log"
      # The failing input survives the run: kept beside the build and shown
      # in the log (the CI log may be all there is of the machine).
      mkdir -p build-fuzz/artifacts
      for a in "$d"/artifacts/*; do
        [ -f "$a" ] || continue
        cp "$a" build-fuzz/artifacts/
        echo "input $(basename "$a") ($(stat -c %s "$a") bytes), base64:"
        head -c 4096 "$a" | base64
      done
      failed=1
    else
      tail -n 2 "$d/log"
    fi
  done
  rm -rf "$fuzzdir"
  if [ "$failed" != 0 ]; then
    echo "a fuzz target failed"
    exit 1
  fi
fi
echo "all tests passed"
