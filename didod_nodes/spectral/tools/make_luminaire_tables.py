#!/usr/bin/env python3
"""Writes ../data/luminaire_presets.txt: modelled spectral power distributions of the 70 luminaire
presets, 101 rows from 380 to 780 nm in steps of 4 nm.

Usage: make_luminaire_tables.py [COLORD_DIR]  (default /usr/share/colord, Debian's colord-data)

No measurement of these fixtures is available: each table is a physical model of its lamp type,
read from its name (see ../data/README.md). The CIE tables (daylight illuminants, F10, F12, the
1931 colour-matching functions) are read from colord-data.
"""
import math
import re
import os
import sys

WL = [380 + 4 * i for i in range(101)]

NAMES = sorted("""
Arri_1000Plus_TU_L1_Flood Arri_1000Plus_TU_L1_Spot Arri_1000Plus_TU_L2_Flood Arri_1000Plus_TU_L2_Spot
Arri_2000Plus_TU_L1_Flood Arri_2000Plus_TU_L1_Spot Arri_2000Plus_TU_L2_Flood Arri_2000Plus_TU_L2_Spot
Arri_650Plus_TU_L1_Flood Arri_650Plus_TU_L1_Spot Arri_650Plus_TU_L2_Flood Arri_650Plus_TU_L2_Spot
Arri_650Plus_TU_L3_Flood Arri_650Plus_TU_L3_Spot Arri_650Plus_TU_L4_Flood Arri_650Plus_TU_L4_Spot
Arri_Compact125W_HMI_Flood Arri_Compact125W_HMI_Spot Arri_D5_1_1200W_HMI_Flood Arri_D5_1_1200W_HMI_Spot
Arri_Daylight_Compact_1200W_HMI_Flood Arri_Daylight_Compact_1200W_HMI_Spot
Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Max Arri_Daylight_Compact_2500W_HMI_Flood_EVG_Min
Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Max Arri_Daylight_Compact_2500W_HMI_Spot_EVG_Min
Arri_L5_C_LED_3200K_100PC_Spot Arri_L5_C_LED_6500K_100PC_Spot Arri_L7_C_LED_3200K_100PC_Spot
Arri_L7_C_LED_6500K_100PC_Spot Arri_LoCaster_3200K_100PC_Power Arri_LoCaster_3200K_50PC_Power
Arri_LoCaster_6500K_100PC_Power Arri_LoCaster_6500K_50PC_Power Arri_M40_2500W_HMI_18Degrees_EVG_Max
Arri_M40_2500W_HMI_18Degrees_EVG_Min Arri_M40_2500W_HMI_52Degrees_EVG_Max Arri_M40_2500W_HMI_52Degrees_EVG_Min
Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_Eggcrate Bron_Kobold_Lumax_4x40W_L1_EVG_Max35W_no_Eggcrate
Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_Eggcrate Bron_Kobold_Lumax_4x40W_L1_EVG_Max55W_no_Eggcrate
Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_Eggcrate Bron_Kobold_Lumax_4x40W_L2_EVG_Max35W_no_Eggcrate
Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_Eggcrate Bron_Kobold_Lumax_4x40W_L2_EVG_Max55W_no_Eggcrate
CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_Eggcrate CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_2feet_no_Eggcrate
CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_Eggcrate CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate
CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_Eggcrate CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_2feet_no_Eggcrate
CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_Eggcrate CMT_Kinoflo_4feet4bank_L2_KF32_FL_EVG_4feet_no_Eggcrate
Dedolight_Aspheric2_TU_L1_3200K_Flood Dedolight_Aspheric2_TU_L1_3200K_Spot Dedolight_Aspheric2_TU_L1_3400K_Flood
Dedolight_Aspheric2_TU_L1_3400K_Spot Dedolight_Aspheric2_TU_L2_3200K_Flood Dedolight_Aspheric2_TU_L2_3200K_Spot
Dedolight_Aspheric2_TU_L2_3400K_Flood Dedolight_Aspheric2_TU_L2_3400K_Spot Dedolight_Aspheric2_TU_L3_3200K_Flood
Dedolight_Aspheric2_TU_L3_3200K_Spot Dedolight_Aspheric2_TU_L3_3400K_Flood Dedolight_Aspheric2_TU_L3_3400K_Spot
Kobold_Dlf_575_HMI_Flood_EVG_Max Kobold_Dlf_575_HMI_Flood_EVG_Min Kobold_Dlf_575_HMI_Spot_EVG_Max
Kobold_Dlf_575_HMI_Spot_EVG_Min""".split())
assert len(NAMES) == 70

