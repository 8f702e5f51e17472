#!/usr/bin/env python3
"""missing_packages_test.py SOURCE_DIR: a configure that lacks many of the build's
packages fails once and names every one of them with its Debian package, so that a
packager installs them in one round."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.realpath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..")

# Hidden from the configure: CMake packages by name, pkg-config as a whole (its
# modules with it) and the system include folder (the header-only libraries).
HIDDEN = ["nlohmann_json", "CLI11", "OpenSSL", "GTest", "PkgConfig"]
EXPECTED = ["nlohmann-json3-dev", "libcli11-dev", "libssl-dev", "libgtest-dev", "libgmock-dev", "pkg-config",
            "libmosquitto-dev", "libsystemd-dev", "libtomlplusplus-dev", "libmicrohttpd-dev", "libcrypt-dev",
            "libgnutls28-dev"]


class MissingPackagesTest(unittest.TestCase):
    def test_every_missing_package_is_named_in_one_configure(self):
        with tempfile.TemporaryDirectory() as build:
            args = ["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_IGNORE_PATH=/usr/include"]
            args += [f"-DCMAKE_DISABLE_FIND_PACKAGE_{name}=ON" for name in HIDDEN]
            r = subprocess.run(args, capture_output=True, text=True)
            out = r.stdout + r.stderr
            self.assertNotEqual(r.returncode, 0, out)
            self.assertEqual(out.count("CMake Error"), 1, out)
            install = out[out.index("apt-get install"):]
            for package in EXPECTED:
                with self.subTest(package):
                    self.assertIn(f": {package}\n", out)
                    self.assertIn(package, install.split("(")[0].split())
            self.assertFalse(os.path.exists(os.path.join(build, "build.ninja")), "nothing is generated")


if __name__ == "__main__":
    unittest.main()
