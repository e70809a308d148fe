#!/usr/bin/env python3
"""Turns the time-zone names of utc_zone_names.mjs into the UTC offset raster.

    python3 make_utc_offset_map.py IN_PREFIX [OUT_FILE]

Reads IN_PREFIX.names.json and IN_PREFIX.idx (one little-endian uint16 name index per cell,
column-major, 4500 columns x 3298 rows) and writes OUT_FILE (default: ../data/utc_offset_map.bin
beside this script): one byte per cell, v = 126 + 8 x (standard offset in hours).

The standard offset of a zone is the smaller of the offsets in force on 15 January and 15 July
2025, taken from the system's tzdata through zoneinfo; so daylight saving, also the negative
kind of Europe/Dublin, never shows. Names of the form "UTC+h" / "UTC-h" / "UTC" (the nautical
zones that the name lookup gives where it finds no zone) are h hours east.
"""
import datetime
import json
import re
import sys
import zoneinfo
from pathlib import Path

COLUMNS = 4500
ROWS = 3298


def standard_offset_hours(name):
    nautical = re.fullmatch(r"UTC(?:([+-])(\d+))?", name)
    if nautical:
        if not nautical.group(1):
            return 0.0
        hours = float(nautical.group(2))
        return hours if nautical.group(1) == "+" else -hours
    zone = zoneinfo.ZoneInfo(name)
    offsets = []
    for month in (1, 7):
        moment = datetime.datetime(2025, month, 15, 12, tzinfo=datetime.timezone.utc)
        offsets.append(moment.astimezone(zone).utcoffset().total_seconds())
    return min(offsets) / 3600.0


def code(hours, name):
    steps = hours * 8.0
    if steps != round(steps):
        raise SystemExit(f"{name}: offset {hours} h is not a multiple of 7.5 minutes")
    v = 126 + int(round(steps))
    if not 0 <= v <= 255:
        raise SystemExit(f"{name}: offset {hours} h does not fit a byte")
    return v


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    prefix = sys.argv[1]
    out = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(__file__).resolve().parent.parent / "data" / "utc_offset_map.bin"
    names = json.loads(Path(prefix + ".names.json").read_text())
    indices = Path(prefix + ".idx").read_bytes()
    if len(indices) != 2 * COLUMNS * ROWS:
        raise SystemExit(f"{prefix}.idx holds {len(indices)} bytes, not {2 * COLUMNS * ROWS}")
    codes = bytes(code(standard_offset_hours(n), n) for n in names)
    raster = bytearray(COLUMNS * ROWS)
    for i in range(COLUMNS * ROWS):
        raster[i] = codes[indices[2 * i] | (indices[2 * i + 1] << 8)]
    out.write_bytes(raster)
    used = sorted({(c - 126) / 8 for c in set(raster)})
    print(f"{out}: {len(raster)} bytes, {len(names)} zone names, offsets {used}")


if __name__ == "__main__":
    main()
