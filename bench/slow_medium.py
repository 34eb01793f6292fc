#!/usr/bin/python3
"""A slow medium: serves one real file, read-only, through FUSE, and sleeps in
proportion to each read's size, as a USB stick or a network share takes time in
proportion to the bytes. Optionally a stretch of it fails like a bad sector,
and every request that touches that stretch is logged.

usage: slow_medium.py FILE MOUNTPOINT BYTES_PER_SECOND [--bad FROM:TO] [--log PATH]

The file appears as MOUNTPOINT/<its name>. Runs in the foreground, one request
at a time; unmount (umount MOUNTPOINT) to end it. Mount with max_read=32768 so
the kernel asks in pieces that each take a realistic time.
"""
import argparse
import errno
import os
import stat
import time

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class SlowMedium(Operations):
    def __init__(self, path, rate, bad, log):
        self.path = path
        self.name = "/" + os.path.basename(path)
        self.rate = rate
        self.bad = bad
        self.log = log
        self.fd = os.open(path, os.O_RDONLY)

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
        time.sleep(size / self.rate)
        if self.bad and offset < self.bad[1] and offset + size > self.bad[0]:
            if self.log:
                with open(self.log, "a") as f:
                    f.write(f"{offset} {size}\n")
            raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("file")
    ap.add_argument("mountpoint")
    ap.add_argument("rate", type=float)
    ap.add_argument("--bad")
    ap.add_argument("--log")
    a = ap.parse_args()
    bad = tuple(int(x) for x in a.bad.split(":")) if a.bad else None
    FUSE(SlowMedium(os.path.abspath(a.file), a.rate, bad, a.log), a.mountpoint, foreground=True,
         nothreads=True, ro=True, max_read=32768)


if __name__ == "__main__":
    main()
