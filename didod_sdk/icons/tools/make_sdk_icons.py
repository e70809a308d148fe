#!/usr/bin/env python3
"""Draws the SDK's node icons into ../svg/ as simple geometric glyphs, and writes ../SdkIcons.cmake
and ../SdkIconList.inc. Run from anywhere; the output is committed. The "missing" icon is not drawn
here: it is the core icon table's fallback drawing."""
import hashlib
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "svg")

NAMES = """areaLight arrowDown arrowLeft arrowRight arrowUp autoSelectOff autoSelectOn didod didod_b bevel
blendMaterial blueDot bumpMap camera carPaint ceramic checker clipPlane clone cloneAll cloneOne closeDisabled
closeHovered closeNormal closePressed color colorBlend colorRamp complexIor complexLayer complexMaterial
complexSheet conductor copy cube cylinder dateTime dielectric dir directionalLight disableDome disk emitter
emitterProjector environment export fileTexture filterCaustics flakes geometry glass gold grass grassPlane
greenDot grid groundPlane hamburgerMenu help hidden imageDome import info inherit instancer lambert layer
layeredConductor layeredDielectric layers lens lensFilter light liveLights location material materials maths
mesh metal minusSign misc missing node nodeHelp noise normalMap nullMaterial number orenNayar panel pass paste
path pbr percent plane plastic plusSign pointLight polygon polypropylene postEffect principled quickMaterial
rampInOut randomColor randomNumber redDot refMaterial reference region remove renderFlags renderPass rgbXform
scalarToVector scatter scattering scratches sensor settings sheet skyDome spd spectrum sphere spotLight
stackMaterial string subdivision subsurface sun swapOrientation temperature texform texture thicknessMap
thinFilm timeSpan tonemapping tree triplanar uber urethane vectorToScalar visible volumetricMaterial voronoi
water xform yellowDot""".split()

MATERIALS = {"blendMaterial", "carPaint", "ceramic", "complexIor", "complexLayer", "complexMaterial", "complexSheet",
             "conductor", "dielectric", "glass", "gold", "lambert", "layeredConductor", "layeredDielectric", "material",
             "materials", "metal", "nullMaterial", "orenNayar", "pbr", "plastic", "polypropylene", "principled",
             "quickMaterial", "refMaterial", "sheet", "stackMaterial", "subsurface", "uber", "urethane",
             "volumetricMaterial", "thinFilm", "flakes", "scattering", "water"}
LIGHTS = {"areaLight", "directionalLight", "emitter", "emitterProjector", "light", "liveLights", "pointLight",
          "spotLight", "sun", "skyDome", "imageDome", "environment", "disableDome"}
DOTS = {"blueDot": "#2F6FD6", "greenDot": "#36B24A", "redDot": "#D63A2F", "yellowDot": "#E8C61E"}
SMALL = {"arrowDown", "arrowLeft", "arrowRight", "arrowUp", "closeDisabled", "closeHovered", "closeNormal",
         "closePressed", "minusSign", "plusSign", "hamburgerMenu"}


