#!/usr/bin/env python3
"""The layer check on a small tree: clean as made, and failing on each planted fault."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

# A platform library and a framework library on it.
BASE_FILES = {
    "src/platform/base.h": "#pragma once\n#include <unistd.h>\n",
    "src/platform/base.cpp": '#include "platform/base.h"\n',
    # The Windows side of the platform, which a Linux build leaves out.
    "src/platform/base_windows.cpp": '#include <windows.h>\n#ifdef _WIN32\n#endif\n',
    "src/tv/view.h": '#pragma once\n#include <string>\n#include "platform/base.h"\n',
    "src/tv/view.cpp": '#include "tv/view.h"\n',
    "src/settings/store.h": "#pragma once\n",
    "src/settings/store.cpp": '#include "settings/store.h"\n',
    "src/platform/daemon/notify.h": "#pragma once\n",
    "src/platform/daemon/notify.cpp": '#include "platform/daemon/notify.h"\n',
    "src/app/app.h": "#pragma once\n",
    "src/app/app.cpp": '#include "app/app.h"\n#include "tv/view.h"\n',
    "src/layers.txt": "# layer | built with | folders | may use\n"
                      "platform |  | src/platform |\n"
                      "framework | LUMVERA_FRAMEWORK | src/tv | platform\n"
                      "logic |  | src/settings | platform\n"
                      "service platform | LUMVERA_SERVICE | src/platform/daemon | platform\n"
                      "app | LUMVERA_FRAMEWORK | src/app | platform, framework, logic\n",
    "README.md": "# The tree\n\n## Layout\n\n- `src/platform/`, `src/platform/daemon/`, `src/tv/`\n"
                 "- `src/settings/`, `src/app/`\n\n## Next\n",
}
BASE_LINKS = {"lumvera_platform": "", "lumvera_tv": "lumvera_platform", "lumvera_settings": "",
              "lumvera_platform_daemon": "", "lumvera_app": "lumvera_tv"}
FOLDERS = {"lumvera_platform": "src/platform", "lumvera_tv": "src/tv", "lumvera_settings": "src/settings",
           "lumvera_platform_daemon": "src/platform/daemon", "lumvera_app": "src/app"}


def run_check(files, links, folders=FOLDERS):
    with tempfile.TemporaryDirectory() as top:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w", encoding="utf-8") as f:
                f.write(text)
        table = os.path.join(top, "table.txt")
        with open(table, "w", encoding="utf-8") as f:
            for name, folder in folders.items():
                sources = " ".join(sorted(os.path.basename(p) for p in files
                                          if p.startswith(folder + "/") and p.endswith(".cpp")))
                f.write(f"{name}\tSTATIC_LIBRARY\t{top}/{folder}\t{sources}\t{links[name]}\n")
        r = subprocess.run([sys.executable, CHECK, top, table], capture_output=True, text=True)
        return r.returncode, r.stdout


class CheckLayersTest(unittest.TestCase):
    def test_the_small_tree_is_clean(self):
        code, out = run_check(BASE_FILES, BASE_LINKS)
        self.assertEqual(code, 0, out)

    def test_each_planted_fault_fails(self):
        cases = [
            # (what, files changed, links changed, words of the report)
            ("upward include in quotes", {"src/platform/base.cpp": '#include "tv/view.h"\n'}, {},
             'includes "tv/view.h" of lumvera_tv, which lumvera_platform does not link'),
            ("upward include in angle brackets", {"src/platform/base.cpp": "#include <tv/view.h>\n"}, {},
             'includes "tv/view.h" of lumvera_tv, which lumvera_platform does not link'),
            ("a link none of the files needs", {}, {"lumvera_tv": "lumvera_platform lumvera_settings"},
             "lumvera_tv links lumvera_settings, but none of its files includes it"),
            ("a link above the layer",
             {"src/platform/base.cpp": '#include "tv/view.h"\n'}, {"lumvera_platform": "lumvera_tv"},
             "platform layer) links lumvera_tv (framework)"),
            ("the framework on the logic",
             {"src/tv/view.cpp": '#include "tv/view.h"\n#include "settings/store.h"\n'},
             {"lumvera_tv": "lumvera_platform lumvera_settings"},
             "framework layer) links lumvera_settings (logic)"),
            ("the full-screen program on the service's own system part",
             {"src/app/app.cpp": '#include "app/app.h"\n#include "tv/view.h"\n#include "platform/daemon/notify.h"\n'},
             {"lumvera_app": "lumvera_tv lumvera_platform_daemon"},
             "app layer) links lumvera_platform_daemon (service platform)"),
            ("a folder in no layer", {"src/gadgets/gadget.cpp": "int x;\n"}, {},
             "src/gadgets/ is in no layer"),
            ("an operating-system header in the framework",
             {"src/tv/view.cpp": '#include "tv/view.h"\n#include <fnmatch.h>\n'}, {},
             "src/tv/view.cpp includes <fnmatch.h>"),
            ("a C library header in the logic", {"src/settings/store.cpp": "#include <strings.h>\n"}, {},
             "src/settings/store.cpp includes <strings.h>"),
            ("a Windows header above the platform",
             {"src/app/main.cpp": "#include <windows.h>\n"}, {},
             "src/app/main.cpp includes <windows.h>: only the platform layer reaches Windows"),
            ("a question about the system above the platform",
             {"src/tv/view.cpp": '#include "tv/view.h"\n#ifdef _WIN32\nint x;\n#endif\n'}, {},
             "src/tv/view.cpp asks for _WIN32"),
            ("a file named for Windows above the platform",
             {"src/settings/store_windows.cpp": "int x;\n"}, {},
             "src/settings/store_windows.cpp is named for Windows"),
            ("an include out of the folder",
             {"src/tv/view.cpp": '#include "tv/view.h"\n#include "../platform/base.h"\n'}, {},
             'src/tv/view.cpp includes "../platform/base.h"'),
        ]
        layers = BASE_FILES["src/layers.txt"]
        cases += [
            ("a folder the README's Layout does not name",
             {"README.md": BASE_FILES["README.md"].replace("`src/tv/`", "") + "## Later: `src/tv/`\n"}, {},
             "README.md's Layout does not name `src/tv/`"),
            ("a layer that may use one above it",
             {"src/layers.txt": layers.replace("src/tv | platform", "src/tv | platform, logic")}, {},
             "framework may use logic, which is no layer below it"),
            ("a folder in two layers",
             {"src/layers.txt": layers.replace("src/settings |", "src/settings src/tv |")}, {},
             "src/tv is in two layers"),
        ]
        for what, files, links, words in cases:
            with self.subTest(what):
                code, out = run_check({**BASE_FILES, **files}, {**BASE_LINKS, **links})
                self.assertEqual(code, 1, out)
                self.assertIn(words, out)

    def test_a_library_not_named_for_its_folder_fails(self):
        folders = {("lumvera_store" if n == "lumvera_settings" else n): f for n, f in FOLDERS.items()}
        links = {("lumvera_store" if n == "lumvera_settings" else n): l for n, l in BASE_LINKS.items()}
        code, out = run_check(BASE_FILES, links, folders)
        self.assertEqual(code, 1, out)
        self.assertIn("lumvera_store is built in src/settings/: a library is named for its folder", out)


if __name__ == "__main__":
    unittest.main()
