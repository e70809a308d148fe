#!/usr/bin/env python3
"""Draws the built-in SVG icons into ../svg/. Run from anywhere; the output is committed."""
import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "svg")


def document(width, height, body, indent="    ", box=None):
    box = box or "0 0 %.2f %.2f" % (width, height)
    w = ("%g" % width)
    h = ("%g" % height)
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">',
        '<svg version="1.1" baseProfile="full" xmlns="http://www.w3.org/2000/svg" '
        'xmlns:xlink="http://www.w3.org/1999/xlink"',
        indent + 'width="%s" height="%s" viewBox="%s" enable-background="new %s" xml:space="preserve">' % (w, h, box, box),
    ]
    lines += [indent + element for element in body]
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def pts(points):
    return " ".join("%.2f,%.2f" % p for p in points)


def ring_path(cx, cy, r):
    # A full circle as two half arcs.
    return "M%.2f %.2f A%.2f %.2f 0 1 1 %.2f %.2f A%.2f %.2f 0 1 1 %.2f %.2f Z" % (
        cx - r, cy, r, r, cx + r, cy, r, r, cx - r, cy)


def hook_points(cx, cy, outer, inner, stem_bottom, stem_half):
    """Outline of a question-mark hook: a thick arc from the left over the top to the lower
    right, then a stem straight down."""
    outline = []
    start, end = math.radians(200), math.radians(-60)
    steps = 24
    for i in range(steps + 1):
        a = start + (end - start) * i / steps
        outline.append((cx + outer * math.cos(a), cy - outer * math.sin(a)))
    # Down the stem on its right side, back up on its left.
    join_x = cx + stem_half
    outline.append((join_x, cy + outer * 0.95))
    outline.append((join_x, stem_bottom))
    outline.append((cx - stem_half, stem_bottom))
    outline.append((cx - stem_half, cy + inner * 0.9))
    for i in range(steps, -1, -1):
        a = start + (end - start) * i / steps
        outline.append((cx + inner * math.cos(a), cy - inner * math.sin(a)))
    return outline


def question_mark(cx, cy, scale):
    hook = hook_points(cx, cy, 56 * scale, 24 * scale, cy + 96 * scale, 16 * scale)
    d = "M" + " L".join("%.2f %.2f" % p for p in hook) + " Z"
    d += " " + ring_path(cx, cy + 132 * scale, 18 * scale)
    return d


def rounded_square(color):
    return ['<rect x="16" y="16" width="224" height="224" rx="40" ry="40" fill="%s"/>' % color]


def cross(color):
    return ['<path d="M52 52 L172 172 M172 52 L52 172" fill="none" stroke="%s" stroke-width="36" '
            'stroke-linecap="round"/>' % color]


LOGO = ("M0 0 H14 C26 0 33.75 10 33.75 24.89 C33.75 39.77 26 49.77 14 49.77 H0 Z "
        "M9 9 V40.77 H14 C20.5 40.77 24.75 34.5 24.75 24.89 C24.75 15.27 20.5 9 14 9 Z")

ICONS = {}
ICONS["didod"] = document(33.7539, 49.7734, ['<path d="%s" fill="#007ED8" fill-rule="evenodd"/>' % LOGO],
                          box="0 0 33.75 49.77")
ICONS["didod-b"] = document(288, 288, [
    '<path transform="translate(76.50 44.46) scale(4)" d="%s" fill="#007ED8" fill-rule="evenodd"/>' % LOGO])
