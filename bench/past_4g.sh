#!/usr/bin/env bash
# An 8192 MiB target (FAT32, 4 KiB clusters) holding a 3 GiB file and a 1.5 GiB one, so that the
# second file's clusters lie past the 4 GiB mark of the image: time and peak memory of the build
# with --checksum, then a read-back of the second file by mcopy. Needs about 11 GiB of scratch.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
describe_machine
SRC="$BENCH_WORK/src"
mkdir -p "$SRC"
truncate -s 3G "$SRC/a_zero.bin"   # sparse on the host, written out in full into the image
python3 - "$SRC/b_rand.bin" <<'PY'
import random, sys
rng = random.Random('past 4 GiB')
with open(sys.argv[1], 'wb') as f:
    for _ in range(1536 // 16):
        f.write(rng.randbytes(16 << 20))
PY
echo "source: 3 GiB + 1.5 GiB"

measure "dovrel 4.5 GiB into 8192 MiB, --checksum" \
  "$DOVREL_BIN" --source "$SRC" --output "$BENCH_WORK/big.img" --size 8192 --checksum
echo "image length: $(stat -c %s "$BENCH_WORK/big.img") bytes"

# Read the second file back through an independent reader, from a sparse copy padded to the
# declared size (the boot sector's 32-bit total at 0x20).
total=$(od -An -tu4 -j32 -N4 "$BENCH_WORK/big.img" | tr -d ' ')
cp --sparse=always "$BENCH_WORK/big.img" "$BENCH_WORK/padded.img"
rm -f "$BENCH_WORK/big.img"
truncate -s $((total * 512)) "$BENCH_WORK/padded.img"
mkdir "$BENCH_WORK/back"
measure "mcopy of the 1.5 GiB file back" mcopy -i "$BENCH_WORK/padded.img" ::/b_rand.bin "$BENCH_WORK/back/"
if cmp -s "$SRC/b_rand.bin" "$BENCH_WORK/back/b_rand.bin"; then
  echo "data past 4 GiB: read back identical"
else
  echo "data past 4 GiB: DIFFERENT"
fi
