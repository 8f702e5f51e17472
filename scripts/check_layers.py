#!/usr/bin/env python3
"""check_layers.py TOP TARGET_TABLE: checks that includes and links follow the layers.

The layers, their folders and what each may use are listed in src/layers.txt, lowest
first; the top CMakeLists.txt adds the folders in that order. TARGET_TABLE is the table
the configure step writes (layer_targets.txt in the build tree): each target's header
folder, sources and link libraries. Fails when
  - a file includes a header of a library its target does not link (directly or not),
  - a target links a library of the project that none of its files includes,
  - a library, or the test folder of one (tests/X for src/X), links above its layer,
  - a file under src/ lies in a folder that is in no layer,
  - the layer list names a layer it may use that is not below it, or a folder twice,
  - the README's Layout does not name a folder of src/,
  - a library under src/ is not named for its folder (src/device/ui: lumvera_device_ui),
  - a file of the framework or the logic includes a system header that is not on the
    list below (they reach the operating system through the platform layer),
  - a file under src/ includes a path with "..", out of the include folders,
  - a file outside src/platform includes a Windows header, asks which system it is built
    for (#ifdef _WIN32 and the like), or is named for Windows: the platform layer keeps
    each system's side in files of its own, which CMake chooses.
The compiler itself refuses an include of a library the target does not link
(scripts/check_include_walls.py shows it); this check covers what it cannot see.
"""

import os
import re
import sys

LAYER_LIST = os.path.join("src", "layers.txt")


def read_layers(path, problems):
    """{folder: layer} and {layer: the layers it may use} from the layer list."""
    folders, allowed = {}, {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            columns = [c.strip() for c in line.split("|")]
            if len(columns) != 4:
                problems.append(f"{LAYER_LIST}:{number}: not 'layer | built with | folders | may use'")
                continue
            layer, _, names, uses = columns
            may = {u.strip() for u in uses.split(",") if u.strip()}
            for u in sorted(may - set(allowed)):
                problems.append(f"{LAYER_LIST}:{number}: {layer} may use {u}, which is no layer below it")
            allowed[layer] = may
            for folder in names.split():
                if folder in folders:
                    problems.append(f"{LAYER_LIST}:{number}: {folder} is in two layers")
                folders[folder] = layer
    return folders, allowed


def layout_section(readme):
    """The text of the README's Layout section ('' when there is none)."""
    if not os.path.isfile(readme):
        return ""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    return m.group(1) if m else ""


# The tests of the views and dialogs drive them inside the whole program.
TESTS_ALSO_ALLOWED = {"program": {"app"}}

# Both spellings; group 1 holds the opening quote or bracket.
INCLUDE = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]', re.M)
# The system headers the framework and the logic may include: the parts of the C++
# library that do not reach the operating system (no files, clocks, threads, signals).
SYSTEM_FREE_LAYERS = {"framework", "logic"}
PURE_SYSTEM_HEADERS = {
    "algorithm", "array", "bit", "bitset", "cassert", "cctype", "charconv", "cmath",
    "compare", "concepts", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring",
    "deque", "functional", "initializer_list", "iterator", "limits", "list", "map",
    "memory", "numeric", "optional", "ranges", "set", "span", "stdexcept", "string",
    "string_view", "tuple", "type_traits", "unordered_map", "unordered_set", "utility",
    "variant", "vector",
}
SOURCE_SUFFIXES = (".h", ".cpp")
# Headers of Windows and of its C run-time: the platform layer's Windows files alone.
WINDOWS_HEADERS = {
    "windows.h", "winsock2.h", "ws2tcpip.h", "winbase.h", "wincon.h", "winerror.h", "winioctl.h",
    "io.h", "conio.h", "direct.h", "process.h", "shlobj.h", "shellapi.h", "tchar.h",
}
# A preprocessor question about the system the build is for.
SYSTEM_CONDITION = re.compile(
    r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__)\b",
    re.M)


