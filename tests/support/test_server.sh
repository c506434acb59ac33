#!/usr/bin/env bash
# Starts or stops the teq-server that the backend tests share.
#   test_server.sh start|start-fresh|stop <teq-server binary> <data dir> [teq-server options...]
set -euo pipefail
action=$1 binary=$2 dir=$3
shift 3
mkdir -p "$dir"
pidfile=$dir/test-server.pid
config=$dir/teq-server.json

stop() {
  if [ -f "$pidfile" ]; then
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$pidfile"
  fi
}

case $action in
  start|start-fresh)
    stop
    # start-fresh: a server whose rows are only this run's (its data directory made anew).
    if [ "$action" = start-fresh ]; then rm -rf "$dir"; mkdir -p "$dir"; fi
    rm -f "$config"
    "$binary" --data "$dir" --port 0 --seed none "$@" >"$dir/server.log" 2>&1 &
    echo $! >"$pidfile"
    for _ in $(seq 1200); do
      if [ -s "$config" ]; then echo "teq-server ready: $(cat "$config" | head -c 200)"; exit 0; fi
      if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "teq-server exited during start-up:"; cat "$dir/server.log"; exit 1
      fi
      sleep 0.1
    done
    echo "teq-server did not become ready:"; cat "$dir/server.log"; stop; exit 1 ;;
  stop)
    stop ;;
  *) echo "usage: $0 start|start-fresh|stop <binary> <dir> [options]" >&2; exit 2 ;;
esac