def colour(name):
    h = hashlib.sha256(name.encode()).digest()
    hue = h[0] / 255.0 * 360.0
    s, l = 0.55, 0.52
    c = (1 - abs(2 * l - 1)) * s
    x = c * (1 - abs((hue / 60.0) % 2 - 1))
    m = l - c / 2
    r, g, b = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][int(hue // 60) % 6]
    return "#%02X%02X%02X" % (int((r + m) * 255), int((g + m) * 255), int((b + m) * 255))


def document(size, body):
    box = "0 0 %.2f %.2f" % (size, size)
    lines = [
        "\ufeff<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">",
        "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"",
        "\twidth=\"%g\" height=\"%g\" viewBox=\"%s\" xml:space=\"preserve\">" % (size, size, box),
    ]
    lines += ["\t" + e for e in body]
    lines.append("</svg>")
    return "\r\n".join(lines) + "\r\n"


def polygon(points, fill):
    return "<polygon points=\"%s\" fill=\"%s\"/>" % (" ".join("%.2f,%.2f" % p for p in points), fill)


def star(cx, cy, r_out, r_in, n):
    pts = []
    for i in range(2 * n):
        r = r_out if i % 2 == 0 else r_in
        a = math.pi * i / n - math.pi / 2
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def glyph(name, size):
    s = size / 288.0
    col = colour(name)
    if name in DOTS:
        return ["<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"%s\"/>" % (size / 2, size / 2, size * 0.3, DOTS[name])]
    if name.startswith("arrow"):
        d = {"arrowUp": 0, "arrowRight": 90, "arrowDown": 180, "arrowLeft": 270}[name]
        pts = [(144, 50), (238, 200), (50, 200)]
        return ["<g transform=\"scale(%.4f) rotate(%d 144 144)\">%s</g>" % (s, d, polygon(pts, "#AAAAAA"))]
    if name.startswith("close"):
        grey = {"closeDisabled": "#555555", "closeHovered": "#DDDDDD", "closeNormal": "#AAAAAA",
                "closePressed": "#FFFFFF"}[name]
        return ["<g transform=\"scale(%.4f)\"><path d=\"M70 94 L94 70 L144 120 L194 70 L218 94 L168 144 L218 194 "
                "L194 218 L144 168 L94 218 L70 194 L120 144 Z\" fill=\"%s\"/></g>" % (s, grey)]
    if name in ("plusSign", "minusSign", "hamburgerMenu"):
        bars = {"plusSign": ["<rect x=\"124\" y=\"54\" width=\"40\" height=\"180\"/>",
                             "<rect x=\"54\" y=\"124\" width=\"180\" height=\"40\"/>"],
                "minusSign": ["<rect x=\"54\" y=\"124\" width=\"180\" height=\"40\"/>"],
                "hamburgerMenu": ["<rect x=\"54\" y=\"%d\" width=\"180\" height=\"30\"/>" % y for y in (70, 129, 188)]}[name]
        return ["<g transform=\"scale(%.4f)\" fill=\"#AAAAAA\">%s</g>" % (s, "".join(bars))]
    body = ["<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" rx=\"%.2f\" fill=\"#2B2B2B\"/>"
            % (8 * s, 8 * s, 272 * s, 272 * s, 36 * s)]
    if name in MATERIALS:
        body.append("<defs><radialGradient id=\"SVGID_1_\" cx=\"110\" cy=\"105\" r=\"150\" "
                    "gradientUnits=\"userSpaceOnUse\"><stop offset=\"0\" stop-color=\"#FFFFFF\"/>"
                    "<stop offset=\"1\" stop-color=\"%s\"/></radialGradient></defs>" % col)
        body.append("<g transform=\"scale(%.4f)\"><circle cx=\"144\" cy=\"144\" r=\"100\" fill=\"url(#SVGID_1_)\"/></g>" % s)
    elif name in LIGHTS:
        body.append("<g transform=\"scale(%.4f)\">%s<circle cx=\"144\" cy=\"144\" r=\"48\" fill=\"#FFF3B0\"/></g>"
                    % (s, polygon(star(144, 144, 112, 64, 12), col)))
    else:
        h = hashlib.sha256(name.encode()).digest()
        shape = h[1] % 4
        if shape == 0:
            inner = "<rect x=\"74\" y=\"74\" width=\"140\" height=\"140\" rx=\"16\" fill=\"%s\"/>" % col
        elif shape == 1:
            inner = polygon([(144, 56), (232, 212), (56, 212)], col)
        elif shape == 2:
            inner = "<circle cx=\"144\" cy=\"144\" r=\"82\" fill=\"none\" stroke=\"%s\" stroke-width=\"28\"/>" % col
        else:
            inner = polygon([(144, 52), (236, 144), (144, 236), (52, 144)], col)
        body.append("<g transform=\"scale(%.4f)\">%s</g>" % (s, inner))
    return body


def main():
    os.makedirs(OUT, exist_ok=True)
    drawn = [n for n in NAMES if n != "missing"]
    for n in drawn:
        size = 224 if n in SMALL else (256 if n in ("didod", "didod_b") else 288)
        with open(os.path.join(OUT, n + ".svg"), "w", newline="") as f:
            f.write(document(size, glyph(n, size)))
    with open(os.path.join(HERE, "..", "SdkIcons.cmake"), "w") as f:
        f.write("# The SDK's node icons, compressed into didod_sdk (read by didod_sdk/icons/SdkIcons.cpp).\n")
        f.write("# Generated by tools/make_sdk_icons.py.\n")
        f.write("foreach(name\n")
        for n in drawn:
            f.write("    %s\n" % n)
        f.write(")\n  hv_embed_file(didod_sdk didodSdkIcon_${name} ${CMAKE_CURRENT_LIST_DIR}/svg/${name}.svg)\n")
        f.write("endforeach()\n")
    with open(os.path.join(HERE, "..", "SdkIconList.inc"), "w") as f:
        f.write("// Generated by tools/make_sdk_icons.py: X(name) for every drawn icon, in table order.\n")
        for n in drawn:
            f.write("X(%s)\n" % n)
    print(len(NAMES), "names,", len(drawn), "drawn")


if __name__ == "__main__":
    main()