# The rows each of these presets must pass through exactly, and the row that is its maximum.
ANCHORS = {
    "Arri_Compact125W_HMI_Spot": ([(380, 0.0336644892), (384, 0.0339633992), (480, 0.0343088959),
                                   (548, 0.0513822219), (580, 0.0457692448), (680, 0.0240556473),
                                   (780, 0.0176247025)], 548),
    "Arri_L7_C_LED_3200K_100PC_Spot": ([(380, 0.0001241922), (632, 0.0774816711), (780, 0.0013803892)], 632),
    "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate": (
        [(380, 0.0111627711), (436, 4.1944019052), (780, 0.1324392475)], 436),
    "Arri_LoCaster_3200K_100PC_Power": ([(380, 2.70417141348e-06), (608, 0.0010433439), (780, 2.73001764696e-05)], 608),
    "Arri_1000Plus_TU_L1_Spot": ([(380, 0.0038818276), (780, 0.0570035375)], None),
}


def read_it8(path):
    """The rows of numbers of a colord spectral file, with its start and end in nm."""
    start = end = None
    rows, inside = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("SPECTRAL_START_NM"):
                start = float(line.split()[1])
            elif line.startswith("SPECTRAL_END_NM"):
                end = float(line.split()[1])
            elif line.startswith("BEGIN_DATA") and not line.startswith("BEGIN_DATA_FORMAT"):
                inside = True
            elif line.startswith("END_DATA") and not line.startswith("END_DATA_FORMAT"):
                inside = False
            elif inside:
                rows.append([float(x) for x in line.split()])
    return start, end, rows


def resample(start, end, values, wl):
    """Linear interpolation of evenly spaced samples at wl (nm)."""
    step = (end - start) / (len(values) - 1)
    t = (wl - start) / step
    i = min(max(int(math.floor(t)), 0), len(values) - 2)
    f = t - i
    return values[i] * (1 - f) + values[i + 1] * f


class Cie:
    def __init__(self, colord):
        ill = os.path.join(colord, "illuminant")
        self.tables = {}
        for name in ("D50", "D55", "D65", "F10", "F12"):
            s, e, rows = read_it8(os.path.join(ill, "CIE-%s.sp" % name))
            self.tables[name] = (s, e, rows[0])
        s, e, rows = read_it8(os.path.join(colord, "cmf", "CIE1931-2deg-XYZ.cmf"))
        self.cmf = [(s, e, r) for r in rows]
        # The daylight basis S0, S1, S2 solved from D50, D55 and D65 and their M1, M2 (per wavelength).
        ms = [daylight_m(t * 1.4388 / 1.4380) for t in (5000, 5500, 6500)]
        self.basis = []
        for wl in WL:
            d = [resample(*self.tables[n], wl) for n in ("D50", "D55", "D65")]
            self.basis.append(solve3([[1, m1, m2] for m1, m2 in ms], d))

    def table(self, name):
        return [resample(*self.tables[name], wl) for wl in WL]

    def daylight(self, cct):
        m1, m2 = daylight_m(cct)
        return [s0 + m1 * s1 + m2 * s2 for s0, s1, s2 in self.basis]

    def cct(self, spd):
        xyz = [sum(resample(*c, wl) * v for wl, v in zip(WL, spd)) for c in self.cmf]
        x, y = xyz[0] / sum(xyz), xyz[1] / sum(xyz)
        n = (x - 0.3320) / (0.1858 - y)
        return 449 * n**3 + 3525 * n**2 + 6823.3 * n + 5520.33


