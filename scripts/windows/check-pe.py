#!/usr/bin/python3
"""Checks the Windows folder's PE files: no file needs the compiler's runtime DLLs.
    check-pe.py FOLDER"""
import pathlib
import sys

import pefile

RUNTIME_DLLS = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}


def problems(path):
    pe = pefile.PE(str(path))
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        if entry.dll.decode().lower() in RUNTIME_DLLS:
            yield f"needs {entry.dll.decode()}"


def main():
    folder = pathlib.Path(sys.argv[1])
    files = sorted(p for p in folder.rglob("*") if p.suffix.lower() in (".exe", ".dll"))
    failed = False
    for path in files:
        if path.name.lower() in RUNTIME_DLLS:
            print(f"{path.relative_to(folder)} ships", file=sys.stderr)
            failed = True
        for problem in problems(path):
            print(f"{path.relative_to(folder)} {problem}", file=sys.stderr)
            failed = True
    if not failed:
        print(f"{len(files)} files, none needs the compiler's runtime DLLs")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