def read_table(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, kind, headers, sources, links = line.rstrip("\n").split("\t")
            folder = os.path.normpath(headers)
            files = [os.path.normpath(os.path.join(folder, s)) for s in sources.split()]
            targets[name] = {
                "kind": kind,
                "folder": folder,
                "sources": files,
                "links": links.split(),
            }
    return targets


def main():
    top = os.path.realpath(sys.argv[1])
    targets = read_table(sys.argv[2])
    rel = lambda p: os.path.relpath(p, top)
    problems = []
    folder_layers, may_use = read_layers(os.path.join(top, LAYER_LIST), problems)
    tests_may_use = {k: v | TESTS_ALSO_ALLOWED.get(k, set()) for k, v in may_use.items()}

    # A header belongs to the library whose folder holds it; other headers (test and
    # tool helpers) are looked through.
    libraries = {n: t for n, t in targets.items() if t["kind"] != "EXECUTABLE"}
    owner_of_folder = {t["folder"]: n for n, t in libraries.items()}

    def owner(path):
        return owner_of_folder.get(os.path.dirname(path))

    roots = [os.path.join(top, d) for d in ("src", "tests", "tools")]
    # Generated headers (version.h) are included by name from their own folder.
    roots += [t["folder"] for t in libraries.values()
              if not any(t["folder"].startswith(r + os.sep) for r in roots)]

    def resolve(include, including, quoted=True):
        for base in ([os.path.dirname(including)] if quoted else []) + roots:
            candidate = os.path.normpath(os.path.join(base, include))
            if os.path.isfile(candidate):
                return candidate
        return None

    includes_cache = {}

    def includes(path):
        if path not in includes_cache:
            with open(path, encoding="utf-8", errors="replace") as f:
                found = [(inc, resolve(inc, path, mark == '"'))
                         for mark, inc in INCLUDE.findall(f.read())]
            includes_cache[path] = found
        return includes_cache[path]

    def closure(name, seen=None):
        seen = set() if seen is None else seen
        for dep in targets[name]["links"]:
            if dep in targets and dep not in seen:
                seen.add(dep)
                closure(dep, seen)
        return seen

    def layer_of_folder(folder):
        r = rel(folder)
        if r.startswith("tests/"):
            r = "src/" + r[len("tests/"):]
        return folder_layers.get(r)

    def allowed(folder, layer):
        return (tests_may_use if rel(folder).startswith("tests/") else may_use)[layer]

    for name, t in sorted(targets.items()):
        files = list(t["sources"])
        if t["kind"] != "EXECUTABLE" and os.path.isdir(t["folder"]):
            files += [os.path.join(t["folder"], f) for f in sorted(os.listdir(t["folder"]))
                      if f.endswith(".h")]
        files = sorted(set(f for f in files if os.path.isfile(f)))
        linked = closure(name)
        needed = set()
        for start in files:
            stack, seen = [start], {start}
            while stack:
                path = stack.pop()
                for inc, found in includes(path):
                    if not found or found in seen:
                        continue
                    seen.add(found)
                    lib = owner(found)
                    if lib is None or lib == name:
                        stack.append(found)
                        continue
                    needed.add(lib)
                    if lib not in linked:
                        problems.append(f"{rel(path)} includes \"{inc}\" of {lib}, which {name} "
                                        f"does not link")
        for dep in t["links"]:
            if dep in targets and dep not in needed:
                problems.append(f"{name} links {dep}, but none of its files includes it")

        folders = {t["folder"]} if t["kind"] != "EXECUTABLE" else {os.path.dirname(f) for f in t["sources"]}
        for folder in folders:
            layer = layer_of_folder(folder)
            if layer is None:
                continue
            may = allowed(folder, layer)
            above = []
            for dep in sorted(linked):
                dep_layer = layer_of_folder(targets[dep]["folder"])
                if dep_layer and dep_layer != layer and dep_layer not in may:
                    above.append(f"{dep} ({dep_layer})")
            if above:
                problems.append(f"{name} ({rel(folder)}, {layer} layer) links {', '.join(above)}; "
                                f"it may use only {', '.join(sorted(may)) or 'the system'}")

    for folder, _, names in os.walk(os.path.join(top, "src")):
        sources = sorted(n for n in names if n.endswith(SOURCE_SUFFIXES))
        if sources and rel(folder) not in folder_layers:
            problems.append(f"{rel(folder)}/ is in no layer ({LAYER_LIST})")
        layer = folder_layers.get(rel(folder))
        for n in sources:
            path = os.path.join(folder, n)
            if not rel(folder).startswith("src/platform"):
                if "windows" in n.lower():
                    problems.append(f"{rel(path)} is named for Windows: the Windows side lives in "
                                    f"src/platform")
                with open(path, encoding="utf-8", errors="replace") as f:
                    condition = SYSTEM_CONDITION.search(f.read())
                if condition:
                    problems.append(f"{rel(path)} asks for {condition.group(1)}: the platform layer "
                                    f"keeps each system's side in files of its own")
            for inc, found in includes(path):
                if ".." in inc.split("/"):
                    problems.append(f"{rel(path)} includes \"{inc}\": include by the library's "
                                    f"folder, not out of its own")
                elif found is None and not rel(folder).startswith("src/platform") and \
                        inc.lower() in WINDOWS_HEADERS:
                    problems.append(f"{rel(path)} includes <{inc}>: only the platform layer "
                                    f"reaches Windows")
                elif found is None and layer in SYSTEM_FREE_LAYERS and inc not in PURE_SYSTEM_HEADERS:
                    problems.append(f"{rel(path)} includes <{inc}>: the {layer} reaches the "
                                    f"system through platform/ (scripts/check_layers.py lists the "
                                    f"C++ headers it may use)")

    layout = layout_section(os.path.join(top, "README.md"))
    for folder in sorted(set(folder_layers) | {rel(d) for d, _, names in os.walk(os.path.join(top, "src"))
                                        if any(n.endswith(SOURCE_SUFFIXES) for n in names)}):
        if f"`{folder}/`" not in layout:
            problems.append(f"README.md's Layout does not name `{folder}/`")

    for name, t in sorted(libraries.items()):
        r = rel(t["folder"])
        if r.startswith("src" + os.sep) and name != "lumvera_" + r[len("src/"):].replace(os.sep, "_"):
            problems.append(f"{name} is built in {r}/: a library is named for its folder "
                            f"(lumvera_{r[len('src/'):].replace(os.sep, '_')})")

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layer problem(s)")
        return 1
    print(f"layers ok: {len(targets)} targets")
    return 0


if __name__ == "__main__":
    sys.exit(main())
