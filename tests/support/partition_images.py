#!/usr/bin/env python3
"""Writes partition tables into small (sparse) image files for the tests.

  partition_images.py random DIR COUNT SEED
      COUNT images DIR/gpt-N.img, each a GPT with valid checksums whose
      entries are drawn at random, some of them hostile (sector numbers that
      wrap 64-bit byte positions, reversed, past the disk, overlapping).
      Prints one line per image: its name, then "sane" when every entry lies
      inside the usable sectors, in order, without overlaps, else "hostile".
  partition_images.py CASE IMAGE
      one named hostile or odd table (see CASES).
"""
import os
import random
import struct
import sys
import uuid
import zlib

LINUX = uuid.UUID("0fc63daf-8483-4772-8e79-3d69d8477de4")
SWAP = uuid.UUID("0657fd6d-a4ab-43c4-84e5-0933c84b4f4f")


def sized(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def put(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def mbr_entry(code, start, sectors, boot=0):
    return struct.pack("<B3sB3sII", boot, b"\0\0\0", code, b"\0\0\0", start, sectors)


def boot_record(entries):
    body = b"".join(entries).ljust(64, b"\0")
    return b"\0" * 446 + body + b"\x55\xaa"


def gpt_entry(type_guid, first, last, name=""):
    return (type_guid.bytes_le + uuid.uuid4().bytes_le + struct.pack("<QQQ", first, last, 0)
            + name.encode("utf-16-le")[:72].ljust(72, b"\0"))


def gpt_header(my_lba, alt_lba, first_usable, last_usable, entries_lba, count, entry_size, entries_crc,
               disk_guid):
    h = struct.pack("<8sIIIIQQQQ16sQIII", b"EFI PART", 0x10000, 92, 0, 0, my_lba, alt_lba, first_usable,
                    last_usable, disk_guid.bytes_le, entries_lba, count, entry_size, entries_crc)
    return h[:16] + struct.pack("<I", zlib.crc32(h) & 0xffffffff) + h[20:]


def write_gpt(path, sectors, entries, ss=512, count=128, entry_size=128, claimed=None):
    """A protective MBR, both headers and both arrays; `claimed` overrides
    the entry count the headers give (the arrays stay `count` long)."""
    sized(path, sectors * ss)
    array = b"".join(entries).ljust(count * entry_size, b"\0")
    crc = zlib.crc32(array) & 0xffffffff
    array_sectors = (len(array) + ss - 1) // ss
    last = sectors - 1
    first_usable, last_usable = 2 + array_sectors, last - 1 - array_sectors
    disk = uuid.uuid4()
    n = claimed if claimed is not None else count
    put(path, 0, boot_record([mbr_entry(0xEE, 1, min(last, 0xffffffff))]))
    put(path, ss, gpt_header(1, last, first_usable, last_usable, 2, n, entry_size, crc, disk))
    put(path, 2 * ss, array)
    put(path, (last - array_sectors) * ss, array)
    put(path, last * ss, gpt_header(last, 1, first_usable, last_usable, last - array_sectors, n, entry_size,
                                    crc, disk))
    return first_usable, last_usable


def random_gpt(path, rng):
    sectors = rng.choice([2048, 4096, 8192, 16384])
    first_usable, last_usable = 34, sectors - 34
    entries, spans, sane = [], [], True
    at = first_usable
    for _ in range(rng.randint(1, 6)):
        kind = rng.random()
        if kind < 0.6:  # a plain partition after the last one
            if at + 8 > last_usable:
                break
            first = rng.randint(at, min(at + 256, last_usable - 8))
            last = rng.randint(first, min(first + 2048, last_usable))
            at = last + 1
        else:
            sane = False
            if kind < 0.7:  # wraps sector x 512 past 2^64
                first = (1 << 55) + rng.randint(0, 1 << 20)
                last = first + rng.randint(0, 4096)
            elif kind < 0.8:  # a count that wraps
                first = rng.randint(first_usable, last_usable)
                last = first + (1 << rng.randint(54, 63)) + rng.randint(0, 4096)
            elif kind < 0.87:  # reversed
                last = rng.randint(first_usable, last_usable - 1)
                first = rng.randint(last + 1, last_usable)
            elif kind < 0.94:  # past the end of the disk
                first = rng.randint(first_usable, last_usable)
                last = sectors + rng.randint(0, 1 << 40)
            else:  # anywhere, maybe overlapping
                first = rng.randint(0, sectors)
                last = rng.randint(first, sectors + 64)
            last &= (1 << 64) - 1
        entries.append(gpt_entry(rng.choice([LINUX, SWAP, uuid.UUID(int=rng.getrandbits(128))]), first, last,
                                 "".join(rng.choice("abcXYZ 09_") for _ in range(rng.randint(0, 12)))))
    if not entries:
        entries.append(gpt_entry(LINUX, first_usable, last_usable))
    write_gpt(path, sectors, entries)
    return sane


def ebr_chain(path, logicals, size_mib=4, loop_at=None):
    """An MBR with one extended partition from sector 2048 holding
    `logicals` one-sector logical partitions, each after its own EBR; with
    `loop_at`, the last EBR links back to the EBR of that (0-based) logical."""
    sized(path, size_mib << 20)
    ext_start, ext_sectors = 2048, (size_mib << 11) - 2048
    put(path, 0, boot_record([mbr_entry(0x83, 1, 2047), mbr_entry(0x05, ext_start, ext_sectors)]))
    for i in range(logicals):
        here = 2 * i
        nxt = here + 2 if i + 1 < logicals else (2 * loop_at if loop_at is not None else None)
        entries = [mbr_entry(0x83, 1, 1)]
        if nxt is not None:
            entries.append(mbr_entry(0x05, nxt, 2))
        put(path, (ext_start + here) * 512, boot_record(entries))


def mbr_4096(path, file_system):
    """An MBR written for 4096-byte sectors: partition 1 from sector 256
    (byte 1 MiB), 256 sectors long, in an 8 MiB image, where 512-byte
    sectors would put it at byte 131072 and fit as well."""
    sized(path, 8 << 20)
    put(path, 0, boot_record([mbr_entry(0x83, 256, 256)]))
    if file_system:
        os.system("mke2fs -q -F -t ext2 -E offset=1048576 '%s' 1024 >/dev/null 2>&1" % path)
    # Bytes that tell the two places apart when copied.
    put(path, 262144 - 16, b"AT-512-PLACE....")
    put(path, 2 * 1048576 - 16, b"AT-4096-PLACE...")


CASES = {
    # Partition 2 from sector 2^55 + 8192: x 512 wraps to byte 4194304.
    "gpt-wrap": lambda p: write_gpt(p, 16384, [gpt_entry(LINUX, 2048, 4095, "one"),
                                               gpt_entry(LINUX, (1 << 55) + 8192, (1 << 55) + 10239, "two")]),
    # 2^55 + 2048 sectors from sector 2048: the size wraps to 1 MiB.
    "gpt-wrap-size": lambda p: write_gpt(p, 16384, [gpt_entry(LINUX, 2048, 2048 + (1 << 55) + 2047)]),
    "gpt-reversed": lambda p: write_gpt(p, 16384, [gpt_entry(LINUX, 4096, 2048)]),
    "gpt-past-end": lambda p: write_gpt(p, 16384, [gpt_entry(LINUX, 2048, 20479)]),
    # A 12 KiB image whose headers claim 2^25 entries of 128 bytes: 4 GiB.
    "gpt-huge-array": lambda p: write_gpt(p, 24, [gpt_entry(LINUX, 20, 20)], count=4, claimed=1 << 25),
    # The same claim in a sparse 6 GiB image, which holds the 4 GiB it claims.
    "gpt-huge-array-sparse": lambda p: write_gpt(p, (6 << 30) // 512, [gpt_entry(LINUX, 2048, 4095)], count=4,
                                                 claimed=1 << 25),
    "gpt-odd-entry-size": lambda p: write_gpt(p, 16384, [gpt_entry(LINUX, 2048, 4095)], entry_size=200,
                                              count=128),
    "ebr-loop": lambda p: ebr_chain(p, 40, loop_at=30),
    "ebr-3000": lambda p: ebr_chain(p, 3000),
    "ebr-70": lambda p: ebr_chain(p, 70),
    "mbr-4096-ext2": lambda p: mbr_4096(p, True),
    "mbr-4096-blank": lambda p: mbr_4096(p, False),
    # Partition 2 starts at byte 4 MiB of a 3 MiB image; partition 1 runs past it.
    "mbr-past-end": lambda p: (sized(p, 3 << 20),
                               put(p, 0, boot_record([mbr_entry(0x83, 2048, 8192), mbr_entry(0x83, 10240, 2048)]))),
}


def main():
    if sys.argv[1] == "random":
        folder, count, seed = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
        rng = random.Random(seed)
        for i in range(count):
            name = os.path.join(folder, "gpt-%d.img" % i)
            print(name, "sane" if random_gpt(name, rng) else "hostile")
        return
    CASES[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
