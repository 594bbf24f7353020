#!/usr/bin/env bash
# Runs every SQL regression file against the build tree ($CORVEX_BUILD_DIR,
# else ./build): the main schedule, the contrib modules' files, the
# procedural languages' and qxcrypto's. scripts/test.sh runs it on the
# build users get, scripts/sanitize.sh on the one with assertions and the
# sanitizers. Stops at the first failing set.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/regress.sh"
# The contrib modules' own regression files, each on a server started with
# the settings it needs (a .conf beside the module: preloading, say).
for dir in "$here"/contrib/*/; do
  name="$(basename "$dir")"
  [ -e "$dir/sql/$name.sql" ] || [ -e "$dir/input/$name.source" ] || continue
  conf=()
  [ -e "$dir/$name.conf" ] && conf=(--temp-config="$dir/$name.conf")
  bash "$here/scripts/regress.sh" --inputdir="$dir" ${conf[@]+"${conf[@]}"} "$name"
done
# The procedural languages' regression files (installed in every database by mkcluster).
for dir in "$here"/src/pl/*/; do
  [ -d "$dir/sql" ] || continue
  bash "$here/scripts/regress.sh" --inputdir="$dir" $(cd "$dir/sql" && ls *.sql | sed 's/\.sql$//')
done
# qxcrypto's files run with the extension loaded by the driver.
bash "$here/scripts/regress.sh" --inputdir="$here/contrib/qxcrypto" --load-extension=qxcrypto \
  $(cd "$here/contrib/qxcrypto/sql" && ls *.sql | sed 's/\.sql$//') \
  $(cd "$here/contrib/qxcrypto/input" && ls *.source | sed 's/\.source$//')
