#!/usr/bin/env bash
# Sets up a new machine and starts a server with a default cluster: installs
# the dependencies, builds, makes the cluster with mkcluster (unless it
# exists) and starts the server with qx_ctl, both as the unprivileged
# account. QXDATA chooses the data directory (the log goes beside it) and
# QXPORT the port (5432 when unset), which the clients read as well:
#   qxsh -X -c 'select 1'      (as that account: local logins are peer logins)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${CORVEX_BUILD_DIR:-$here/build}"
data="${QXDATA:-/var/lib/corvex/data}"
port="${QXPORT:-5432}"
case "$port" in
  ''|*[!0-9]*) echo "start-server: QXPORT must be a port number, not \"$port\"" >&2; exit 1 ;;
esac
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
run_as_server_user "$build/bin/qx_ctl" start -w -D "$data" -l "$parent/server.log" -o "-p $port"
echo "start-server: the server runs on $data, port $port (log: $parent/server.log)"
