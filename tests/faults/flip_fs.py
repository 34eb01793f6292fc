#!/usr/bin/python3
"""A medium that changes what is written to it, as a failing disk or a broken
controller can: serves a folder through FUSE and inverts the byte at OFFSET of
every file as it is written (-1: none, a medium that keeps what it is given).
Reads come from the folder, so a file read back shows the change.

usage: flip_fs.py FOLDER MOUNTPOINT OFFSET

Runs in the foreground, one request at a time; unmount (umount MOUNTPOINT) to
end it.
"""
import errno
import os
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class FlippingMedium(Operations):
    def __init__(self, root, offset):
        self.root = root
        self.offset = offset

    def _path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._path(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {k: getattr(st, k) for k in ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid",
                                            "st_atime", "st_mtime", "st_ctime", "st_blocks")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_RDWR | os.O_CREAT, mode)

    def open(self, path, flags):
        try:
            return os.open(self._path(path), flags & (os.O_ACCMODE | os.O_TRUNC))
        except OSError as e:
            raise FuseOSError(e.errno)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        if offset <= self.offset < offset + len(data):
            changed = bytearray(data)
            changed[self.offset - offset] ^= 0xFF
            data = bytes(changed)
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        os.truncate(self._path(path), length)

    def unlink(self, path):
        os.unlink(self._path(path))

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0


def main():
    folder, mountpoint, offset = sys.argv[1], sys.argv[2], int(sys.argv[3])
    FUSE(FlippingMedium(os.path.abspath(folder), offset), mountpoint, foreground=True, nothreads=True)


if __name__ == "__main__":
    main()
