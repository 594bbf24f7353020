#!/usr/bin/env bash
# The regression driver's own behaviour, over small schedules and expected
# files made here. The tests are run by a launcher that prints the test's
# script instead of running qxsh, so a result equals its sql file; the
# temporary-installation cases install stand-in programs from a stand-in
# build tree (mkcluster, a server that only marks its port as answering,
# qxsh that answers on marked ports, qx_ctl that stops that server).
#   driver_test.sh QX_REGRESS CONFIGURED_BINDIR
set -uo pipefail
qx_regress="$1"
configured_bindir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_in TEXT NEEDLE WHAT / expect_not_in TEXT NEEDLE WHAT
expect_in() { [[ "$1" == *"$2"* ]] || fail "$3: missing [$2] in: $1"; }
expect_not_in() { [[ "$1" != *"$2"* ]] || fail "$3: unexpected [$2] in: $1"; }
expect_status() { [ "$1" -eq "$2" ] || fail "$3: exit status $1, wanted $2"; }

# A fresh test directory: sql/, expected/ and a launcher that prints the script.
new_dir() {
  local d="$work/$1"
  mkdir -p "$d/sql" "$d/expected"
  printf '#!/bin/sh\nexec cat\n' > "$d/launcher"
  # Any use of qxsh itself (dropping or creating databases) is logged.
  printf '#!/bin/sh\necho "$@" >> "%s/qxsh.log"\n' "$d" > "$d/qxsh"
  chmod +x "$d/launcher" "$d/qxsh"
  echo "$d"
}
# add_test DIR NAME RESULT EXPECTED: a test whose result will be RESULT.
add_test() {
  printf "$3" > "$1/sql/$2.sql"
  printf "$4" > "$1/expected/$2.out"
}
# run DIR ARGS...: qx_regress over DIR with the stand-ins; sets out and status.
run() {
  local d="$1"
  shift
  out="$(cd "$d" && "$qx_regress" --inputdir="$d" --outputdir="$d" --qxshdir="$d" --launcher="$d/launcher" "$@" 2>&1)"
  status=$?
}

# --- command line ---
out="$("$qx_regress" -V 2>&1)"
expect_status $? 0 "-V"
[ "$out" = "qx_regress (Corvex) 9.2.0" ] || fail "-V printed [$out]"
out="$("$qx_regress" --schedule=x -V 2>&1)"
[ "$out" = "qx_regress (Corvex) 9.2.0" ] || fail "-V after another option printed [$out]"
out="$("$qx_regress" --no-such-option 2>&1)"
expect_status $? 2 "unknown option"
expect_in "$out" 'Try "qx_regress -h" for more information.' "unknown option"

# --- --temp-install without --top-builddir: status 2 before anything is built ---
d="$(new_dir notop)"
run "$d" --temp-install="$d/tmp_check"
expect_status "$status" 2 "temp-install without top-builddir"
expect_in "$out" "--top-builddir must be specified when using --temp-install" "temp-install without top-builddir"
[ ! -e "$d/tmp_check" ] || fail "temp-install without top-builddir made the installation directory"
expect_not_in "$out" "creating temporary installation" "temp-install without top-builddir"

# --- all pass: files deleted, summary framed by '=' as long as its text ---
d="$(new_dir allpass)"
for t in t1 t2 t3 t4 t5; do add_test "$d" "$t" "select $t;\n" "select $t;\n"; done
printf 'test: t1\ntest: t2 t3 t4\n# a comment\n\ntest: t5\n' > "$d/schedule"
run "$d" --use-existing --schedule="$d/schedule"
expect_status "$status" 0 "all pass"
rule="====================="
expect_in "$out" $'\n'"$rule"$'\n All 5 tests passed. \n'"$rule" "all pass summary"
expect_in "$out" "parallel group (3 tests): " "all pass"
[ ! -e "$d/regression.out" ] && [ ! -e "$d/regression.diffs" ] || fail "all pass left regression.out or regression.diffs"
# --use-existing drops and creates nothing; without it the test database is dropped and made again.
[ ! -e "$d/qxsh.log" ] || fail "--use-existing ran qxsh: $(cat "$d/qxsh.log")"
# The tests run in the first database of the list; a later --dbname replaces the list.
printf '#!/bin/sh\necho "$@" >> "%s/launched"\nexec cat\n' "$d" > "$d/recording_launcher"
chmod +x "$d/recording_launcher"
run "$d" --use-existing --dbname=old --dbname="first, second" --launcher="$d/recording_launcher" t1
expect_in "$(cat "$d/launched")" "-X -a -q -d first" "first database of the list"
run "$d" --schedule="$d/schedule"
expect_status "$status" 0 "existing server"
log="$(cat "$d/qxsh.log" 2>/dev/null)"
expect_in "$log" 'DROP DATABASE IF EXISTS "regression"' "existing server"
expect_in "$log" 'CREATE DATABASE "regression" TEMPLATE=template0' "existing server"
expect_in "$out" "(using qxmaster on Unix socket" "existing server"