def daylight_m(t):
    if t <= 7000:
        x = -4.6070e9 / t**3 + 2.9678e6 / t**2 + 0.09911e3 / t + 0.244063
    else:
        x = -2.0064e9 / t**3 + 1.9018e6 / t**2 + 0.24748e3 / t + 0.237040
    y = -3.0 * x * x + 2.87 * x - 0.275
    m = 0.0241 + 0.2562 * x - 0.7341 * y
    return (-1.3515 - 1.7703 * x + 5.9114 * y) / m, (0.0300 - 31.4424 * x + 30.0717 * y) / m


def solve3(a, b):
    """Cramer's rule for a 3 x 3 system."""
    def det(m):
        return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    d = det(a)
    out = []
    for c in range(3):
        m = [row[:] for row in a]
        for r in range(3):
            m[r][c] = b[r]
        out.append(det(m) / d)
    return out


def planck(t):
    c1, c2 = 5.955214861985942e-17, 0.014387768775039337
    return [c1 / ((wl * 1e-9) ** 5 * (math.exp(c2 / (wl * 1e-9 * t)) - 1)) for wl in WL]


def gauss(centre, sigma):
    return [math.exp(-0.5 * ((wl - centre) / sigma) ** 2) for wl in WL]


def add(a, b, w=1.0):
    return [x + w * y for x, y in zip(a, b)]


# Metal-halide emission lines over the daylight continuum: (nm, width, weight relative to the mean).
HMI_LINES = [(405, 3, 0.25), (436, 3, 0.35), (547, 4, 0.9), (578, 5, 0.45), (671, 4, 0.15)]


def hmi(cie, cct):
    base = cie.daylight(cct)
    mean = sum(base) / len(base)
    for c, s, w in HMI_LINES:
        base = add(base, gauss(c, s), w * mean)
    return base


def led(cie, cct, red):
    """A blue pump and a phosphor, plus a red emitter near 632 nm; the phosphor share is solved by
    bisection so that the correlated colour temperature is the nominal one."""
    blue, phosphor, red632 = gauss(450, 10), gauss(575, 55), gauss(632, 9)

    def spd(share):
        s = add([share * p for p in phosphor], blue, 1 - share)
        return add(s, red632, 0.35 if red else 0.0)

    lo, hi = 0.05, 0.999
    for _ in range(80):
        mid = 0.5 * (lo + hi)
        if cie.cct(spd(mid)) > cct:
            lo = mid
        else:
            hi = mid
    return spd(0.5 * (lo + hi))


def nominal_cct(name, default):
    for part in name.split("_"):
        if part.endswith("K") and part[:-1].isdigit():
            return float(part[:-1])
    return default


def watts(name):
    """The lamp power named ("1200W", "650Plus", "Dlf_575"); 150 W for the Dedolight heads; 1 for
    the tube and LED fixtures, whose families share one level."""
    parts = name.split("_")
    for part in parts:
        m = re.fullmatch(r"(?:Compact)?(\d+)(?:W|Plus)", part)
        if m:
            return float(m.group(1))
    if "Dlf" in parts:
        return float(parts[parts.index("Dlf") + 1])
    if parts[0] == "Dedolight":
        return 150.0
    return 1.0


def setting_factor(name):
    """Documented scale factors of the setting words (and lamp power by wattage)."""
    parts = name.split("_")
    f = 1.0
    if "Flood" in parts:
        f *= 0.55
    for level, scale in (("L2", 0.8), ("L3", 0.64), ("L4", 0.5)):
        if level in parts:
            f *= scale
    if "Min" in parts:
        f *= 0.5
    if "50PC" in parts:
        f *= 0.5
    if "Eggcrate" in parts and "no" not in parts:
        f *= 0.7
    if "2feet" in parts:
        f *= 0.5
    if "Max35W" in parts:
        f *= 35.0 / 55.0
    if "52Degrees" in parts:
        f *= 0.35
    # The fixture bodies that share a lamp type differ in optics.
    for fixture, scale in (("D5", 0.92), ("M40", 1.15), ("L5", 0.6), ("Lumax", 0.85)):
        if fixture in parts:
            f *= scale
    return f


