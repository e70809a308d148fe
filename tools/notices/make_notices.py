#!/usr/bin/env python3
"""Gathers the licence notices of the libraries the didod executable uses into the notices text.

Run on request (not by the build), after a build, from the repository root:

    python3 tools/notices/make_notices.py [--exe build/didod_cli/didod]

It reads the executable's NEEDED entries, finds each library's Debian package with dpkg, and copies
that package's copyright file (/usr/share/doc/<package>/copyright) into didod_sdk/node/thirdParty.txt,
one section per package. Libraries the program loads at run time and header-only libraries compiled
into it are listed below by hand. It also rewrites tools/notices/README.md with the package versions.
The fonts that come from the npm registry are listed below by hand, their licences read from
deps/fonts/ (scripts/fetch-fonts.sh). Nothing is fetched from the network.
"""
import argparse
import os
import re
import subprocess
import sys

# Loaded with dlopen at run time (soname -> why).
RUNTIME_LOADED = {
    "libvulkan.so.1": "the Vulkan loader (compute and the device layer)",
    "libOpenCL.so.1": "the OpenCL loader (the OpenCL solver)",
}
# On the link line (through librsvg's and glib's link flags) but dropped from the executable's
# NEEDED entries by --as-needed; builds without it (the sanitizer trees) keep them (soname -> why).
LINKED_AS_NEEDED = {
    "libgio-2.0.so.0": "linked with librsvg",
    "libgdk_pixbuf-2.0.so.0": "linked with librsvg",
}
# Header-only libraries compiled into the program (package -> what uses it).
COMPILED_IN = {
    "nlohmann-json3-dev": "JSON reading of node definitions",
    "libeigen3-dev": "linear algebra",
    "libvulkan-dev": "the Vulkan headers",
    "opencl-headers": "the OpenCL headers",
    "libimgui-dev": "Dear ImGui, the widgets of the interactive applications (a static archive)",
    "fonts-fork-awesome": "the GUI's icon font, Fork Awesome",
}
# Compiled in from the npm registry (scripts/fetch-fonts.sh puts each file's licence beside it in
# deps/fonts/): file stem -> (name, package and version, what uses it).
FETCHED = {
    "AtkinsonHyperlegible-Regular": (
        "Atkinson Hyperlegible",
        "@fontsource/atkinson-hyperlegible 5.3.1",
        "the GUI's text font, Atkinson Hyperlegible Regular (Latin glyphs)",
    ),
    "RobotoMono-Regular": (
        "Roboto Mono",
        "@fontsource/roboto-mono 5.3.0",
        "the GUI's monospace font, Roboto Mono Regular (Latin glyphs)",
    ),
}
# Dependencies of OpenImageIO that cmake/LoadOrder.cmake (HV_FRONT_LIBRARIES) names first among the
# executable's libraries, for the dynamic loader's lookups (soname -> why).
def load_order_prefixes():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "LoadOrder.cmake")
    with open(path, encoding="utf-8") as f:
        m = re.search(r"set\(HV_FRONT_LIBRARIES([^)]*)\)", f.read())
    return m.group(1).split() if m else []


# The C and C++ runtimes lead that list too; they are linked in any case.
RUNTIMES = {"libstdc++.so.6", "libgcc_s.so.1"}
LOAD_ORDER = {
    p: "loaded for OpenImageIO; named first among the libraries for the loader's lookups"
    for p in load_order_prefixes()
    if p not in RUNTIMES
}
# The C library and the loader are part of the system, not shipped with the program.
SYSTEM = {"libc.so.6", "libm.so.6", "libmvec.so.1", "ld-linux-x86-64.so.2"}

INTRO = (
    "Open-source libraries linked into Didod, with their licences.\n"
    "Each section is the Debian copyright record of the package that provides the library\n"
    "(gathered by tools/notices/make_notices.py).\n"
)
BAR = "=" * 80