# --- failures, ignored failures, batches ---
d="$(new_dir failing)"
add_test "$d" good "same\n" "same\n"
add_test "$d" bad "result\n" "expected\n"
printf 'ignore: bad\ntest: good bad\n' > "$d/ignored"
run "$d" --use-existing --schedule="$d/ignored"
expect_status "$status" 0 "ignored failure alone"
expect_in "$out" "failed (ignored)" "ignored failure alone"
expect_in "$out" " 1 of 2 tests passed, 1 failed test(s) ignored. " "ignored failure alone"
# The ignore line counts only for tests after it, and never for extra tests.
printf 'test: bad\nignore: bad\n' > "$d/late_ignore"
run "$d" --use-existing --schedule="$d/late_ignore"
expect_status "$status" 1 "ignore after the test"
expect_in "$out" " 1 of 1 tests failed. " "ignore after the test"
run "$d" --use-existing --schedule="$d/ignored" bad
expect_status "$status" 1 "extra test with an ignore line"
expect_in "$out" " 2 of 3 tests failed, 1 of these failures ignored. " "extra test with an ignore line"
expect_in "$(cat "$d/regression.diffs")" "*** $d/expected/bad.out" "differences file"
expect_in "$out" "The differences that caused some tests to fail can be viewed in the" "failure note"
# A test that prints what is expected and then crashes has failed; one that exits non-zero has not.
printf '#!/bin/sh\ncat\nkill -SEGV $$\n' > "$d/crashing_launcher"
printf '#!/bin/sh\ncat\nexit 3\n' > "$d/exiting_launcher"
chmod +x "$d/crashing_launcher" "$d/exiting_launcher"
printf 'test: good\n' > "$d/good_only"
run "$d" --use-existing --schedule="$d/good_only" --launcher="$d/crashing_launcher"
expect_status "$status" 1 "crash in a schedule"
expect_in "$out" "FAILED (test process was terminated by signal 11)" "crash in a schedule"
run "$d" --use-existing --launcher="$d/crashing_launcher" good
expect_status "$status" 1 "crash of an extra test"
expect_in "$out" "FAILED (test process was terminated by signal 11)" "crash of an extra test"
run "$d" --use-existing --schedule="$d/good_only" --launcher="$d/exiting_launcher"
expect_status "$status" 0 "non-zero exit"
expect_in "$out" "ok (test process exited with exit code 3)" "non-zero exit"
for t in b1 b2 b3 b4 b5; do add_test "$d" "$t" "x\n" "x\n"; done
printf 'test: b1 b2 b3 b4 b5\n' > "$d/batches"
# A launcher that notes how many tests run beside it.
printf '#!/bin/sh\nmkdir "%s/running.$$"\nls -d "%s"/running.* | wc -l >> "%s/concurrency"\nsleep 0.5\nrmdir "%s/running.$$"\nexec cat\n' \
  "$d" "$d" "$d" "$d" > "$d/counting_launcher"
chmod +x "$d/counting_launcher"
most_at_once() {
  sort -n "$d/concurrency" | tail -1
  rm -f "$d/concurrency"
}
run "$d" --use-existing --schedule="$d/batches" --max-connections=2 --launcher="$d/counting_launcher"
expect_in "$out" "parallel group (5 tests, in groups of 2): " "batches"
[ "$(grep -c "parallel group" <<< "$out")" -eq 1 ] || fail "batches: heading not printed once"
[ "$(most_at_once)" -eq 2 ] || fail "batches of 2: not at most 2 at once"
for max in 5 0; do
  run "$d" --use-existing --schedule="$d/batches" --max-connections=$max --launcher="$d/counting_launcher"
  expect_in "$out" "parallel group (5 tests): " "group with maximum $max"
  [ "$(most_at_once)" -eq 5 ] || fail "maximum $max: the 5 tests did not run at once"
done
for line in "test:" $'test:\tb1' "run: b1"; do
  printf '%s\n' "$line" > "$d/syntax"
  run "$d" --use-existing --schedule="$d/syntax"
  expect_status "$status" 2 "schedule line [$line]"
  expect_in "$out" "syntax error in schedule file \"$d/syntax\" line 1" "schedule line [$line]"
done
printf 'test:%s\n' "$(for i in $(seq 1 100); do printf ' b1'; done)" > "$d/hundred"
run "$d" --use-existing --schedule="$d/hundred"
expect_status "$status" 0 "100 tests on a line"
expect_in "$out" "parallel group (100 tests): " "100 tests on a line"
printf 'test:%s\n' "$(for i in $(seq 1 101); do printf ' b1'; done)" > "$d/toomany"
run "$d" --use-existing --schedule="$d/toomany"
expect_status "$status" 2 "101 tests on a line"
expect_in "$out" "too many parallel tests in schedule file" "101 tests on a line"

