#!/usr/bin/env python3
"""check_include_walls.py BUILD_DIR TARGET_TABLE: the compiler keeps each library to its layer.

Every library compiles with the include folders of itself and of the libraries it
links, nothing more (lumvera_headers() in the top CMakeLists.txt). This plants, for
each library, an include of a header of every project library it does not link, once
in quotes and once in angle brackets, and compiles it with the library's own command
from compile_commands.json: each must fail. The same command with the library's own
header must compile, so that a failure means the wall and not a broken command.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import read_table  # noqa: E402


def headers_of(include_root):
    """The include spellings of the headers linked into one target's include folder."""
    found = []
    for folder, _, names in os.walk(include_root):
        for n in sorted(names):
            if n.endswith(".h"):
                found.append(os.path.relpath(os.path.join(folder, n), include_root))
    return sorted(found)


def syntax_command(entry, source):
    """The entry's compile command, checking SOURCE's syntax instead of compiling its own file."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a == "-c" or a == entry["file"] or a in ("-MD", "-MMD"):
            continue
        out.append(a)
    return out + ["-fsyntax-only", source]


def main():
    build = os.path.realpath(sys.argv[1])
    targets = read_table(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        commands = {os.path.realpath(e["file"]): e for e in json.load(f)}
    include = os.path.join(build, "include")
    roots = {n: headers_of(os.path.join(include, n)) for n in targets
             if os.path.isdir(os.path.join(include, n))}

    def closure(name, seen):
        for dep in targets[name]["links"]:
            if dep in targets and dep not in seen:
                seen.add(dep)
                closure(dep, seen)
        return seen

    work = tempfile.mkdtemp(prefix="include-walls-")
    cases = []  # (library, compile command entry, planted header, its include line, must compile)
    for name, t in sorted(targets.items()):
        if t["kind"] != "STATIC_LIBRARY" or not roots.get(name):
            continue
        entry = next((commands[os.path.realpath(s)] for s in t["sources"]
                      if os.path.realpath(s) in commands), None)
        if entry is None:
            continue
        own = roots[name][0]
        cases.append((name, entry, own, f'#include "{own}"', True))
        cases.append((name, entry, own, f"#include <{own}>", True))
        linked = closure(name, {name})
        for other in sorted(set(roots) - linked):
            if roots[other]:
                header = roots[other][0]
                cases.append((name, entry, header, f'#include "{header}"', False))
                cases.append((name, entry, header, f"#include <{header}>", False))

    def run(i, case):
        name, entry, header, line, must_compile = case
        source = os.path.join(work, f"plant{i}.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(line + "\n")
        r = subprocess.run(syntax_command(entry, source), cwd=entry["directory"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if must_compile:
            return None if r.returncode == 0 else \
                f"{name}: its own {line} does not compile:\n{r.stderr.strip()}"
        # Refused for the right reason: the planted header itself is not found.
        first = next((l for l in r.stderr.splitlines() if "error" in l), "")
        if r.returncode != 0 and header in first and ("No such file" in first or "not found" in first):
            return None
        return f"{name}: {line} is found, but {name} does not link that header's library"

    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        problems = [p for p in pool.map(run, range(len(cases)), cases) if p]
    for n in os.listdir(work):
        os.remove(os.path.join(work, n))
    os.rmdir(work)

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include wall problem(s)")
        return 1
    planted = sum(1 for c in cases if not c[4])
    print(f"include walls ok: {planted} planted includes of unlinked libraries fail to compile")
    return 0


if __name__ == "__main__":
    sys.exit(main())
