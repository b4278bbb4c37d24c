#!/usr/bin/env bash
# Times dovrel against mkfs.fat -C + mcopy -s and against the byte-copy floor (cat of every file
# into one file) on the trees that matter: large files, a firmware tree, many small files in many
# folders, one folder of many names sharing a long prefix, long names sharing six characters, and
# an empty folder on the largest target. The runs alternate between the tools in a turning order,
# page cache warm; the table shows medians, ratios and dovrel's peak memory. Not a test: it
# asserts nothing.
#
#   bench/compare.sh [-r REPS] [-k TREES_DIR] [-b BEFORE_BIN] [--mcopy-one-folder] [ROW...]
#     -r REPS            runs of each command per tree (default 3; the median is shown)
#     -k TREES_DIR       make the trees there and keep them for later runs (made once)
#     -b BEFORE_BIN      also time another dovrel (the build before a change) in the same
#                        alternation, and show the ratio of the two
#     --mcopy-one-folder also time mcopy on the one-folder trees, long5000 among them (it needs
#                        minutes for 2,000)
#     ROW                only these rows: large firmware small one2000 one20000 long5000 empty32g
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

reps=3
trees_dir=""
before_bin=""
mcopy_one_folder=0
rows=()
while (($#)); do
  case $1 in
    -r) reps=$2; shift 2 ;;
    -k) trees_dir=$2; shift 2 ;;
    --mcopy-one-folder) mcopy_one_folder=1; shift ;;
    -b) before_bin=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) rows+=("$1"); shift ;;
  esac
done
((${#rows[@]})) || rows=(large firmware small one2000 one20000 long5000 empty32g)
[[ -n $trees_dir ]] || trees_dir="$BENCH_WORK/trees"
mkdir -p "$trees_dir"
have_mtools=1
command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null || have_mtools=0

# make_tree NAME: builds the tree once (a marker file says it is complete).
make_tree() {
  local root="$trees_dir/$1"
  [[ -e "$root.done" ]] && return
  rm -rf "$root"
  mkdir -p "$root"
  case $1 in
    large)
      for i in 1 2 3 4; do head -c $((96 << 20)) /dev/urandom >"$root/large_$i.bin"; done ;;
    firmware)
      make_files "$root" 2000 $((320 << 20)) '"dir%02d/fw_component_%04d.bin" % (i % 40, i)' ;;
    small)
      python3 - "$root" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20000)
for i in range(20000):
    d = os.path.join(root, "folder%03d" % (i % 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file_%05d.txt" % i), "wb") as f:
        f.write(rng.randbytes(rng.randrange(0, 4097)))
PY
      ;;
    one2000|one20000)
      local count=${1#one}
      python3 - "$root" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
root = os.path.join(root, "files")  # a sub-folder: a FAT16 root holds only 512 entries
os.makedirs(root)
for i in range(count):
    with open(os.path.join(root, "sharedprefix15_%05d.dat" % i), "wb") as f:
        f.write(b"%d\n" % i)
PY
      ;;
    long5000)
      python3 - "$root" <<'PY'
import os, sys
root = os.path.join(sys.argv[1], "files")
os.makedirs(root)
for i in range(5000):
    with open(os.path.join(root, "common long name number %04d.txt" % i), "wb") as f:
        f.write(b"%d\n" % i)
PY
      ;;
    empty32g) ;;
  esac
  touch "$root.done"
}

# Target size in MiB per row.
target_of() {
  case $1 in
    large) echo 512 ;; firmware) echo 1024 ;; small) echo 256 ;;
    one2000|one20000) echo 256 ;; long5000) echo 64 ;; empty32g) echo 32768 ;;
  esac
}

