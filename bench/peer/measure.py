#!/usr/bin/env python3
"""The peer measurement: Didod against Blender's Cycles on the peer box scene.

References: Cycles at --reference-spp samples per pixel with a seed of its own (--reference-seed),
the common reference every picture is compared with (it shares no samples with any of them); a
second Cycles picture of the same length with another seed (--second-seed), whose difference from
the first gives the references' own noise; and Didod's own long picture (the same samples limit,
its lowest noise target), whose difference from the common reference, less its own noise, gives the
systematic difference of the two scenes (spectral against RGB, filters, light sampling).

Budgets: both renderers render the same budgets, doubling from --start; Didod's as its samples
limit with its lowest noise target (--budget-noise), so that its sampler does not end a budget at a
noise target first; a budget that ran in clearly less time per sample than the one before is
flagged (it ended at its noise target: the point keeps its real time and error). Renders are
alternated (the order of the two renderers flips from budget to budget and repeat to repeat, so
that both see the same load) and repeated --repeats times (Cycles with a new seed each time); per
budget the median wall time and the mean squared error count.

Error: the relative RMSE over the grey surfaces against the common reference (Didod's picture
scaled by the emitters' brightness ratio, its units being photometric), taken on 2 x 2 blocks
(peer_compare's "grey_block": the blocks' mean error times 2). For pixels with independent errors
that is the pixel RMSE; Didod's splat kernel spreads a sample over neighbouring pixels, which lowers
its pixel RMSE without lowering the error of the picture: the block error counts that correlation
(both are printed, with their ratio). The noise of a picture is its error less the floor in
quadrature: Cycles' floor is the references' noise, Didod's that and the scenes' systematic
difference. The time to each of --targets is interpolated (log-log) between the two measured
points that bracket it; a target no picture reached is "not reached", one reached before a
start-up estimate "not measurable": no time is extrapolated.

Start-up: the smallest budget's wall time less its share of the render (time = start-up + k x spp
over the two smallest budgets), for both renderers; for Cycles also its wall time less the render
time it reports itself.

Parallel efficiency: peer_rays traces bare Embree rays through the same box on 1 and on --threads
threads; beside it each renderer's efficiency on the second budget (1 thread against --threads).
A bare efficiency well under 1 shows a loaded machine.

  bench/peer/measure.py --build build --out /tmp/peer --threads 4 --cpus 11-14 \\
      --lock /tmp/didod-bench.lock
  bench/peer/measure.py --renderers didod ...   (no Blender: Didod against its own long picture,
                                                 which shares its first samples; said so)
  bench/peer/measure.py --self-test             (the interpolation, floor and flag logic alone)

Each render runs alone under the lock (taken and released per render), pinned to --cpus; the
renderer is told to use --threads threads. The references are kept in --out and reused by later
runs with the same settings.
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
    p.add_argument("--second-seed", type=int, default=104729,
                   help="Cycles' seed for the second reference (the references' own noise)")
    p.add_argument("--repeats", type=int, default=3, help="renders of each budget by each renderer")
    p.add_argument("--budget-noise", type=int, default=0,
                   help="Didod's noise target (0 to 10) in its budget renders; its lowest by default")
    p.add_argument("--lock", default="", help="a lock file held during each render (empty: none)")
    p.add_argument("--start", type=int, default=16, help="the smallest budget, samples per pixel")
    p.add_argument("--steps", type=int, default=6, help="number of doubling budgets")
    p.add_argument("--didod-noise", default="",
                   help="Didod's noise targets (0 to 10) also rendered without a samples limit; empty: none")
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
    if a.start < 1 or a.steps < 2 or not all(0 < t < 1 for t in a.targets) or a.threads < 1 or a.repeats < 1:
        p.error("--start >= 1, --steps >= 2, targets in (0, 1), --threads >= 1 and --repeats >= 1 are needed")
    if not all(0 <= n <= 10 for n in a.didod_noise + [a.budget_noise]):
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


def reference_noise(between):
    """The noise of one of two references of the same length and independent seeds, from the
    error between them: each contributes half of its square."""
    return between / math.sqrt(2.0)


def didod_floor(long_error, long_net, last_error, last_net, ref_noise):
    """Didod's floor against the common reference: the scenes' systematic difference and the
    reference's noise, sqrt(sys^2 + r^2). Its long picture's error is L^2 = f^2 + k n^2 and its
    longest budget's e^2 = f^2 + n^2, k = (budget's net time) / (long picture's net time), the noise
    falling as 1 / time; so f^2 = (L^2 - k e^2) / (1 - k). Never below the reference's noise; None
    when the long picture is not longer."""
    if not (long_net > 0 and last_net > 0 and last_net < long_net):
        return None
    k = last_net / long_net
    f2 = (long_error ** 2 - k * last_error ** 2) / (1.0 - k)
    return math.sqrt(max(f2, ref_noise ** 2))


def early_ends(points, tolerance=0.5):
    """Budgets (spp, net seconds), in order of spp, that ran in less than tolerance x the time per
    sample of the last budget before them that ran in full: their sampler ended before their budget."""
    flagged = []
    rate = None
    for n, t in sorted((n, t) for n, t in points if n > 0):
        if rate is not None and t / n < tolerance * rate:
            flagged.append(n)
        elif t > 0:
            rate = t / n
    return flagged


def median(values):
    v = sorted(values)
    m = len(v) // 2
    return v[m] if len(v) % 2 else 0.5 * (v[m - 1] + v[m])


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
    # Two references of noise r differ by r sqrt(2).
    check(abs(reference_noise(0.01 * math.sqrt(2)) - 0.01) < 1e-12, "the references' own noise")
    # Floor f = 0.02; noise 0.1 at the budget (net 10 s), 0.1 / 4 for the long picture (160 s).
    f, n = 0.02, 0.1
    long_error, last_error = math.sqrt(f * f + n * n / 16), math.sqrt(f * f + n * n)
    check(abs(didod_floor(long_error, 160.0, last_error, 10.0, 0.005) - f) < 1e-9, "Didod's floor")
    check(didod_floor(long_error, 160.0, last_error, 10.0, 0.03) == 0.03, "the floor is at least r")
    check(didod_floor(long_error, 10.0, last_error, 10.0, 0.0) is None, "a long picture no longer is no floor")
    check(abs(noise_of(math.sqrt(0.01 + 0.0004), 0.02) - 0.1) < 1e-9, "the noise less the floor")
    check(noise_of(0.0201, 0.02) is None, "an error that is mostly the floor has no resolved noise")
    # 1 s per 100 spp, then a budget that took a fifth of its share: it ended early (so did the next).
    check(early_ends([(100, 1.0), (200, 2.1), (400, 0.8), (800, 1.0)]) == [400, 800],
          "a budget run in much less time per sample is flagged")
    check(early_ends([(16, 0.5), (32, 0.9), (64, 1.9)]) == [], "budgets that ran are not flagged")
    check(median([3.0, 1.0, 2.0]) == 2.0 and median([4.0, 1.0, 2.0, 3.0]) == 2.5, "medians")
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
              "budgets": budgets, "repeats": a.repeats, "budget_noise": a.budget_noise,
              "didod_noise": a.didod_noise, "reference_spp": ref_spp, "targets": a.targets,
              "load_start": os.getloadavg(), "renderers": {}}
    print("load average at the start: %.1f %.1f %.1f on %d processors" % (os.getloadavg() + (os.cpu_count(),)))

    # The references.
    common = "cycles" in a.renderers
    folder = os.path.join(a.out, "reference")
    os.makedirs(folder, exist_ok=True)
    tag = "%d_%s_%s" % (ref_spp, a.resolution, a.light)
    long_didod = {}

    def reference(name, render):
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            print("reference %s ..." % name, flush=True)
            wall, inner = render(path)
            with open(path + ".json", "w") as f:
                json.dump({"wall": wall, "render": inner}, f)
            print("reference took %.1f s" % wall, flush=True)
        if not os.path.isfile(path + ".json"):
            return path, {"wall": None, "render": None}  # made elsewhere: its time is not known
        with open(path + ".json") as f:
            return path, json.load(f)

    if common:
        ref, _ = reference("cycles_%s_seed%d.exr" % (tag, a.reference_seed), lambda p: render_cycles(
            a, scene, ref_threads, ref_cpus, p, ref_spp, a.reference_seed))
        second, _ = reference("cycles_%s_seed%d.exr" % (tag, a.second_seed), lambda p: render_cycles(
            a, scene, ref_threads, ref_cpus, p, ref_spp, a.second_seed))
    if "didod" in a.renderers:
        long_path, long_time = reference("didod_%s_noise%d_%dt.exr" % (tag, a.budget_noise, a.threads),
                                         lambda p: render_didod(a, scene, a.threads, a.cpus, p, ref_spp,
                                                                a.budget_noise))
        long_didod = {"path": long_path, "wall": long_time["wall"]}
    if not common:
        ref = long_didod["path"]
        print("WARNING: without Cycles the reference is Didod's own: its sampler has no seed, so the reference "
              "shares every measured picture's first samples and the errors below are too small", flush=True)
    ref_stats = compare(a, "stats", ref)
    scales = {}

    def scale_of(r, path):
        if r not in scales:
            scales[r] = ref_stats["light"] / compare(a, "stats", path)["light"]
        return scales[r]

    def errors(r, path):
        g = compare(a, "regions", ref, path, "%.9g" % scale_of(r, path))
        return g

    ref_noise = 0.0
    if common:
        between = errors("cycles", second)
        ref_noise = reference_noise(between["grey_block"])
        print("the references' own noise: %.5f (block error between the two Cycles references, %d spp, / sqrt 2; "
              "pixel error %.5f)" % (ref_noise, ref_spp, between["grey"] / math.sqrt(2)), flush=True)
    report["reference"] = {"path": ref, "stats": ref_stats, "independent": common, "noise": ref_noise}

    # The budgets, alternated and repeated.
    rows = {r: [] for r in a.renderers}
    for rep in range(a.repeats):
        for i, spp in enumerate(budgets):
            order = a.renderers if (rep + i) % 2 == 0 else list(reversed(a.renderers))
            for r in order:
                out = os.path.join(a.out, r)
                os.makedirs(out, exist_ok=True)
                path = os.path.join(out, "b%d_%dt_r%d.exr" % (spp, a.threads, rep))
                load = os.getloadavg()[0]
                if r == "didod":
                    wall, inner = render_didod(a, scene, a.threads, a.cpus, path, spp, a.budget_noise)
                else:
                    wall, inner = render_cycles(a, scene, a.threads, a.cpus, path, spp, 1 + rep)
                g = errors(r, path)
                row = {"spp": spp, "repeat": rep, "wall": wall, "render": inner, "block": g["grey_block"],
                       "pixel": g["grey"], "red": g["red"], "red_ratio": g["red_ratio"], "green": g["green"],
                       "green_ratio": g["green_ratio"], "grey_ratio": g["grey_ratio"], "load": load}
                rows[r].append(row)
                print("%-6s %5d spp #%d wall %7.2f s %s block %.4f pixel %.4f (ratio %.3f) grey mean %.4f  "
                      "load %.1f" % (r, spp, rep, wall, "render %6.2f s" % inner if inner is not None else " " * 16,
                                     g["grey_block"], g["grey"], g["grey_block"] / g["grey"], g["grey_ratio"], load),
                      flush=True)
    if "didod" in a.renderers:
        for n in a.didod_noise:
            path = os.path.join(a.out, "didod", "n%d_%dt.exr" % (n, a.threads))
            load = os.getloadavg()[0]
            wall, _ = render_didod(a, scene, a.threads, a.cpus, path, 0, n)
            g = errors("didod", path)
            rows["didod"].append({"spp": None, "noise": n, "repeat": 0, "wall": wall, "render": None,
                                  "block": g["grey_block"], "pixel": g["grey"], "grey_ratio": g["grey_ratio"],
                                  "red_ratio": g["red_ratio"], "green_ratio": g["green_ratio"], "load": load})

    for r in a.renderers:
        # Per budget: the median time and the root mean square error over the repeats.
        points = []
        for spp in budgets:
            rs = [x for x in rows[r] if x["spp"] == spp]
            points.append({"label": "%d spp" % spp, "spp": spp, "wall": median([x["wall"] for x in rs]),
                           "render": median([x["render"] for x in rs]) if rs[0]["render"] is not None else None,
                           "block": math.sqrt(sum(x["block"] ** 2 for x in rs) / len(rs)),
                           "pixel": math.sqrt(sum(x["pixel"] ** 2 for x in rs) / len(rs)),
                           "load": sum(x["load"] for x in rs) / len(rs)})
        for x in rows[r]:
            if x["spp"] is None:
                points.append(dict(x, label="noise %d" % x["noise"]))
        startup = max(0.0, 2 * points[0]["wall"] - points[1]["wall"])
        own = None
        if r == "cycles":
            own = median([x["wall"] - x["render"] for x in rows[r]])
        for x in points:
            x["net"] = x["render"] if x["render"] is not None else x["wall"] - startup
        flagged = early_ends([(x["spp"], x["net"]) for x in points if x["spp"]]) if r == "didod" else []
        if r == "cycles":
            floor = ref_noise
            how = "the references' own noise"
        elif common and long_didod["wall"] is not None:
            last = points[len(budgets) - 1]
            long_error = errors("didod", long_didod["path"])["grey_block"]
            floor = didod_floor(long_error, long_didod["wall"] - startup, last["block"], last["net"], ref_noise)
            how = ("the references' noise and the scenes' systematic difference, from Didod's long picture "
                   "(error %.5f in %.1f s)" % (long_error, long_didod["wall"]))
            if floor is None:
                floor, how = ref_noise, "the references' own noise (Didod's long picture is not longer)"
        elif common:
            floor, how = ref_noise, "the references' own noise (the time of Didod's long picture is not known)"
        else:
            floor, how = 0.0, "none (the reference is Didod's own)"
        for x in points:
            x["noise_rmse"] = noise_of(x["block"], floor)
        print("%s: start-up %.2f s (two smallest budgets)%s; floor %.5f: %s" % (
            r, startup, "; %.2f s by its own render time" % own if own is not None else "", floor, how), flush=True)
        if flagged:
            print("%s: budgets %s ended at the noise target before their samples (their time per sample fell): "
                  "kept as points of time and error" % (r, ", ".join("%d spp" % n for n in flagged)), flush=True)
        for x in points:
            print("%s %-10s wall %7.2f s net %7.2f s block %.5f pixel %.5f noise %s load %.1f" % (
                r, x["label"], x["wall"], x["net"], x["block"], x["pixel"],
                "%.5f" % x["noise_rmse"] if x["noise_rmse"] else "unresolved", x["load"]), flush=True)
        times = {}
        for target in a.targets:
            times[str(target)] = t = {
                "wall": time_to([(x["wall"], x["noise_rmse"]) for x in points], target),
                "net": time_to([(x["net"], x["noise_rmse"]) for x in points], target),
                "wall_total_error": time_to([(x["wall"], x["block"]) for x in points], target)}
            print("%s: time to %g noise: %s wall; %s %s; with the floor counted as error %s wall" % (
                r, target, describe(t["wall"]), describe(t["net"]),
                "render time" if r == "cycles" else "less the start-up",
                describe(t["wall_total_error"])), flush=True)
        last_row = max((x for x in rows[r] if x["spp"]), key=lambda x: (x["spp"], x["repeat"]))
        print("%s: mean over the reference's at %d spp: red %.4f, green %.4f, grey %.4f (the walls' spectral-"
              "against-RGB difference is systematic)" % (r, last_row["spp"], last_row["red_ratio"],
                                                         last_row["green_ratio"], last_row["grey_ratio"]), flush=True)
        report["renderers"][r] = {"rows": rows[r], "points": points, "times": times, "startup": startup,
                                  "startup_own": own, "floor": floor, "early_ends": flagged}

    rs = report["renderers"]
    if "didod" in rs and "cycles" in rs:
        d, c = rs["didod"], rs["cycles"]
        print("\n| measure | Didod | Cycles | Didod / Cycles | load (1 min, mean over the renders) |")
        print("|---|---|---|---|---|")
        load = sum(x["load"] for r in rs for x in rs[r]["rows"]) / sum(len(rs[r]["rows"]) for r in rs)
        print("| start-up (two smallest budgets) | %.2f s | %.2f s | %.2f | %.1f |" % (
            d["startup"], c["startup"], d["startup"] / c["startup"] if c["startup"] > 0 else float("nan"), load))
        for target in a.targets:
            for kind in ("wall", "net"):
                dv, cv = d["times"][str(target)][kind], c["times"][str(target)][kind]
                if dv is None or cv is None or dv[0] != "interpolated" or cv[0] != "interpolated":
                    ratio = None
                    text = "not measured"
                else:
                    ratio = dv[1] / cv[1]
                    text = "%.3f" % ratio
                report.setdefault("didod_over_cycles", {}).setdefault(str(target), {})[kind] = ratio
                print("| time to %g %% noise (%s) | %s | %s | %s | %.1f |" % (
                    100 * target, "wall" if kind == "wall" else "render: Didod less its start-up, Cycles' own",
                    describe(dv), describe(cv), text, load))
        print("goal: at most 0.5 of Cycles' wall time at 10 % and 5 %, start-up at most Cycles'")

    if not a.no_efficiency:
        eff = {}
        tool = os.path.join(a.build, "bench", "peer", "peer_rays")
        _, log = run([tool, a.resolution, str(a.threads)], a.cpus, a.lock)
        m = re.search(r"efficiency ([0-9.]+)", log)
        eff["bare_embree"] = float(m.group(1)) if m else None
        print("parallel efficiency on %d threads: bare Embree rays %s" % (
            a.threads, "%.3f" % eff["bare_embree"] if m else "not measured"), flush=True)
        spp = budgets[1]
        for r in a.renderers:
            one = os.path.join(a.out, r, "eff_%d_1t.exr" % spp)
            point = next(x for x in rs[r]["points"] if x["spp"] == spp)
            if r == "didod":
                t1, _ = render_didod(a, scene, 1, a.cpus, one, spp, a.budget_noise)
                e = efficiency(t1, point["wall"], a.threads, rs[r]["startup"])
            else:
                _, t1 = render_cycles(a, scene, 1, a.cpus, one, spp)
                e = efficiency(t1, point["render"], a.threads)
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
