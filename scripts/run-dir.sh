# Sourced by the scripts that run the tests: everything the tests make on
# disk (the unit tests' clusters, the regression runs' installations) goes
# under one directory of this run, $run_dir, which the caller removes when
# the run passes. A test killed by its timeout cannot clean up after itself,
# and a failed run keeps its files to be looked at; this removes what runs
# no longer alive left, so that repeated runs on one machine do not fill
# its disk. CORVEX_RUN_PARENT names another place than /tmp (its tests).
runs_parent="${CORVEX_RUN_PARENT:-/tmp}"
for old in "$runs_parent"/corvex-run.*; do
  [ -f "$old/owner.pid" ] || continue
  kill -0 "$(cat "$old/owner.pid")" 2>/dev/null || rm -rf "$old"
done
run_dir="$(mktemp -d "$runs_parent/corvex-run.XXXXXX")"
echo "$$" >"$run_dir/owner.pid"
# Shared the way /tmp is: tests drop to the server account.
chmod 1777 "$run_dir"
export CORVEX_TEST_SCRATCH="$run_dir" CORVEX_REGRESS_SCRATCH="$run_dir"
