#!/usr/bin/env bash
# The fault-finding build: clang with the address and undefined-behaviour
# sanitizers, locals that start as a fixed pattern (a read of one never set
# fails at once) and clang's maybe-uninitialised warnings as errors, in its
# own build directory, with assertions checked (the build users get has
# none), running every test there: the unit tests and each fuzz target's
# short seeded run (the fuzz targets exist only under clang), then every SQL
# regression file.
# Benchmarks are not built. CORVEX_JOBS limits the parallel jobs.
# The directory is $CORVEX_SANITIZE_BUILD_DIR, by default <tree>-build-sanitize
# beside the source tree: outside it, so that a test which finds its files
# through the source tree's own build/ fails here.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_SANITIZE_BUILD_DIR:-$here-build-sanitize}"
jobs="${CORVEX_JOBS:-$(nproc)}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVEX_SANITIZE=address,undefined -DCORVEX_ASSERTS=ON -DCORVEX_BUILD_BENCH=OFF ${CORVEX_CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
chmod -R a+rX "$build" 2>/dev/null || true
# Every finding is fatal; the process that made it fails its test. Leak
# reports are off: contexts that live as long as the process are released
# by its exit, as designed. Allocations that cannot be satisfied return null,
# as they do without the sanitizer, so allocation-failure paths are tested.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# One directory for everything this run makes (scripts/run-dir.sh).
. "$here/scripts/run-dir.sh"
cd "$build"
# A test that cannot run under the sanitizers (it measures memory, say)
# carries the CTest label no_sanitize.
# In an IPC namespace of its own, as in scripts/test.sh.
"$here/scripts/own-ipc.sh" ctest --output-on-failure -j "$jobs" --timeout 900 -LE no_sanitize
# The regression files on this build: the server with its assertions on.
CORVEX_BUILD_DIR="$build" "$here/scripts/own-ipc.sh" bash "$here/scripts/regress-all.sh"
# Each unit program once more as a whole, all its tests in one process: a
# test that passes alone but depends on what ran before it fails here.
whole_logs="$(mktemp -d)"
# The longest first, so that the step takes about as long as the longest one.
long_first=(unit_hotstandby unit_qx_upgrade unit_endtoend unit_autovacuum unit_repltools)
find "$build/test" -maxdepth 1 -type f -name 'unit_*' -perm -u+x -printf '%f\n' | sort >"$whole_logs/all"
for p in "${long_first[@]}"; do if grep -qx "$p" "$whole_logs/all"; then echo "$p"; fi; done >"$whole_logs/programs"
grep -vxF -f "$whole_logs/programs" "$whole_logs/all" >>"$whole_logs/programs" || true
status=0
"$here/scripts/own-ipc.sh" xargs -P "$jobs" -I{} sh -c \
  'cd "$1/test" && timeout 2700 "./$2" >"$3/$2.log" 2>&1 || { echo "sanitize: $2 failed when run whole:"; tail -n 60 "$3/$2.log"; exit 1; }' \
  sh "$build" {} "$whole_logs" <"$whole_logs/programs" || status=$?
rm -rf "$whole_logs"
[ "$status" -ne 0 ] || rm -rf "$run_dir"
exit "$status"
