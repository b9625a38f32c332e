#!/usr/bin/env python3
"""Every JSON document the programs write, over the fixtures and files made here, against
its schema in docs/: its format and version, its keys, what each holds.
    check_schemas.py DOCS_DIR FIXTURE_DIR TOLVANE_DIFF TOLVANE_EXPORTS TOLVANE_CHECK"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

docs, fixtures, diff, exports, check = sys.argv[1:6]
failures = []


def validator(form):
    with open(os.path.join(docs, form + ".schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


validators = {form: validator(form) for form in
              ("tolvane-diff", "tolvane-diff-releases", "tolvane-exports", "tolvane-check")}


def document(form, command, statuses):
    """Runs command and checks the document it prints against form's schema."""
    run = subprocess.run(command, capture_output=True)
    shown = " ".join(os.path.basename(c) for c in command)
    if run.returncode not in statuses:
        failures.append(f"{shown}: exit status {run.returncode}: {run.stderr!r}")
        return None
    try:
        doc = json.loads(run.stdout.decode("utf-8"))
    except ValueError as e:
        failures.append(f"{shown}: no JSON document: {e}")
        return None
    for error in validators[form].iter_errors(doc):
        failures.append(f"{shown}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
    return doc


def fixture(name):
    return os.path.join(fixtures, name)


work = tempfile.mkdtemp()
try:
    # Names that need escapes, bytes above 127, a C++ name, in a list without a summary.
    weird = os.path.join(work, "weird.def")
    with open(weird, "wb") as f:
        f.write(b"LIBRARY weird.dll\nEXPORTS\n  caf\xe9 @1\n  _ZN1a1bEv @2\n  del\x7f @3\n")
    plain = os.path.join(work, "plain.def")
    with open(plain, "wb") as f:
        f.write(b"LIBRARY weird.dll\nEXPORTS\n  caf\xe9 @4\n  other\n")
    document("tolvane-diff", [diff, "--json", weird, plain], {1})
    for form in ("--json", "--baseline"):
        document("tolvane-exports", [exports, form, weird], {0})
    document("tolvane-check", [check, "--json", weird], {2})  # no image: trouble

    if os.path.exists(fixture("app-x86_64.exe")):
        for a, b in (("sample", "newer"), ("forwards", "moved"), ("sample", "sample")):
            for arch in ("x86_64", "i686"):
                document("tolvane-diff", [diff, "--json", fixture(f"{a}-{arch}.dll"),
                                          fixture(f"{b}-{arch}.dll")], {0, 1})
        document("tolvane-diff", [diff, "--json", weird, fixture("sample-x86_64.dll")], {1})
        document("tolvane-diff", [diff, "--json", fixture("sample-x86_64.dll.a"),
                                  fixture("newer-x86_64.dll")], {1})
        for form in ("--json", "--baseline"):
            for listed in ("sample-x86_64.dll", "forwards-i686.dll", "libsample-x86_64.a"):
                document("tolvane-exports", [exports, form, fixture(listed)], {0})
            document("tolvane-exports", [exports, form, fixtures], {0})

        # Two releases: a module changed, one removed, one added, one unchanged.
        old, new = os.path.join(work, "old"), os.path.join(work, "new")
        os.mkdir(old)
        os.mkdir(new)
        for folder, files in ((old, ("sample", "forwards", "sample")),
                              (new, ("newer", "moved", "newer"))):
            name = os.path.basename(folder)
            shutil.copy(fixture(files[0] + "-x86_64.dll"), os.path.join(folder, "lib.dll"))
            shutil.copy(fixture(files[1] + "-x86_64.dll"), os.path.join(folder, "fw.dll"))
            shutil.copy(fixture("sample-i686.dll"), os.path.join(folder, "same.dll"))
            shutil.copy(fixture(files[2] + "-i686.dll"), os.path.join(folder, name + ".dll"))
        releases = document("tolvane-diff-releases", [diff, "--json", old, new], {1})
        if releases:
            statuses = sorted(m["status"] for m in releases["modules"])
            if statuses != ["added", "changed", "changed", "removed", "unchanged"]:
                failures.append(f"release statuses: {statuses}")
        for form in ("--json", "--baseline"):
            snapshot = os.path.join(work, "old" + form + ".json")
            subprocess.run([exports, form, "-o", snapshot, old], check=True)
            document("tolvane-diff-releases", [diff, "--json", snapshot, new], {1})

        # A release with a module in trouble: its path is longer than the system opens.
        troubled = os.path.join(work, "troubled")
        os.mkdir(troubled)
        shutil.copy(fixture("sample-x86_64.dll"), os.path.join(troubled, "lib.dll"))
        at = os.open(troubled, os.O_RDONLY)
        for _ in range(24):
            os.mkdir("d" * 200, dir_fd=at)
            deeper = os.open("d" * 200, os.O_RDONLY, dir_fd=at)
            os.close(at)
            at = deeper
        with open(fixture("sample-x86_64.dll"), "rb") as f:
            deep = os.open("deep.dll", os.O_WRONLY | os.O_CREAT, dir_fd=at)
            os.write(deep, f.read())
            os.close(deep)
        os.close(at)
        releases = document("tolvane-diff-releases", [diff, "--json", troubled, new], {2})
        if releases and not releases["first"]["modules_in_trouble"]:
            failures.append("a release with a module in trouble lists none")
        document("tolvane-exports", [exports, "--json", troubled], {2})
        document("tolvane-check", [check, "--json", troubled], {2})

        app = fixture("app-x86_64.exe")
        loads = document("tolvane-check", [check, "--json", "--with",
                                           "sample.dll=" + fixture("sample-x86_64.dll"), app], {0})
        alone = os.path.join(work, "alone")
        os.mkdir(alone)
        shutil.copy(app, alone)
        misses = document("tolvane-check", [check, "--json", "--demangle", alone], {1})
        document("tolvane-check", [check, "--json", "--demangle", "--with",
                                   "sample.dll=" + weird, app], {1})
        if loads and misses and (loads["images"][0]["loads"], misses["images"][0]["loads"]) \
                != (True, False):
            failures.append("tolvane-check: app-x86_64.exe loads only beside its DLL")
    else:
        print("no fixtures (mingw-w64): only the .def documents checked")

    # The schema holds the keys to their names: the camelCase of before is refused.
    before = {"format": "tolvane-check", "version": 1, "summary": {}, "images": [],
              "importedFunctions": 0}
    if validators["tolvane-check"].is_valid(before):
        failures.append("the tolvane-check schema takes a key it does not name")
finally:
    shutil.rmtree(work)

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
