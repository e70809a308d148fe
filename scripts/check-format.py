#!/usr/bin/env python3
"""Checks that every C++ file of the tree is formatted as the repository's .clang-format says.

Runs clang-format 14 (the Debian package clang-format-14, deps/debian-packages.txt) in dry-run mode
and prints each file that drifts with its first differing lines. Fix with:
    clang-format-14 -i <file>...

Usage: check-format.py [REPOSITORY_ROOT] [--clang-format PROGRAM]   (exit status 1 on any drift)
       check-format.py --self-test   (a drifting and a clean file under the repository's .clang-format)
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys

SOURCE_ROOTS = ["hv_core", "didod_sdk", "didod", "didod_nodes", "didod_gui", "didod_cli", "tests", "bench", "fuzz", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
REQUIRED_VERSION = "14."
BATCH = 40


def sources(root):
    for top in SOURCE_ROOTS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


def run_batch(program, root, batch):
    result = subprocess.run(
        [program, "--dry-run", "-Werror", "--style=file", *batch],
        cwd=root,
        capture_output=True,
        text=True,
    )
    return result.returncode, result.stderr


def self_test(program):
    import tempfile

    style = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".clang-format")
    with tempfile.TemporaryDirectory() as root:
        shutil.copy(style, os.path.join(root, ".clang-format"))
        os.makedirs(os.path.join(root, "tests"))
        with open(os.path.join(root, "tests", "Drift.cpp"), "w") as f:
            f.write("int  f( ){return 1;}\n")
        with open(os.path.join(root, "tests", "Clean.cpp"), "w") as f:
            f.write("int f() { return 1; }\n")
        result = subprocess.run(
            [sys.executable, os.path.abspath(__file__), root, "--clang-format", program], capture_output=True, text=True
        )
    print(result.stdout.strip())
    passed = result.returncode == 1 and "tests/Drift.cpp" in result.stdout and "Clean.cpp" not in result.stdout
    print("self-test " + ("passed" if passed else "failed"))
    return 0 if passed else 1


def main():
    args = sys.argv[1:]
    program = "clang-format-14"
    if "--clang-format" in args:
        i = args.index("--clang-format")
        program = args[i + 1]
        del args[i : i + 2]
    if args == ["--self-test"]:
        return self_test(program)
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))

    found = shutil.which(program)
    if not found:
        print(f"{program} not found: install the Debian package clang-format-14 (scripts/install-deps.sh)")
        return 1
    version = subprocess.run([found, "--version"], capture_output=True, text=True).stdout
    if f"version {REQUIRED_VERSION}" not in version:
        print(f"{found} is not clang-format {REQUIRED_VERSION}x: {version.strip()}")
        return 1

    files = list(sources(root))
    batches = [files[i : i + BATCH] for i in range(0, len(files), BATCH)]
    drifting = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for code, stderr in pool.map(lambda b: run_batch(found, root, b), batches):
            if code == 0:
                continue
            places = []
            for line in stderr.splitlines():
                # "<file>:<line>:<column>: error: code should be clang-formatted [-Wclang-format-violations]"
                if ": error: code should be clang-formatted" in line:
                    places.append(line.split(": error:", 1)[0])
            if not places:
                print(stderr.strip())
                return 1
            for place in places:
                drifting.setdefault(place.split(":", 1)[0], []).append(place)

    for path in sorted(drifting):
        places = drifting[path]
        more = f" (and {len(places) - 3} more)" if len(places) > 3 else ""
        print(f"{path}: drifts from .clang-format at {', '.join(p.split(':', 1)[1] for p in places[:3])}{more}")
    if drifting:
        print(f"{len(drifting)} of {len(files)} files drift from .clang-format; run clang-format-14 -i on them")
        return 1
    print(f"{len(files)} files follow .clang-format")
    return 0


if __name__ == "__main__":
    sys.exit(main())
