#!/usr/bin/env bash
# The whole-upgrade suite alone: two clusters of this build upgraded in copy
# and in link mode, the tool killed at each named step, and a refused
# cluster (src/test/unit/qx_upgrade/upgrade_run_test.cpp). CI runs the same
# tests with the rest of the unit tests (ctest); this runs just them, from a
# build made by scripts/build.sh.
#   src/test/upgrade/run.sh [build directory]
set -euo pipefail
here="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${1:-$here/build}"
chmod -R a+rX "$build"
cd "$build"
exec ctest --output-on-failure --timeout 600 -R '^(UpgradeRun|Points/KilledUpgrade)\.'
