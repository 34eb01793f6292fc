#!/usr/bin/env python3
"""Addresses as sources, from outside: the command line against Debian's nginx
on loopback (plain and TLS, with a certificate made here) and against a
hostile server of this test's own. Each run must end truthfully: the right
bytes, or an error naming its cause, never "Succeeded." with other bytes.

Usage: remote_test.py SLIVERTON_CLI
"""

import glob
import hashlib
import http.server
import json
import os
import random
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CLI = None
WORK = None
NGINX = None
PLAIN = None  # nginx's ports
TLS = None
HOSTILE = None  # the hostile server's port (plain) and its TLS twin
HOSTILE_TLS = None
SIZE = 3 * 1024 * 1024 + 517
DATA = None
DATA2 = None  # the object after it changed
GPT_SIZE = 8 * 1024 ** 3
# A GPT on a sparse 8 GiB image, and an MBR whose extended partition holds
# three logical ones; sfdisk scripts (sectors of 512 bytes).
GPT_SCRIPT = """label: gpt
start=2048, size=20480, name="boot"
start=22528, size=6144, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name="data two"
start=28672, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, name="rest"
"""
MBR_SCRIPT = """label: dos
start=2048, size=8192, type=83
start=10240, type=5
start=12288, size=4096, type=83
start=18432, size=4096, type=82
start=24576, type=83
"""
# The same MBR size with partition 1 moved: the object after it changed.
MBR2_SCRIPT = """label: dos
start=4096, size=8192, type=83
"""
MBR = None
MBR2 = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def run(*args, env=None):
    e = dict(os.environ)
    e.pop("http_proxy", None)
    e.pop("https_proxy", None)
    e.pop("HTTP_PROXY", None)
    e.pop("HTTPS_PROXY", None)
    e["CURL_CA_BUNDLE"] = os.path.join(WORK, "ca.pem")
    if env:
        e.update(env)
    return subprocess.run([CLI, *args], capture_output=True, text=True, env=e, timeout=120)


