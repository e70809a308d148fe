#!/usr/bin/env python3
"""The peer measurement: Didod against Blender's Cycles on the peer box scene.

One common reference: Cycles at --reference-spp samples per pixel with a seed of its own
(--reference-seed), so that it shares no samples with any measured picture of either renderer.
Cycles renders budgets doubling from --start (seed 0); Didod renders the same budgets as its
samples limit, and, as its sampler turns adaptive and ends at its noise target, a render to each of
the --didod-noise targets (the time to an error is measured by lowering that target). Each picture
is compared with the reference over the grey surfaces (peer_compare regions; Didod's picture scaled
by the emitters' brightness ratio, as its units are photometric). Its error is split into noise and
a systematic floor (e^2 = a / time + b fitted over its pictures: what the two scenes differ by, and
the reference's own noise), and the time to each of --targets relative RMSE of noise is interpolated
(log-log) between the two measured points that bracket it. A target no picture reached is reported
as "not reached", one reached before a start-up estimate as "not measurable": no time is
extrapolated.

The coloured walls are reported apart: per wall the ratio of its mean to the reference's (the
spectral-versus-RGB difference, systematic) and its RMSE (noise), for the best picture of each.

Parallel efficiency: peer_rays traces bare Embree rays through the same box on 1 and on --threads
threads; beside it each renderer's efficiency on the smallest budget (1 thread against --threads).
A bare efficiency well under 1 shows a loaded machine.

  bench/peer/measure.py --build build --out /tmp/peer --threads 4 --cpus 11-14 \\
      --lock /tmp/didod-bench.lock
  bench/peer/measure.py --renderers didod ...   (no Blender: Didod against its own best picture,
                                                 which shares its first samples; said so)
  bench/peer/measure.py --self-test             (the interpolation and "not reached" logic alone)

Each render runs alone under the lock (taken and released per render), pinned to --cpus; the
renderer is told to use --threads threads. The reference is kept in --out and reused by later runs
with the same settings.
"""
import argparse
import fcntl
import json
import math
import os
import re
import subprocess
import sys
import time


