#!/usr/bin/env bash
# The throughput benchmark: qxbench's TPC-B-like and select-only runs
# against a SELECT 1 loop, all in one run on a cluster of the script's own.
#
#   bash src/test/bench/qxbench_run.sh [-T SECONDS] [BUILD_DIR]
#
# Makes a cluster in a scratch directory as the server account, starts it
# with synchronous_commit off (so that the disk does not decide), runs
# "qxbench -i -s 10", then for 1 client (-j 1) and 8 clients (-j 4), each
# for SECONDS (default 30), in simple and prepared mode: a script holding
# "SELECT 1;" (the baseline), the default TPC-B-like run and the
# select-only run (-S). One TPC-B-like run with synchronous_commit on is
# printed for information, and the client library's bare ZQexec round trip
# (bench_client_zqexec_loop) as the SELECT 1 loop's reference. Prints each
# tps and the ratios with their proposed goals; asserts no ratio. Fails on
# any "aborted" line and on a run that processed no transaction.
#
# Every TPC-B-like run with synchronous_commit off, and one more each at 32
# and 64 clients (-j 8), also prints the server's CPU time per transaction (user
# and system time of the supervisor and all its children, exited ones
# included through the supervisor's reaped-children times, before and
# after the run) and the WAL bytes per transaction (the WAL insert
# position before and after), as "server_cpu_us_per_txn = N" and
# "wal_bytes_per_txn = N"; and the ratio of CPU per transaction at 32
# clients to that at 1 client.
set -euo pipefail

seconds=30
if [ "${1:-}" = "-T" ]; then
  seconds="$2"
  shift 2
fi
here="$(cd "$(dirname "$0")/../../.." && pwd)"
build="${1:-${CORVEX_BUILD_DIR:-$here/build}}"
bin="$build/bin"
for p in mkcluster qx_ctl qxbench; do
  [ -x "$bin/$p" ] || { echo "qxbench_run: $bin/$p is not built" >&2; exit 1; }
done
zqexec_loop="$build/bench/bench_client_zqexec_loop"

run_as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u corvex -- "$@"
  else
    "$@"
  fi
}

work="$(mktemp -d)"
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ]; then
  chown corvex: "$work"
  chmod -R a+rX "$build" 2>/dev/null || true
fi
data="$work/data"
port=$(( 20000 + $$ % 20000 ))
started=0
cleanup() {
  if [ "$started" -eq 1 ]; then
    run_as_server_user "$bin/qx_ctl" stop -m fast -w -D "$data" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  run_as_server_user "$bin/qx_ctl" start -w -D "$data" -l "$work/server.log" \
    -o "-p $port -k $work -c listen_addresses='' -c synchronous_commit=$1" >/dev/null
  started=1
}
stop_server() {
  run_as_server_user "$bin/qx_ctl" stop -m fast -w -D "$data" >/dev/null
  started=0
}

run_as_server_user "$bin/mkcluster" -D "$data" >/dev/null
start_server off
export QXHOST="$work" QXPORT="$port"
clk_tck=$(getconf CLK_TCK)
run_as_server_user "$bin/qxbench" -i -s 10 2>"$work/init.err" || { cat "$work/init.err" >&2; exit 1; }
printf 'SELECT 1;\n' >"$work/select1.sql"
chmod 644 "$work/select1.sql"

# Runs qxbench with these options and prints the "excluding connections" tps;
# fails on an aborted client or a run that processed nothing.
bench() {
  local out err
  out="$work/run.out"
  err="$work/run.err"
  (cd "$work" && run_as_server_user "$bin/qxbench" -T "$seconds" "$@" >"$out" 2>"$err") || {
    echo "qxbench_run: qxbench $* failed" >&2
    cat "$err" >&2
    exit 1
  }
  if grep -q "aborted" "$err"; then
    echo "qxbench_run: qxbench $* had an aborted client:" >&2
    grep "aborted" "$err" >&2
    exit 1
  fi
  local done
  done=$(sed -n 's/^number of transactions actually processed: \([0-9]*\).*/\1/p' "$out")
  if [ -z "$done" ] || [ "$done" -le 0 ]; then
    echo "qxbench_run: qxbench $* processed no transaction" >&2
    cat "$out" "$err" >&2
    exit 1
  fi
  echo "$done" >"$work/run.done"
  sed -n 's/^tps = \([0-9.]*\) (excluding connections establishing)$/\1/p' "$out"
}

# CPU clock ticks used so far by the server: the supervisor (with the times
# of the children it has reaped) and every live child. Fields are counted
# after the command name, which may hold spaces. Processes that end while
# they are read are skipped.
server_ticks() {
  local master
  master=$(head -n 1 "$data/qxmaster.pid")
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v m="$master" '
    { pid = $1; sub(/^.*\) /, "") }
    pid == m || $2 == m { t += $12 + $13 + $14 + $15 }
    END { printf "%d\n", t }'
}

wal_insert_location() {
  run_as_server_user "$bin/qxsh" -X -A -t -q -d template1 -c "SELECT qx_current_xlog_insert_location()"
}

