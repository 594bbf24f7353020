#!/usr/bin/env bash
# The second cluster that remotedb's regression file connects to: its own
# data directory, loopback port and socket directory under DIR, statements
# logged, SSL offered with a self-signed certificate. Role rpass must sign in with its password (rsecret), role rtrust
# is let in without one; the cluster's superuser comes in by trust.
#   remote_cluster.sh start BINDIR SHAREDIR DIR PID
#                                                makes and starts it (DIR/port holds the port); it is
#                                                stopped when process PID (the file's session) ends
#   remote_cluster.sh sql DIR QUERY              runs QUERY there as the superuser (unaligned, tuples only)
#   remote_cluster.sh backends DIR ROLE N        waits up to 60 s for ROLE to have N backends; prints the count
#   remote_cluster.sh active DIR PATTERN         waits up to 60 s for a running query LIKE PATTERN
#   remote_cluster.sh log-mark DIR               remembers the end of the statement log
#   remote_cluster.sh log-since DIR PATTERN      prints logged statements matching PATTERN since the mark
#   remote_cluster.sh stop DIR
set -euo pipefail
action=$1
shift

sql() {
  local dir=$1
  shift
  "$(cat "$dir/bindir")/qxsh" -X -q -A -t -h "$dir/socket" -p "$(cat "$dir/port")" -d corvex -c "$1"
}

wait_for() { # dir query expected -> prints the last answer
  local dir=$1 query=$2 expected=$3 got=""
  for _ in $(seq 1 600); do
    got=$(sql "$dir" "$query")
    [ "$got" = "$expected" ] && break
    sleep 0.1
  done
  echo "$got"
}

case "$action" in
  start)
    bindir=$1 sharedir=$2 dir=$3 session=$4
    # What an earlier run left behind, and nothing else.
    if [ -e "$dir/data/QX_VERSION" ]; then
      "$bindir/qx_ctl" stop -w -D "$dir/data" -m immediate > /dev/null 2>&1 || true
      rm -rf "$dir"
    fi
    mkdir -p "$dir/socket"
    echo "$bindir" > "$dir/bindir"
    "$bindir/mkcluster" -D "$dir/data" -L "$sharedir" --no-locale -E UTF8 > "$dir/mkcluster.log" 2>&1
    openssl req -new -x509 -days 2 -nodes -subj /CN=127.0.0.1 -keyout "$dir/data/server.key" \
      -out "$dir/data/server.crt" > "$dir/openssl.log" 2>&1
    chmod 600 "$dir/data/server.key"
    cat > "$dir/data/qx_hba.conf" <<'EOF'
local all all trust
host all rpass 127.0.0.1/32 md5
host all rtrust 127.0.0.1/32 trust
host all all 127.0.0.1/32 trust
EOF
    # A port nobody listens on; another start may take it meanwhile, so try a few.
    started=""
    for _ in 1 2 3 4 5; do
      port=$(( 40000 + RANDOM % 15000 ))
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        continue
      fi
      echo "$port" > "$dir/port"
      if "$bindir/qx_ctl" start -w -t 120 -D "$dir/data" -l "$dir/server.log" \
        -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directory=$dir/socket -c log_statement=all -c ssl=on" \
        > "$dir/qx_ctl.log" 2>&1; then
        started=yes
        break
      fi
    done
    if [ -z "$started" ]; then
      echo "remote cluster did not start: see $dir" >&2
      exit 1
    fi
    # However the session ends (a crash before the file's own stop, say), the cluster ends with it.
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2/qx_ctl" stop -w -D "$3" -m fast' \
      _ "$session" "$bindir" "$dir/data" < /dev/null > /dev/null 2>&1 &
    sql "$dir" "CREATE ROLE rpass LOGIN PASSWORD 'rsecret'; CREATE ROLE rtrust LOGIN PASSWORD 'tsecret'; CREATE EXTENSION sslstatus"
    ;;
  sql)
    sql "$1" "$2"
    ;;
  backends)
    dir=$1 role=$2 n=$3
    wait_for "$dir" "SELECT count(*) FROM qx_stat_activity WHERE usename = '$role' AND pid <> qx_backend_pid()" "$n"
    ;;
  active)
    dir=$1 pattern=$2
    wait_for "$dir" "SELECT count(*) > 0 FROM qx_stat_activity WHERE state = 'active' AND query LIKE '$pattern' AND pid <> qx_backend_pid()" "t" > /dev/null
    ;;
  log-mark)
    dir=$1
    wc -c < "$dir/server.log" > "$dir/log-mark"
    ;;
  log-since)
    dir=$1 pattern=$2
    tail -c +"$(( $(cat "$dir/log-mark") + 1 ))" "$dir/server.log" | sed -n 's/.*statement: //p' | grep -E "$pattern" || true
    ;;
  stop)
    dir=$1
    "$(cat "$dir/bindir")/qx_ctl" stop -w -D "$dir/data" -m fast > /dev/null 2>&1 || true
    ;;
  *)
    echo "remote_cluster.sh: unknown action $action" >&2
    exit 2
    ;;
esac