def run(args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def needed(exe):
    out = run(["objdump", "-p", exe])
    return [m.group(1) for m in re.finditer(r"^\s*NEEDED\s+(\S+)", out, re.M)]


def resolved_paths(exe):
    paths = {}
    for line in run(["ldd", exe]).splitlines():
        m = re.match(r"\s*(\S+) => (\S+)", line)
        if m and m.group(2).startswith("/"):
            paths[m.group(1)] = m.group(2)
    return paths


def find_library(soname):
    for d in ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib"):
        p = os.path.join(d, soname)
        if os.path.exists(p):
            return p
    return None


def package_of(path):
    real = os.path.realpath(path)
    candidates = [path, real]
    for p in list(candidates):
        if p.startswith("/usr/"):
            candidates.append(p[4:])
        else:
            candidates.append("/usr" + p)
    for c in candidates:
        try:
            out = run(["dpkg", "-S", c])
        except subprocess.CalledProcessError:
            continue
        return out.split(":", 1)[0].strip()
    return None


def version_of(package):
    return run(["dpkg-query", "-W", "-f=${Version}", package]).strip()


def copyright_of(package):
    path = os.path.join("/usr/share/doc", package, "copyright")
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def upstream_name(text, package):
    m = re.search(r"^Upstream-Name:\s*(.+)$", text, re.M)
    return m.group(1).strip() if m else package


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", default=os.path.join(root, "build", "didod_cli", "didod"))
    parser.add_argument("--out", default=os.path.join(root, "didod_sdk", "node", "thirdParty.txt"))
    parser.add_argument("--readme", default=os.path.join(root, "tools", "notices", "README.md"))
    args = parser.parse_args()

    paths = resolved_paths(args.exe)
    # package -> (sonames, how it is used)
    packages = {}
    order = []

    def add(package, soname, use):
        if package not in packages:
            packages[package] = ([], use)
            order.append(package)
        if soname:
            packages[package][0].append(soname)

    for soname in needed(args.exe):
        if soname in SYSTEM or soname.startswith("libhv_"):
            continue  # the system's, and our own shipped libraries
        path = paths.get(soname) or find_library(soname)
        package = package_of(path) if path else None
        if not package:
            sys.exit("Cannot find the Debian package of %s." % soname)
        add(package, soname, next((u for p, u in LOAD_ORDER.items() if soname.startswith(p)), "linked"))
    for soname, use in LINKED_AS_NEEDED.items():
        path = find_library(soname)
        package = package_of(path) if path else None
        if not package:
            sys.exit("Cannot find the Debian package of %s." % soname)
        add(package, soname, use)
    for soname, use in RUNTIME_LOADED.items():
        path = find_library(soname)
        package = package_of(path) if path else None
        if not package:
            sys.exit("Cannot find the Debian package of %s." % soname)
        add(package, soname, "loaded at run time: " + use)
    for package, use in COMPILED_IN.items():
        add(package, None, "compiled in: " + use)

    sections = [INTRO]
    rows = []
    seen = {}  # copyright text -> the package whose section holds it
    for package in order:
        sonames, use = packages[package]
        text = copyright_of(package)
        if text in seen:
            text = "The copyright record of this package is the one of %s above.\n" % seen[text]
        else:
            seen[text] = package
        version = version_of(package)
        name = upstream_name(copyright_of(package), package)
        head = "%s (Debian package %s %s)" % (name, package, version)
        lines = [BAR, head, BAR]
        if sonames:
            lines.append("Libraries: " + ", ".join(sonames))
        lines.append("Use: " + use)
        lines.append("")
        sections.append("\n".join(lines) + "\n" + text.rstrip("\n") + "\n")
        rows.append("| %s | %s | %s | %s |" % (package, version, ", ".join(sonames) or "-", use))
    for stem, (name, package, use) in FETCHED.items():
        with open(os.path.join(root, "deps", "fonts", stem + ".LICENSE"), encoding="utf-8") as f:
            text = f.read()
        lines = [BAR, "%s (npm package %s)" % (name, package), BAR, "Use: compiled in: " + use, ""]
        sections.append("\n".join(lines) + "\n" + text.rstrip("\n") + "\n")
        rows.append("| %s | %s | - | compiled in: %s |" % tuple(package.split(" ") + [use]))

    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(sections))
    with open(args.readme, "w", encoding="utf-8") as f:
        f.write(README_HEAD)
        f.write("| package | version | libraries | use |\n|---|---|---|---|\n")
        f.write("\n".join(rows) + "\n")
    print("Wrote %s (%d packages)." % (args.out, len(order) + len(FETCHED)))


README_HEAD = """# The notices text

`didod_sdk/node/thirdParty.txt` holds the licence notices of the open-source libraries that the
`didod` executable uses; the build embeds it (`thirdPartyLicenseText`, `Engine::thirdPartyLicenseInfo`,
the command line's "thirdParty" mode). It is generated, on request, by

    python3 tools/notices/make_notices.py [--exe build/didod_cli/didod]

which reads the executable's NEEDED entries, finds each library's Debian package (`dpkg -S`) and copies
the package's `/usr/share/doc/<package>/copyright` file. Libraries loaded at run time and header-only
libraries compiled in are listed in the script. The C library and the program loader are the system's
and are not listed. Run it again after a change of the linked libraries and commit both files.

Packages of the last run:

"""

if __name__ == "__main__":
    main()
