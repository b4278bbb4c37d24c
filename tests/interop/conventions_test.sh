#!/usr/bin/env bash
# What scripts and terminals rely on, with the real program: dovrel without arguments starts the
# dialog program when it is installed, and shows its usage when that found no display that answers
# (a stale DISPLAY, or a server that answers nonsense or nothing, behaves like none, in seconds); SOURCE_DATE_EPOCH is checked before any file is touched; --progress writes whole lines
# into a log; on a terminal the progress line fits its width and Ctrl-C leaves no "^C" behind.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

SRC="$WORK/src"
mkdir -p "$SRC" "$WORK/bin" "$WORK/run"
echo "some data" >"$SRC/a.txt"

# --- Starting the dialog ------------------------------------------------------------------------
# A copy of dovrel with a stand-in for the dialog program beside it, then with the real one. The
# dialog program decides whether a display answers; dovrel shows its usage when it says none did.
cp "$DOVREL_BIN" "$WORK/bin/dovrel"
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM "$@"; }
launch() {  # launch ENV...: runs the copy without arguments in that environment
  local started=$SECONDS
  bare "$@" timeout 30 "$WORK/bin/dovrel" >"$WORK/.run.out" 2>"$WORK/.run.err" </dev/null
  RUN_RC=$?
  RUN_SECONDS=$((SECONDS - started))
  RUN_OUT=$(<"$WORK/.run.out")
  RUN_ERR=$(<"$WORK/.run.err")
}
expect_usage() {  # expect_usage FIRST_LINE: exit 2, the usage on stderr after FIRST_LINE
  check_eq "$RUN_RC" 2 "exit status"
  check_eq "$RUN_OUT" "" "stdout"
  if [[ -n $1 ]]; then
    check_eq "$(head -n 1 <<<"$RUN_ERR")" "$1" "first line on stderr"
    check_eq "$(sed -n 3p <<<"$RUN_ERR")" "$(head -n 1 <<<"$("$DOVREL_BIN" --help)")" "usage after it"
  else
    check_eq "$RUN_ERR" "$("$DOVREL_BIN" --help)" "stderr"
  fi
}
NO_DISPLAY="dovrel: no display can be opened for the dialog; options follow."

CASE="no dialog program installed"
launch QT_QPA_PLATFORM=offscreen
expect_usage ""

# The stand-in exits with the status it is told, and says whether dovrel marked its environment.
cat >"$WORK/bin/dovrel-gui" <<'SCRIPT'
#!/bin/sh
echo "the dialog ran${DOVREL_DIALOG_FROM_COMMAND:+ for dovrel}"
exit "${STAND_IN_STATUS:-0}"
SCRIPT
chmod +x "$WORK/bin/dovrel-gui"
CASE="the dialog ran"
launch STAND_IN_STATUS=0
check_eq "$RUN_RC" 0 "exit status"
check_eq "$RUN_OUT" "the dialog ran for dovrel" "stdout (the stand-in's)"
CASE="the dialog ended with a status of its own"
launch STAND_IN_STATUS=7
check_eq "$RUN_RC" 7 "exit status"
CASE="the dialog found no display"
launch STAND_IN_STATUS=2
check_eq "$(head -n 1 <<<"$RUN_ERR")" "$NO_DISPLAY" "first line on stderr"
check_eq "$RUN_RC" 2 "exit status"

