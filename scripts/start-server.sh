#!/usr/bin/env bash
# Sets up a new machine and starts a server with a default cluster: installs
# the dependencies, builds, makes the cluster with mkcluster (unless it
# exists) and starts the server with qx_ctl, both as the unprivileged
# account. Clients then connect over the local socket in /tmp, port 5432:
#   qxsh -X -c 'select 1'      (as that account: local logins are peer logins)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
data="${QXDATA:-/var/lib/corvex/data}"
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

parent="$(dirname "$data")"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$parent"
  chown corvex: "$parent"
fi
if [ ! -f "$data/QX_VERSION" ]; then
  run_as_server_user "$build/bin/mkcluster" -D "$data"
fi
if run_as_server_user "$build/bin/qx_ctl" status -D "$data" >/dev/null 2>&1; then
  echo "start-server: the server already runs on $data"
  exit 0
fi
run_as_server_user "$build/bin/qx_ctl" start -w -D "$data" -l "$parent/server.log"
echo "start-server: the server runs on $data (log: $parent/server.log)"
