#!/usr/bin/env bash
# What scripts and terminals rely on, with the real program: dovrel without arguments starts the
# dialog program only when it is installed and a display answers (a stale DISPLAY behaves like
# none); SOURCE_DATE_EPOCH is checked before any file is touched; --progress writes whole lines
# into a log; on a terminal the progress line fits its width and Ctrl-C leaves no "^C" behind.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

SRC="$WORK/src"
mkdir -p "$SRC" "$WORK/bin" "$WORK/run"
echo "some data" >"$SRC/a.txt"

# --- Starting the dialog ------------------------------------------------------------------------
# A copy of dovrel with a stand-in for the dialog program beside it, which only says it ran.
cp "$DOVREL_BIN" "$WORK/bin/dovrel"
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM "$@"; }
launch() {  # launch ENV...: runs the copy without arguments in that environment
  bare "$@" "$WORK/bin/dovrel" >"$WORK/.run.out" 2>"$WORK/.run.err" </dev/null
  RUN_RC=$?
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
expect_dialog() {
  check_eq "$RUN_RC" 0 "exit status"
  check_eq "$RUN_OUT" "the dialog ran" "stdout (the stand-in's)"
}

CASE="no dialog program installed"
launch QT_QPA_PLATFORM=offscreen
expect_usage ""

cat >"$WORK/bin/dovrel-gui" <<'SCRIPT'
#!/bin/sh
echo "the dialog ran"
SCRIPT
chmod +x "$WORK/bin/dovrel-gui"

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
NO_DISPLAY="dovrel: no display can be opened for the dialog; options follow."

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
launch XDG_RUNTIME_DIR="$WORK/run" WAYLAND_DISPLAY=wayland-test
expect_usage "$NO_DISPLAY"
CASE="offscreen platform needs no server"
launch QT_QPA_PLATFORM=offscreen
expect_dialog

# Displays that answer: a listener stands in for the server. To an X client's connection setup
# it answers with STATUS as the reply's first byte (1: come in, 0: refused); a Wayland client
# only connects.
listen() {  # listen FAMILY ADDRESS [STATUS]: runs until killed; prints "ready" once it listens
  "$PYTHON" - "$1" "$2" "${3:-1}" <<'PY' &
import socket, sys, time
family, address, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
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
try:
    while True:
        client, _ = s.accept()
        client.settimeout(10)
        try:
            if len(client.recv(12)) == 12:
                client.sendall(bytes([status]) + bytes(7))
        except OSError:
            pass
        client.close()
except OSError:
    pass
PY
  LISTENER=$!
}
wait_ready() { for _ in $(seq 50); do [[ -s "$WORK/ready" ]] && return 0; sleep 0.1; done; return 1; }
for row in "X11 socket|unix|@/tmp/.X11-unix/X$free_display|DISPLAY=:$free_display" \
           "X11 over TCP|tcp|$((6000 + free_display))|DISPLAY=127.0.0.1:$free_display.0" \
           "Wayland socket|unix|$WORK/run/wayland-test|WAYLAND_DISPLAY=wayland-test"; do
  IFS='|' read -r name family address setting <<<"$row"
  CASE="$name answers"
  : >"$WORK/ready"
  listen "$family" "$address" >"$WORK/ready"
  if wait_ready; then
    launch XDG_RUNTIME_DIR="$WORK/run" "$setting"
    expect_dialog
  else
    fail "the stand-in server did not start"
  fi
  kill "$LISTENER" 2>/dev/null
  wait "$LISTENER" 2>/dev/null
  rm -f "$WORK/run/wayland-test"
done

# An X server that refuses this client (no cookie, or the wrong one): Qt would abort on it.
CASE="X11 refuses the client"
: >"$WORK/ready"
listen unix "@/tmp/.X11-unix/X$free_display" 0 >"$WORK/ready"
if wait_ready; then
  launch DISPLAY=":$free_display"
  expect_usage "$NO_DISPLAY"
else
  fail "the stand-in server did not start"
fi
kill "$LISTENER" 2>/dev/null
wait "$LISTENER" 2>/dev/null

# The real dialog program, on a display that cannot be opened: its own message and status 2,
# not the toolkit's abort.
gui="$(dirname "$DOVREL_BIN")/dovrel-gui"
if [[ -x $gui ]]; then
  CASE="dovrel-gui on a stale display"
  bare DISPLAY=":$free_display" "$gui" >"$WORK/.run.out" 2>"$WORK/.run.err" </dev/null
  check_eq "$?" 2 "exit status"
  check_eq "$(<"$WORK/.run.err")" \
    "dovrel-gui: no display can be opened for the dialog; 'dovrel --help' shows the command line" \
    "stderr"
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
