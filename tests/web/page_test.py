"""The page in Debian's headless Chromium (chromium-driver through Selenium) against
`lumvera serve` and simulators: log in by keyboard, see every device's card, change a
zone and find the exact frame at the simulator, see the editor's refusal before anything
is sent, and see changes made elsewhere (the API, a power cut) appear without a reload,
with no error in the browser's console; at a phone's and a desktop's size, a screenshot
of each kept in BUILD/test-artefacts/web. Usage: page_test.py BUILD_DIR"""

import base64
import json
import os
import re
import signal
import socket
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402

BUILD = None
ADMIN = ("anna", "Anna-jelszava-1")
VIEWER = ("vera", "Vera-jelszava-2")
LONG_NAME = ("kovacs.janos.kazanhaz@example.hu", "Hosszu-nev-3")
FRAME_19_5 = "rx frame FF FF 06 30 22 00 4F 56 4A 4E 93 (checksum ok)"


def browser(width, height, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 f"--window-size={width},{height}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_window_size(width, height)
    return driver


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = harness.Site(BUILD)
        cls.site.start_simulator("kazan", "--clock-offset", "7200")
        cls.site.start_simulator("muhely")
        cls.site.passwd(*ADMIN, "--role", "admin")
        cls.site.passwd(*VIEWER)
        cls.site.passwd(*LONG_NAME)
        cls.broker = harness.Broker(cls.site.path("broker"))
        cls.site.start(cls.site.device("kazan") + cls.site.device("muhely") +
                       '[http]\nlisten = "127.0.0.1:0"\nusers_file = "users"\n'
                       f'[mqtt]\nurl = "mqtt://127.0.0.1:{cls.broker.port}"\nclient_id = "lumvera-page-test"\n')
        for name in ("kazan", "muhely"):
            cls.site.wait_device(name, VIEWER, lambda d: d["status"] == "ok")
        cls.artefacts = os.path.join(BUILD, "test-artefacts", "web")
        os.makedirs(cls.artefacts, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.site.close()
        cls.broker.close()

    def open(self, width, height, who):
        profile = tempfile.mkdtemp(prefix="chromium-", dir=self.site.dir)
        driver = browser(width, height, profile)
        self.addCleanup(driver.quit)
        driver.get(self.site.base() + "/")
        wait = WebDriverWait(driver, 20)
        user = wait.until(EC.visibility_of_element_located((By.NAME, "user")))
        user.send_keys(who[0])
        password = driver.find_element(By.NAME, "password")
        password.send_keys(who[1])
        password.send_keys(Keys.ENTER)  # the form is sent by keyboard
        for name in ("kazan", "muhely"):
            wait.until(lambda d, n=name: "06:30" in self.card(d, n).find_element(By.CLASS_NAME, "zones").text)
        # Set on the page: a reload would lose it.
        driver.execute_script("window.sameDocument = 'yes';")
        return driver, wait

    @staticmethod
    def card(driver, name):
        return driver.find_element(By.CSS_SELECTOR, f'[data-device="{name}"]')

    def assert_no_console_errors(self, driver):
        errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [])

    def assert_same_document(self, driver):
        self.assertEqual(driver.execute_script("return window.sameDocument;"), "yes", "the page was reloaded")

    def set_field(self, card, name, text):
        field = card.find_element(By.CSS_SELECTOR, f'input[name="{name}"]')
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text)

    def test_phone_admin_changes_a_zone_and_sees_changes_from_elsewhere(self):
        driver, wait = self.open(390, 844, ADMIN)
        kazan = self.card(driver, "kazan")
        self.assertEqual(kazan.find_element(By.CLASS_NAME, "name").text, "Kazan eszköz")
        self.assertEqual(kazan.find_element(By.CLASS_NAME, "status").text, "rendben")
        self.assertEqual(kazan.find_element(By.CSS_SELECTOR, 'input[name="day.from"]').get_attribute("value"), "06:30")
        width = driver.execute_script("return document.documentElement.scrollWidth;")
        self.assertLessEqual(width, 390, "nothing runs off a phone's screen sideways")

        # The editor's refusal, before anything is sent.
        self.set_field(kazan, "day.on", "99,6")
        verdict = kazan.find_element(By.CLASS_NAME, "verdict")
        wait.until(lambda d: "Nem megfelelő" in verdict.text)
        self.assertFalse(kazan.find_element(By.CLASS_NAME, "send").is_enabled())
        self.assertNotIn(FRAME_19_5, self.site.sim_log("kazan"))

        # A change sent from the page: the exact frame at the simulator.
        self.set_field(kazan, "day.on", "19,5")
        wait.until(lambda d: "elfogadható" in verdict.text)
        kazan.find_element(By.CLASS_NAME, "send").click()
        answer = kazan.find_element(By.CLASS_NAME, "answer")
        wait.until(lambda d: "átvette" in answer.text)
        self.assertTrue(any(line.endswith(FRAME_19_5) for line in self.site.sim_log("kazan").splitlines()))
        wait.until(lambda d: "be 19,5 °C" in kazan.find_element(By.CLASS_NAME, "zones").text)

        # A change made through the API appears without a reload.
        status, _, text = self.site.request("PATCH", "/api/v1/devices/muhely", {"night": {"from": "21:30"}}, ADMIN)
        self.assertEqual(status, 200, text)
        muhely = self.card(driver, "muhely")
        wait.until(lambda d: "21:30" in muhely.find_element(By.CLASS_NAME, "zones").text)
        self.assertEqual(muhely.find_element(By.CSS_SELECTOR, 'input[name="night.from"]').get_attribute("value"), "21:30")

        # A change through MQTT appears as well.
        self.site.wait_log("kapcsolódva a brókerhez")
        self.broker.publish("lumvera/kazan/night/on/set", "16.5")
        wait.until(lambda d: "be 16,5 °C" in kazan.find_element(By.CLASS_NAME, "zones").text)

        # A power cut at the simulator, seen at the next read: the factory settings again.
        self.site.sims["muhely"].send_signal(signal.SIGUSR1)
        time.sleep(0.3)
        muhely.find_element(By.CLASS_NAME, "read-now").click()
        wait.until(lambda d: "Éjjel 22:00" in muhely.find_element(By.CLASS_NAME, "zones").text)
        self.assert_same_document(driver)
        driver.execute_script("window.scrollTo(0, 0);")
        driver.save_screenshot(os.path.join(self.artefacts, "page-390x844.png"))
        self.assert_no_console_errors(driver)

    def test_a_refused_event_stream_is_tried_again_later(self):
        # Every stream the server allows is taken: the page's is refused (503).
        held = []
        self.addCleanup(lambda: [s.close() for s in held])
        token = base64.b64encode(f"{VIEWER[0]}:{VIEWER[1]}".encode()).decode()
        while True:
            s = socket.create_connection(("127.0.0.1", self.site.port), timeout=10)
            s.sendall(f"GET /api/v1/events HTTP/1.1\r\nHost: x\r\nAuthorization: Basic {token}\r\n\r\n".encode())
            if b" 200 " not in s.recv(64):
                s.close()
                break
            held.append(s)
        driver, wait = self.open(1280, 800, VIEWER)
        refused = r"GET /api/v1/events 503"
        wait.until(lambda d: len(re.findall(refused, self.site.log())) >= 1)
        before = len(re.findall(refused, self.site.log()))
        time.sleep(4)
        self.assertLessEqual(len(re.findall(refused, self.site.log())) - before, 3, "tried again, not at once")
        for s in held:
            s.close()
        status, _, text = self.site.request("PATCH", "/api/v1/devices/muhely", {"day": {"off": 23.5}}, ADMIN)
        self.assertEqual(status, 200, text)
        muhely = self.card(driver, "muhely")
        wait.until(lambda d: "ki 23,5 °C" in muhely.find_element(By.CLASS_NAME, "zones").text)
        self.assert_same_document(driver)

    def test_a_long_user_name_fits_a_phone(self):
        driver, _ = self.open(360, 740, LONG_NAME)
        self.assertLessEqual(driver.execute_script("return document.documentElement.scrollWidth;"), 360)
        right = driver.execute_script("return document.getElementById('logout').getBoundingClientRect().right;")
        self.assertLessEqual(right, 360, "the logout button is on the screen")

    def test_desktop_viewer_sees_cards_and_follows_changes(self):
        driver, wait = self.open(1280, 800, VIEWER)
        kazan = self.card(driver, "kazan")
        self.assertFalse(kazan.find_element(By.CLASS_NAME, "editor").is_displayed(), "no editor for a viewer")
        self.assertRegex(kazan.find_element(By.CLASS_NAME, "offset").text, r"^\+(2 óra|1 óra 59 perc) \(±\d+ mp\)$")
        muhely = self.card(driver, "muhely")
        status, _, text = self.site.request("PATCH", "/api/v1/devices/muhely", {"day": {"off": 24}}, ADMIN)
        self.assertEqual(status, 200, text)
        wait.until(lambda d: "ki 24 °C" in muhely.find_element(By.CLASS_NAME, "zones").text)
        self.assert_same_document(driver)
        driver.save_screenshot(os.path.join(self.artefacts, "page-1280x800.png"))
        self.assert_no_console_errors(driver)
        # Logging out by keyboard brings the form back.
        logout = driver.find_element(By.ID, "logout")
        logout.send_keys(Keys.ENTER)
        wait.until(EC.visibility_of_element_located((By.NAME, "user")))
        self.assertEqual(self.site.request("GET", "/api/v1/devices",
                                           headers={"Cookie": "lumvera_session=" + "x" * 43})[0], 401)
        self.assert_no_console_errors(driver)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
