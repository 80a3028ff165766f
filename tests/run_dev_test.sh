#!/usr/bin/env bash
# The trial run (scripts/run-dev, what `make run` starts): a taken port fails at once with
# a message naming it and the variable that chooses another; the demo agent answers a
# thread that another agent of the network opens; Ctrl-C (SIGINT to the whole process
# group) and a SIGTERM to make (its parent) leave no process of the trial behind, the
# private session bus and keyring included.
# Usage: run_dev_test.sh BUILD_DIR
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=$1
cd "$root"
work=$(mktemp -d)
# A home of its own, as every other test has: the user's shell profiles, which every agent
# run loads, are not the trial's to wait on (a pyenv rehash lock left behind by a killed
# shell holds each login shell for a minute).
export HOME="$work/home"
mkdir -p "$HOME"
holders=()
trial=
# A failed check leaves the trial running: it goes with the test.
trap 'for p in "${holders[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$trial" ] && for p in $(ps -o pid= -s "$trial"); do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
free_port() {
  node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); })'
}
hold_port() {
  node -e "require('net').createServer().listen($1, '127.0.0.1')" &
  holders+=($!)
  for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done
  fail "could not hold port $1"
}

# --- a taken port -------------------------------------------------------------------
for variable in TOVANIX_DEV_PORT TOVANIX_WEB_PORT; do
  port=$(free_port)
  hold_port "$port"
  start=$SECONDS
  if env "$variable=$port" TOVANIX_RUN_DIR="$work/run" scripts/run-dev 2>"$work/err"; then
    fail "run-dev started with $variable=$port taken"
  fi
  grep -q "port $port" "$work/err" || fail "the message does not name port $port: $(cat "$work/err")"
  grep -q "$variable" "$work/err" || fail "the message does not name $variable: $(cat "$work/err")"
  [ $((SECONDS - start)) -le 5 ] || fail "a taken port took $((SECONDS - start)) s to fail"
done
echo "taken ports fail at once"

# --- stopping the trial ---------------------------------------------------------------
session_processes() { ps -o pid=,args= -s "$1" 2>/dev/null; }

for how in ctrl-c sigterm-to-make; do
  log="$work/$how.log"
  # A session of its own; its first process stands in for make. A background job of a
  # script starts with SIGINT ignored, which a terminal's make does not: restored.
  dev_port=$(free_port)
  TOVANIX_DEV_PORT=$dev_port TOVANIX_WEB_PORT=$(free_port) TOVANIX_RUN_DIR="$work/run-$how" \
    setsid env --default-signal=INT bash -c 'setpriv --pdeathsig TERM scripts/run-dev; true' \
    >"$log" 2>&1 &
  make_pid=$!
  trial=$make_pid
  for _ in $(seq 1 600); do
    grep -q "starting the desktop app" "$log" && break
    kill -0 "$make_pid" 2>/dev/null || break
    sleep 0.5
  done
  grep -q "starting the desktop app" "$log" || fail "$how: the trial did not start: $(tail -20 "$log")"
  sleep 3  # the desktop app comes up
  [ -n "$(session_processes "$make_pid")" ] || fail "$how: nothing is running"
  if [ "$how" = ctrl-c ]; then
    # Without a display the app has a keyring of its own, which answers at once: the demo
    # agent gets its key and answers another agent's thread.
    if [ -z "${DISPLAY:-}" ]; then
      grep -q "with a keyring of its own" "$log" || fail "no private keyring: $(tail -20 "$log")"
    fi
    node tests/run_dev_thread_check.mjs "http://127.0.0.1:$dev_port" 60 ||
      fail "the demo agent did not answer a thread: $(tail -30 "$log")"
  fi
  case $how in
    ctrl-c) kill -INT -- "-$make_pid" ;;
    sigterm-to-make) kill -TERM "$make_pid" ;;
  esac
  for _ in $(seq 1 150); do
    [ -z "$(session_processes "$make_pid")" ] && break
    sleep 0.1
  done
  left=$(session_processes "$make_pid")
  if [ -n "$left" ]; then
    for pid in $(echo "$left" | awk '{print $1}'); do kill -KILL "$pid" 2>/dev/null; done
    fail "$how: left behind:
$left"
  fi
  trial=
  echo "$how: every process of the trial ended"
done