# --- alternatives and the best differences ---
d="$(new_dir alternatives)"
add_test "$d" alt "line1\nline2\nline3\n" "other\n"
printf 'x\n' > "$d/expected/alt_0.out"
printf 'y\n' > "$d/expected/alt_1.out"
printf 'z\n' > "$d/expected/alt_2.out"
printf 'line1\nline2\nline3\n' > "$d/expected/alt_3.out"
run "$d" --use-existing alt
expect_status "$status" 0 "alternative 3"
[ ! -s "$d/regression.diffs" ] || fail "alternative 3 wrote differences: $(cat "$d/regression.diffs")"
mv "$d/expected/alt_3.out" "$d/expected/alt_9.out"
run "$d" --use-existing alt
expect_status "$status" 0 "alternative 9"
mv "$d/expected/alt_9.out" "$d/expected/alt_10.out"
run "$d" --use-existing alt
expect_status "$status" 1 "alternative 10 is not one"
rm "$d/expected/alt_10.out"
printf 'line1\nline2\n' > "$d/expected/alt_1.out"
run "$d" --use-existing alt
expect_status "$status" 1 "no alternative fits"
diffs="$(cat "$d/regression.diffs")"
expect_in "$diffs" "*** $d/expected/alt_1.out" "closest alternative"
expect_not_in "$diffs" "*** $d/expected/alt.out" "closest alternative"
expect_in "$diffs" $'\n\n'"$(printf '=%.0s' $(seq 1 70))" "separator line"
# The result map's file is the first one tried; on a tie the earlier file wins.
printf 'alt:out:x86.*=alt_2.out\nalt:out:.*=alt_0.out\n' > "$d/resultmap"
printf 'q\n' > "$d/expected/alt_1.out"
run "$d" --use-existing alt
diffs="$(cat "$d/regression.diffs")"
expect_in "$diffs" "*** $d/expected/alt_0.out" "result map entry (last matching line)"
printf '\n' > "$d/resultmap"
run "$d" --use-existing alt
expect_status "$status" 2 "empty result map line"
expect_in "$out" $'incorrectly formatted resultmap entry: \n' "empty result map line"
rm "$d/resultmap"

# --- ".source" templates ---
d="$(new_dir sources)"
mkdir -p "$d/input" "$d/output"
printf "SELECT '@abs_srcdir@ @abs_srcdir@', '@libdir@@DLSUFFIX@';\n" > "$d/input/paths.source"
printf "SELECT '@abs_srcdir@ @abs_srcdir@', '@libdir@@DLSUFFIX@';\n" > "$d/output/paths.source"
run "$d" --use-existing --dlpath=/some/lib paths
expect_status "$status" 0 "source templates"
[ "$(cat "$d/sql/paths.sql")" = "SELECT '$d $d', '/some/lib.so';" ] || fail "placeholders: $(cat "$d/sql/paths.sql")"
rm "$d/input/paths.source"
run "$d" --use-existing paths
expect_status "$status" 2 "empty input directory"
expect_in "$out" "no *.source files found in \"$d/input\"" "empty input directory"

# --- the temporary installation and its port ---
d="$(new_dir tempinstall)"
add_test "$d" one "ok\n" "ok\n"
tree="$d/buildtree"
mkdir -p "$tree/progs" "$d/state"
cat > "$tree/progs/mkcluster" <<'EOF'
#!/bin/sh
while [ "$#" -gt 0 ]; do [ "$1" = "-D" ] && mkdir -p "$2" && touch "$2/corvex.conf"; shift; done
EOF
cat > "$tree/progs/corvex" <<'EOF'
#!/bin/sh
echo $$ > "$FAKE_STATE/pid"
touch "$FAKE_STATE/answers.$QXPORT"
exec sleep 60
EOF
cat > "$tree/progs/qxsh" <<'EOF'
#!/bin/sh
[ -e "$FAKE_STATE/answers.$QXPORT" ]
EOF
cat > "$tree/progs/qx_ctl" <<'EOF'
#!/bin/sh
kill "$(cat "$FAKE_STATE/pid")"
EOF
chmod +x "$tree/progs/"*
printf 'file(INSTALL DESTINATION "%s" TYPE PROGRAM FILES "%s/progs/mkcluster" "%s/progs/corvex" "%s/progs/qxsh" "%s/progs/qx_ctl")\n' \
  "$configured_bindir" "$tree" "$tree" "$tree" "$tree" > "$tree/cmake_install.cmake"
export FAKE_STATE="$d/state"
# Another server answers on the first port.
touch "$FAKE_STATE/answers.57432"
run "$d" --temp-install="$d/tmp_check" --top-builddir="$tree" one
expect_status "$status" 0 "busy default port"
expect_in "$out" "port 57432 apparently in use, trying 57433" "busy default port"
expect_in "$out" "running on port 57433 with PID" "busy default port"
expect_in "$(cat "$d/tmp_check/data/corvex.conf")" "max_prepared_transactions = 2" "configuration added"
rm -f "$FAKE_STATE/answers.57433"
run "$d" --temp-install="$d/tmp_check" --top-builddir="$tree" --port=57432 one
expect_status "$status" 2 "busy given port"
expect_in "$out" "port 57432 apparently in use" "busy given port"
expect_not_in "$out" "trying" "busy given port"
expect_not_in "$out" "could not determine an available port" "busy given port"

if [ "$failures" -ne 0 ]; then
  echo "$failures driver check(s) failed"
  exit 1
fi
echo "all driver checks passed"
