#!/usr/bin/env bash
# Sets up a new machine and starts what exists of the server: installs the
# dependencies, builds, and runs the server program as the unprivileged
# account. Until the server can run SQL it reports what it did.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
chmod -R a+rX "$build" 2>/dev/null || true

run_as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u corvex -- "$@"
  else
    "$@"
  fi
}

echo "start-server: built $build/bin/corvex"
run_as_server_user "$build/bin/corvex" --version
echo "start-server: configuration parameters (corvex --describe-config):"
run_as_server_user "$build/bin/corvex" --describe-config
echo "start-server: the server cannot create or serve a cluster yet (see README)"
