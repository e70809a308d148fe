#!/usr/bin/env python3
"""Checks that the SDK's includes follow its folder order.

Every folder of didod_sdk/ has a rank; a file may include headers of its own folder and of
folders of a lower rank only. Folders that share a rank do not include each other. No SDK
file includes a header of the renderer layers above the SDK.

Usage: check-includes.py [REPOSITORY_ROOT]   (exit status 1 on any fault)
"""
import os
import re
import sys

# Bottom to top. Folders on one line share a rank.
SDK_ORDER = [
    ["usdstage"],  # the USD stage layer (its own shared library, over the C++ library only)
    ["interfaces"],  # abstract object interfaces, value-type vocabulary, factory declarations
    ["api"],  # the public handles, over the interfaces only
    ["graph"],  # reads and traversal over the interfaces: iterators, paths, transforms, graph tables
    ["util"],  # pure helpers: maths, JSON, camera and sun calculations, projections
    ["pbr"],  # texture sets: matching files to channels, archives, wiring into a material
    ["image"],  # the SVG image object
    ["icons"],  # the SDK icon table
    ["attr"],  # attribute values, attribute information, enum items, language texts
    ["node"],  # the object graph: nodes, inputs, outputs, layouts, library information
    ["scene"],  # the scene container, its events and undo history
    ["codec", "defs"],  # scene file codecs; the node-definition reader and node help
    ["color", "obb"],  # colour configuration; oriented boxes
    ["edit"],  # scene editing: conversions, texture wiring, colour-space refresh
    ["files", "vulkan"],  # scene files by kind and the upgrade; the Vulkan device and helper layer
    ["usd"],  # USD import: the stage library's locator and diagnostics delegate
    ["import"],  # the import dispatch and the model and USD importers
]

# Top-level folders of the repository that hold layers above the SDK.
RENDERER_ROOTS = ["didod/", "didod_nodes/", "didod_cli/", "didod_gui/"]

INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    sdk = os.path.join(root, "didod_sdk")
    rank = {}
    for i, folders in enumerate(SDK_ORDER):
        for folder in folders:
            rank[folder] = i

    faults = []
    for dirpath, dirnames, filenames in os.walk(sdk):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, sdk)
        if rel_dir == ".":
            continue
        top = rel_dir.split(os.sep)[0]
        if top not in rank:
            if any(f.endswith(SOURCE_SUFFIXES) for f in filenames) or dirpath == os.path.join(sdk, top):
                faults.append(f"didod_sdk/{top}/: folder has no place in the SDK order")
            dirnames[:] = []
            continue
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            shown = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line_no, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    where = f"{shown}:{line_no}: includes \"{target}\""
                    if any(target.startswith(r) for r in RENDERER_ROOTS):
                        faults.append(f"{where}, a header of a layer above the SDK")
                        continue
                    parts = target.split("/")
                    if parts[0] != "didod_sdk" or len(parts) < 3:
                        continue
                    other = parts[1]
                    if other == top:
                        continue
                    if other not in rank:
                        faults.append(f"{where}, a folder outside the SDK order")
                    elif rank[other] > rank[top]:
                        faults.append(f"{where}, which sits above {top}/ in the SDK order")
                    elif rank[other] == rank[top]:
                        faults.append(f"{where}, a folder of the same rank as {top}/")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the SDK folder order (scripts/check-includes.py)")
        return 1
    print("SDK includes follow the folder order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
