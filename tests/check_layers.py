#!/usr/bin/env python3
"""The house's layers hold: a file includes only its own folder's files and those of lower
layers, and no files include each other in a circle (a header and its source count as one
unit, since either side of an include may need the other). Code that differs by platform
lies in platform/ alone: no other folder of the core or of the programs tests a platform's
macro or includes a system's own header.

Usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

# Lower numbers lie lower. A folder may include its own files and those of any folder of a
# lower layer; folders of one layer know nothing of each other.
LAYERS = {
    "platform": 0,
    "encoding": 1,
    "image": 1,
    "demangle": 1,
    "model": 2,
    "readers": 3,
    "compare": 4,
    "imports": 4,
    "cli": 5,
    "gui": 5,
    "app": 6,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# The Widgets layer's own folders, which platform/ (core, GUI-free) does not serve.
PLATFORM_FREE = set(LAYERS) - {"platform", "gui", "app"}
PLATFORM_CODE = re.compile(
    r"^\s*#\s*(?:(?:if|ifdef|ifndef|elif)\b.*\b(?:Q_OS_\w+|_WIN32|_WIN64|__linux__|__GLIBC__"
    r"|__APPLE__|__MACH__|__unix__|_POSIX_\w+|__MINGW\d*__)\b"
    r"|include\s*<(?:unistd|fcntl|windows|io|malloc|pthread|sched|dirent|direct|sys/\w+)\.h>)",
    re.MULTILINE)


def units(root):
    """Each source file of a layered folder, by its path below root."""
    for folder in LAYERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(dirpath, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/")


def unit_of(path):
    return os.path.splitext(path)[0]


def main():
    root = sys.argv[1]
    problems = []
    graph = {}
    for path in units(root):
        folder = path.split("/")[0]
        with open(os.path.join(root, path), encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        if folder in PLATFORM_FREE:
            for found in PLATFORM_CODE.finditer(text):
                line = text.count("\n", 0, found.start()) + 1
                problems.append(f"{path}:{line}: code for one platform, which platform/ holds")
        for include in INCLUDE.findall(text):
            other = include.split("/")[0]
            if other not in LAYERS:
                continue  # Qt's, a generated file, the tests' support
            if other != folder and LAYERS[other] >= LAYERS[folder]:
                problems.append(f"{path} includes {include}: {other}/ is not below {folder}/")
            if unit_of(include) != unit_of(path):
                graph.setdefault(unit_of(path), set()).add(unit_of(include))

    # A circle of units, found by a depth-first walk that meets a unit still on its path.
    state = {}
    for start in sorted(graph):
        stack = [(start, iter(sorted(graph.get(start, ()))))]
        path = [start]
        state[start] = "open" if state.get(start) is None else state[start]
        if state[start] == "done":
            continue
        while stack:
            unit, children = stack[-1]
            child = next(children, None)
            if child is None:
                state[unit] = "done"
                stack.pop()
                path.pop()
            elif state.get(child) == "open":
                circle = path[path.index(child):] + [child]
                problems.append("a circle of files: " + " -> ".join(circle))
            elif state.get(child) is None:
                state[child] = "open"
                stack.append((child, iter(sorted(graph.get(child, ())))))
                path.append(child)

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"the layers hold over {len(graph)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
