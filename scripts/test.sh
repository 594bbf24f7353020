#!/usr/bin/env bash
# Sets up what is missing (Debian packages, the unprivileged account that
# runs server processes), builds the tree and runs every test: the unit
# tests, then the SQL regression tests (scripts/regress.sh, which prints the
# differences when a test fails).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
# The build tree must be readable by the account that runs server processes.
chmod -R a+rX "$build" 2>/dev/null || true

# One directory for everything this run makes (scripts/run-dir.sh).
. "$here/scripts/run-dir.sh"

# Each run of tests in an IPC namespace of its own (scripts/own-ipc.sh).
own_ipc="$here/scripts/own-ipc.sh"
status=0
(cd "$build" && "$own_ipc" ctest --output-on-failure -j "${CORVEX_JOBS:-$(nproc)}" --timeout 600 \
  --output-junit "$run_dir/unit-tests.xml") || status=$?
# The skipped tests, with their reasons; in CI a test that ran in the last
# green run on this machine and is skipped now fails the run, unless its
# message names a missing optional library (scripts/skipped-tests.py).
ci_state="${CORVEX_CI_STATE_DIR:-/var/lib/corvex-ci}/unit-tests-ran"
if [ -f "$run_dir/unit-tests.xml" ]; then
  if [ "${CI:-}" = true ]; then
    python3 "$here/scripts/skipped-tests.py" "$run_dir/unit-tests.xml" --compare "$ci_state" \
      >"$run_dir/skipped-tests.txt" || status=1
  else
    python3 "$here/scripts/skipped-tests.py" "$run_dir/unit-tests.xml" >"$run_dir/skipped-tests.txt"
  fi
  cat "$run_dir/skipped-tests.txt"
fi
[ "$status" -eq 0 ] || exit "$status"
"$own_ipc" bash "$here/scripts/regress-all.sh"
# A green run: the skipped unit tests once more, where the run's end shows
# them; record what ran, for the next CI run's comparison; remove this run's
# files.
cat "$run_dir/skipped-tests.txt" 2>/dev/null || true
if [ "${CI:-}" = true ] && mkdir -p "$(dirname "$ci_state")" 2>/dev/null; then
  python3 "$here/scripts/skipped-tests.py" "$run_dir/unit-tests.xml" --record "$ci_state" ||
    echo "test: could not record the tests that ran in $ci_state" >&2
fi
rm -rf "$run_dir"
