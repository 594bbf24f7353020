#!/usr/bin/env bash
# Builds the cases of this directory as a project of their own and runs them
# through CTest as CI runs the unit tests; checks each verdict and that the
# run as a whole fails; then the skipped-test report and its comparison with
# an earlier green run (scripts/skipped-tests.py).
#   run.sh <source dir of this project> <unit test dir> <scripts dir> [scratch parent]
set -euo pipefail
src="$1"; unit="$2"; scripts="$3"
work="$(mktemp -d "${4:-${TMPDIR:-/tmp}}/ctest_selftest.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cmake -S "$src" -B "$work/build" -G Ninja -DCORVEX_UNIT_DIR="$unit" >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
status=0
(cd "$work/build" && ctest --no-tests=error --output-junit "$work/report.xml") >"$work/ctest.log" 2>&1 || status=$?
fail=0
expect() { # test name, the word CTest prints for it
  if ! grep -Eq "Test +#[0-9]+: $1 \.+\** *$2" "$work/ctest.log"; then
    echo "ctest_selftest: $1 was not reported as $2"; fail=1
  fi
}
expect 'Verdicts\.Passes' 'Passed'
expect 'BrokenFixture\.First' 'Failed'
expect 'BrokenFixture\.Second' 'Failed'
expect 'Verdicts\.SkipsWithoutLibrary' 'Skipped'
expect 'Verdicts\.SkipsWhenServerFails' 'Skipped'
expect 'Verdicts\.Fails' 'Failed'
if [ "$status" -eq 0 ]; then
  echo "ctest_selftest: the run with failing tests exited 0"; fail=1
fi
report="$scripts/skipped-tests.py"
python3 "$report" "$work/report.xml" >"$work/skips.log" 2>&1 || { echo "ctest_selftest: listing the skips failed"; fail=1; }
for name in Verdicts.SkipsWithoutLibrary Verdicts.SkipsWhenServerFails; do
  grep -q "^  $name: " "$work/skips.log" || { echo "ctest_selftest: $name not listed as skipped"; fail=1; }
done
# Both skipped tests ran in the "last green run": only the one whose message
# names no missing library fails the comparison.
printf '%s\n' Verdicts.Passes Verdicts.SkipsWithoutLibrary Verdicts.SkipsWhenServerFails >"$work/ran-before"
if python3 "$report" "$work/report.xml" --compare "$work/ran-before" >"$work/compare.log" 2>&1; then
  echo "ctest_selftest: a new skip of a test that ran before passed the comparison"; fail=1
fi
grep -q 'Verdicts.SkipsWhenServerFails ran in the last green run' "$work/compare.log" \
  || { echo "ctest_selftest: the comparison did not name the new skip"; fail=1; }
if grep -q 'Verdicts.SkipsWithoutLibrary ran in the last green run' "$work/compare.log"; then
  echo "ctest_selftest: a skip for a missing optional library was not excused"; fail=1
fi
printf '%s\n' Verdicts.Passes Verdicts.SkipsWithoutLibrary >"$work/ran-before"
python3 "$report" "$work/report.xml" --compare "$work/ran-before" >>"$work/compare.log" 2>&1 \
  || { echo "ctest_selftest: only excused skips, yet the comparison failed"; fail=1; }
python3 "$report" "$work/report.xml" --record "$work/ran-now" \
  && [ "$(cat "$work/ran-now")" = "Verdicts.Passes" ] \
  || { echo "ctest_selftest: the record does not hold exactly the test that ran and passed"; fail=1; }
if [ "$fail" -ne 0 ]; then
  cat "$work/skips.log" "$work/compare.log" 2>/dev/null || true
  cat "$work/ctest.log"
  exit 1
fi
echo "ctest_selftest: passed, failed and skipped tests reported as such"