# timed OUT_VAR COMMAND...: wall seconds and peak KiB of one run, as "seconds kib"; a failed
# command gives "fail".
timed() {
  local report="$BENCH_WORK/.time"
  if /usr/bin/time -f "%e %M" -o "$report" "$@" >/dev/null 2>"$BENCH_WORK/.stderr"; then
    cat "$report"
  else
    echo fail
    sed 's/^/    /' "$BENCH_WORK/.stderr" | head -n 3 >&2
  fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

run_dovrel() { "$DOVREL_BIN" --source "$1" --output "$BENCH_WORK/dovrel.img" --size "$2"; }
run_before() { "$BEFORE_BIN" --source "$1" --output "$BENCH_WORK/before.img" --size "$2"; }
run_mtools() {
  local src=$1 usable=$2 img="$BENCH_WORK/mtools.img"
  rm -f "$img"
  mkfs.fat -C "$img" $((usable * 1024)) >/dev/null || return 1
  if [[ -n "$(ls -A "$src")" ]]; then mcopy -s -i "$img" "$src"/* ::/ || return 1; fi
}
run_floor() { find "$1" -type f -print0 | xargs -0 -r cat >"$BENCH_WORK/floor.bin"; }
export -f run_dovrel run_before run_mtools run_floor
export DOVREL_BIN BENCH_WORK
BEFORE_BIN=$before_bin
export BEFORE_BIN

describe_machine
echo "repetitions: $reps (median shown); trees in $trees_dir"
[[ -n $before_bin ]] && echo "before: $before_bin ($("$before_bin" --version 2>/dev/null | head -n 1))"
# The before columns appear only with -b.
before_head=""; before_rule=""
[[ -n $before_bin ]] && before_head=" before    | dovrel/before |" && before_rule="-----------|---------------|"
printf '\n| %-9s | %-7s | %-9s |%s %-14s | %-9s | %-12s | %-12s | %-13s |\n' \
  tree target dovrel "$before_head" "mkfs.fat+mcopy" floor "dovrel/floor" "dovrel/mtools" "dovrel peak"
printf '|%s|%s|%s|%s%s|%s|%s|%s|%s|\n' -----------  --------- ----------- "$before_rule" \
  ---------------- ----------- -------------- -------------- ---------------
for row in "${rows[@]}"; do
  make_tree "$row"
  src="$trees_dir/$row"
  target=$(target_of "$row")
  usable=$((target - target / 50 - 1))
  with_mtools=$have_mtools
  [[ ( $row == one* || $row == long5000 ) && $mcopy_one_folder == 0 ]] && with_mtools=0
  : >"$BENCH_WORK/d" ; : >"$BENCH_WORK/b" ; : >"$BENCH_WORK/m" ; : >"$BENCH_WORK/f"; : >"$BENCH_WORK/rss"
  run_dovrel "$src" "$target" >/dev/null 2>&1   # warm the page cache
  # The order turns by one each repetition, so that every command runs in every place equally
  # often: on some virtual machines the run after the one that frees the most memory gets fresh
  # pages from the host, several times slower to fill, and a fixed order would charge that to one
  # command.
  order=(dovrel)
  [[ -n $before_bin ]] && order+=(before)
  ((with_mtools)) && order+=(mtools)
  [[ $row != empty32g ]] && order+=(floor)
  for ((r = 0; r < reps; r++)); do
    for ((i = 0; i < ${#order[@]}; i++)); do
      tool=${order[(r + i) % ${#order[@]}]}
      case $tool in
        dovrel) run=(run_dovrel "$src" "$target"); out=d ;;
        before) run=(run_before "$src" "$target"); out=b ;;
        mtools) run=(run_mtools "$src" "$usable"); out=m ;;
        floor) run=(run_floor "$src"); out=f ;;
      esac
      read -r s k <<<"$(timed bash -c '"$0" "$@"' "${run[@]}")"
      [[ $s == fail ]] && continue
      echo "$s" >>"$BENCH_WORK/$out"
      [[ $tool == dovrel ]] && echo "$k" >>"$BENCH_WORK/rss"
    done
  done
  d=$(median <"$BENCH_WORK/d"); m=$(median <"$BENCH_WORK/m"); f=$(median <"$BENCH_WORK/f")
  b=$(median <"$BENCH_WORK/b")
  rss=$(sort -g "$BENCH_WORK/rss" | tail -n 1)
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2fx", a / b }'; }
  before_cells=""
  [[ -n $before_bin ]] && before_cells=$(printf ' %-9s | %-13s |' "$b s" "$(ratio "$d" "$b")")
  printf '| %-9s | %-7s | %-9s |%s %-14s | %-9s | %-12s | %-12s | %-13s |\n' "$row" "$target MiB" \
    "$d s" "$before_cells" "$m s" "$f s" "$(ratio "$d" "$f")" "$(ratio "$d" "$m")" \
    "$((${rss:-0} / 1024)) MiB"
done
echo
echo "dovrel: --size TARGET (usable = target - target/50 - 1 MiB); mkfs.fat -C of the usable size,"
echo "then mcopy -s of the folder's contents; floor: find -type f | xargs cat into one file."
echo "Times are whole-process wall seconds from /usr/bin/time; peak = largest max RSS of the runs."