# Runs bench with these options between two readings of the server's CPU
# time and WAL position; prints the tps and leaves the costs per
# transaction in cpu_us and wal_bytes.
declare -A cpu_us wal_bytes
costed_bench() {
  local key="$1" t0 t1 w0 w1 done result
  shift
  w0=$(wal_insert_location)
  t0=$(server_ticks)
  result=$(bench "$@")
  # Let the sessions of the run exit, so that their times reach the supervisor.
  sleep 0.5
  t1=$(server_ticks)
  w1=$(wal_insert_location)
  done=$(cat "$work/run.done")
  cpu_us[$key]=$(awk -v a="$t0" -v b="$t1" -v n="$done" -v hz="$clk_tck" 'BEGIN { printf "%.0f", (b - a) * 1e6 / hz / n }')
  wal_bytes[$key]=$(run_as_server_user "$bin/qxsh" -X -A -t -q -d template1 -c \
    "SELECT round(qx_xlog_location_diff('$w1', '$w0') / $done)")
  echo "$result"
}

print_costs() {
  printf '%-10s clients=%d threads=%d mode=%-8s server_cpu_us_per_txn = %s  wal_bytes_per_txn = %s\n' \
    tpcb "$2" "$3" "$4" "${cpu_us[$1]}" "${wal_bytes[$1]}"
}

declare -A tps
for clients in 1 8; do
  threads=$(( clients == 1 ? 1 : 4 ))
  for mode in simple prepared; do
    common=(-c "$clients" -j "$threads" -M "$mode")
    tps[select1,$clients,$mode]=$(bench "${common[@]}" -f "$work/select1.sql")
    costed_bench "$clients,$mode" "${common[@]}" >"$work/tps.out"
    tps[tpcb,$clients,$mode]=$(cat "$work/tps.out")
    tps[selectonly,$clients,$mode]=$(bench "${common[@]}" -S)
    for w in select1 tpcb selectonly; do
      printf '%-10s clients=%d threads=%d mode=%-8s tps = %s\n' "$w" "$clients" "$threads" "$mode" \
        "${tps[$w,$clients,$mode]}"
    done
    print_costs "$clients,$mode" "$clients" "$threads" "$mode"
  done
done
for clients in 32 64; do
  costed_bench "$clients,simple" -c "$clients" -j 8 -M simple >"$work/tps.out"
  tps[tpcb,$clients,simple]=$(cat "$work/tps.out")
  printf '%-10s clients=%d threads=%d mode=%-8s tps = %s\n' tpcb "$clients" 8 simple "${tps[tpcb,$clients,simple]}"
  print_costs "$clients,simple" "$clients" 8 simple
done

zqexec=""
if [ -x "$zqexec_loop" ]; then
  zqexec=$(run_as_server_user "$zqexec_loop" "host=$work port=$port" "$seconds" | sed -n 's/^tps = //p')
  printf 'ZQexec SELECT 1 round trip, 1 connection: tps = %s\n' "$zqexec"
else
  echo "($zqexec_loop is not built: no ZQexec reference)"
fi

stop_server
start_server on
sync_on=$(bench -c 1 -j 1 -M simple)
printf 'tpcb       clients=1 mode=simple   synchronous_commit on (for information): tps = %s\n' "$sync_on"

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "n/a" }'
}
echo
echo "ratios (proposed goal):"
for clients in 1 8; do
  for mode in simple prepared; do
    printf '  select-only / SELECT 1 loop, %d clients, %-8s %s  (>= 0.6)\n' "$clients" "$mode" \
      "$(ratio "${tps[selectonly,$clients,$mode]}" "${tps[select1,$clients,$mode]}")"
  done
done
for mode in simple prepared; do
  printf '  TPC-B-like / SELECT 1 loop, 1 client, %-8s    %s  (>= 0.1)\n' "$mode" \
    "$(ratio "${tps[tpcb,1,$mode]}" "${tps[select1,1,$mode]}")"
  printf '  TPC-B-like 8 clients / 1 client, %-8s         %s  (>= 4)\n' "$mode" \
    "$(ratio "${tps[tpcb,8,$mode]}" "${tps[tpcb,1,$mode]}")"
done
for clients in 1 8; do
  for w in select1 tpcb selectonly; do
    printf '  prepared / simple, %-10s %d clients            %s  (>= 1.0)\n' "$w" "$clients" \
      "$(ratio "${tps[$w,$clients,prepared]}" "${tps[$w,$clients,simple]}")"
  done
done
printf '  TPC-B-like server CPU per txn, 32 clients / 1 client, simple %s  (<= 1.15)\n' \
  "$(ratio "${cpu_us[32,simple]}" "${cpu_us[1,simple]}")"
if [ -n "$zqexec" ]; then
  printf '  qxbench SELECT 1 loop / ZQexec round trip, 1 client %s  (>= 0.9)\n' \
    "$(ratio "${tps[select1,1,simple]}" "$zqexec")"
fi
