#!/usr/bin/env python3
"""Helpers for the interop scripts: deterministic source trees and image inspection.

Everything random is drawn from a generator seeded by the caller, so a tree made twice is the
same tree byte for byte.
"""

import array
import os
import random
import struct
import sys

SECTOR = 512


# ---------------------------------------------------------------- image inspection

def word_sum(data):
    words = array.array('I')
    if words.itemsize != 4:
        words = array.array('L')
    words.frombytes(data)
    if sys.byteorder != 'little':
        words.byteswap()
    return sum(words) & 0xFFFFFFFF


def cmd_checksum(args):
    """Exit 0 when the file is whole sectors plus 4 bytes that are the sum of the words before."""
    length = os.path.getsize(args[0])
    body = length - 4
    if length < 4 + SECTOR or body % SECTOR:
        print(f'length {length} is not whole sectors plus 4 bytes')
        return 1
    expected = 0
    with open(args[0], 'rb') as f:
        left = body
        while left:
            piece = f.read(min(left, 1 << 24))
            expected = (expected + word_sum(piece)) & 0xFFFFFFFF
            left -= len(piece)
        tail = f.read(4)
    found = struct.unpack('<I', tail)[0]
    if expected != found:
        print(f'checksum bytes hold {found:#010x}, the words sum to {expected:#010x}')
        return 1
    return 0


# ---------------------------------------------------------------- trees

def write_file(path, size, rng):
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'wb') as f:
        left = size
        while left:
            piece = min(left, 1 << 22)
            f.write(rng.randbytes(piece))
            left -= piece


def shape_deep(root, rng):
    # Twenty levels whose full path runs far past 260 characters.
    here = root
    for level in range(1, 21):
        here = os.path.join(here, f'Level {level:02d} of the deep tree')
        write_file(os.path.join(here, f'file{level:02d}.txt'), rng.randrange(0, 3000), rng)
    write_file(os.path.join(here, 'bottom.bin'), 70000, rng)
    os.makedirs(os.path.join(here, 'empty folder'))


def shape_wide(root, rng, count=2000):
    # One folder of many files, mostly 8.3 names with every tenth a long one. Each new entry
    # costs the engine scans of the whole folder, so the folder is kept no bigger than needed.
    many = os.path.join(root, 'many')
    os.makedirs(many)
    for i in range(count):
        name = f"{i:05d} wide folder file.data" if i % 10 == 0 else f"f{i:05d}.bin"
        write_file(os.path.join(many, name), rng.randrange(0, 2048), rng)


NAMES = [
    # plain 8.3 in every case form the short entry's case flags can keep
    'README1.TXT', 'readme2.txt', 'Upper.TXT', 'lower.TXT', 'MIXED.txt', 'noext', 'NOEXT2',
    'abcdefgh.txt', 'a', 'b.c',
    # mixed case, spaces, several dots, leading dot, long extension
    'ReadMe.txt', 'My Document.docx', 'archive.tar.gz', 'a.b.c.d.e', '.profile', '.hidden.cfg',
    'name with  two  spaces', 'x.html', 'version 1.2.3 notes.md', 'UPPER CASE NAME.TXT',
    # characters a short name replaces
    'a+b=c[1].txt', 'semi;colon,comma.dat',
    # code page 437 letters
    'café.txt', 'über', 'niño año.txt', 'Ärger.TXT', 'Straße.dat', 'ÉCOLE.txt', 'prix £5.txt',
    'ç.c', 'façade résumé.doc',
]


def shape_names(root, rng):
    for folder in ('', 'Long Folder Name', 'dir.with.dots', 'sub', 'Ünïcödé folder'):
        # Only a handful in the root: a fixed root directory holds 512 entries.
        names = NAMES if folder else NAMES[:12]
        for name in names:
            write_file(os.path.join(root, folder, name), rng.randrange(0, 600), rng)
    # Names right at the edges of the long-name pieces (13 units each) and at the 255 limit.
    edges = os.path.join(root, 'edges')
    for length in (12, 13, 14, 25, 26, 27, 39, 254, 255):
        stem = ''.join(rng.choice('abcdefghijklmnopqrstuvwxyzABCDEFGHIJ') for _ in range(length - 4))
        write_file(os.path.join(edges, stem + '.txt'), length, rng)
    os.makedirs(os.path.join(root, 'sub', 'empty'))


def shape_aliases(root, rng, count=120):
    # Many names sharing their first six characters: ~1 to ~5, then the hashed aliases.
    folder = os.path.join(root, 'aliases')
    for i in range(count):
        write_file(os.path.join(folder, f'longfilename number {i:03d}.txt'), rng.randrange(1, 200), rng)
    # Directories need aliases as well.
    for i in range(8):
        os.makedirs(os.path.join(folder, f'Longfolder {i}'))
        write_file(os.path.join(folder, f'Longfolder {i}', 'inside.txt'), 10 + i, rng)
    # longfile1..5 take ~1..~5, so longfilename.txt gets the first hashed alias.
    exact = os.path.join(root, 'exact')
    for i in range(1, 6):
        write_file(os.path.join(exact, f'longfile{i}.txt'), i, rng)
    write_file(os.path.join(exact, 'longfilename.txt'), 16, rng)
    write_file(os.path.join(exact, 'a.b.c'), 5, rng)
    write_file(os.path.join(exact, 'readme.txt'), 10, rng)
    write_file(os.path.join(exact, 'ReadMe2.txt'), 11, rng)


