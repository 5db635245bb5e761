# Shared pieces of the test servers' start and stop scripts (sourced).
# A server runs from its state folder only and records its process id in
# STATE/pid; its facts for the tests go to STATE/env, written last, so a
# test that sees the file sees a server that accepts connections.

# A TCP port on 127.0.0.1 that nothing listens on right now. Another program
# may take it before the server binds it: start scripts retry on failure.
vorel_pick_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# Waits until 127.0.0.1:PORT accepts connections while process PID lives.
# Fails when the process ends first or after SECONDS (default 30).
vorel_wait_port() {
  local port=$1 pid=$2 limit=${3:-30}
  local tries=$((limit * 20))
  for _ in $(seq "$tries"); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# Writes STATE/env atomically from the KEY=VALUE arguments.
vorel_write_env() {
  local state=$1
  shift
  printf '%s\n' "$@" >"$state/env.tmp"
  mv -f "$state/env.tmp" "$state/env"
}

# Whether process PID still runs: a zombie has ended, even while its parent
# (here often a reaper that is slow to collect it) has not waited for it.
vorel_pid_runs() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}

# Stops the process recorded in STATE/pid (and its process group when it
# leads one) and forgets the server's env file.
vorel_stop_pid() {
  local state=$1 pid
  rm -f "$state/env"
  [[ -f "$state/pid" ]] || return 0
  pid=$(<"$state/pid")
  rm -f "$state/pid"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    vorel_pid_runs "$pid" || return 0
    sleep 0.05
  done
  kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
}

# A folder for the files a server's unprivileged workers open (served data,
# lock databases), reachable by USER: STATE/NAME when USER may pass through
# every folder above STATE, else a fresh folder under /tmp, recorded in
# STATE/outside so that vorel_remove_outside can take it away again.
vorel_reachable_folder() {
  local state=$1 user=$2 name=$3 dir
  if [[ $(id -u) -ne 0 ]] \
    || setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups test -x "$state" 2>/dev/null; then
    echo "$state/$name"
    return 0
  fi
  dir=$(mktemp -d /tmp/vorel-server.XXXXXX)
  chmod 755 "$dir"
  echo "$dir" >>"$state/outside"
  echo "$dir/$name"
}

# Removes the folders vorel_reachable_folder made outside STATE.
vorel_remove_outside() {
  local state=$1 dir
  [[ -f "$state/outside" ]] || return 0
  while read -r dir; do
    if [[ "$dir" == /tmp/vorel-server.* ]]; then rm -rf -- "$dir"; fi
  done <"$state/outside"
  rm -f "$state/outside"
}
