#!/usr/bin/env bash
# Builds the same trees with two dovrel programs (the build before a change and after it) and
# compares their images byte for byte, with SOURCE_DATE_EPOCH set; prints one line per image and
# exits 1 when a status or a byte differs. The trees are made once, under TREES_DIR.
#   bench/cmp_images.sh BEFORE_BIN AFTER_BIN [TREES_DIR]   (default: /tmp/dovrel-cmp-trees)
set -u
base=$1 new=$2
T=${3:-/tmp/dovrel-cmp-trees}
mkdir -p "$T"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -e $T/.done ]; then
  python3 - $T <<'PY'
import os, random, sys
T = sys.argv[1]
rng = random.Random(7)
def w(p, n):
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, 'wb').write(rng.randbytes(n))
for i in range(3000):
    w(f"{T}/small/folder{i%60:03d}/file_{i:05d}.txt", rng.randrange(0, 4097))
for i in range(2000):
    w(f"{T}/one2000/files/sharedprefix15_{i:05d}.dat", 3)
for i in range(1500):
    w(f"{T}/long/files/common long name number {i:04d}.txt", 5)
for i in range(60):
    w(f"{T}/fw/dir{i%7:02d}/fw_component_{i:04d}.bin", rng.randrange(1, 3<<20))
names = ["README", "readme.md", "Makefile", "a.b.c", "x y z.txt", "LONGFI~1.TXT", "longfilename.txt",
         "lowercase.txt", "MiXeD.Txt", "ab", "AB.C", "~tilde", "+plus+", "[brack]", "dots...x",
         ".hidden", "trailing.", "name with spaces and a long extension.extension", "UPPER.TXT",
         "ébc.txt", "ÄÖÜ", "café"]
for n in names:
    if n.endswith('.'): continue
    w(f"{T}/names/{n}", rng.randrange(0, 3000))
    w(f"{T}/names/sub dir/{n}", 1)
for i in range(30):
    w(f"{T}/names/many/filename{i}.txt", 1)
os.makedirs(f"{T}/empty", exist_ok=True)
PY
  mkdir -p $T/namesok && cp -r $T/names/. $T/namesok/ && find $T/namesok -name 'LONGFI~1.TXT' -delete
  touch $T/.done
fi
export SOURCE_DATE_EPOCH=1700000000
fail=0
run() {  # tree size [extra]
  local tree=$1 size=$2; shift 2
  "$base" --source $T/$tree --output $work/base.img --size $size "$@" >$work/base.out 2>&1; rb=$?
  "$new" --source $T/$tree --output $work/new.img --size $size "$@" >$work/new.out 2>&1; rn=$?
  if [ $rb != $rn ]; then echo "DIFF rc $tree $size $*: $rb vs $rn"; cat $work/new.out | head -3; fail=1; return; fi
  if [ $rb != 0 ]; then echo "both fail $tree $size $* ($(head -1 $work/base.out))"; return; fi
  if cmp -s $work/base.img $work/new.img; then echo "same $tree $size $*"; else echo "DIFF bytes $tree $size $*"; fail=1; fi
}
run names 16
run small 64; run small 256 --checksum
run one2000 256; run long 64; run fw 512; run fw 32768 --offset 7
run empty 4; run empty 32768; run empty 8 --label "MY DISK"
run namesok 4; run namesok 64 --checksum; run namesok 16 --offset 3
exit $fail