def parse(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build", help="the build folder (didod, peer_scene, peer_compare, peer_rays)")
    p.add_argument("--blender", default="blender")
    p.add_argument("--out", default="/tmp/didod-peer")
    p.add_argument("--threads", type=int, default=os.cpu_count(), help="threads each renderer uses")
    p.add_argument("--cpus", default="", help="taskset CPU list for every render (empty: not pinned)")
    p.add_argument("--reference-threads", type=int, default=0, help="threads for the reference (default --threads)")
    p.add_argument("--reference-cpus", default=None, help="CPU list for the reference (default --cpus)")
    p.add_argument("--reference-spp", type=int, default=0, help="the reference's samples (default 16 x the largest budget)")
    p.add_argument("--reference-seed", type=int, default=7919, help="Cycles' seed for the reference")
    p.add_argument("--lock", default="", help="a lock file held during each render (empty: none)")
    p.add_argument("--start", type=int, default=16, help="the smallest budget, samples per pixel")
    p.add_argument("--steps", type=int, default=6, help="number of doubling budgets")
    p.add_argument("--didod-noise", default="2,4,6,8,10",
                   help="Didod's noise targets (0 to 10) rendered without a samples limit; empty: none")
    p.add_argument("--targets", default="0.1,0.05,0.02", help="relative RMSEs to reach, comma separated")
    p.add_argument("--resolution", default="320x240")
    p.add_argument("--light", default="square", choices=["square", "disk", "mesh"],
                   help="the emitter's shape (peer_scene's third argument)")
    p.add_argument("--renderers", default="didod,cycles")
    p.add_argument("--no-efficiency", action="store_true", help="skip the parallel-efficiency runs")
    p.add_argument("--self-test", action="store_true", help="test the interpolation logic and exit")
    a = p.parse_args(argv)
    if a.self_test:
        return a
    try:
        a.targets = [float(t) for t in a.targets.split(",")]
        a.didod_noise = [int(n) for n in a.didod_noise.split(",")] if a.didod_noise else []
    except ValueError:
        p.error("--targets must be numbers and --didod-noise integers, separated by commas")
    if a.start < 1 or a.steps < 2 or not all(0 < t < 1 for t in a.targets) or a.threads < 1:
        p.error("--start >= 1, --steps >= 2, targets in (0, 1) and --threads >= 1 are needed")
    if not all(0 <= n <= 10 for n in a.didod_noise):
        p.error("--didod-noise targets are 0 to 10")
    if not re.fullmatch(r"[1-9][0-9]*x[1-9][0-9]*", a.resolution):
        p.error("--resolution must be WIDTHxHEIGHT")
    a.renderers = a.renderers.split(",")
    for r in a.renderers:
        if r not in ("didod", "cycles"):
            p.error("unknown renderer '%s' (didod, cycles)" % r)
    return a


class Lock:
    def __init__(self, path):
        self.path = path

    def __enter__(self):
        if self.path:
            self.f = open(self.path, "a")
            fcntl.flock(self.f, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        if self.path:
            fcntl.flock(self.f, fcntl.LOCK_UN)
            self.f.close()


def run(cmd, cpus, lock):
    """Runs cmd pinned to cpus under the lock; (wall seconds, stdout + stderr)."""
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    with Lock(lock):
        t0 = time.perf_counter()
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        wall = time.perf_counter() - t0
    if p.returncode != 0:
        sys.exit("measure: %s failed (exit %d):\n%s" % (" ".join(cmd), p.returncode, p.stdout[-4000:]))
    if lock and wall > 600:
        print("measure: warning: one render held the lock %.0f s (over 10 minutes)" % wall, file=sys.stderr)
    return wall, p.stdout


def render_didod(a, scene, threads, cpus, path, spp=0, noise=None):
    """A fixed budget (samples limit spp) or a render to a noise target (no samples limit)."""
    folder, name = os.path.dirname(path), os.path.splitext(os.path.basename(path))[0]
    fragment = "with nnsettings:\n  .threads = %d;\nwith nnbeautyPass:\n  .samplesLimit = %.9g;\n" % (
        threads, spp / 1000.0)
    if noise is not None:
        fragment += "  .targetNoise = %d;\n" % noise
    exe = os.path.join(a.build, "didod_cli", "didod")
    wall, log = run([exe, "-i:" + os.path.join(scene, "box.qsa"), "-pf:" + fragment, "-od:" + folder,
                     "-on:" + name], cpus, a.lock)
    if not os.path.isfile(path):
        sys.exit("measure: didod wrote no %s:\n%s" % (path, log[-4000:]))
    return wall, None


def render_cycles(a, scene, threads, cpus, path, spp, seed=0):
    wall, log = run([a.blender, "-b", "--factory-startup", "-noaudio", "-P", os.path.join(scene, "box_cycles.py"),
                     "--", "--samples", str(spp), "--threads", str(threads), "--seed", str(seed), "--out", path],
                    cpus, a.lock)
    m = re.search(r"PEER_RENDER_SECONDS ([0-9.]+)", log)
    if not os.path.isfile(path) or not m:
        sys.exit("measure: Blender wrote no %s:\n%s" % (path, log[-4000:]))
    return wall, float(m.group(1))


def compare(a, mode, *paths):
    out = subprocess.run([os.path.join(a.build, "bench", "peer", "peer_compare"), mode] + list(paths),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if out.returncode != 0:
        sys.exit("measure: peer_compare %s failed: %s" % (mode, out.stderr))
    words = out.stdout.split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def time_to(points, target):
    """The time at which the error first falls to target. points are (seconds, error), taken in
    order of time; the first point at or under target and the one before it (over it) bracket the
    time, by log-log interpolation: ("interpolated", t). ("at most", t) when the first point already
    reaches it or the one before has no time above zero (only an upper bound); ("not measurable",
    None) when the point that reaches it has no time above zero (a start-up estimate above its time);
    None when no point reaches target: nothing is extrapolated."""
    pts = sorted((t, e) for t, e in points if e is not None and math.isfinite(t) and math.isfinite(e) and e > 0)
    for i, (t1, e1) in enumerate(pts):
        if e1 > target:
            continue
        if t1 <= 0:
            return ("not measurable", None)
        if i == 0 or pts[i - 1][0] <= 0:
            return ("at most", t1)
        t0, e0 = pts[i - 1]
        f = (math.log(target) - math.log(e0)) / (math.log(e1) - math.log(e0))
        return ("interpolated", math.exp(math.log(t0) + f * (math.log(t1) - math.log(t0))))
    return None


def describe(result):
    if result is None:
        return "not reached"
    how, t = result
    if how == "interpolated":
        return "%.3g s" % t
    if how == "at most":
        return "at most %.3g s (reached by the first point)" % t
    return "not measurable (reached, but the start-up estimate exceeds the time)"


def systematic_floor(points):
    """b of e^2 = a / n + b fitted by least squares to (n, error) points (n samples or seconds),
    b >= 0: the error no number of samples takes away (the two scenes' differences and the
    reference's own noise)."""
    pts = sorted((1.0 / n, e * e) for n, e in points if n and n > 0 and e is not None and e > 0)
    # The longer half (where the floor shows; the short ones carry the start-up's scatter).
    pts = pts[: max(2, (len(pts) + 1) // 2)]
    if len(pts) < 2:
        return 0.0
    mx = sum(x for x, _ in pts) / len(pts)
    my = sum(y for _, y in pts) / len(pts)
    sxx = sum((x - mx) ** 2 for x, _ in pts)
    if sxx <= 0:
        return 0.0
    slope = sum((x - mx) * (y - my) for x, y in pts) / sxx
    return math.sqrt(max(0.0, my - slope * mx))


def noise_of(error, floor):
    """The error less the floor (in quadrature); None where the floor is most of it (not resolved)."""
    left = error * error - floor * floor
    return math.sqrt(left) if left > 0.1 * error * error else None


def self_test():
    """The interpolation, "not reached" and floor logic on made-up points; no renders."""
    checks = 0

    def check(cond, what):
        nonlocal checks
        checks += 1
        if not cond:
            sys.exit("measure self-test: FAILED: " + what)

    # e = 1 / sqrt(t): e = 0.05 at t = 400.
    pts = [(t, 1 / math.sqrt(t)) for t in (100.0, 200.0, 800.0)]
    how, t = time_to(pts, 0.05)
    check(how == "interpolated" and abs(t - 400.0) < 1e-6, "log-log interpolation between brackets")
    check(time_to(pts, 0.01) is None, "a target beyond the last point is not reached (no extrapolation)")
    check(describe(time_to(pts, 0.01)) == "not reached", "reported as not reached")
    check(time_to(pts, 0.2)[0] == "at most", "a target met by the first point is only an upper bound")
    # Unsorted points, a noisy rise: the first time under the target counts.
    noisy = [(800.0, 0.03), (100.0, 0.1), (200.0, 0.04), (400.0, 0.045)]
    how, t = time_to(noisy, 0.05)
    check(how == "interpolated" and 100.0 < t < 200.0, "the first crossing, points sorted by time")
    check(time_to([(-1.0, 0.2), (0.0, 0.01)], 0.05) == ("not measurable", None),
          "a reaching point without a time above zero is not measurable, never 0 s")
    check(time_to([(-1.0, 0.2), (2.0, 0.01)], 0.05) == ("at most", 2.0), "a bracket without a time is a bound")
    check(time_to([(1.0, float("nan")), (2.0, 0.06), (3.0, None)], 0.05) is None, "NaN or no error is no point")
    check(time_to([], 0.05) is None and time_to([(3.0, 0.2)], 0.05) is None, "too few points")
    # e^2 = 0.04 / spp + 0.02^2: the floor comes back, and the noise without it.
    floor = systematic_floor([(n, math.sqrt(0.04 / n + 0.0004)) for n in (4, 8, 16, 32)])
    check(abs(floor - 0.02) < 1e-9, "the systematic floor of e^2 = a / spp + b")
    check(abs(noise_of(math.sqrt(0.01 + 0.0004), floor) - 0.1) < 1e-9, "the noise less the floor")
    check(noise_of(0.0201, floor) is None, "an error that is mostly the floor has no resolved noise")
    check(systematic_floor([(4, 0.1)]) == 0.0, "one point fits no floor")
    print("measure self-test: %d checks passed" % checks)


def efficiency(one, many, threads, startup=0.0):
    """(time on 1 thread less start-up) / (threads x (time on n less start-up)); None if not measurable."""
    a, b = one - startup, many - startup
    return a / (threads * b) if a > 0 and b > 0 else None


def main():
    a = parse()
    if a.self_test:
        self_test()
        return
    a.build = os.path.abspath(a.build)
    a.out = os.path.abspath(a.out)
    scene = os.path.join(a.out, "scene")
    subprocess.run([os.path.join(a.build, "bench", "peer", "peer_scene"), scene, a.resolution, a.light],
                   check=True, stdout=subprocess.DEVNULL)
    budgets = [a.start << k for k in range(a.steps)]
    ref_spp = a.reference_spp or 16 * budgets[-1]
    ref_threads = a.reference_threads or a.threads
    ref_cpus = a.cpus if a.reference_cpus is None else a.reference_cpus
    report = {"threads": a.threads, "cpus": a.cpus, "resolution": a.resolution, "light": a.light,
              "budgets": budgets, "didod_noise": a.didod_noise, "reference_spp": ref_spp, "targets": a.targets,
              "load_start": os.getloadavg(), "renderers": {}}
    print("load average at the start: %.1f %.1f %.1f on %d processors" % (os.getloadavg() + (os.cpu_count(),)))

    # The common reference.
    common = "cycles" in a.renderers
    folder = os.path.join(a.out, "reference")
    os.makedirs(folder, exist_ok=True)
    if common:
        ref = os.path.join(folder, "cycles_%d_seed%d_%s_%s.exr" % (ref_spp, a.reference_seed, a.resolution, a.light))
        if not os.path.isfile(ref):
            print("reference: Cycles, %d spp, seed %d, %d threads ..." % (ref_spp, a.reference_seed, ref_threads),
                  flush=True)
            wall, _ = render_cycles(a, scene, ref_threads, ref_cpus, ref, ref_spp, a.reference_seed)
            print("reference took %.1f s" % wall, flush=True)
    else:
        ref = os.path.join(folder, "didod_%d_%s_%s.exr" % (ref_spp, a.resolution, a.light))
        if not os.path.isfile(ref):
            print("reference: Didod, samples limit %d, noise target 10, %d threads ..." % (ref_spp, ref_threads),
                  flush=True)
            wall, _ = render_didod(a, scene, ref_threads, ref_cpus, ref, ref_spp, 10)
            print("reference took %.1f s" % wall, flush=True)
        print("WARNING: without Cycles the reference is Didod's own: its sampler has no seed, so the reference "
              "shares every measured picture's first samples and the errors below are too small", flush=True)
    ref_stats = compare(a, "stats", ref)
    report["reference"] = {"path": ref, "stats": ref_stats, "independent": common}

    for r in a.renderers:
        out = os.path.join(a.out, r)
        os.makedirs(out, exist_ok=True)
        # Scale to the reference's units by the emitters' brightness.
        stats = None
        rows = []

        def measured(label, path, wall, inner, spp=None, noise=None):
            nonlocal stats
            if stats is None:
                stats = compare(a, "stats", path)
            scale = ref_stats["light"] / stats["light"]
            g = compare(a, "regions", ref, path, "%.9g" % scale)
            row = {"label": label, "spp": spp, "noise": noise, "wall": wall, "render": inner, "rmse": g["grey"],
                   "red": g["red"], "red_ratio": g["red_ratio"], "green": g["green"], "green_ratio": g["green_ratio"],
                   "grey_ratio": g["grey_ratio"], "load": os.getloadavg()[0]}
            rows.append(row)
            print("%-6s %-14s wall %8.2f s %s grey rmse %.4f (mean ratio %.4f)  red %.4f (%.4f)  green %.4f (%.4f)  "
                  "load %.1f" % (r, label, wall, "render %7.2f s" % inner if inner is not None else "",
                                 g["grey"], g["grey_ratio"], g["red"], g["red_ratio"], g["green"], g["green_ratio"],
                                 row["load"]), flush=True)

        for spp in budgets:
            path = os.path.join(out, "b%d_%dt.exr" % (spp, a.threads))
            if r == "didod":
                wall, inner = render_didod(a, scene, a.threads, a.cpus, path, spp)
            else:
                wall, inner = render_cycles(a, scene, a.threads, a.cpus, path, spp)
            measured("%d spp" % spp, path, wall, inner, spp=spp)
        if r == "didod":
            for n in a.didod_noise:
                path = os.path.join(out, "n%d_%dt.exr" % (n, a.threads))
                wall, inner = render_didod(a, scene, a.threads, a.cpus, path, 0, n)
                measured("noise %d" % n, path, wall, inner, noise=n)
        # The start-up: the smallest budget's wall time less its share of the render (time =
        # start-up + k x spp over the two smallest budgets); never below zero. Cycles reports its
        # render time itself.
        startup = max(0.0, 2 * rows[0]["wall"] - rows[1]["wall"])
        for x in rows:
            x["net"] = x["render"] if x["render"] is not None else x["wall"] - startup
        # The floor over every picture, by its time (samples are not known where the sampler ended
        # at its noise target; the time stands for them).
        floor = systematic_floor([(x["net"], x["rmse"]) for x in rows if x["net"] > 0])
        for x in rows:
            x["noise_rmse"] = noise_of(x["rmse"], floor)
        print("%s: grey rmse = noise + a systematic floor of %.4f (e^2 = a / time + b over the pictures: the "
              "scenes' differences and the reference's own noise); noise per picture: %s" % (
                  r, floor, ", ".join("%s %s" % (x["label"], "%.4f" % x["noise_rmse"] if x["noise_rmse"] else "unresolved")
                                      for x in rows)), flush=True)
        times = {}
        for target in a.targets:
            times[str(target)] = t = {
                "wall": time_to([(x["wall"], x["noise_rmse"]) for x in rows], target),
                "net": time_to([(x["net"], x["noise_rmse"]) for x in rows], target),
                "wall_total_error": time_to([(x["wall"], x["rmse"]) for x in rows], target)}
            print("%s: time to %g noise rmse: %s wall; %s %s; with the floor counted as error %s wall" % (
                r, target, describe(t["wall"]), describe(t["net"]),
                "render time" if r == "cycles" else "less a start-up of %.2f s" % startup,
                describe(t["wall_total_error"])), flush=True)
        best = min(rows, key=lambda x: x["rmse"])
        print("%s: coloured walls in the best picture (%s), mean over the reference's: red %.4f, green %.4f, "
              "grey %.4f (systematic: spectral against RGB on the walls, beside the grey surfaces); their rmse "
              "red %.4f, green %.4f (noise and systematic)" % (
                  r, best["label"], best["red_ratio"], best["green_ratio"], best["grey_ratio"], best["red"],
                  best["green"]), flush=True)
        report["renderers"][r] = {"rows": rows, "times": times, "startup": startup, "floor": floor, "stats": stats}

    rs = report["renderers"]
    if "didod" in rs and "cycles" in rs:
        for target in a.targets:
            d, c = rs["didod"]["times"][str(target)], rs["cycles"]["times"][str(target)]
            for kind in ("wall", "net"):
                dv, cv = d[kind], c[kind]
                if dv is None or cv is None or dv[0] != "interpolated" or cv[0] != "interpolated":
                    text = "not measured (Didod %s, Cycles %s)" % (describe(dv), describe(cv))
                    ratio = None
                else:
                    ratio = dv[1] / cv[1]
                    text = "%.3f" % ratio
                report.setdefault("didod_over_cycles", {}).setdefault(str(target), {})[kind] = ratio
                print("Didod / Cycles, time to %g noise rmse on %d threads (%s%s): %s; goal <= 0.5" % (
                    target, a.threads, kind, ": Didod less its start-up, Cycles' render time" if kind == "net" else "",
                    text))

    if not a.no_efficiency:
        eff = {}
        tool = os.path.join(a.build, "bench", "peer", "peer_rays")
        _, log = run([tool, a.resolution, str(a.threads)], a.cpus, a.lock)
        m = re.search(r"efficiency ([0-9.]+)", log)
        eff["bare_embree"] = float(m.group(1)) if m else None
        print("parallel efficiency on %d threads: bare Embree rays %s" % (
            a.threads, "%.3f" % eff["bare_embree"] if m else "not measured"), flush=True)
        for r in a.renderers:
            spp = budgets[-1]
            one = os.path.join(a.out, r, "eff_%d_1t.exr" % spp)
            if r == "didod":
                t1, _ = render_didod(a, scene, 1, a.cpus, one, spp)
                tn = next(x["wall"] for x in rs[r]["rows"] if x["spp"] == spp)
                e = efficiency(t1, tn, a.threads, rs[r]["startup"])
            else:
                _, t1 = render_cycles(a, scene, 1, a.cpus, one, spp)
                tn = next(x["render"] for x in rs[r]["rows"] if x["spp"] == spp)
                e = efficiency(t1, tn, a.threads)
            eff[r] = e
            print("parallel efficiency on %d threads: %s %s (%d spp, 1 thread %.2f s)" % (
                a.threads, r, "%.3f" % e if e is not None else "not measurable", spp, t1), flush=True)
        if eff["bare_embree"] is not None and eff["bare_embree"] < 0.8:
            print("the machine is loaded: bare rays keep only %.0f %% of %d threads busy; the renderers' times "
                  "above are slowed alike" % (100 * eff["bare_embree"], a.threads))
        report["efficiency"] = eff
    report["load_end"] = os.getloadavg()
    print("load average at the end: %.1f %.1f %.1f" % report["load_end"])
    with open(os.path.join(a.out, "result_%dt.json" % a.threads), "w") as f:
        json.dump(report, f, indent=1)


if __name__ == "__main__":
    main()
