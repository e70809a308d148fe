#!/usr/bin/env python3
"""Writes ../data/ior_presets.txt, the refractive-index preset tables, from the optical-constants
files of the refractiveindex.info database (CC0; see ../data/README.md).

Usage: make_ior_tables.py SOURCE_DIR  (the folder of <preset>.yml files)

Tabulated rows are taken as they are; a dispersion formula is evaluated at N evenly spaced
wavelengths over the file's range. Wavelengths are written in nm (micrometres x 1000), every number
in its shortest exact form. The tables follow in PRESETS order, n then k, each as "wl value" rows
after a comment line naming it.
"""
import math
import os
import sys

import yaml

# name: (n source, k source); "formula" = evaluate the file's formula at 101 points.
PRESETS = [
    ("acetone", "formula", None), ("benzene", "formula", None), ("water", "nk", "nk"),
    ("baf10", "formula", "k"), ("bk7", "formula", "k"), ("soda_lime_bronze", "formula", "k"),
    ("soda_lime_clear", "formula", "k"), ("soda_lime_green", "formula", "k"), ("soda_lime_grey", "formula", "k"),
    ("aluminum", "nk", "nk"), ("brass", "nk", "nk"), ("copper", "nk", "nk"), ("gold", "nk", "nk"),
    ("iron", "nk", "nk"), ("lead", "nk", "nk"), ("mercury", "nk", "nk"), ("platinum", "nk", "nk"),
    ("silver", "nk", "nk"), ("titanium", "nk", "nk"),
    ("cellulose", "formula", None), ("nas21", "formula", None), ("optorez1330", "formula", None),
    ("pmma", "formula", None), ("polycarbonate", "formula", None), ("polystyrene", "formula", None),
    ("pvp", "formula", "nk"), ("zeonexE48R", "formula", None),
    ("diamond", "nk", "nk"), ("germanium", "nk", "nk"), ("ice", "nk", "nk"), ("quartz", "formula", None),
    ("salt", "formula", None), ("sapphire", "formula", None), ("silicon", "nk", "nk"),
    ("acetylene", "nk", "nk"), ("diesel", "nk", "nk"), ("propane", "nk", "nk"),
]
FORMULA_POINTS = 101


def formula_n(kind, c, lam):
    """n at lam micrometres for the database's formula types 1, 2, 3 and 5."""
    l2 = lam * lam
    if kind == 1:
        s = c[0] + sum(c[j] * l2 / (l2 - c[j + 1] ** 2) for j in range(1, len(c) - 1, 2))
        return math.sqrt(1.0 + s)
    if kind == 2:
        s = c[0] + sum(c[j] * l2 / (l2 - c[j + 1]) for j in range(1, len(c) - 1, 2))
        return math.sqrt(1.0 + s)
    if kind == 3:
        return math.sqrt(c[0] + sum(c[j] * lam ** c[j + 1] for j in range(1, len(c) - 1, 2)))
    if kind == 5:
        return c[0] + sum(c[j] * lam ** c[j + 1] for j in range(1, len(c) - 1, 2))
    raise ValueError("formula %d" % kind)


def rows(block):
    return [[float(x) for x in line.split()] for line in block["data"].strip().splitlines() if line.strip()]


def tables(path, n_src, k_src):
    with open(path, encoding="utf-8") as f:
        doc = yaml.safe_load(f)
    blocks = {b["type"]: b for b in doc["DATA"]}
    formula = next((b for t, b in blocks.items() if t.startswith("formula ") and t != "formula A"), None)
    n = k = None
    if n_src == "formula":
        kind = int(formula["type"].split()[1])
        coef = [float(x) for x in str(formula["coefficients"]).split()]
        a, b = (float(x) for x in str(formula["wavelength_range"]).split())
        n = []
        for i in range(FORMULA_POINTS):
            lam = a + (b - a) * i / (FORMULA_POINTS - 1)
            n.append((1000.0 * lam, formula_n(kind, coef, lam)))
    else:
        n = [(1000.0 * r[0], r[1]) for r in rows(blocks["tabulated nk"])]
    if k_src == "nk":
        k = [(1000.0 * r[0], r[2]) for r in rows(blocks["tabulated nk"])]
    elif k_src == "k":
        k = [(1000.0 * r[0], r[1]) for r in rows(blocks["tabulated k"])]
    return n, k


def main():
    src = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    out = [
        "# Refractive-index presets: (wavelength nm, value) rows per table, n then k, in preset order.",
        "# Made by didod_nodes/spectral/tools/make_ior_tables.py; sources in README.md.",
    ]
    for name, n_src, k_src in PRESETS:
        n, k = tables(os.path.join(src, name + ".yml"), n_src, k_src)
        for label, table in (("n", n), ("k", k)):
            if table is None:
                continue
            out.append("# %s %s %d" % (name, label, len(table)))
            out.extend("%r %r" % (wl, v) for wl, v in table)
    with open(os.path.join(here, "..", "data", "ior_presets.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
