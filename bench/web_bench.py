"""Web part figures (prints them; asserts nothing): `lumvera serve` with 32 simulated
devices at 1200 baud and an [http] table on loopback: GET /api/v1/devices under 50
concurrent clients (Debian's wrk), a device's change to its event at a subscriber beyond
the line time, the memory [http] adds, the page's total transfer.
Usage: web_bench.py BUILD_DIR [DEVICES]"""

import json
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import harness  # noqa: E402

CHAR_MS = 10.0  # 1200 baud, 8E2: 12 bits a character
ANSWER_CHARS = 12
USER = ("bench", "Bench-jelszo-1")


def proc_kb(path, field):
    """A figure in kB of a /proc file such as status or smaps_rollup."""
    with open(path) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def rss_kb(pid):
    return proc_kb(f"/proc/{pid}/status", "VmRSS")


def anonymous_kb(pid):
    """Memory of the process's own (heap, stacks), without the pages of shared libraries."""
    return proc_kb(f"/proc/{pid}/smaps_rollup", "Anonymous")


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p * (len(v) - 1))))]


def main():
    build = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 32
    site = harness.Site(build)
    try:
        names = [f"d{i:02d}" for i in range(count)]
        for n in names:
            site.start_simulator(n, "--pace", "--log-monotonic")
        site.passwd(*USER, "--role", "admin")
        devices = "".join(site.device(n) for n in names)

        # The service without [http], then with it: the same devices, each read once.
        site.start(devices, wait=False)
        site.wait_log("elindult")
        for n in names:
            site.wait_log(rf"{n}: állapot: ok", 120)
        time.sleep(1)
        without, without_anon = rss_kb(site.serve.pid), anonymous_kb(site.serve.pid)
        site.stop()
        site.start(devices + '[http]\nlisten = "127.0.0.1:0"\nusers_file = "users"\n')
        for n in names:
            site.wait_device(n, USER, lambda d: d["status"] == "ok", 120)
        idle, idle_anon = rss_kb(site.serve.pid), anonymous_kb(site.serve.pid)

        # 50 clients asking for the device list for 10 s.
        token = __import__("base64").b64encode(f"{USER[0]}:{USER[1]}".encode()).decode()
        wrk = subprocess.run(["wrk", "-t4", "-c50", "-d10s", "--latency", "-H", f"Authorization: Basic {token}",
                              site.base() + "/api/v1/devices"], capture_output=True, text=True)
        latency = {m.group(1): m.group(2) for m in re.finditer(r"^\s+(50|75|90|99)%\s+(\S+)", wrk.stdout, re.M)}
        rate = re.search(r"Requests/sec:\s+(\S+)", wrk.stdout)
        errors = re.search(r"Non-2xx or 3xx responses: (\d+)", wrk.stdout)
        loaded, loaded_anon = rss_kb(site.serve.pid), anonymous_kb(site.serve.pid)
        # The server gives the connections' memory back once it has been idle a moment.
        time.sleep(1)
        settled, settled_anon = rss_kb(site.serve.pid), anonymous_kb(site.serve.pid)

        # A read asked for; its event at a subscriber, against the end of the device's answer.
        c = site.connection(timeout=60)
        c.request("GET", "/api/v1/events", headers={"Authorization": f"Basic {token}"})
        r = c.getresponse()
        arrivals = {}
        lock = threading.Lock()

        def read():
            data = ""
            for raw in r:
                line = raw.decode()
                if line.startswith("data: "):
                    data = line[6:]
                elif line == "\n" and data:
                    at = time.monotonic() * 1000
                    with lock:
                        arrivals.setdefault(json.loads(data)["id"], []).append(at)
                    data = ""

        threading.Thread(target=read, daemon=True).start()
        time.sleep(1)
        beyond = []
        for round_ in range(3):
            for n in names:
                with lock:
                    before = len(arrivals.get(n, []))
                status, _, _ = site.request("POST", f"/api/v1/devices/{n}/refresh", auth=USER)
                until = time.monotonic() + 5
                while time.monotonic() < until:
                    with lock:
                        if len(arrivals.get(n, [])) > before:
                            event_at = arrivals[n][before]
                            break
                    time.sleep(0.001)
                else:
                    continue
                tx = [float(m.group(1)) for m in re.finditer(r"^\s*([\d.]+) tx AA", site.sim_log(n), re.M)]
                if status == 200 and tx:
                    # The simulator puts each byte on the pty at its time: the answer is
                    # complete when its last byte is put there.
                    answer_end = tx[-1] * 1000 + (ANSWER_CHARS - 1) * CHAR_MS
                    beyond.append(event_at - answer_end)
        page = 0
        for path in ("/", "/app.css", "/app.js", "/icon.svg"):
            status, headers, body = site.request("GET", path)
            page += len(body.encode()) + sum(len(k) + len(v) + 4 for k, v in headers.items()) + 17
        print(f"devices: {count} at 1200 baud (simulators pacing their answers)")
        print(f"GET /api/v1/devices, 50 clients, 10 s (wrk): {rate.group(1) if rate else '?'} requests/s, "
              f"p50 {latency.get('50', '?')}, p90 {latency.get('90', '?')}, p99 {latency.get('99', '?')} "
              f"(target p99 <= 5 ms); non-2xx: {errors.group(1) if errors else 0}")
        if beyond:
            print(f"read -> event at a subscriber beyond the answer's line time: p50 {percentile(beyond, 0.5):.1f} ms, "
                  f"p99 {percentile(beyond, 0.99):.1f} ms, max {max(beyond):.1f} ms over {len(beyond)} reads "
                  f"(target <= 20 ms)")
        print(f"service RSS: {without / 1024:.1f} MB without [http], {idle / 1024:.1f} MB with it idle, "
              f"{loaded / 1024:.1f} MB after the load, {settled / 1024:.1f} MB a second later: [http] adds "
              f"{(loaded - without) / 1024:.1f} MB, most of it the shared pages of libmicrohttpd, GnuTLS and libcrypt")
        print(f"service's own (anonymous) memory: {without_anon / 1024:.1f} MB without [http], {idle_anon / 1024:.1f} MB "
              f"idle, {loaded_anon / 1024:.1f} MB after the load: [http] adds {(loaded_anon - without_anon) / 1024:.1f} MB "
              f"(target <= 2 MB), {(settled_anon - without_anon) / 1024:.1f} MB a second later")
        print(f"the page's total transfer (4 files with headers): {page / 1024:.1f} KB (target <= 60 KB)")
        site.stop()
    finally:
        site.close()


if __name__ == "__main__":
    main()
