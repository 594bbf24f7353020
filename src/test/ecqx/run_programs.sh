#!/usr/bin/env bash
# Embedded-SQL programs end to end: each programs/<name>.qxc is preprocessed
# by ecqx, compiled with cc -Wall -Werror, linked with libecqx (which carries
# libzq) and run by qx_regress_ecqx against the temporary server of
# scripts/regress.sh; its output is compared with programs/expected/<name>.stdout.
# CORVEX_BUILD_DIR names the build tree whose server and driver run them.
#   run_programs.sh <ecqx> <libecqx directory> <headers> [name...]
set -euo pipefail
: "${CORVEX_BUILD_DIR:?run_programs: set CORVEX_BUILD_DIR to the build directory}"
export CORVEX_BUILD_DIR
ecqx="$1" libdir="$2" headers="$3"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../.." && pwd)"
# ECQX_CC, ECQX_CFLAGS and ECQX_LIBS replace the system compiler for a sanitizer build of the library.
compiler="${ECQX_CC:-cc}"
command -v "$compiler" > /dev/null || { echo "run_programs: no C compiler ($compiler) found" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/expected"
names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for f in "$here"/programs/*.qxc; do names+=("$(basename "$f" .qxc)"); done
fi
for name in "${names[@]}"; do
  # A first line "/* ecqx: OPTIONS */" gives the preprocessor's options.
  options="$(sed -n '1s|^/\* ecqx: \(.*\) \*/$|\1|p' "$here/programs/$name.qxc")"
  (cd "$work" && "$ecqx" $options -o "$name.c" "$here/programs/$name.qxc")
  "$compiler" -std=gnu11 -Wall -Werror ${ECQX_CFLAGS:-} -I "$headers" -o "$work/$name" "$work/$name.c" \
     -L "$libdir" -lecqx ${ECQX_LIBS:-} -Wl,-rpath,"$libdir"
  cp "$here/programs/expected/$name.stdout" "$work/expected/"
done
# The server listens on localhost too (the tcp: targets), trusting it there.
printf 'local all all peer\nhost all all 127.0.0.1/32 trust\n' > "$work/qx_hba.conf"
printf "hba_file = '%s/qx_hba.conf'\n" "$work" > "$work/programs.conf"
chmod -R a+rX "$work"
CORVEX_REGRESS_DRIVER=qx_regress_ecqx bash "$top/scripts/regress.sh" --inputdir="$work" --host=localhost \
  --temp-config="$work/programs.conf" "${names[@]}"
