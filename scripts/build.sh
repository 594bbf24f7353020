#!/usr/bin/env bash
# Configures and builds the tree into ./build (or $CORVEX_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CORVEX_CMAKE_ARGS:-}
cmake --build "$build" -j "${CORVEX_JOBS:-$(nproc)}"