class Hostile(http.server.BaseHTTPRequestHandler):
    """One behaviour per path; counts the requests each path got."""

    protocol_version = "HTTP/1.1"
    counts = {}
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def requested_range(self):
        r = self.headers.get("Range")
        if not r or not r.startswith("bytes="):
            return None
        first, _, last = r[6:].partition("-")
        first = int(first)
        last = int(last) if last else SIZE - 1
        return first, min(last, SIZE - 1)

    def send_body(self, status, body, headers, cut=None, slow=False):
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if cut is not None:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if slow:
            for i in range(0, len(body), 64 * 1024):
                self.wfile.write(body[i:i + 64 * 1024])
                self.wfile.flush()
                time.sleep(0.02)
            return
        self.wfile.write(body)

    def ranged(self, data, etag, cut=None, slow=False, wrong=False, if_range=True):
        rng = self.requested_range()
        if rng is None:
            return self.send_body(200, data, {"ETag": etag}, cut, slow)
        first, last = rng
        if if_range and self.headers.get("If-Range") not in (None, etag):
            return self.send_body(200, data, {"ETag": etag}, cut, slow)
        shown = f"bytes {first + (1 if wrong else 0)}-{last}/{SIZE}"
        return self.send_body(206, data[first:last + 1], {"ETag": etag, "Content-Range": shown}, cut, slow)

    def do_GET(self):
        path = self.path
        with Hostile.lock:
            n = Hostile.counts.get(path, 0) + 1
            Hostile.counts[path] = n
        if path == "/ignores-range":
            return self.send_body(200, DATA, {"ETag": '"a"'})
        if path == "/wrong-range":
            # The first byte right (so the object opens), the copy's ranges wrong.
            return self.ranged(DATA, '"a"', wrong=n > 1)
        if path == "/drops-once":
            # The copy's first answer ends halfway; the retry goes on from there.
            return self.ranged(DATA, '"a"', cut=(1024 * 1024 if n == 2 else None))
        if path == "/drops-always":
            # Every answer of the copy ends before its first byte.
            return self.ranged(DATA, '"a"', cut=(None if n == 1 else 0))
        if path == "/changes":
            # Halfway through the copy the object is replaced by another version.
            if n <= 2:
                return self.ranged(DATA, '"v1"', cut=(1024 * 1024 if n == 2 else None))
            return self.ranged(DATA2, '"v2"')
        if path == "/changes-no-if-range":
            # A server that ignores If-Range but names the new version.
            if n <= 2:
                return self.ranged(DATA, '"v1"', cut=(1024 * 1024 if n == 2 else None))
            return self.ranged(DATA2, '"v2"', if_range=False)
        if path == "/slow":
            return self.ranged(DATA, '"a"', slow=True)
        if path == "/loop":
            return self.redirect("/loop")
        if path == "/to-http":
            return self.redirect(f"http://127.0.0.1:{HOSTILE}/slow")
        if path == "/to-file":
            return self.redirect("file:///etc/passwd")
        if path == "/busy-at-first":
            if n == 1:
                return self.send_body(503, b"busy", {})
            return self.ranged(DATA, '"a"')
        if path == "/flaky-503":
            if n == 2:
                return self.send_body(503, b"busy", {})
            return self.ranged(DATA, '"a"')
        if path in ("/404", "/403", "/500"):
            return self.send_body(int(path[1:]), b"no", {})
        if path == "/mbr-changes":
            # The image is replaced by another version (another table) after
            # the first request for its first byte: a second look at the
            # object would see the new table.
            first_byte = self.headers.get("Range") == "bytes=0-0"
            with Hostile.lock:
                if first_byte:
                    Hostile.counts["mbr-probes"] = Hostile.counts.get("mbr-probes", 0) + 1
                new = Hostile.counts.get("mbr-probes", 0) > 1
            return self.image(MBR2 if new else MBR, '"m2"' if new else '"m1"')
        if path == "/mbr-ignores-range":
            return self.send_body(200, MBR, {"ETag": '"m1"'})
        if path == "/encoded":
            rng = self.requested_range()
            return self.send_body(206, DATA[rng[0]:rng[1] + 1],
                                  {"Content-Encoding": "gzip", "Content-Range": f"bytes {rng[0]}-{rng[1]}/{SIZE}"})
        return self.send_body(404, b"", {})

    def image(self, data, etag):
        first, _, last = self.headers.get("Range", "bytes=0-")[6:].partition("-")
        first, last = int(first), min(int(last) if last else len(data) - 1, len(data) - 1)
        if self.headers.get("If-Range") not in (None, etag):
            return self.send_body(200, data, {"ETag": etag})
        return self.send_body(206, data[first:last + 1],
                              {"ETag": etag, "Content-Range": f"bytes {first}-{last}/{len(data)}"})

    def redirect(self, where):
        self.send_response(302)
        self.send_header("Location", where)
        self.send_header("Content-Length", "0")
        self.end_headers()


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that hangs up on a trap is what the trap is for


def start_hostile(tls):
    server = QuietServer(("127.0.0.1", 0), Hostile)
    server.daemon_threads = True
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(WORK, "server.pem"), os.path.join(WORK, "server.key"))
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def make_image(name, size, script, fill=()):
    """An image made with sfdisk; `fill` puts random bytes at (offset, length)."""
    path = os.path.join(WORK, "www", name)
    with open(path, "wb") as f:
        f.truncate(size)
    subprocess.run(["sfdisk", "-q", path], input=script, text=True, check=True, capture_output=True)
    rnd = random.Random(name)
    with open(path, "r+b") as f:
        for offset, length in fill:
            f.seek(offset)
            f.write(rnd.randbytes(length))
    return path


def make_images():
    global MBR, MBR2
    make_image("gpt.img", GPT_SIZE, GPT_SCRIPT, [(22528 * 512, 6144 * 512)])
    mbr = make_image("mbr.img", 16 * 1024 * 1024, MBR_SCRIPT.replace("start=24576, type=83", "start=24576, size=4096, type=83"),
                     [(2048 * 512, 8192 * 512), (18432 * 512, 4096 * 512)])
    MBR = read(mbr)
    MBR2 = read(make_image("mbr2.img", 16 * 1024 * 1024, MBR2_SCRIPT, [(4096 * 512, 8192 * 512)]))


