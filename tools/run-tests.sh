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

# What the project's tests, benchmarks, fuzz targets and programs make in
# /tmp, /dev/shm and the per-user runtime directories: every such name
# begins with one of these. Each stage must leave none behind that was not
# there before it.
project_names() {
  local d
  ls -A /tmp 2>/dev/null | grep -E '^(tav|kel|korv|cdx|fuzz-|bench-|dialog-test|wndmsg|foxinfo)' \
    | grep -vE '^tav-[0-9]+$' | sed 's|^|/tmp/|' || true
  ls -A /dev/shm 2>/dev/null | grep -E '^tav' | sed 's|^|/dev/shm/|' || true
  for d in /tmp/tav-[0-9]* "${XDG_RUNTIME_DIR:-/nonexistent}/tav"; do
    [ -d "$d" ] && find "$d" -mindepth 1 -maxdepth 1 2>/dev/null
  done
  return 0
}
# Programs of this tree's builds still running (drivers, companions, korv).
tree_programs() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in "$PWD"/build*) echo "${p#/proc/} $exe" ;; esac
  done
  return 0
}
stage_start() { names_before=$(project_names | sort); }
stage_end() {
  local left i
  # A driver ends by itself a few seconds after its last client has gone,
  # and removes its objects as it ends: wait for that before looking.
  for i in $(seq 150); do
    [ -z "$(tree_programs)" ] && break
    sleep 0.2
  done
  left=$(tree_programs)
  if [ -n "$left" ]; then
    echo "the $1 left these programs running:"
    echo "$left" | sed 's/^/  /'
    exit 1
  fi
  left=$(comm -13 <(echo "$names_before") <(project_names | sort) | sed '/^$/d')
  if [ -n "$left" ]; then
    echo "the $1 left these behind:"
    echo "$left" | sed 's/^/  /'
    exit 1
  fi
}

# The private PostgreSQL server's template cluster lives for this run only.
pgroot=$(mktemp -d /tmp/tav-run-XXXXXX)
chmod 755 "$pgroot"
trap 'rm -rf "$pgroot"' EXIT
export TAV_TEST_PG_TEMPLATE_ROOT="$pgroot"

echo "== normal build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
stage_start
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300
stage_end "normal build's tests"

echo "== sanitizer build (ASan + UBSan, system allocator)"
# Each test binary runs as 16 shards of whole processes rather than one
# process per test: under the sanitizers a process takes over a second to
# start, which was most of this stage's time.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON -DTAV_SYSTEM_ALLOC=ON -DTAV_BUILD_BENCH=OFF \
  -DTAV_TEST_SHARDS=16 >/dev/null
cmake --build build-asan -j "$jobs"
stage_start
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600
stage_end "sanitizer build's tests"

if command -v clang++ >/dev/null && [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets (20 s each)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_BUILD_FUZZ=ON \
    -DTAV_SYSTEM_ALLOC=ON -DTAV_BUILD_BENCH=OFF >/dev/null
  targets=()
  for src in fuzz/*.cpp; do n=$(basename "$src" .cpp); targets+=("fuzz_$n"); done
  cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"
  # The targets run side by side, at most one per core; each runs for the
  # same 20 s of wall time it would get alone.
  stage_start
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
  stage_end "fuzz targets"
  if [ "$failed" != 0 ]; then
    echo "a fuzz target failed"
    exit 1
  fi
fi
echo "all tests passed"
