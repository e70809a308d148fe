#!/usr/bin/env python3
"""One large OBJ mesh side by side: Blender's wm.obj_import against the time Didod's import adds
to a render (a render of the sample with the file imported through -imp, less the same render
without it; both renders stop at the first quality level on a small picture).

  obj_import.py DIDOD SAMPLE [--cells N] [--uvs] [--runs R] [--blender blender]

The file is a grid of N x N cells of two triangles each (N = 1000: 2,000,000 triangles), one
normal for all corners, written into a private folder that is removed at the end.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def write_grid(path, cells, uvs):
    n = cells + 1
    with open(path, "w") as f:
        for y in range(n):
            f.write("".join("v %g %g %g\n" % (x * 0.01, y * 0.01, 0.001 * ((x * 7 + y * 3) % 11))
                            for x in range(n)))
        if uvs:
            for y in range(n):
                f.write("".join("vt %g %g\n" % (x / cells, y / cells) for x in range(n)))
        f.write("vn 0 0 1\n")
        corner = (lambda v: "%d/%d/1" % (v, v)) if uvs else (lambda v: "%d//1" % v)
        for y in range(cells):
            rows = []
            for x in range(cells):
                a = y * n + x + 1
                b, c, d = a + 1, a + n + 1, a + n
                for tri in ((a, b, c), (a, c, d)):
                    rows.append("f " + " ".join(corner(v) for v in tri) + "\n")
            f.write("".join(rows))


BLENDER_SCRIPT = """
import bpy, sys, time
path = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
t = time.perf_counter()
bpy.ops.wm.obj_import(filepath=path)
print("OBJ_IMPORT_SECONDS %.3f" % (time.perf_counter() - t))
"""


def blender_seconds(blender, script, obj):
    out = subprocess.run([blender, "-b", "--factory-startup", "--python", script, "--", obj],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith("OBJ_IMPORT_SECONDS"):
            return float(line.split()[1])
    raise RuntimeError("Blender printed no import time")


def didod_seconds(didod, sample, folder, extra):
    start = time.perf_counter()
    subprocess.run([didod, "-i:" + sample] + extra + ["-res:64x36", "-pf:with beauty: .targetLevel = 1;",
                    "-od:" + folder, "-fo"], capture_output=True, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("didod")
    parser.add_argument("sample")
    parser.add_argument("--cells", type=int, default=1000)
    parser.add_argument("--uvs", action="store_true")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--blender", default="blender")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="obj-import-") as folder:
        obj = os.path.join(folder, "grid.obj")
        write_grid(obj, args.cells, args.uvs)
        script = os.path.join(folder, "import.py")
        with open(script, "w") as f:
            f.write(BLENDER_SCRIPT)
        blender, plain, imported = [], [], []
        for _ in range(args.runs):
            blender.append(blender_seconds(args.blender, script, obj))
            plain.append(didod_seconds(args.didod, args.sample, folder, []))
            imported.append(didod_seconds(args.didod, args.sample, folder, ["-imp:" + obj]))
        added = statistics.median(imported) - statistics.median(plain)
        print("file: %.1f MB, %d triangles" % (os.path.getsize(obj) / 1e6, 2 * args.cells * args.cells))
        print("Blender wm.obj_import: median %.2f s (%s)" % (statistics.median(blender),
                                                            ", ".join("%.2f" % s for s in blender)))
        print("Didod render with -imp: median %.2f s, without: %.2f s, added %.2f s (%.2f x Blender)" %
              (statistics.median(imported), statistics.median(plain), added, added / statistics.median(blender)))


if __name__ == "__main__":
    sys.exit(main())
