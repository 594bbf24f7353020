#!/usr/bin/env bash
# Runs the SQL regression tests of src/test/regress with qx_regress on a
# temporary installation of the build tree and a private server, as the
# unprivileged account when run as root. With test names, runs those tests
# alone; otherwise the whole parallel_schedule. Each run has its own scratch
# directory and port, so two runs on one machine do not meet. On failure the
# differences are printed and the scratch directory is kept.
#   scripts/regress.sh              the whole schedule
#   scripts/regress.sh int arrays   two tests
# Leading options go to qx_regress after the defaults, so they can replace
# them; a module's own tests, on a server started with its settings:
#   scripts/regress.sh --inputdir=contrib/pwdcheck --temp-config=contrib/pwdcheck/pwdcheck.conf pwdcheck
# CORVEX_REGRESS_DRIVER names another driver of build/bin (qx_regress_ecqx runs programs).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
regress="$here/src/test/regress"
# Under the test run's own directory when scripts/test.sh runs it.
scratch="$(mktemp -d "${CORVEX_REGRESS_SCRATCH:-/tmp}/corvex-regress.XXXXXX")"
chmod 755 "$scratch"

run_as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u corvex -- "$@"
  else
    "$@"
  fi
}
if [ "$(id -u)" -eq 0 ]; then
  chown corvex: "$scratch"
  # The install step writes its manifest into the build tree.
  touch "$build/install_manifest.txt"
  chown corvex: "$build/install_manifest.txt"
fi

# A port whose socket nobody holds; the driver gives up at once if it is taken meanwhile.
port=""
for _ in $(seq 1 100); do
  candidate=$(( 57432 + RANDOM % 4000 ))
  if [ ! -e "/tmp/.s.QXSQL.$candidate" ] && [ ! -e "/tmp/.s.QXSQL.$candidate.lock" ]; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || { echo "regress: no free port found" >&2; exit 2; }

options=()
while [ "$#" -gt 0 ] && [ "${1#--}" != "$1" ]; do
  options+=("$1")
  shift
done
if [ "$#" -gt 0 ]; then
  tests=("$@")
else
  tests=(--schedule="$regress/parallel_schedule")
fi

status=0
run_as_server_user "$build/bin/${CORVEX_REGRESS_DRIVER:-qx_regress}" --temp-install="$scratch/tmp_check" --top-builddir="$build" \
  --inputdir="$regress" --outputdir="$scratch" --dlpath="$build/lib/corvex" --port="$port" \
  --no-locale --encoding=UTF8 ${options[@]+"${options[@]}"} "${tests[@]}" || status=$?
if [ "$status" -ne 0 ]; then
  if [ -s "$scratch/regression.diffs" ]; then
    cat "$scratch/regression.diffs"
  fi
  # keep what explains the failure, not the temporary install and cluster behind it
  rm -rf "$scratch/tmp_check"
  echo "regress: failed (status $status); results and logs are in $scratch" >&2
  exit "$status"
fi
rm -rf "$scratch"