# Names in many scripts, as they stand on the host (NFD stays NFD), grouped by whether a reader
# that stops at U+FFFF (mcopy) can give them back.
SCRIPT_NAMES = [
    'Привет.txt', 'Отчёт за март.docx', 'Ελληνικά', 'Αρχείο.dat', '日本語.txt', '中文文件名.bin',
    '한국어 문서.hwp', 'שלום.txt', 'مرحبا بالعالم.pdf', 'हिन्दी फ़ाइल.txt', 'ภาษาไทย.txt',
    'x€y', 'ǅ', 'Café €5.txt', 'naïve résumé — copy.txt', 'Straße ß.txt', 'e\u0301cole NFD.txt',
    'Жук', 'ЖУКИ', 'ꙮ', 'Ａｂｃ.txt', 'İstanbul',
]
ASTRAL_NAMES = [
    'emoji 😀.txt', '😀', '😀😁😂🤣😃😄😅😆', '𠜎𠜱𠝹.txt', 'a𝄞b.mid', '👩‍👩‍👧‍👦 family', '𝔘𝔫𝔦𝔠𝔬𝔡𝔢 no',
]


def shape_scripts(root, rng):
    bmp = os.path.join(root, 'bmp')
    for name in SCRIPT_NAMES:
        write_file(os.path.join(bmp, name), rng.randrange(0, 300), rng)
    os.makedirs(os.path.join(bmp, 'Папка', '文件夹'))
    write_file(os.path.join(bmp, 'Папка', '文件夹', 'Ελληνικά.txt'), 7, rng)
    astral = os.path.join(root, 'astral')
    for name in ASTRAL_NAMES:
        write_file(os.path.join(astral, name), rng.randrange(0, 300), rng)
    # The longest names a Linux folder holds (255 bytes) with a pair at their end; the edge of
    # the 255 units a long name holds is reached only through the engine's own tests.
    for stem in ('😀' * 62, 'Ж' * 123 + '😀', 'a' * 247 + '😀'):
        write_file(os.path.join(astral, stem + '.txt'), 9, rng)
    # Many names whose aliases share one base: ~1 to ~5, then hashed.
    same = os.path.join(root, 'same base')
    for i in range(40):
        write_file(os.path.join(same, f'日本語の文書 {i:02d}.txt'), i, rng)
    for i in range(12):
        os.makedirs(os.path.join(same, f'Папка {i:02d}'))
    write_file(os.path.join(same, '______~1.TXT'), 3, rng)  # an 8.3 name the aliases pass over


MIB = 1 << 20


def shape_sizes(root, rng):
    folder = os.path.join(root, 'sizes')
    for size in (0, 1, 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 2049, 4096, 16384, 16385,
                 MIB - 1, MIB, MIB + 1, 3 * MIB + 7):
        write_file(os.path.join(folder, f'size_{size}.bin'), size, rng)
    for i in range(3):
        write_file(os.path.join(folder, 'empties', f'empty{i}.txt'), 0, rng)
    os.makedirs(os.path.join(folder, 'empty dir', 'nested empty dir'))


def shape_mixed(root, rng):
    # A bit of everything, small enough for every volume of 4 MiB and up.
    for d in range(6):
        folder = os.path.join(root, f'Folder {d}', 'sub' if d % 2 else 'Sub Folder')
        for i in range(12):
            name = rng.choice(['file{}.txt', 'Document {}.pdf', 'data.{}.bin', 'Été {}.txt'])
            write_file(os.path.join(folder, name.format(i)), rng.randrange(0, 40000), rng)
    write_file(os.path.join(root, 'top.txt'), 123, rng)


SHAPES = {
    'deep': shape_deep,
    'wide': shape_wide,
    'names': shape_names,
    'aliases': shape_aliases,
    'scripts': shape_scripts,
    'sizes': shape_sizes,
    'mixed': shape_mixed,
}


def cmd_tree(args):
    root, shape = args[0], args[1]
    seed = int(args[2]) if len(args) > 2 else 1
    os.makedirs(root, exist_ok=True)
    SHAPES[shape](root, random.Random(f'{shape}:{seed}'))


def cmd_files(args):
    """files DIR COUNT TOTAL_BYTES PATTERN: COUNT files of about TOTAL_BYTES in all."""
    root, count, total, pattern = args[0], int(args[1]), int(args[2]), args[3]
    rng = random.Random(f'files:{count}:{total}:{pattern}')
    mean = total // count
    for i in range(count):
        write_file(os.path.join(root, pattern.format(i)), rng.randrange(mean // 2, mean * 3 // 2 + 1), rng)


def cmd_file(args):
    """file PATH SIZE [SEED]"""
    write_file(args[0], int(args[1]), random.Random(args[2] if len(args) > 2 else args[0]))


COMMANDS = {'checksum': cmd_checksum, 'tree': cmd_tree, 'files': cmd_files,
            'file': cmd_file}

if __name__ == '__main__':
    sys.exit(COMMANDS[sys.argv[1]](sys.argv[2:]) or 0)
