#!/usr/bin/env bash
# Builds the tree and runs every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
"$here/scripts/build.sh"
# The build tree must be readable by the account that runs server processes.
chmod -R a+rX "$build" 2>/dev/null || true
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