gui="$(dirname "$DOVREL_BIN")/dovrel-gui"
if [[ -x $gui ]]; then
  cp "$gui" "$WORK/bin/dovrel-gui"

  # An X display number with no server: neither its socket file nor its abstract socket.
  free_display=$("$PYTHON" - <<'PY'
import os, socket
for n in range(77, 200):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect("\0/tmp/.X11-unix/X%d" % n)
    except OSError:
        if not os.path.exists("/tmp/.X11-unix/X%d" % n):
            try:
                t = socket.create_connection(("127.0.0.1", 6000 + n), timeout=1)
                t.close()
            except OSError:
                print(n)
                break
    finally:
        s.close()
PY
)

  # Broken servers: a listener that answers one byte and closes, or that answers nothing.
  listen() {  # listen FAMILY ADDRESS MODE: runs until killed; prints "ready" once it listens
    "$PYTHON" - "$1" "$2" "$3" <<'PY' &
import socket, sys, time
family, address, mode = sys.argv[1], sys.argv[2], sys.argv[3]
if family == "tcp":
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", int(address)))
else:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(address.replace("@", "\0", 1))
s.listen(8)
print("ready", flush=True)
s.settimeout(60)
held = []
try:
    while True:
        client, _ = s.accept()
        if mode == "one-byte":
            client.settimeout(10)
            try:
                client.recv(64)
                client.sendall(b"\1")
            except OSError:
                pass
            client.close()
        else:
            held.append(client)
except OSError:
    pass
PY
    LISTENER=$!
  }
  wait_ready() { for _ in $(seq 50); do [[ -s "$WORK/ready" ]] && return 0; sleep 0.1; done; return 1; }

  CASE="no display named"
  launch
  expect_usage "$NO_DISPLAY"
  CASE="stale DISPLAY=:$free_display"
  launch DISPLAY=":$free_display"
  expect_usage "$NO_DISPLAY"
  CASE="stale remote DISPLAY=127.0.0.1:$free_display"
  launch DISPLAY="127.0.0.1:$free_display"
  expect_usage "$NO_DISPLAY"
  CASE="Qt asked for X11 on a stale display"
  launch QT_QPA_PLATFORM=xcb DISPLAY=":$free_display"
  expect_usage "$NO_DISPLAY"
  CASE="Wayland socket missing"
  launch XDG_RUNTIME_DIR="$WORK/run" WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
  expect_usage "$NO_DISPLAY"
  for row in "X11 socket, one byte|unix|@/tmp/.X11-unix/X$free_display|one-byte|DISPLAY=:$free_display" \
             "X11 socket, silent|unix|@/tmp/.X11-unix/X$free_display|silent|DISPLAY=:$free_display" \
             "X11 over TCP, one byte|tcp|$((6000 + free_display))|one-byte|DISPLAY=127.0.0.1:$free_display.0" \
             "X11 over TCP, silent|tcp|$((6000 + free_display))|silent|DISPLAY=127.0.0.1:$free_display.0" \
             "Wayland socket, one byte|unix|$WORK/run/wayland-test|one-byte|WAYLAND_DISPLAY=wayland-test" \
             "Wayland socket, silent|unix|$WORK/run/wayland-test|silent|WAYLAND_DISPLAY=wayland-test"; do
    IFS='|' read -r name family address mode setting <<<"$row"
    CASE="$name"
    : >"$WORK/ready"
    listen "$family" "$address" "$mode" >"$WORK/ready"
    if wait_ready; then
      # A Wayland display is taken only with Qt's Wayland plugin: asked for by name here.
      if [[ $setting == WAYLAND* ]]; then
        launch XDG_RUNTIME_DIR="$WORK/run" QT_QPA_PLATFORM=wayland "$setting"
      else
        launch XDG_RUNTIME_DIR="$WORK/run" "$setting"
      fi
      expect_usage "$NO_DISPLAY"
      ((RUN_SECONDS <= 6)) || fail "the decision took $RUN_SECONDS s"
    else
      fail "the stand-in server did not start"
    fi
    kill "$LISTENER" 2>/dev/null
    wait "$LISTENER" 2>/dev/null
    rm -f "$WORK/run/wayland-test"
  done

  # The real dialog program on its own, on a display that cannot be opened: its own message and
  # status 2, not the toolkit's abort.
  CASE="dovrel-gui on a stale display"
  bare DISPLAY=":$free_display" timeout 30 "$gui" >"$WORK/.run.out" 2>"$WORK/.run.err" </dev/null
  check_eq "$?" 2 "exit status"
  check_eq "$(<"$WORK/.run.err")" \
    "dovrel-gui: no display can be opened for the dialog; 'dovrel --help' shows the command line" \
    "stderr"

  # A display that answers: the dialog comes up and stays until it is ended here.
  if command -v Xvfb >/dev/null; then
    CASE="a real X server answers"
    Xvfb ":$free_display" -nolisten tcp >/dev/null 2>&1 &
    XVFB=$!
    for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$free_display ]] && break; sleep 0.1; done
    bare DISPLAY=":$free_display" timeout 5 "$WORK/bin/dovrel" >/dev/null 2>"$WORK/.run.err" </dev/null
    check_eq "$?" 124 "exit status (the dialog was still up when it was ended)"
    kill "$XVFB" 2>/dev/null
    wait "$XVFB" 2>/dev/null
  fi
fi

