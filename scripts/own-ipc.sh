#!/usr/bin/env bash
# Runs a command in a System V IPC namespace of its own where the system
# allows it (root, and a kernel with IPC namespaces), and directly otherwise.
# Tests kill servers on purpose; a killed process leaves its shared memory
# segment and semaphores behind, and the kernel's count of segments is
# bounded (SHMMNI). In a namespace of its own they go when the run ends,
# instead of piling up across runs until no server can start.
set -euo pipefail
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null && unshare --ipc true 2>/dev/null; then
  # What the run left behind, for whoever reads the log, just before it goes.
  exec unshare --ipc -- bash -c '"$@"; rc=$?
left=$(ipcs -m 2>/dev/null | awk "NR>3 && NF>0" | wc -l)
[ "$left" = 0 ] || echo "own-ipc: $left shared memory segments left by killed processes, removed with this run"
exit $rc' own-ipc "$@"
fi
exec "$@"
