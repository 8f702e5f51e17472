"""`lumvera serve` with an [http] table as a process, beside simulators on ptys in a
temporary directory, and a small HTTP client for the tests of the web part."""

import atexit
import base64
import http.client
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time


_open_sites = []


def _close_all():
    for site in list(_open_sites):
        site.close()


# A test stopped from outside (ctest's timeout) leaves no process behind.
atexit.register(_close_all)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


class Site:
    """A temporary directory with simulators, a users file and the service."""

    def __init__(self, build):
        _open_sites.append(self)
        self.build = build
        self.lumvera = os.path.join(build, "src/app/lumvera")
        self.simulator = os.path.join(build, "tools/mikrogep-sim/mikrogep-sim")
        self.dir = tempfile.mkdtemp(prefix="lumvera-web-")
        self.sims = {}
        self.serve = None
        self.port = None
        self.tls_context = None

    def close(self):
        if self in _open_sites:
            _open_sites.remove(self)
        self.stop()
        for sim in self.sims.values():
            stop(sim)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def start_simulator(self, name, *args):
        folder = self.path(name)
        os.makedirs(folder, exist_ok=True)
        old = self.sims.pop(name, None)
        if old:
            stop(old)
        sim = subprocess.Popen(
            [self.simulator, "--dir", folder, "--port", "2", "--seed", "7", "--log", os.path.join(folder, "sim.log"), *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = sim.stdout.readline()
        if not line.startswith("ready"):
            raise RuntimeError("simulator did not start: " + line)
        self.sims[name] = sim
        return sim

    def sim_log(self, name):
        with open(self.path(name, "sim.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def passwd(self, user, password, *args):
        r = subprocess.run([self.lumvera, "passwd", "--file", self.path("users"), user, *args],
                           input=password + "\n", capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("passwd: " + r.stderr)

    def device(self, name, extra=""):
        return (f'[[device]]\nid = "{name}"\nname = "{name.capitalize()} eszköz"\nport = "{name}/com2"\n'
                f'clock = "off"\npoll_seconds = 3600\n{extra}')

    def write_config(self, text):
        with open(self.path("lumvera.toml"), "w", encoding="utf-8") as f:
            f.write(text)

    def start(self, text, wait=True):
        """Starts the service on the configuration text; with wait, until it listens."""
        self.write_config(text)
        self.log_path = self.path("serve.log")
        log = open(self.log_path, "ab")
        self.serve = subprocess.Popen([self.lumvera, "serve", "--config", self.path("lumvera.toml"), "--log-level", "debug"],
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        if not wait:
            return self.serve
        m = self.wait_log(r"http: figyel: https?://127\.0\.0\.1:(\d+)")
        self.port = int(m.group(1))
        return self.serve

    def stop(self):
        if self.serve and self.serve.poll() is None:
            self.serve.send_signal(signal.SIGTERM)
            try:
                self.serve.wait(20)
            except subprocess.TimeoutExpired:
                self.serve.kill()
                self.serve.wait()
        code = self.serve.returncode if self.serve else None
        self.serve = None
        return code

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_log(self, pattern, seconds=30):
        until = time.monotonic() + seconds
        while True:
            m = re.search(pattern, self.log())
            if m:
                return m
            if self.serve and self.serve.poll() is not None:
                raise RuntimeError("the service ended: " + self.log())
            if time.monotonic() > until:
                raise RuntimeError("not in the log: " + pattern + "\n" + self.log())
            time.sleep(0.05)

    def base(self):
        return ("https" if self.tls_context else "http") + f"://127.0.0.1:{self.port}"

    def connection(self, timeout=30):
        if self.tls_context:
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout, context=self.tls_context)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, auth=None, headers=None, timeout=30):
        """(status, headers as a dict of lower-case names, body text)."""
        h = dict(headers or {})
        if auth:
            h["Authorization"] = "Basic " + base64.b64encode(f"{auth[0]}:{auth[1]}".encode()).decode()
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            h.setdefault("Content-Type", "application/json")
        c = self.connection(timeout)
        try:
            c.request(method, path, body=body, headers=h)
            r = c.getresponse()
            data = r.read().decode("utf-8", errors="replace")
            return r.status, {k.lower(): v for k, v in r.getheaders()}, data
        finally:
            c.close()

    def wait_device(self, name, auth, test, seconds=60):
        until = time.monotonic() + seconds
        while True:
            status, _, body = self.request("GET", f"/api/v1/devices/{name}", auth=auth)
            if status == 200 and test(json.loads(body)):
                return json.loads(body)
            if time.monotonic() > until:
                raise RuntimeError(f"{name} never got there: {body}")
            time.sleep(0.1)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process.stdout:
        process.stdout.close()


def make_test_ca(folder):
    """A test CA and a certificate for 127.0.0.1 signed by it: (ca.pem, cert.pem, key.pem)."""
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "key.pem", "req.csr", "cert.pem"))
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName = IP:127.0.0.1\nbasicConstraints = CA:FALSE\n")
    quiet = dict(check=True, capture_output=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=Lumvera test CA"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
                    "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


def raw_request(port, data, timeout=10):
    """Bytes sent as they are (no normalisation of the path); the status line's code."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        reply = b""
        while b"\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
        while True:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            reply += chunk
    first = reply.split(b"\r\n", 1)[0].split(b" ")
    return (int(first[1]) if len(first) > 1 else 0), reply


def big_request(port, path, auth, size, chunked):
    """A PATCH with a body of `size` bytes, sent until the server stops taking it; the
    answer's status code."""
    token = base64.b64encode(f"{auth[0]}:{auth[1]}".encode()).decode()
    head = f"PATCH {path} HTTP/1.1\r\nHost: x\r\nAuthorization: Basic {token}\r\nContent-Type: application/json\r\n"
    head += "Transfer-Encoding: chunked\r\n\r\n" if chunked else f"Content-Length: {size}\r\n\r\n"
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(head.encode())
        block = b"x" * 16384
        try:
            for _ in range(size // len(block)):
                s.sendall(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
            if chunked:
                s.sendall(b"0\r\n\r\n")
        except OSError:
            pass  # the server answered and closed
        reply = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
                if b"\r\n\r\n" in reply:
                    break
        except OSError:
            pass
    first = reply.split(b"\r\n", 1)[0].split(b" ")
    return (int(first[1]) if len(first) > 1 else 0), reply


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Broker:
    """Debian's Mosquitto on 127.0.0.1 at a free port, its files in `folder`."""

    def __init__(self, folder):
        self.port = free_port()
        os.makedirs(folder, exist_ok=True)
        config = os.path.join(folder, "mosquitto.conf")
        with open(config, "w") as f:
            # As root it would become the mosquitto user, who cannot write here.
            f.write(f"user root\nlistener {self.port} 127.0.0.1\nallow_anonymous true\npersistence false\n")
        self.process = subprocess.Popen(["/usr/sbin/mosquitto", "-c", config], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 10
        while time.monotonic() < until:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("mosquitto did not start")

    def publish(self, topic, payload):
        subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-t", topic, "-m", payload],
                       check=True, timeout=10)

    def close(self):
        stop(self.process)