def sent_for(tag):
    """What nginx sent for requests whose address carries `tag`, headers included."""
    time.sleep(0.2)
    with open(os.path.join(WORK, "access.log")) as f:
        return sum(int(line.split()[2]) for line in f if f"?{tag}" in line.split()[0])


def make_certificates():
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=WORK, check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test CA",
            "-keyout", "ca.key", "-out", "ca.pem")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
            "-out", "server.csr")
    with open(os.path.join(WORK, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "ext.cnf", "-out", "server.pem")


def start_nginx():
    global PLAIN, TLS
    PLAIN, TLS = free_port(), free_port()
    root = os.path.join(WORK, "www")
    conf = os.path.join(WORK, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""daemon off;
worker_processes 1;
pid {WORK}/nginx.pid;
error_log {WORK}/error.log;
events {{ worker_connections 64; }}
http {{
    access_log off;
    log_format sent '$request_uri $status $bytes_sent';
    client_body_temp_path {WORK}/tmp; proxy_temp_path {WORK}/tmp; fastcgi_temp_path {WORK}/tmp;
    uwsgi_temp_path {WORK}/tmp; scgi_temp_path {WORK}/tmp;
    server {{ listen 127.0.0.1:{PLAIN}; root {root}; access_log {WORK}/access.log sent; }}
    server {{ listen 127.0.0.1:{TLS} ssl; root {root}; access_log {WORK}/access.log sent;
             ssl_certificate {WORK}/server.pem; ssl_certificate_key {WORK}/server.key; }}
}}
""")
    os.makedirs(os.path.join(WORK, "tmp"))
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", WORK], stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(WORK, "nginx.out"), "w"))
    wait_for_port(PLAIN)
    wait_for_port(TLS)
    return proc


def setUpModule():
    global WORK, NGINX, DATA, DATA2, HOSTILE, HOSTILE_TLS
    WORK = tempfile.mkdtemp(prefix="remote-test.")
    # nginx started by root serves as an unprivileged user.
    os.chmod(WORK, 0o755)
    rnd = random.Random(43)
    DATA = rnd.randbytes(SIZE)
    DATA2 = rnd.randbytes(SIZE)
    os.makedirs(os.path.join(WORK, "www"))
    with open(os.path.join(WORK, "www", "data.bin"), "wb") as f:
        f.write(DATA)
    with open(os.path.join(WORK, "data.bin"), "wb") as f:
        f.write(DATA)
    make_certificates()
    make_images()
    NGINX = start_nginx()
    plain, tls = start_hostile(False), start_hostile(True)
    HOSTILE, HOSTILE_TLS = plain.server_address[1], tls.server_address[1]


def tearDownModule():
    if NGINX:
        NGINX.terminate()
        NGINX.wait(10)
    shutil.rmtree(WORK, ignore_errors=True)


def target(name):
    return os.path.join(WORK, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ThroughNginx(unittest.TestCase):
    """A real server: the address gives what the file itself gives."""

    def test_slices_equal_the_files_own(self):
        local = os.path.join(WORK, "data.bin")
        cases = [
            ("unaligned inside", "12345", "+2000001"),
            ("the whole file", "0", str(SIZE)),
            ("past the end", str(SIZE - 100), str(SIZE + 5000)),
            ("wholly past the end", str(SIZE + 10), str(SIZE + 20)),
            ("one byte", "7", "8"),
        ]
        for scheme, port in (("http", PLAIN), ("https", TLS)):
            for what, start, end in cases:
                with self.subTest(scheme=scheme, case=what):
                    a, b = target("from-address"), target("from-file")
                    for p in (a, b):
                        if os.path.exists(p):
                            os.remove(p)
                    remote = run(f"{scheme}://127.0.0.1:{port}/data.bin", start, end, a)
                    here = run(local, start, end, b)
                    self.assertEqual(remote.returncode, here.returncode, remote.stderr)
                    self.assertEqual(remote.stdout, here.stdout)
                    self.assertEqual(read(a), read(b))

    def test_digests_equal_hashlibs(self):
        out = target("hashed")
        r = run("--hash", "sha256,md5", "--verify", f"https://127.0.0.1:{TLS}/data.bin", "1001", "+1500000", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        want = DATA[1001:1501001]
        self.assertEqual(read(out), want)
        self.assertIn(hashlib.sha256(want).hexdigest(), r.stdout)
        self.assertIn(hashlib.md5(want).hexdigest(), r.stdout)

    def test_resume_goes_on_from_the_target(self):
        out = target("resumed")
        with open(out, "wb") as f:
            f.write(DATA[5000:5000 + 700000])
        r = run("--resume", "--hash", "sha256", "--verify", f"http://127.0.0.1:{PLAIN}/data.bin", "5000",
                str(SIZE), out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(out), DATA[5000:])
        self.assertIn(hashlib.sha256(DATA[5000:]).hexdigest(), r.stdout)

    def test_only_the_slice_crosses_the_network(self):
        log = os.path.join(WORK, "access.log")
        before = os.path.getsize(log) if os.path.exists(log) else 0
        r = run(f"http://127.0.0.1:{PLAIN}/data.bin?count", "1000000", "+100000", target("small"))
        self.assertEqual(r.returncode, 0, r.stderr)
        time.sleep(0.2)
        with open(log) as f:
            f.seek(before)
            sent = sum(int(line.split()[2]) for line in f if line.startswith("/data.bin?count"))
        self.assertGreaterEqual(sent, 100000)
        self.assertLess(sent, 100000 + 4096)

    def test_a_slice_the_disk_cannot_hold_is_refused_as_the_files_is(self):
        # The source's size from its first answer goes into the room check.
        if os.geteuid() != 0:
            self.skipTest("a small tmpfs needs root")
        small = target("small-disk")
        os.makedirs(small, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", small], check=True)
        try:
            remote = run(f"http://127.0.0.1:{PLAIN}/data.bin", "0", str(SIZE), os.path.join(small, "a"))
            here = run(os.path.join(WORK, "data.bin"), "0", str(SIZE), os.path.join(small, "b"))
            self.assertNotEqual(here.returncode, 0)
            self.assertEqual(remote.returncode, here.returncode, remote.stderr)
            self.assertEqual(remote.stdout, here.stdout)
            self.assertIn("bytes", remote.stdout + remote.stderr)
            self.assertEqual(os.listdir(small), [])
        finally:
            subprocess.run(["umount", small], check=True)

    def test_an_unknown_certificate_is_refused(self):
        out = target("untrusted")
        r = run(f"https://127.0.0.1:{TLS}/data.bin", "0", "100", out, env={"CURL_CA_BUNDLE": "/etc/ssl/certs/ca-certificates.crt"})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("certificate", r.stderr)
        self.assertNotIn("Succeeded", r.stdout + r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_credentials_are_never_shown(self):
        address = f"http://someone:s3cret-word@127.0.0.1:{PLAIN}"
        runs = [
            run("--json", address + "/data.bin", "0", "100", target("cred-ok")),
            run("--json", address + "/missing.bin", "0", "100", target("cred-missing")),
            run(address + "/missing.bin", "0", "100", target("cred-missing")),
        ]
        self.assertEqual(runs[0].returncode, 0, runs[0].stderr)
        self.assertEqual(json.loads(runs[0].stdout)["source"], f"http://***@127.0.0.1:{PLAIN}/data.bin")
        self.assertIn("***@127.0.0.1", runs[1].stderr)
        for r in runs:
            self.assertNotIn("s3cret", r.stdout + r.stderr)
            self.assertNotIn("someone", r.stdout + r.stderr)


class PartitionsOfAnAddress(unittest.TestCase):
    """The table and a partition of an image on the server, as of the file itself,
    with only the table's sectors and the partition's bytes crossing the network."""

    def test_the_listing_is_the_files(self):
        for image in ("gpt.img", "mbr.img"):
            for extra in ((), ("--json",), ("--sector-size", "512")):
                with self.subTest(image=image, extra=extra):
                    tag = f"list-{image}-{len(extra)}"
                    remote = run(*extra, "--partitions", f"http://127.0.0.1:{PLAIN}/{image}?{tag}")
                    here = run(*extra, "--partitions", os.path.join(WORK, "www", image))
                    self.assertEqual(remote.returncode, 0, remote.stderr)
                    self.assertEqual(remote.stdout, here.stdout)
                    self.assertEqual(remote.stderr, "")
                    # The 8 GiB image's backup table at its end included.
                    self.assertLessEqual(sent_for(tag), 64 * 1024)
        listing = run("--partitions", f"https://127.0.0.1:{TLS}/mbr.img").stdout
        self.assertIn("\n7\t", listing)

    def test_a_partition_crosses_with_its_own_size(self):
        cases = [("gpt.img", "2", 22528 * 512, 6144 * 512), ("mbr.img", "6", 18432 * 512, 4096 * 512)]
        for image, number, first, size in cases:
            with self.subTest(image=image):
                out = target(f"part-{image}")
                if os.path.exists(out):
                    os.remove(out)
                tag = f"copy-{image}"
                r = run("--hash", "sha256", "--partition", number, f"http://127.0.0.1:{PLAIN}/{image}?{tag}", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(WORK, "www", image), "rb") as f:
                    f.seek(first)
                    want = f.read(size)
                self.assertEqual(read(out), want)
                self.assertIn(hashlib.sha256(want).hexdigest(), r.stdout)
                sent = sent_for(tag)
                self.assertGreaterEqual(sent, size)
                self.assertLessEqual(sent, size + 64 * 1024)

    def test_the_table_reader_reads_only_fetched_bytes(self):
        """libfdisk reads a copy in memory that holds only what was fetched:
        each of its reads must fall on fetched bytes, never on a hole."""
        if not shutil.which("strace"):
            self.skipTest("strace is not installed")
        for image in ("gpt.img", "mbr.img"):
            with self.subTest(image=image):
                # One log per thread (-ff), so that no call is cut in two by another's;
                # LeakSanitizer can't run under ptrace.
                env = dict(os.environ)
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
                trace = target(f"trace-{image}")
                r = subprocess.run(["strace", "-ff", "-o", trace, "-e", "trace=memfd_create,lseek,read,pread64,pwrite64",
                                    CLI, "--partitions", f"http://127.0.0.1:{PLAIN}/{image}"],
                                   capture_output=True, text=True, timeout=120, env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                reads, outside = 0, []
                for log in glob.glob(trace + ".*"):
                    n, off = reads_off_the_fetched(log)
                    reads, outside = reads + n, outside + off
                self.assertGreater(reads, 4)
                self.assertEqual(outside, [])

    def test_a_version_and_its_refusals(self):
        # The partition comes from the version whose table was read.
        for path in ("mbr-probes", "/mbr-ignores-range", "/wrong-range"):
            Hostile.counts.pop(path, None)
        out = target("part-changed")
        r = run("--partition", "1", f"http://127.0.0.1:{HOSTILE}/mbr-changes", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(out), MBR[2048 * 512:(2048 + 8192) * 512])
        # Each range would be the whole file from its start.
        r = run("--partitions", f"http://127.0.0.1:{HOSTILE}/mbr-ignores-range")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("ignores ranges", r.stderr)
        self.assertEqual(Hostile.counts.get("/mbr-ignores-range"), 1)
        r = run("--partitions", f"http://127.0.0.1:{HOSTILE}/404")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("HTTP 404", r.stderr)
        r = run("--partitions", f"http://127.0.0.1:{HOSTILE}/wrong-range")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("asked for bytes 0-16383", r.stderr)


def reads_off_the_fetched(trace):
    """The reads made on the table's copy in memory (strace's log), and those
    of them that fall outside what was written into it first."""
    fds, fetched, pos, outside, reads = set(), [], {}, [], 0
    with open(trace) as f:
        lines = f.readlines()
    for line in lines:
        m = re.search(r'memfd_create\("sliverton-table".*= (\d+)$', line)
        if m:
            fds.add(int(m.group(1)))
            continue
        line = re.sub(r'"(\\.|[^"\\])*"(\.\.\.)?', '""', line)
        m = re.search(r'(\w+)\((\d+), (.*)\)\s+=\s+(\d+)$', line.strip())
        if not m or int(m.group(2)) not in fds:
            continue
        call, fd, args, n = m.group(1), int(m.group(2)), m.group(3).split(", "), int(m.group(4))
        if call == "pwrite64":
            fetched.append((int(args[2]), int(args[2]) + n))
        elif call == "lseek":
            pos[fd] = n
        elif call in ("read", "pread64"):
            at = int(args[2]) if call == "pread64" else pos.get(fd, 0)
            if call == "read":
                pos[fd] = at + n
            reads += 1
            reach = at
            for first, end in sorted(fetched):
                if first <= reach < end:
                    reach = end
            if reach < at + n:
                outside.append((at, n))
    return reads, outside


class AgainstAHostileServer(unittest.TestCase):
    """Each trap ends in the right bytes, or names its cause and holds no other bytes."""

    def go(self, path, *extra, tls=False, start=4097, end=None):
        Hostile.counts.pop(path, None)
        out = target("hostile" + path.replace("/", "-"))
        if os.path.exists(out):
            os.remove(out)
        address = f"https://127.0.0.1:{HOSTILE_TLS}{path}" if tls else f"http://127.0.0.1:{HOSTILE}{path}"
        r = run(*extra, address, str(start), str(end if end is not None else SIZE), out)
        got = read(out) if os.path.exists(out) else b""
        return r, got

    def assertNoOtherBytes(self, got, start=4097):
        self.assertEqual(got, DATA[start:start + len(got)])

    def test_recovered_traps_give_the_right_bytes(self):
        cases = [
            ("/ignores-range", "ignores ranges"),
            ("/drops-once", None),
            ("/flaky-503", None),
            ("/busy-at-first", None),
            ("/slow", None),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                r, got = self.go(path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(got, DATA[4097:])
                self.assertIn("Succeeded.", r.stdout)
                if message:
                    self.assertIn(message, r.stderr)

    def test_failures_name_their_cause(self):
        cases = [
            # path, TLS, exit status, what the message names
            ("/wrong-range", False, 2, "asked for bytes 4097-"),
            ("/drops-always", False, 2, "attempts"),
            ("/encoded", False, 2, "encoded"),
            ("/loop", False, 1, "redirect"),
            ("/to-http", True, 1, "never followed to http://"),
            ("/to-file", False, 1, "only http:// and https://"),
            ("/404", False, 1, "HTTP 404"),
            ("/403", False, 1, "HTTP 403"),
            ("/500", False, 1, "HTTP 500"),
        ]
        for path, tls, status, cause in cases:
            with self.subTest(path=path):
                r, got = self.go(path, tls=tls)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertNotIn("Succeeded.", r.stdout + r.stderr)
                self.assertIn(cause, r.stderr.lower() if cause.islower() else r.stderr)
                self.assertIn(f"127.0.0.1:", r.stderr)
                self.assertNoOtherBytes(got)
        # Nothing of the plain address was asked for after the secure one pointed there.
        self.assertNotIn("/slow", Hostile.counts)

    def test_a_changed_object_ends_the_copy(self):
        for path in ("/changes", "/changes-no-if-range"):
            with self.subTest(path=path):
                r, got = self.go(path, "--json")
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertIn("changed during the copy", r.stderr)
                self.assertEqual(json.loads(r.stdout)["outcome"], "error")
                # Only bytes of the first version, at most what it sent.
                self.assertGreater(len(got), 0)
                self.assertLessEqual(len(got), 1024 * 1024)
                self.assertNoOtherBytes(got)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    for tool in ("nginx", "openssl", "sfdisk"):
        if not shutil.which(tool) and not os.path.exists(f"/usr/sbin/{tool}"):
            print(f"SKIP: {tool} is not installed")
            sys.exit(77)
    unittest.main(verbosity=2)