# --- SOURCE_DATE_EPOCH --------------------------------------------------------------------------
for value in abc -5 1.5 4354819200; do
  CASE="SOURCE_DATE_EPOCH=$value"
  printf 'an older image\n' >"$WORK/e.img"
  SOURCE_DATE_EPOCH=$value run_dovrel --source "$SRC" --output "$WORK/e.img"
  check_eq "$RUN_RC" 2 "exit status"
  check_eq "$RUN_ERR" "dovrel: SOURCE_DATE_EPOCH=\"$value\" is not a whole number of seconds from 0 to 4354819199 (2107-12-31 23:59:59 UTC, the last time a FAT time stamp holds)" "stderr"
  check_eq "$(<"$WORK/e.img")" "an older image" "the older output"
done
CASE="SOURCE_DATE_EPOCH empty"
SOURCE_DATE_EPOCH= run_dovrel --source "$SRC" --output "$WORK/e.img"
expect_generated "$WORK/e.img"

# --- Progress -----------------------------------------------------------------------------------
# Enough bytes for every tenth to be passed on its own.
"$PYTHON" -c "
import os
for i in range(40):
    with open(os.path.join('$SRC', 'f%02d.bin' % i), 'wb') as f:
        f.write(os.urandom(256 * 1024))
"
CASE="--progress into a log"
run_dovrel --source "$SRC" --output "$WORK/p.img" --size 64 --progress
check_eq "$RUN_RC" 0 "exit status"
[[ $RUN_ERR != *$'\r'* ]] || fail "carriage returns in the log"
lines=$(grep -c '' <<<"$RUN_ERR")
((lines >= 3 && lines <= 13)) || fail "$lines progress lines, not 3 to 13: $RUN_ERR"
grep -qvE '^ *[0-9]+%  [0-9.]+ of [0-9.]+ MiB' <<<"$RUN_ERR" && fail "a line that is no progress line: $RUN_ERR"
[[ $(tail -n 1 <<<"$RUN_ERR") == "100%  "*"finishing the image" ]] || fail "no last line for finishing"
[[ $(tail -c 1 "$WORK/.run.err" | od -An -c | tr -d ' ') == '\n' ]] || fail "the log does not end in a newline"

# On a 40-column terminal (a pseudo-terminal that a small screen model reads back): no drawing
# is wider than the terminal, and after Ctrl-C the line holds the stop message alone, no "^C".
CASE="progress on a 40-column terminal, Ctrl-C"
truncate -s 3G "$SRC/large.bin"
"$PYTHON" - "$DOVREL_BIN" "$SRC" "$WORK/t.img" <<'PY' >"$WORK/pty.txt" 2>&1
import fcntl, os, pty, select, signal, struct, sys, termios, time
binary, source, output = sys.argv[1:4]
pid, master = pty.fork()
if pid == 0:
    os.execv(binary, [binary, "--source", source, "--output", output, "--size", "4096"])
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 40, 0, 0))
data, sent = b"", False
while True:
    ready, _, _ = select.select([master], [], [], 20)
    if not ready:
        break
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
    if not sent and b"%" in data:
        os.write(master, b"\x03")  # Ctrl-C typed at the terminal: echoed as ^C, then SIGINT
        sent = True
_, status = os.waitpid(pid, 0)
# A screen model: a carriage return goes to column 0, a newline to the next row.
rows, row, col, widest = [[]], 0, 0, 0
for ch in data.decode("utf-8", "replace"):
    if ch == "\r":
        col = 0
    elif ch == "\n":
        row, col = row + 1, 0
        rows.append([])
    else:
        line = rows[row]
        line.extend(" " * (col + 1 - len(line)))
        line[col] = ch
        col += 1
# The widest the progress drew, up to the first message (a message may wrap like any text).
for part in data.split(b"The build was stopped")[0].split(b"\r"):
    widest = max(widest, len(part.rstrip(b" ").decode("utf-8", "replace")))
screen = ["".join(r).rstrip() for r in rows]
print("status", os.waitstatus_to_exitcode(status))
print("widest", widest)
for line in screen:
    print("row", line)
PY
check_eq "$(sed -n 's/^status //p' "$WORK/pty.txt")" 130 "exit status"
widest=$(sed -n 's/^widest //p' "$WORK/pty.txt")
((widest > 0 && widest < 40)) || fail "the line reached column $widest of 40: $(<"$WORK/pty.txt")"
grep -q '\^C' "$WORK/pty.txt" && fail "a ^C stayed on the screen: $(<"$WORK/pty.txt")"
grep -qx "row The build was stopped; \"$WORK/t.img\" was not written." "$WORK/pty.txt" ||
  fail "the stop message is not alone on its row: $(<"$WORK/pty.txt")"
[[ ! -e "$WORK/t.img" ]] || fail "an image was left after Ctrl-C"

finish
