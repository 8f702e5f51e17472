"""The REST API of `lumvera serve` against simulators: authentication and roles on every
endpoint, every error code, the frames a change puts on the line, the event stream, the
metrics, the cookie's rules, the slow-down of logins, bounded bodies and connections,
path tricks and TLS. Usage: api_test.py BUILD_DIR"""

import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BUILD = None
ADMIN = ("anna", "Anna-jelszava-1")
VIEWER = ("vera", "Vera-jelszava-2")
WRONG = ("anna", "nem-ez")
# The upload frame of the simulator's factory settings with the day zone's "on" at 19.5:
# clock not carried (FF FF), then 06:30, 22:00, 4F (19.5) 56 4A 4E and the checksum.
FRAME_19_5 = "rx frame FF FF 06 30 22 00 4F 56 4A 4E 93 (checksum ok)"


def uploads(log):
    return [line for line in log.splitlines() if "rx frame" in line]


class ApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = harness.Site(BUILD)
        cls.site.start_simulator("kazan", "--frozen-clock", "--clock", "12:30")
        cls.site.start_simulator("muhely")
        cls.site.passwd(*ADMIN, "--role", "admin")
        cls.site.passwd(*VIEWER)
        cls.site.start(cls.site.device("kazan") + cls.site.device("muhely") +
                       '[http]\nlisten = "127.0.0.1:0"\nusers_file = "users"\n')
        for name in ("kazan", "muhely"):
            cls.site.wait_device(name, VIEWER, lambda d: d["status"] == "ok")

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def reload(self):
        """SIGHUP, and back once the service has read its files again."""
        done = self.site.log().count("beállítások újraolvasva")
        self.site.serve.send_signal(signal.SIGHUP)
        self.site.wait_log("(?s)" + "beállítások újraolvasva.*" * (done + 1))

    def call(self, method, path, body=None, auth=None, headers=None):
        # Setting a clock waits for the next minute boundary.
        return self.site.request(method, path, body, auth, headers, timeout=90)

    def test_users_file_holds_no_clear_password(self):
        with open(self.site.path("users"), encoding="utf-8") as f:
            text = f.read()
        for _, password in (ADMIN, VIEWER):
            self.assertNotIn(password, text)
        self.assertRegex(text, r"anna:admin:\$y\$")
        self.assertEqual(os.stat(self.site.path("users")).st_mode & 0o137, 0)

    def test_every_endpoint_by_who_asks(self):
        # (method, path, body, status without credentials, viewer's, admin's)
        table = [
            ("GET", "/api/v1/devices", None, 401, 200, 200),
            ("GET", "/api/v1/devices/kazan", None, 401, 200, 200),
            ("GET", "/api/v1/devices/kazan/clock-offsets", None, 401, 200, 200),
            ("POST", "/api/v1/devices/kazan/check", {"night": {"on": 17}}, 401, 200, 200),
            ("PATCH", "/api/v1/devices/muhely", {"night": {"off": 19}}, 401, 403, 200),
            ("POST", "/api/v1/devices/muhely/clock", None, 401, 403, 200),
            ("POST", "/api/v1/devices/muhely/refresh", None, 401, 403, 200),
            ("GET", "/metrics", None, 401, 200, 200),
            ("GET", "/api/v1/openapi.json", None, 200, 200, 200),
            ("GET", "/", None, 200, 200, 200),
        ]
        for method, path, body, anonymous, viewer, admin in table:
            with self.subTest(method=method, path=path):
                status, headers, _ = self.call(method, path, body)
                self.assertEqual(status, anonymous)
                if status == 401:
                    self.assertIn("Basic", headers.get("www-authenticate", ""))
                    self.assertEqual(self.call(method, path, body, WRONG)[0], 401)
                self.assertEqual(self.call(method, path, body, VIEWER)[0], viewer)
                self.assertEqual(self.call(method, path, body, ADMIN)[0], admin)

    def test_the_device_list_is_the_state_objects_with_ids(self):
        status, headers, body = self.call("GET", "/api/v1/devices", auth=VIEWER)
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("application/json"))
        devices = json.loads(body)
        self.assertEqual([d["id"] for d in devices], ["kazan", "muhely"])
        kazan = devices[0]
        self.assertEqual(kazan["name"], "Kazan eszköz")
        self.assertEqual(kazan["status"], "ok")
        self.assertEqual(kazan["clock"], "12:30")
        self.assertEqual(set(kazan["night"]), {"from", "to", "on", "off"})
        for key in ("reason", "polled_at", "clock_offset_seconds", "last_change"):
            self.assertIn(key, kazan)

    def test_errors_say_what_happened_and_send_nothing(self):
        before = uploads(self.site.sim_log("kazan"))
        table = [
            # (method, path, body, status, words in the error)
            ("PATCH", "/api/v1/devices/kazan", {"day": {"on": 99.6}}, 422, "nappali zóna"),
            ("PATCH", "/api/v1/devices/kazan", {"day": {"from": "25:00"}}, 422, ""),
            ("PATCH", "/api/v1/devices/kazan", '{"day": {"on": ', 400, "JSON"),
            ("PATCH", "/api/v1/devices/kazan", {"day": {"on": "19"}}, 400, "szám"),
            ("PATCH", "/api/v1/devices/kazan", {"hall": {}}, 400, "ismeretlen"),
            ("PATCH", "/api/v1/devices/kazan", {}, 400, ""),
            ("PATCH", "/api/v1/devices/nincs", {"day": {"on": 19}}, 404, "nincs"),
            ("GET", "/api/v1/devices/nincs", None, 404, "nincs"),
            ("GET", "/api/v1/devices/%FF%FE", None, 404, "nincs"),  # not UTF-8
            ("GET", "/api/v1/devices/a%0Ab", None, 404, "nincs"),
            ("POST", "/api/v1/devices/nincs/refresh", None, 404, ""),
            ("GET", "/api/v1/devices/kazan/bogus", None, 404, ""),
            ("GET", "/api/v1/bogus", None, 404, ""),
            ("DELETE", "/api/v1/devices/kazan", None, 405, ""),
            ("GET", "/api/v1/devices/kazan/refresh", None, 405, ""),
            ("POST", "/api/v1/devices", None, 405, ""),
        ]
        for method, path, body, status, words in table:
            with self.subTest(method=method, path=path, body=str(body)[:40]):
                got, _, text = self.call(method, path, body, ADMIN)
                self.assertEqual(got, status, text)
                self.assertIn(words, json.loads(text)["error"])
        for chunked in (False, True):
            with self.subTest(body="2 MB", chunked=chunked):
                status, reply = harness.big_request(self.site.port, "/api/v1/devices/kazan", ADMIN, 2 << 20, chunked)
                self.assertEqual(status, 413, reply[:300])
        status, _, text = self.call("POST", "/api/v1/devices/kazan/check", {"day": {"on": 99.6}}, ADMIN)
        self.assertEqual((status, json.loads(text)["ok"]), (200, False))
        self.assertEqual(uploads(self.site.sim_log("kazan")), before)
        # A user name that is not UTF-8, a length that is no number: answered, no end.
        status, reply = harness.raw_request(self.site.port, b"GET /api/v1/devices HTTP/1.1\r\nHost: x\r\n"
                                            b"Authorization: Basic /w==\r\nConnection: close\r\n\r\n")
        self.assertEqual(status, 401, reply[:200])
        status, reply = harness.raw_request(self.site.port, b"GET /api/v1/devices HTTP/1.1\r\nHost: x\r\n"
                                            b"Authorization: Basic /zp4\r\nConnection: close\r\n\r\n")
        self.assertEqual(status, 401, reply[:200])
        status, reply = harness.raw_request(self.site.port, b"PATCH /api/v1/devices/kazan HTTP/1.1\r\nHost: x\r\n"
                                            b"Content-Length: 1x\r\nConnection: close\r\n\r\n")
        self.assertIn(status, (400, 413), reply[:200])
        self.assertIsNone(self.site.serve.poll(), "the service runs on")
        self.assertNotIn("\nb ", self.site.log())

    def test_a_change_is_the_exact_frame_and_one_answer(self):
        status, _, text = self.call("PATCH", "/api/v1/devices/kazan", {"day": {"on": 19.5}}, ADMIN)
        self.assertEqual(status, 200, text)
        answer = json.loads(text)
        self.assertEqual((answer["command"], answer["ok"], answer["error"]), ("set", True, None))
        self.assertEqual(answer["settings"]["day"]["on"], 19.5)
        self.assertTrue(any(line.endswith(FRAME_19_5) for line in uploads(self.site.sim_log("kazan"))),
                        self.site.sim_log("kazan"))
        state = json.loads(self.call("GET", "/api/v1/devices/kazan", auth=VIEWER)[2])
        self.assertEqual(state["day"]["on"], 19.5)
        self.assertEqual(state["last_change"]["kind"], "settings-uploaded")

    def test_events_follow_changes(self):
        c = self.site.connection(timeout=30)
        c.request("GET", "/api/v1/events", headers={"Authorization": self.basic(VIEWER)})
        r = c.getresponse()
        self.assertEqual(r.status, 200)
        self.assertTrue(r.getheader("Content-Type").startswith("text/event-stream"))
        events = []
        done = threading.Event()

        def read():
            data = ""
            for raw in r:
                line = raw.decode("utf-8")
                if line.startswith("data: "):
                    data = line[6:]
                elif line == "\n" and data:
                    events.append(json.loads(data))
                    data = ""
                    if any(e["id"] == "muhely" and e.get("night", {}).get("on") == 16.5 for e in events):
                        done.set()
                        return

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        time.sleep(0.3)
        self.assertEqual(self.call("PATCH", "/api/v1/devices/muhely", {"night": {"on": 16.5}}, ADMIN)[0], 200)
        self.assertTrue(done.wait(20), events)
        self.assertEqual({e["id"] for e in events[:2]}, {"kazan", "muhely"}, "the stream starts with every device")
        c.close()

    def test_an_event_stream_ends_with_what_opened_it(self):
        # A session that ends ends its streams; a new password ends the Basic ones.
        self.site.passwd("figyelo", "Figyelo-jelszo-1")
        self.reload()
        jar = {"Cookie": self.call("POST", "/api/v1/session", {"user": VIEWER[0], "password": VIEWER[1]})[1]
               ["set-cookie"].split(";")[0]}
        streams = []
        for headers in (jar, {"Authorization": self.basic(("figyelo", "Figyelo-jelszo-1"))}):
            c = self.site.connection(timeout=60)
            c.request("GET", "/api/v1/events", headers=headers)
            r = c.getresponse()
            self.assertEqual(r.status, 200)
            self.assertIn(b"event: state", r.read(100))
            streams.append((c, r))
        own = f"http://127.0.0.1:{self.site.port}"
        self.assertEqual(self.call("DELETE", "/api/v1/session", headers={**jar, "Origin": own})[0], 204)
        self.site.passwd("figyelo", "Figyelo-jelszo-2")
        self.reload()
        for c, r in streams:
            r.read()  # to the stream's end; a stream that goes on times out
            c.close()

    def test_a_power_cut_shows_at_the_next_read(self):
        self.assertEqual(self.call("PATCH", "/api/v1/devices/muhely", {"day": {"off": 24}}, ADMIN)[0], 200)
        self.site.sims["muhely"].send_signal(signal.SIGUSR1)
        time.sleep(0.3)
        status, _, text = self.call("POST", "/api/v1/devices/muhely/refresh", auth=ADMIN)
        self.assertEqual(status, 200, text)
        self.assertEqual(json.loads(text)["settings"]["day"]["off"], 23.0)

    def test_metrics_pass_promtool_and_name_the_devices(self):
        status, headers, text = self.call("GET", "/metrics", auth=VIEWER)
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/plain"))
        check = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn('lumvera_device_up{device="kazan"} 1', text)
        self.assertIn('lumvera_device_polls_total{device="muhely",result="ok"}', text)
        self.assertIn('lumvera_device_last_good_poll_timestamp_seconds{device="kazan"}', text)
        self.assertNotIn("lumvera_mqtt_connected", text, "no [mqtt] table, no broker connection")

    def test_the_openapi_document_is_valid_and_names_what_is_there(self):
        status, _, text = self.call("GET", "/api/v1/openapi.json")
        self.assertEqual(status, 200)
        validator = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                                 "lumvera/openapi-validator/node_modules/.bin/validate-api")
        self.assertTrue(os.path.exists(validator), "run scripts/install-deps.sh: it installs the OpenAPI validator")
        path = self.site.path("openapi.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        check = subprocess.run([validator, path], capture_output=True, text=True)
        self.assertEqual(json.loads(check.stdout).get("valid"), True, check.stdout + check.stderr)
        document = json.loads(text)
        for route, operations in document["paths"].items():
            for method in operations:
                # The clock waits for a minute boundary; the event stream never ends.
                if method == "parameters" or route in ("/api/v1/devices/{id}/clock", "/api/v1/events"):
                    continue
                with self.subTest(method=method, route=route):
                    got = self.call(method.upper(), route.replace("{id}", "nincs" if method != "get" else "kazan"),
                                    {"day": {"on": 20}}, ADMIN)[0]
                    self.assertNotIn(got, (405, 500), "a documented route is served")
                    if "{id}" not in route or method == "get":
                        self.assertNotEqual(got, 404)

    def test_safety_headers_everywhere(self):
        for path in ("/", "/app.js", "/api/v1/devices", "/nincs"):
            with self.subTest(path=path):
                _, h, _ = self.call("GET", path, auth=VIEWER)
                self.assertIn("default-src 'self'", h["content-security-policy"])
                self.assertIn("frame-ancestors 'none'", h["content-security-policy"])
                self.assertEqual(h["x-content-type-options"], "nosniff")
                self.assertEqual(h["referrer-policy"], "no-referrer")
        _, _, page = self.call("GET", "/")
        self.assertNotRegex(page, r"<script>|<script [^>]*>[^<]|on(click|load)=|https?://")

    def test_the_cookie_and_its_origin_rules(self):
        status, headers, text = self.call("POST", "/api/v1/session", {"user": ADMIN[0], "password": ADMIN[1]})
        self.assertEqual(status, 200, text)
        self.assertEqual(json.loads(text), {"user": "anna", "role": "admin"})
        cookie = headers["set-cookie"]
        for part in ("HttpOnly", "SameSite=Strict", "Max-Age=", "Path=/"):
            self.assertIn(part, cookie)
        self.assertNotIn("Secure", cookie, "plain HTTP on loopback")
        self.assertNotIn(ADMIN[1], self.site.log())
        jar = {"Cookie": cookie.split(";")[0]}
        own = f"http://127.0.0.1:{self.site.port}"
        patch = {"night": {"off": 19.5}}
        table = [
            # (extra headers, status)
            ({}, 403),                                         # a change with no word of its origin
            ({"Origin": "https://evil.example"}, 403),         # another site
            ({"Origin": "null"}, 403),
            ({"Sec-Fetch-Site": "cross-site"}, 403),
            ({"Origin": own}, 200),
            ({"Sec-Fetch-Site": "same-origin"}, 200),
        ]
        for extra, expected in table:
            with self.subTest(headers=extra):
                got, _, text = self.call("PATCH", "/api/v1/devices/kazan", patch, headers={**jar, **extra})
                self.assertEqual(got, expected, text)
        # A browser sends a password it keeps for HTTP Basic from any site: a change that
        # says it comes from elsewhere is refused; a program's, saying nothing, is not.
        for extra, expected in (({"Origin": "http://localhost:1"}, 403), ({"Sec-Fetch-Site": "same-site"}, 403),
                                ({"Origin": own}, 200), ({}, 200)):
            with self.subTest(basic=extra):
                got, _, text = self.call("POST", "/api/v1/devices/kazan/refresh", auth=ADMIN, headers=extra)
                self.assertEqual(got, expected, text)
        # Browsers send a host's cookies to all its ports: other programs' come along.
        others = "; ".join(f"app{i}_state={'v' * 100}" for i in range(40))
        got, _, text = self.call("PATCH", "/api/v1/devices/kazan", patch,
                                 headers={"Cookie": f"{others}; {jar['Cookie']}", "Origin": own})
        self.assertEqual(got, 200, text)
        self.assertEqual(self.call("GET", "/api/v1/devices", headers=jar)[0], 200, "reads need no origin")
        self.assertEqual(json.loads(self.call("GET", "/api/v1/session", headers=jar)[2])["user"], "anna")
        self.assertEqual(self.call("DELETE", "/api/v1/session", headers={**jar, "Origin": "https://evil.example"})[0], 403)
        self.assertEqual(self.call("DELETE", "/api/v1/session", headers={**jar, "Origin": own})[0], 204)
        self.assertEqual(self.call("GET", "/api/v1/devices", headers=jar)[0], 401)
        status, _, text = self.call("POST", "/api/v1/session", {"user": "anna"})
        self.assertEqual(status, 400)
        status, _, _ = self.call("POST", "/api/v1/session", {"user": VIEWER[0], "password": VIEWER[1]},
                                 headers={"Origin": "https://evil.example"})
        self.assertEqual(status, 403, "no login from another site")
        viewer = self.call("POST", "/api/v1/session", {"user": VIEWER[0], "password": VIEWER[1]})[1]["set-cookie"]
        got = self.call("PATCH", "/api/v1/devices/kazan", patch, headers={"Cookie": viewer.split(";")[0], "Origin": own})
        self.assertEqual(got[0], 403, "a viewer's cookie changes nothing")

    def test_path_tricks_reach_nothing(self):
        for path in ("/../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/%2E%2E%2Fetc%2Fpasswd", "/app.js/../../etc/passwd",
                     "//etc/passwd", "/index.html%00.js", "/page/index.html", "/api/v1/../../etc/passwd",
                     "/api/v1/devices/..%2f..%2fetc", "/openapi.json", "/.%2e/users"):
            with self.subTest(path=path):
                status, reply = harness.raw_request(
                    self.site.port, f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
                self.assertIn(status, (400, 401, 404), reply[:200])
                self.assertNotIn(b"root:", reply)
                self.assertNotIn(b"$y$", reply)

    def test_idle_connections_never_keep_a_request_waiting(self):
        idle = []
        try:
            for i in range(200):
                s = socket.create_connection(("127.0.0.1", self.site.port), timeout=10)
                if i % 2:
                    s.sendall(b"GET /api/v1/devices HTTP/1.1\r\nHost: x\r\n")  # a header never finished
                idle.append(s)
            status, _, body = self.site.request("GET", "/api/v1/devices", auth=VIEWER, timeout=10)
            self.assertEqual(status, 200)
            self.assertEqual(len(json.loads(body)), 2)
        finally:
            for s in idle:
                s.close()

    def test_users_file_is_read_again_at_sighup(self):
        self.site.passwd("uj", "Uj-jelszo-3")
        self.assertEqual(self.call("GET", "/api/v1/devices", auth=("uj", "Uj-jelszo-3"))[0], 401)
        self.reload()
        self.assertEqual(self.call("GET", "/api/v1/devices", auth=("uj", "Uj-jelszo-3"))[0], 200)

    @staticmethod
    def basic(who):
        import base64
        return "Basic " + base64.b64encode(f"{who[0]}:{who[1]}".encode()).decode()


class LoginFloodTest(unittest.TestCase):
    """Failed logins slow down the user and the address they come from."""

    def test_a_flood_is_slowed_down(self):
        site = harness.Site(BUILD)
        self.addCleanup(site.close)
        site.start_simulator("kazan")
        site.passwd(*ADMIN, "--role", "admin")
        site.start(site.device("kazan") + '[http]\nlisten = "127.0.0.1:0"\nusers_file = "users"\n')
        codes = [site.request("POST", "/api/v1/session", {"user": "anna", "password": f"x{i}"})[0] for i in range(6)]
        self.assertEqual(codes, [401] * 6)
        status, headers, _ = site.request("POST", "/api/v1/session", {"user": "anna", "password": ADMIN[1]})
        self.assertEqual(status, 429, "the right password waits too")
        self.assertGreaterEqual(int(headers["retry-after"]), 1)
        self.assertEqual(site.request("GET", "/api/v1/devices", auth=ADMIN)[0], 429, "Basic counts the same")
        # The address is slowed down as well: another user from it waits.
        for i in range(8):
            site.request("POST", "/api/v1/session", {"user": f"u{i}", "password": "x"})
        self.assertEqual(site.request("POST", "/api/v1/session", {"user": "mas", "password": "x"})[0], 429)
        log = site.log()
        self.assertIn("sikertelen belépés", log)
        self.assertNotIn("x0", log.replace("\"x0\"", ""))


class ConfigurationTest(unittest.TestCase):
    def test_plain_http_beyond_loopback_is_refused(self):
        site = harness.Site(BUILD)
        self.addCleanup(site.close)
        site.start_simulator("kazan")
        site.passwd(*ADMIN)
        site.start(site.device("kazan") + '[http]\nlisten = "192.0.2.1:0"\nusers_file = "users"\n', wait=False)
        self.assertEqual(site.serve.wait(20), 2)
        self.assertIn("http.listen: nem a gépen belüli", site.log())
        site.start(site.device("kazan") + '[http]\nlisten = "127.0.0.1:0"\nusers_file = "nincs"\n', wait=False)
        self.assertEqual(site.serve.wait(20), 2)
        self.assertIn("nincs", site.log())

    def test_a_reload_to_a_port_in_use_keeps_the_old_one(self):
        site = harness.Site(BUILD)
        self.addCleanup(site.close)
        site.start_simulator("kazan")
        site.passwd(*ADMIN, "--role", "admin")
        http = '[http]\nlisten = "127.0.0.1:{}"\nusers_file = "users"\n'
        site.start(site.device("kazan") + http.format(0))
        old = site.port
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            busy = taken.getsockname()[1]
            site.write_config(site.device("kazan") + http.format(busy))
            site.serve.send_signal(signal.SIGHUP)
            site.wait_log(f"a régi porton figyel tovább: {old}")
            self.assertEqual(site.request("GET", "/api/v1/devices", auth=ADMIN)[0], 200)
        # Free now: the next reload moves there, and the old port closes.
        site.serve.send_signal(signal.SIGHUP)
        site.wait_log(rf"http: figyel: http://127\.0\.0\.1:{busy}")
        site.port = busy
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", old), timeout=5).close()
        # The new server is told of each change (the old one, stopping, did not unhook it).
        c = site.connection(timeout=20)
        self.addCleanup(c.close)
        c.request("GET", "/api/v1/events", headers={"Authorization": ApiTest.basic(ADMIN)})
        events = c.getresponse()
        self.assertEqual(events.status, 200)
        self.assertEqual(site.request("PATCH", "/api/v1/devices/kazan", {"day": {"on": 19.5}}, ADMIN, timeout=60)[0],
                         200)
        until = time.monotonic() + 30  # (the stream's keep-alive lines come between)
        for raw in events:
            line = raw.decode("utf-8")
            if line.startswith("data: ") and json.loads(line[6:]).get("day", {}).get("on") == 19.5:
                break
            self.assertLess(time.monotonic(), until, "no event of the change")
        else:
            self.fail("no event of the change")

    def test_tls_with_a_test_ca(self):
        site = harness.Site(BUILD)
        self.addCleanup(site.close)
        ca, cert, key = harness.make_test_ca(site.dir)
        site.start_simulator("kazan")
        site.passwd(*ADMIN, "--role", "admin")
        site.start(site.device("kazan") + f'[http]\nlisten = "127.0.0.1:0"\nusers_file = "users"\n'
                   f'tls_certificate = "{cert}"\ntls_key = "key.pem"\n')
        site.tls_context = ssl.create_default_context(cafile=ca)
        status, headers, _ = site.request("POST", "/api/v1/session", {"user": ADMIN[0], "password": ADMIN[1]})
        self.assertEqual(status, 200)
        self.assertIn("Secure", headers["set-cookie"])
        self.assertEqual(site.request("GET", "/api/v1/devices", auth=ADMIN)[0], 200)
        site.tls_context = ssl.create_default_context()  # the system's CAs do not know the test CA
        with self.assertRaises(ssl.SSLError):
            site.request("GET", "/api/v1/devices", auth=ADMIN)
        site.tls_context = None
        with self.assertRaises((ConnectionError, http.client.HTTPException, OSError)):
            site.request("GET", "/api/v1/devices", auth=ADMIN, timeout=5)

    def test_tls_files_are_checked_with_the_configuration(self):
        site = harness.Site(BUILD)
        self.addCleanup(site.close)
        pairs = []
        for name in ("old", "new"):
            os.makedirs(site.path(name))
            pairs.append(harness.make_test_ca(site.path(name)))
        (old_ca, old_cert, old_key), (new_ca, new_cert, new_key) = pairs
        site.start_simulator("kazan")
        site.passwd(*ADMIN)

        def config(cert, key):
            return (site.device("kazan") + '[http]\nlisten = "127.0.0.1:0"\nusers_file = "users"\n'
                    f'tls_certificate = "{cert}"\ntls_key = "{key}"\n')
        # A fault in the files refuses the configuration at the start, naming line and key.
        for cert, key, fault in ((old_cert, "nincs.pem", ":11: http.tls_key: " + site.path("nincs.pem") + ": "),
                                 (old_cert, new_key, ":11: http.tls_key: a kulcs nem ehhez"),
                                 (old_cert, old_cert, ":11: http.tls_key: a tanúsítvány vagy a kulcs nem")):
            with self.subTest(key=key):
                site.start(config(cert, key), wait=False)
                self.assertEqual(site.serve.wait(20), 2)
                self.assertIn(fault, site.log())
        shutil.copy(old_cert, site.path("cert.pem"))
        shutil.copy(old_key, site.path("key.pem"))
        site.start(config("cert.pem", "key.pem"))
        site.tls_context = ssl.create_default_context(cafile=old_ca)
        self.assertEqual(site.request("GET", "/api/v1/devices", auth=ADMIN)[0], 200)
        # A broken pair at a reload keeps the server as it was.
        shutil.copy(new_key, site.path("key.pem"))
        site.serve.send_signal(signal.SIGHUP)
        site.wait_log("régiek maradnak: .*http.tls_key: a kulcs nem ehhez")
        self.assertEqual(site.request("GET", "/api/v1/devices", auth=ADMIN)[0], 200)
        # A renewed pair at the same paths is served after the reload.
        shutil.copy(new_cert, site.path("cert.pem"))
        site.serve.send_signal(signal.SIGHUP)
        site.wait_log("beállítások újraolvasva")
        site.port = int(re.findall(r"http: figyel: https://127\.0\.0\.1:(\d+)", site.log())[-1])
        site.tls_context = ssl.create_default_context(cafile=new_ca)
        self.assertEqual(site.request("GET", "/api/v1/devices", auth=ADMIN)[0], 200)


class BridgeMetricsTest(unittest.TestCase):
    """The MQTT bridge's broker connection in the metrics, as it comes and goes."""

    def setUp(self):
        self.site = harness.Site(BUILD)
        self.addCleanup(self.site.close)
        self.site.start_simulator("kazan")
        self.site.passwd(*VIEWER)
        self.broker = harness.Broker(self.site.path("broker"))
        self.addCleanup(self.broker.close)
        self.http = '[http]\nlisten = "127.0.0.1:0"\nusers_file = "users"\n'
        self.site.start(self.site.device("kazan") + self.http +
                        f'[mqtt]\nurl = "mqtt://127.0.0.1:{self.broker.port}"\nclient_id = "lumvera-metrics-test"\n')

    def metrics_until(self, test, seconds=30):
        until = time.monotonic() + seconds
        while True:
            status, _, text = self.site.request("GET", "/metrics", auth=VIEWER)
            self.assertEqual(status, 200)
            if test(text) or time.monotonic() > until:
                check = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                return text
            time.sleep(0.1)

    def test_the_broker_connection_comes_and_goes(self):
        text = self.metrics_until(lambda t: "lumvera_mqtt_connected 1\n" in t)
        self.assertIn("lumvera_mqtt_connected 1\n", text)
        self.assertIn("# TYPE lumvera_mqtt_connected gauge\n", text)
        self.broker.close()
        self.assertIn("lumvera_mqtt_connected 0\n", self.metrics_until(lambda t: "lumvera_mqtt_connected 0\n" in t))
        # The table removed at a reload: the bridge stays, its connection leaves the metrics.
        self.site.write_config(self.site.device("kazan") + self.http)
        self.site.serve.send_signal(signal.SIGHUP)
        self.site.wait_log("beállítások újraolvasva")
        self.assertNotIn("lumvera_mqtt", self.metrics_until(lambda t: "lumvera_mqtt" not in t))


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    import http.client  # noqa: E402,F401
    unittest.main(verbosity=2)