ICONS["clone-all"] = document(288, 288, [
    '<rect x="24" y="48" width="120" height="192" rx="16" ry="16" fill="#B4B4B4"/>',
    '<path d="M108 96 L212 76 M108 144 L212 144 M108 192 L212 212" fill="none" stroke="#888888" stroke-width="8"/>',
    '<circle cx="108" cy="96" r="14" fill="#888888"/>',
    '<circle cx="108" cy="144" r="14" fill="#888888"/>',
    '<circle cx="108" cy="192" r="14" fill="#888888"/>',
    '<rect x="212" y="56" width="44" height="40" rx="8" ry="8" fill="#888888"/>',
    '<rect x="212" y="124" width="44" height="40" rx="8" ry="8" fill="#888888"/>',
    '<rect x="212" y="192" width="44" height="40" rx="8" ry="8" fill="#888888"/>',
])
ICONS["clone-one"] = document(288, 288, [
    '<rect x="48" y="48" width="192" height="192" rx="16" ry="16" fill="#B4B4B4"/>',
    '<circle cx="208" cy="96" r="14" fill="#888888"/>',
    '<circle cx="208" cy="144" r="14" fill="#888888"/>',
    '<circle cx="208" cy="192" r="14" fill="#888888"/>',
])
ICONS["close"] = document(224, 224, cross("#A10000"))
ICONS["x"] = document(224, 224, cross("#A10000"), indent="\t")
ICONS["remove"] = document(224, 224, cross("#D50000"))
ICONS["copy"] = document(288, 288, [
    '<circle cx="112" cy="176" r="84" fill="#888888"/>',
    '<circle cx="176" cy="112" r="84" fill="#B4B4B4"/>',
])
ICONS["export"] = document(288, 288, [
    '<path d="M120 64 H48 V224 H120" fill="none" stroke="#888888" stroke-width="24"/>',
    '<polygon points="%s" fill="#B4B4B4"/>' % pts([(96, 128), (196, 128), (196, 84), (260, 144), (196, 204),
                                                   (196, 160), (96, 160)]),
])
ICONS["import"] = document(288, 288, [
    '<path d="M168 64 H240 V224 H168" fill="none" stroke="#888888" stroke-width="24"/>',
    '<polygon points="%s" fill="#B4B4B4"/>' % pts([(28, 128), (140, 128), (140, 84), (204, 144), (140, 204),
                                                   (140, 160), (28, 160)]),
])
HELP = document(288, 288, [
    '<path d="%s %s" fill="#A0A0A0" fill-rule="evenodd"/>' % (ring_path(144, 144, 128), question_mark(144, 106, 0.9)),
])
ICONS["help"] = HELP
ICONS["node-help"] = HELP
ICONS["info"] = document(288, 288, [
    '<path d="%s %s M128 124 H160 V224 H128 Z" fill="#A0A0A0" fill-rule="evenodd"/>' % (
        ring_path(144, 144, 128), ring_path(144, 84, 20)),
])
ICONS["hidden"] = document(256, 255.999, rounded_square("#4D4D4D"), box="0 0 256.00 256.00")
ICONS["inherit"] = document(256, 255.999, rounded_square("#007ED8"), box="0 0 256.00 256.00")
ICONS["visible"] = document(256, 255.999, rounded_square("#F7DA6D"), box="0 0 256.00 256.00")
ICONS["misc"] = document(288, 288, [
    '<path d="M76 56 H40 V232 H76 M212 56 H248 V232 H212" fill="none" stroke="#B4B4B4" stroke-width="20"/>',
    '<rect x="84" y="132" width="32" height="24" fill="#B4B4B4"/>',
    '<rect x="128" y="132" width="32" height="24" fill="#B4B4B4"/>',
    '<rect x="172" y="132" width="32" height="24" fill="#B4B4B4"/>',
])
ICONS["output-link"] = document(224, 224, [
    '<path d="M112 48 H48 V176 H176 V112" fill="none" stroke="#666666" stroke-width="16"/>',
    '<path d="M100 124 L168 56" fill="none" stroke="#666666" stroke-width="16"/>',
    '<polygon points="%s" fill="#666666"/>' % pts([(124, 36), (188, 36), (188, 100)]),
])
FALLBACK = document(288, 288, [
    '<path d="%s" fill="#B6B6B6"/>' % question_mark(144, 100, 1.2),
], indent="\t")

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, text in ICONS.items():
        if name == "node-help":
            continue  # the same text as help
        with open(os.path.join(OUT, name + ".svg"), "w") as f:
            f.write(text)
    with open(os.path.join(OUT, "fallback.svg"), "w") as f:
        f.write(FALLBACK)
