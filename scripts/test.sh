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
# Each run of tests in an IPC namespace of its own (scripts/own-ipc.sh).
own_ipc="$here/scripts/own-ipc.sh"
(cd "$build" && "$own_ipc" ctest --output-on-failure -j "${CORVEX_JOBS:-$(nproc)}" --timeout 600)
"$own_ipc" bash "$here/scripts/regress.sh"
# The contrib modules' own regression files, each on a server started with
# the settings it needs (a .conf beside the module: preloading, say).
for dir in "$here"/contrib/*/; do
  name="$(basename "$dir")"
  [ -e "$dir/sql/$name.sql" ] || [ -e "$dir/input/$name.source" ] || continue
  conf=()
  [ -e "$dir/$name.conf" ] && conf=(--temp-config="$dir/$name.conf")
  "$own_ipc" bash "$here/scripts/regress.sh" --inputdir="$dir" ${conf[@]+"${conf[@]}"} "$name"
done
# The procedural languages' regression files (installed in every database by mkcluster).
for dir in "$here"/src/pl/*/; do
  [ -d "$dir/sql" ] || continue
  "$own_ipc" bash "$here/scripts/regress.sh" --inputdir="$dir" $(cd "$dir/sql" && ls *.sql | sed 's/\.sql$//')
done
# qxcrypto's files run with the extension loaded by the driver.
"$own_ipc" bash "$here/scripts/regress.sh" --inputdir="$here/contrib/qxcrypto" --load-extension=qxcrypto \
  $(cd "$here/contrib/qxcrypto/sql" && ls *.sql | sed 's/\.sql$//') \
  $(cd "$here/contrib/qxcrypto/input" && ls *.source | sed 's/\.source$//')

