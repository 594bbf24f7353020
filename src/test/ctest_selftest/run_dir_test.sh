#!/usr/bin/env bash
# scripts/run-dir.sh: a run's directory is made for it, and what runs that
# are no longer alive left is removed, while a live run's stays.
#   run_dir_test.sh <scripts dir> [scratch parent]
set -euo pipefail
scripts="$1"
parent="$(mktemp -d "${2:-${TMPDIR:-/tmp}}/run_dir_test.XXXXXX")"
trap 'rm -rf "$parent"' EXIT
fail=0
# A run killed long ago (a pid that cannot be alive), a live one (this
# shell), and a directory of the same name that no run made.
mkdir "$parent/corvex-run.dead" "$parent/corvex-run.live" "$parent/corvex-run.other"
echo 2147483647 >"$parent/corvex-run.dead/owner.pid"
echo "$$" >"$parent/corvex-run.live/owner.pid"
made="$(CORVEX_RUN_PARENT="$parent" bash -c '. "$1/run-dir.sh"; echo "$run_dir $CORVEX_TEST_SCRATCH $CORVEX_REGRESS_SCRATCH"' sh "$scripts")"
read -r run_dir test_scratch regress_scratch <<<"$made"
[ ! -e "$parent/corvex-run.dead" ] || { echo "run_dir_test: a dead run's directory was left"; fail=1; }
[ -d "$parent/corvex-run.live" ] || { echo "run_dir_test: a live run's directory was removed"; fail=1; }
[ -d "$parent/corvex-run.other" ] || { echo "run_dir_test: a directory no run owns was removed"; fail=1; }
case "$run_dir" in "$parent"/corvex-run.*) ;; *) echo "run_dir_test: run directory $run_dir is not under $parent"; fail=1 ;; esac
[ -d "$run_dir" ] && [ "$(stat -c %a "$run_dir")" = 1777 ] || { echo "run_dir_test: $run_dir is not a 1777 directory"; fail=1; }
[ "$test_scratch" = "$run_dir" ] && [ "$regress_scratch" = "$run_dir" ] \
  || { echo "run_dir_test: the tests' scratch variables do not name the run directory"; fail=1; }
# The new run's owner was the shell that sourced it, which has ended: the
# next run removes it.
CORVEX_RUN_PARENT="$parent" bash -c '. "$1/run-dir.sh"' sh "$scripts"
[ ! -e "$run_dir" ] || { echo "run_dir_test: an ended run's directory was left for the next run"; fail=1; }
[ "$fail" -eq 0 ] && echo "run_dir_test: passed"
exit "$fail"
