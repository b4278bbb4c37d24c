#!/usr/bin/env bash
# Times the readers of an image on a crafted volume whose folders nest thousands deep: `dovrel
# list`, `list --json` and `extract`. No build makes such a volume; a hostile or damaged image
# can. Each folder has a long name (so paths grow fast) and holds an empty file and the next
# folder. What list prints grows with the square of the depth; its memory and that of extract
# should grow with the depth alone.
#   bench/deep_nest.sh [DEPTH]     (default 2500; NEST_KEEP=FILE keeps the image there)

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

depth=${1:-2500}
image="$BENCH_WORK/deep.img"

# A FAT16 volume of 7 MiB with one sector per cluster, then its root and one directory cluster
# per level written by hand: ".", "..", the next folder, a file (both with long names).
mkfs.fat -C -F 16 -s 1 -S 512 -n DEEP "$image" 7168 >/dev/null
python3 - "$image" "$depth" <<'PY'
import struct, sys

path, depth = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    boot = f.read(512)
    reserved, fats, root_entries = struct.unpack_from("<H", boot, 14)[0], boot[16], struct.unpack_from("<H", boot, 17)[0]
    fat_sectors = struct.unpack_from("<H", boot, 22)[0]
    root_start = reserved + fats * fat_sectors
    data_start = root_start + root_entries * 32 // 512
    if 2 + depth > (struct.unpack_from("<I", boot, 32)[0] or struct.unpack_from("<H", boot, 19)[0]) - data_start:
        sys.exit("the volume is too small for %d levels" % depth)

    def short(kind, n):
        return (kind + "%07d" % n).encode() + b"   "

    def checksum(name):
        s = 0
        for b in name:
            s = (((s & 1) << 7) + (s >> 1) + b) & 0xFF
        return s

    def entry(name11, attributes, cluster, size=0):
        # 2024-03-01 12:00:00
        return struct.pack("<11sBBBHHHHHHHI", name11, attributes, 0, 0, 0x6000, 0x5861, 0x5861,
                           0, 0x6000, 0x5861, cluster, size)

    def named(long_name, name11, attributes, cluster):
        units = long_name.encode("utf-16-le")
        units += b"\0\0" if len(units) % 26 else b""
        units += b"\xff" * (-len(units) % 26)
        pieces = [units[i:i + 26] for i in range(0, len(units), 26)]
        out = b""
        for n in range(len(pieces), 0, -1):
            p = pieces[n - 1]
            out += struct.pack("<B10sBBB12sH4s", n | (0x40 if n == len(pieces) else 0), p[0:10],
                               0x0F, 0, checksum(name11), p[10:22], 0, p[22:26])
        return out + entry(name11, attributes, cluster)

    def folder_name(level):
        return "Folder %05d of a nest whose paths grow long fast" % level

    def put(sector, data):
        f.seek(sector * 512)
        f.write(data.ljust(512, b"\0"))

    put(root_start, entry(b"DEEP       ", 0x08, 0) + named(folder_name(0), short("D", 0), 0x10, 2))
    fat = bytearray(fat_sectors * 512)
    fat[0:4] = b"\xf8\xff\xff\xff"
    for level in range(depth):
        cluster = 2 + level
        data = entry(b".          ", 0x10, cluster) + entry(b"..         ", 0x10, cluster - 1 if level else 0)
        if level + 1 < depth:
            data += named(folder_name(level + 1), short("D", level + 1), 0x10, cluster + 1)
        data += named("A file %05d in this folder.txt" % level, short("F", level), 0x20, 0)
        put(data_start + cluster - 2, data)
        struct.pack_into("<H", fat, cluster * 2, 0xFFFF)
    for copy in range(fats):
        f.seek((reserved + copy * fat_sectors) * 512)
        f.write(fat)
PY
[[ -n "${NEST_KEEP:-}" ]] && cp "$image" "$NEST_KEEP"

echo "folders nested $depth deep, image $(stat -c %s "$image") bytes; $DOVREL_BIN"
measure "list" "$DOVREL_BIN" list "$image"
echo "    output: $(stat -c %s "$BENCH_WORK/.stdout") bytes"
measure "list --json" "$DOVREL_BIN" list --json "$image"
echo "    output: $(stat -c %s "$BENCH_WORK/.stdout") bytes"
measure "extract" "$DOVREL_BIN" extract "$image" "$BENCH_WORK/out"
tail -n 1 "$BENCH_WORK/.stdout" | cut -c 1-200
rm -rf "$BENCH_WORK/out"
