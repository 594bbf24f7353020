#!/usr/bin/env bash
# Configures and builds the tree into ./build (or $CORVEX_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
# The server users run checks no assertions, also in a tree configured before
# that was the default; CORVEX_CMAKE_ARGS=-DCORVEX_ASSERTS=ON builds one that does.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVEX_ASSERTS=OFF ${CORVEX_CMAKE_ARGS:-}
cmake --build "$build" -j "${CORVEX_JOBS:-$(nproc)}"
