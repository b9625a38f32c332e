#!/usr/bin/python3
"""Checks the Windows folder's PE files: each program carries the icon, version information
of the project's version and the manifest; no file needs the compiler's runtime DLLs.
    check-pe.py VERSION FOLDER"""
import pathlib
import sys

import pefile

RUNTIME_DLLS = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}
MANIFEST_HOLDS = [b"<activeCodePage", b">UTF-8</activeCodePage>", b">PerMonitorV2<",
                  b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]


def resource_types(pe):
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    return {entry.id: entry for entry in directory.entries} if directory else {}


def manifest(pe, entry):
    data = entry.directory.entries[0].directory.entries[0].data.struct
    return pe.get_data(data.OffsetToData, data.Size)


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def problems(path, version):
    pe = pefile.PE(str(path))
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        if entry.dll.decode().lower() in RUNTIME_DLLS:
            yield f"needs {entry.dll.decode()}"
    if path.suffix.lower() != ".exe":
        return
    types = resource_types(pe)
    icons = types.get(pefile.RESOURCE_TYPE["RT_GROUP_ICON"])
    # The name that Qt's windows load for their title bar and the taskbar.
    if not icons or not any(str(e.name) == "IDI_ICON1" for e in icons.directory.entries):
        yield "has no icon IDI_ICON1"
    strings = version_strings(pe)
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != version:
            yield f"has {key} {strings.get(key)!r}, not {version!r}"
    if strings.get("OriginalFilename") != path.name:
        yield f"has OriginalFilename {strings.get('OriginalFilename')!r}"
    entry = types.get(pefile.RESOURCE_TYPE["RT_MANIFEST"])
    if entry is None:
        yield "has no manifest"
    else:
        text = manifest(pe, entry)
        for part in MANIFEST_HOLDS:
            if part not in text:
                yield f"has a manifest without {part.decode()}"


def main():
    version, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    files = sorted(p for p in folder.rglob("*") if p.suffix.lower() in (".exe", ".dll"))
    failed = False
    for path in files:
        if path.name.lower() in RUNTIME_DLLS:
            print(f"{path.relative_to(folder)} ships", file=sys.stderr)
            failed = True
        for problem in problems(path, version):
            print(f"{path.relative_to(folder)} {problem}", file=sys.stderr)
            failed = True
    programs = [p.name for p in files if p.suffix.lower() == ".exe"]
    if not failed:
        print(f"{', '.join(programs)}: icon, version {version} and manifest; "
              f"{len(files)} files, none needs the compiler's runtime DLLs")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
