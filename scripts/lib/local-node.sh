# shellcheck shell=bash
# The local development node for scripts/run: started when nothing answers on its address,
# stopped again (by its pid) only if it was started here. Source this file from bash; it
# defines functions and the variables below, and runs nothing by itself.
#
#   local_node_start DEVNET DATA_DIR   prints one line saying what it did; never fails
#   local_node_stop                    stops the node local_node_start started, if any
#
# Status lines go to standard output, reasons for not starting to standard error. The node's
# own output (one line per request) goes to DATA_DIR/node.log, not to the terminal.

LOCAL_NODE_HOST=127.0.0.1
LOCAL_NODE_PORT=8546
local_node_pid=""        # set only while a node started here runs
LOCAL_NODE_START_SECONDS=20
LOCAL_NODE_STOP_SECONDS=10

# The data folder scripts/run gives the node: beside the wallet's own data, under the same
# base folder the wallet uses ($XDG_DATA_HOME, else ~/.local/share).
local_node_default_data_dir() {
  local base=${XDG_DATA_HOME:-}
  [ -n "$base" ] || base="$HOME/.local/share"
  printf '%s/veskar-stravine/devnet\n' "$base"
}

# What answers on the node's address: "node" (a chain tip came back), "none" (nothing
# listens) or "other" (something listens but does not answer as a chain node).
local_node_probe() {
  local reply status
  # A refused connection ends the inner shell with 7; a listener that never answers is cut
  # off by the timeout. (The inner shell expands $0 and $1 itself.)
  # shellcheck disable=SC2016
  reply=$(timeout 5 bash -c '
    exec 3<>"/dev/tcp/$0/$1" || exit 7
    printf "GET /v1/chain/tip HTTP/1.1\r\nHost: %s:%s\r\nConnection: close\r\n\r\n" "$0" "$1" >&3
    head -c 4096 <&3' "$LOCAL_NODE_HOST" "$LOCAL_NODE_PORT" 2>/dev/null) && status=0 || status=$?
  if [ "$status" -eq 7 ]; then
    echo none
  elif [[ $reply == "HTTP/1."[01]" 200 "* && $reply == *'"height"'* && $reply == *'"state_root"'* ]]; then
    echo node
  else
    echo other
  fi
}

# True while `pid` is a running child of this shell (so never a stranger that reused the pid).
local_node_is_our_child() {
  local pid=$1 stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  local state ppid
  read -r state ppid _ <<<"${stat##*) }"   # the fields after "pid (command) "
  [ "$state" != Z ] && [ "$ppid" = "$$" ]
}

local_node_start() {
  local devnet=$1 data_dir=$2 where="$LOCAL_NODE_HOST:$LOCAL_NODE_PORT" log pid deadline reason
  case $(local_node_probe) in
    node)
      echo "Local node: one already answers on $where; left alone (it keeps running after the wallet closes)."
      return 0 ;;
    other)
      echo "Local node not started: $where is taken by a program that is not a chain node. The wallet starts without a local node." >&2
      return 0 ;;
  esac
  if ! mkdir -p "$data_dir" 2>/dev/null || ! : >"$data_dir/node.log" 2>/dev/null; then
    echo "Local node not started: its data folder $data_dir cannot be written. The wallet starts without a local node." >&2
    return 0
  fi
  log="$data_dir/node.log"
  "$devnet" --host "$LOCAL_NODE_HOST" --port "$LOCAL_NODE_PORT" --data-dir "$data_dir" >"$log" 2>&1 </dev/null &
  pid=$!
  deadline=$((SECONDS + LOCAL_NODE_START_SECONDS))
  until grep -q '^listening on ' "$log" 2>/dev/null; do
    if ! local_node_is_our_child "$pid" || ((SECONDS >= deadline)); then
      if local_node_is_our_child "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        reason="it did not listen within ${LOCAL_NODE_START_SECONDS} s"
      else
        # The node says why in one "Error: ..." line.
        reason=$(sed -n 's/^Error: //p' "$log" | head -n 1) || true
        [ -n "$reason" ] || reason="it exited at start (see $log)"
      fi
      wait "$pid" 2>/dev/null || true
      echo "Local node not started: $reason. The wallet starts without a local node." >&2
      return 0
    fi
    sleep 0.1
  done
  local_node_pid=$pid
  echo "Local node started on $where (pid $pid); chain data in $data_dir, its log in $log."
}

local_node_stop() {
  local pid=$local_node_pid deadline status
  [ -n "$pid" ] || return 0
  local_node_pid=""
  if local_node_is_our_child "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    deadline=$((SECONDS + LOCAL_NODE_STOP_SECONDS))
    while local_node_is_our_child "$pid" && ((SECONDS < deadline)); do sleep 0.1; done
    if local_node_is_our_child "$pid"; then
      kill -KILL "$pid" 2>/dev/null || true
      echo "Local node (pid $pid) did not stop within ${LOCAL_NODE_STOP_SECONDS} s and was killed." >&2
    fi
  fi
  wait "$pid" 2>/dev/null && status=0 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "Local node stopped (pid $pid)."
  else
    echo "Local node stopped (pid $pid, exit status $status)." >&2
  fi
}