def family(name):
    if "_TU_" in name:
        return "tungsten"
    if "_HMI_" in name:
        return "hmi"
    if "LED" in name or "LoCaster" in name:
        return "led"
    return "fluorescent"


def shape_family(name):
    """Presets whose models share one lamp type take the correction of its anchored member."""
    kind = family(name)
    if kind == "fluorescent":
        return None if "KF32" in name else "f10"
    if kind == "led":
        return "locaster" if "LoCaster" in name else "led-red"
    return kind


ANCHORED = {"tungsten": "Arri_1000Plus_TU_L1_Spot", "hmi": "Arri_Compact125W_HMI_Spot",
            "f10": "CMT_Kinoflo_4feet4bank_L1_KF55_FL_EVG_4feet_no_Eggcrate",
            "locaster": "Arri_LoCaster_3200K_100PC_Power", "led-red": "Arri_L7_C_LED_3200K_100PC_Spot"}


def model(cie, name):
    kind = family(name)
    if kind == "tungsten":
        return planck(nominal_cct(name, 3200.0))
    if kind == "hmi":
        # A dimmed ballast ("Min") runs the arc about 200 K bluer; the open-face M40 runs 100 K warmer.
        parts = name.split("_")
        return hmi(cie, 5600.0 + (200.0 if "Min" in parts else 0.0) - (100.0 if "M40" in parts else 0.0))
    if kind == "led":
        return led(cie, nominal_cct(name, 3200.0), red="L5_C" in name or "L7_C" in name)
    return cie.table("F12" if "KF32" in name else "F10")


def exact_through(spd, anchors, peak):
    """Multiplies the model by a correction that is log-linear between the anchor rows (constant
    beyond them), so that it passes through every anchor; other rows above the peak value are
    pressed smoothly below it."""
    pts = sorted(anchors)
    logs = [(wl, math.log(v / spd[WL.index(wl)])) for wl, v in pts]
    out = []
    for i, wl in enumerate(WL):
        if wl <= logs[0][0]:
            r = logs[0][1]
        elif wl >= logs[-1][0]:
            r = logs[-1][1]
        else:
            j = max(k for k in range(len(logs)) if logs[k][0] <= wl)
            (a, ra), (b, rb) = logs[j], logs[min(j + 1, len(logs) - 1)]
            r = ra if b == a else ra + (rb - ra) * (wl - a) / (b - a)
        out.append(spd[i] * math.exp(r))
    for wl, v in pts:
        out[WL.index(wl)] = v
    if peak is not None:
        top = dict(pts)[peak]
        knee = 0.9 * top
        for i, wl in enumerate(WL):
            if wl not in dict(pts) and out[i] > knee:
                out[i] = knee + 0.1 * top * math.tanh((out[i] - knee) / (0.1 * top))
    return out


def main():
    colord = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/colord"
    cie = Cie(colord)
    # Power and setting scale the lamp model; the anchored member of a shape family fixes the
    # family's level and a smooth correction curve that every member takes.
    scaled = {n: [v * setting_factor(n) * watts(n) for v in model(cie, n)] for n in NAMES}
    correction = {}
    for key, ref in ANCHORED.items():
        exact = exact_through(scaled[ref], *ANCHORS[ref])
        correction[key] = [e / v for e, v in zip(exact, scaled[ref])]
    f12_level = correction["f10"][WL.index(560)]
    out = ["# Luminaire presets: 101 rows (wavelength nm, radiance) per preset, in name order.",
           "# Modelled stand-ins made by didod_nodes/spectral/tools/make_luminaire_tables.py (see README.md)."]
    for name in NAMES:
        key = shape_family(name)
        if name in ANCHORS:
            spd = exact_through(scaled[name], *ANCHORS[name])
        elif key:
            spd = [v * c for v, c in zip(scaled[name], correction[key])]
        else:
            # The F12 tubes take the level of the F10 tubes at 560 nm.
            spd = [v * f12_level for v in scaled[name]]
        out.append("# " + name)
        out.extend("%d %r" % (wl, v) for wl, v in zip(WL, spd))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "data", "luminaire_presets.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
