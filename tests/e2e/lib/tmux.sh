# Helpers for end-to-end checks: the real binary in a detached tmux session, keys in
# with send-keys, the screen out with capture-pane. Source this file.
# Every session gets its own tmux server socket, so parallel tests never meet.

# Screen lines are UTF-8; string lengths and offsets count characters.
export LC_ALL=C.UTF-8

E2E_SOCKET=""
E2E_SESSION="lumvera"

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -n "$E2E_SOCKET" ]; then
    echo "--- screen ---" >&2
    tmux -S "$E2E_SOCKET" capture-pane -p -t "$E2E_SESSION" >&2 2>/dev/null || true
  fi
  exit 1
}

# e2e_start DIR WIDTH HEIGHT COMMAND...: starts COMMAND in DIR in a new session.
e2e_start() {
  local dir=$1 width=$2 height=$3
  shift 3
  E2E_SOCKET=$(mktemp -u /tmp/lumvera-tmux-XXXXXX)
  tmux -S "$E2E_SOCKET" -f /dev/null new-session -d -s "$E2E_SESSION" -x "$width" -y "$height" \
    -c "$dir" -e LANG=C.UTF-8 -e LC_ALL=C.UTF-8 -e TERM=xterm-256color "$@" ||
    e2e_fail "tmux did not start"
  tmux -S "$E2E_SOCKET" set-option -t "$E2E_SESSION" remain-on-exit on >/dev/null
}

# e2e_start_keeping_status DIR WIDTH HEIGHT COMMAND...: as e2e_start; once the pane has
# ended (e2e_wait_exit), e2e_status prints COMMAND's exit status (128+N: killed by
# signal N).
e2e_start_keeping_status() {
  local dir=$1 width=$2 height=$3
  shift 3
  rm -f "$dir/.e2e-status"
  e2e_start "$dir" "$width" "$height" sh -c '"$@"; echo $? >.e2e-status' sh "$@"
  E2E_STATUS_FILE=$dir/.e2e-status
}
e2e_status() { cat "$E2E_STATUS_FILE" 2>/dev/null || echo "unknown"; }

e2e_stop() {
  [ -n "$E2E_SOCKET" ] || return 0
  tmux -S "$E2E_SOCKET" kill-server 2>/dev/null || true
  rm -f "$E2E_SOCKET"
}

e2e_keys() { tmux -S "$E2E_SOCKET" send-keys -t "$E2E_SESSION" "$@"; }

# The screen as plain text (-e for colours).
e2e_screen() { tmux -S "$E2E_SOCKET" capture-pane -p -N -t "$E2E_SESSION" "$@"; }

# The default bound of the waits: generous, for a machine busy with other tests.
E2E_WAIT=${E2E_WAIT:-30}

# e2e_wait_for TEXT [SECONDS]: waits until TEXT is on the screen.
e2e_wait_for() {
  local text=$1 limit=${2:-$E2E_WAIT} i
  for ((i = 0; i < limit * 20; i++)); do
    e2e_screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  e2e_fail "'$text' did not appear within ${limit}s"
}

# e2e_wait_gone TEXT [SECONDS]: waits until TEXT has left the screen.
e2e_wait_gone() {
  local text=$1 limit=${2:-$E2E_WAIT} i
  for ((i = 0; i < limit * 20; i++)); do
    e2e_screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  e2e_fail "'$text' was still on the screen after ${limit}s"
}

# e2e_wait_changed BEFORE [LINE] [SECONDS]: waits until the screen (or its line LINE,
# from 1) is no longer BEFORE.
e2e_wait_changed() {
  local before=$1 line=${2:-} limit=${3:-$E2E_WAIT} i now
  for ((i = 0; i < limit * 20; i++)); do
    now=$(e2e_screen)
    [ -z "$line" ] || now=$(sed -n "${line}p" <<<"$now")
    [ "$now" != "$before" ] && return 0
    sleep 0.05
  done
  e2e_fail "the screen${line:+ line $line} did not change within ${limit}s"
}

# e2e_pid PATTERN: the process of this session's pane (or one below it) whose command
# line starts with PATTERN; other sessions' programs are never picked.
e2e_pid() {
  local pattern=$1 pane p kids
  pane=$(tmux -S "$E2E_SOCKET" display-message -p -t "$E2E_SESSION" '#{pane_pid}') || return 1
  local queue=("$pane")
  while [ ${#queue[@]} -gt 0 ]; do
    p=${queue[0]}
    queue=("${queue[@]:1}")
    if tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q "^$pattern"; then
      echo "$p"
      return 0
    fi
    kids=$(cat /proc/"$p"/task/*/children 2>/dev/null || true)
    for k in $kids; do queue+=("$k"); done
  done
  return 1
}

# True once the program in the pane has ended (closed the terminal). tmux does not always
# learn its exit status (now and then it stays empty): a test that checks the status
# runs the program through e2e_start_keeping_status.
e2e_exited() {
  local dead
  dead=$(tmux -S "$E2E_SOCKET" display-message -p -t "$E2E_SESSION" '#{pane_dead}' 2>/dev/null)
  [ "$dead" = 1 ]
}

e2e_wait_exit() {
  local limit=${1:-$E2E_WAIT} i
  for ((i = 0; i < limit * 20; i++)); do
    e2e_exited && return 0
    sleep 0.05
  done
  e2e_fail "the program did not end within ${limit}s"
}
