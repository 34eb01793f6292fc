#!/usr/bin/python3
"""A medium with bad sectors: serves one real file, read-only, through FUSE;
a read that touches a listed 512-byte sector fails with EIO after a delay, as
a failing disk takes its time before it gives up. Mounted with direct_io, so
each read arrives with the caller's own offset and size (no page-sized reads
or read-ahead that would fail the neighbours of a bad sector too).

usage: bad_sectors_fs.py FILE MOUNTPOINT --bad LIST [--delay SECONDS] [--count PATH]

LIST: sectors and ranges of sectors, comma-separated: "7,100-164" is sector 7
and sectors 100 to 163. --count: after each failed read, PATH holds how many
reads failed so far. The file appears as MOUNTPOINT/<its name>. Runs in the
foreground, one request at a time; unmount (umount MOUNTPOINT) to end it.
"""
import argparse
import bisect
import errno
import os
import stat
import time

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

SECTOR = 512


def parse_bad(text):
    ranges = []
    for part in filter(None, text.split(",")):
        first, _, end = part.partition("-")
        ranges.append((int(first), int(end) if end else int(first) + 1))
    ranges.sort()
    return [r[0] for r in ranges], [r[1] for r in ranges]


class BadSectors(Operations):
    def __init__(self, path, bad, delay, count):
        self.path = path
        self.name = "/" + os.path.basename(path)
        self.firsts, self.ends = bad
        self.delay = delay
        self.count = count
        self.failed = 0
        self.fd = os.open(path, os.O_RDONLY)

    def touches_bad(self, offset, size):
        first, end = offset // SECTOR, (offset + size + SECTOR - 1) // SECTOR
        # The last range starting before `end` is the only one that can overlap.
        i = bisect.bisect_left(self.firsts, end) - 1
        while i >= 0 and self.ends[i] > first:
            if self.firsts[i] < end:
                return True
            i -= 1
        return False

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2}
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        st = os.fstat(self.fd)
        return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": st.st_size,
                "st_mtime": st.st_mtime, "st_atime": st.st_atime, "st_ctime": st.st_ctime}

    def readdir(self, path, fh):
        return [".", "..", self.name[1:]]

    def open(self, path, flags):
        if path != self.name:
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        if size > 0 and self.touches_bad(offset, size):
            time.sleep(self.delay)
            self.failed += 1
            if self.count:
                with open(self.count + ".tmp", "w") as f:
                    f.write(f"{self.failed}\n")
                os.replace(self.count + ".tmp", self.count)
            raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("mountpoint")
    ap.add_argument("--bad", default="")
    ap.add_argument("--delay", type=float, default=0.001)
    ap.add_argument("--count")
    a = ap.parse_args()
    FUSE(BadSectors(os.path.abspath(a.file), parse_bad(a.bad), a.delay, a.count), a.mountpoint,
         foreground=True, nothreads=True, ro=True, direct_io=True)


if __name__ == "__main__":
    main()
