# Shared by the whole-tool benchmarks: find dovrel, make a scratch folder, time a command.
# Not a test: nothing here asserts a speed; the numbers are printed for people to read.

set -u -o pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO_DIR=$(cd "$BENCH_DIR/.." && pwd)
if [[ -z "${DOVREL_BIN:-}" ]]; then
  for candidate in "$REPO_DIR/build/dovrel" "$REPO_DIR/build-interop/dovrel"; do
    [[ -x $candidate ]] && DOVREL_BIN=$candidate && break
  done
fi
if [[ -z "${DOVREL_BIN:-}" || ! -x "$DOVREL_BIN" ]]; then
  echo "set DOVREL_BIN to the dovrel executable (a Release build)" >&2
  exit 1
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "/usr/bin/time is missing: apt-get install time" >&2
  exit 1
fi
export PATH="$PATH:/usr/sbin:/sbin"
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

BENCH_WORK=$(mktemp -d "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}/dovrel-bench.XXXXXX")
trap 'rm -rf "$BENCH_WORK"' EXIT

# measure LABEL COMMAND...: runs the command once under /usr/bin/time -v and prints one line:
# label, wall seconds, user and system seconds, peak resident memory, exit status.
measure() {
  local label=$1 report="$BENCH_WORK/.time" status
  shift
  /usr/bin/time -v -o "$report" "$@" >"$BENCH_WORK/.stdout" 2>"$BENCH_WORK/.stderr"
  status=$?
  awk -v label="$label" -v status="$status" '
    /Elapsed \(wall clock\)/ {
      n = split($NF, part, ":"); wall = 0
      for (i = 1; i <= n; i++) wall = wall * 60 + part[i]
    }
    /User time \(seconds\)/ { user = $NF }
    /System time \(seconds\)/ { sys = $NF }
    /Maximum resident set size/ { rss = $NF }
    END { printf "%-44s wall %8.2f s  user %7.2f s  sys %7.2f s  max RSS %8d KiB  exit %d\n",
                 label, wall, user, sys, rss, status }' "$report"
  if ((status != 0)); then
    sed 's/^/    /' "$BENCH_WORK/.stderr" | head -n 5
  fi
}

# files ROOT COUNT TOTAL_BYTES PYTHON_NAME_EXPRESSION: COUNT files of about TOTAL_BYTES in all,
# seeded so that every run times the same tree; the name is a Python expression in i.
make_files() {
  python3 - "$@" <<'PY'
import os, random, sys
root, count, total, name_expr = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(f'{count}:{total}:{name_expr}')
mean = total // count
for i in range(count):
    path = os.path.join(root, eval(name_expr, {'i': i}))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(rng.randbytes(rng.randrange(mean // 2, mean * 3 // 2 + 1)))
PY
}

describe_machine() {
  echo "dovrel: $DOVREL_BIN ($("$DOVREL_BIN" --version 2>/dev/null | head -n 1))"
  echo "machine: $(nproc) cores, $(uname -sr), scratch in $BENCH_WORK"
}
