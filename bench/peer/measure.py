#!/usr/bin/env python3
"""The peer measurement: Didod against Blender's Cycles on the peer box scene.

Writes the scene with peer_scene, lets each renderer make its own reference at 16 x the largest
budget, renders budgets doubling from --start samples per pixel, takes the relative RMSE of each
picture against the renderer's own reference (peer_compare, linear float EXR) and reports the
time to each of --targets relative RMSE by log-log interpolation between the budgets that bracket
it (extrapolated from the nearest two when none do, and said so). The reference's own noise is
taken out as well (variance proportional to 1 / samples: e^2 = c / spp + c / reference spp, c from
the largest budget), in a second column.

  bench/peer/measure.py --build build --out /tmp/peer --threads 4 --cpus 11-14 \
      --lock /tmp/didod-bench.lock

Each render runs alone under the lock (taken and released per render), pinned to --cpus; the
renderer is told to use --threads threads. References are kept in --out and reused by later runs
with the same budgets (so a 1-thread and a 4-thread run share them).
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


def parse():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build", help="the build folder (didod, peer_scene, peer_compare)")
    p.add_argument("--blender", default="blender")
    p.add_argument("--out", default="/tmp/didod-peer")
    p.add_argument("--threads", type=int, default=os.cpu_count(), help="threads each renderer uses")
    p.add_argument("--cpus", default="", help="taskset CPU list for every render (empty: not pinned)")
    p.add_argument("--reference-threads", type=int, default=0, help="threads for the references (default --threads)")
    p.add_argument("--reference-cpus", default=None, help="CPU list for the references (default --cpus)")
    p.add_argument("--lock", default="", help="a lock file held during each render (empty: none)")
    p.add_argument("--start", type=int, default=16, help="the smallest budget, samples per pixel")
    p.add_argument("--steps", type=int, default=6, help="number of doubling budgets")
    p.add_argument("--targets", default="0.01", help="relative RMSEs to reach, comma separated")
    p.add_argument("--resolution", default="320x240")
    p.add_argument("--light", default="square", choices=["square", "disk", "mesh"],
                   help="the emitter's shape (peer_scene's third argument)")
    p.add_argument("--renderers", default="didod,cycles")
    a = p.parse_args()
    try:
        a.targets = [float(t) for t in a.targets.split(",")]
    except ValueError:
        p.error("--targets must be numbers separated by commas")
    if a.start < 1 or a.steps < 2 or not all(0 < t < 1 for t in a.targets) or a.threads < 1:
        p.error("--start >= 1, --steps >= 2, targets in (0, 1) and --threads >= 1 are needed")
    if not re.fullmatch(r"[1-9][0-9]*x[1-9][0-9]*", a.resolution):
        p.error("--resolution must be WIDTHxHEIGHT")
    for r in a.renderers.split(","):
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


def render_didod(a, scene, spp, threads, cpus, path):
    folder, name = os.path.dirname(path), os.path.splitext(os.path.basename(path))[0]
    fragment = "with nnsettings:\n  .threads = %d;\nwith nnbeautyPass:\n  .samplesLimit = %.9g;\n" % (
        threads, spp / 1000.0)
    exe = os.path.join(a.build, "didod_cli", "didod")
    wall, log = run([exe, "-i:" + os.path.join(scene, "box.qsa"), "-pf:" + fragment, "-od:" + folder,
                     "-on:" + name], cpus, a.lock)
    if not os.path.isfile(path):
        sys.exit("measure: didod wrote no %s:\n%s" % (path, log[-4000:]))
    return wall, None


def render_cycles(a, scene, spp, threads, cpus, path):
    wall, log = run([a.blender, "-b", "--factory-startup", "-noaudio", "-P", os.path.join(scene, "box_cycles.py"),
                     "--", "--samples", str(spp), "--threads", str(threads), "--out", path], cpus, a.lock)
    m = re.search(r"PEER_RENDER_SECONDS ([0-9.]+)", log)
    if not os.path.isfile(path) or not m:
        sys.exit("measure: Blender wrote no %s:\n%s" % (path, log[-4000:]))
    return wall, float(m.group(1))


RENDER = {"didod": render_didod, "cycles": render_cycles}


def compare(a, mode, *paths):
    out = subprocess.run([os.path.join(a.build, "bench", "peer", "peer_compare"), mode] + list(paths),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if out.returncode != 0:
        sys.exit("measure: peer_compare %s failed: %s" % (mode, out.stderr))
    words = out.stdout.split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}


def time_to(points, target):
    """Log-log interpolation of (seconds, rmse) to target; (seconds, how)."""
    pts = [(t, e) for t, e in points if t > 0 and e > 0]
    for (t0, e0), (t1, e1) in zip(pts, pts[1:]):
        if e0 >= target >= e1 and e0 != e1:
            f = (math.log(target) - math.log(e0)) / (math.log(e1) - math.log(e0))
            return math.exp(math.log(t0) + f * (math.log(t1) - math.log(t0))), "interpolated"
    if len(pts) >= 2:
        (t0, e0), (t1, e1) = (pts[-2], pts[-1]) if pts[-1][1] > target else (pts[0], pts[1])
        if e0 != e1:
            f = (math.log(target) - math.log(e0)) / (math.log(e1) - math.log(e0))
            return math.exp(math.log(t0) + f * (math.log(t1) - math.log(t0))), "extrapolated"
    return float("nan"), "none"


def main():
    a = parse()
    a.build = os.path.abspath(a.build)
    a.out = os.path.abspath(a.out)
    scene = os.path.join(a.out, "scene")
    subprocess.run([os.path.join(a.build, "bench", "peer", "peer_scene"), scene, a.resolution, a.light],
                   check=True)
    budgets = [a.start << k for k in range(a.steps)]
    ref_spp = 16 * budgets[-1]
    ref_threads = a.reference_threads or a.threads
    ref_cpus = a.cpus if a.reference_cpus is None else a.reference_cpus
    load = os.getloadavg()
    report = {"threads": a.threads, "cpus": a.cpus, "resolution": a.resolution, "light": a.light, "budgets": budgets,
              "reference_spp": ref_spp, "targets": a.targets, "load_start": load, "renderers": {}}
    for r in a.renderers.split(","):
        folder = os.path.join(a.out, r)
        os.makedirs(folder, exist_ok=True)
        ref = os.path.join(folder, "ref_%d_%s_%s.exr" % (ref_spp, a.resolution, a.light))
        ref_info = ref + ".json"
        if not os.path.isfile(ref) or not os.path.isfile(ref_info):
            print("%s: reference, %d spp on %d threads ..." % (r, ref_spp, ref_threads), flush=True)
            wall, _ = RENDER[r](a, scene, ref_spp, ref_threads, ref_cpus, ref)
            print("%s: reference took %.1f s" % (r, wall), flush=True)
            with open(ref_info, "w") as f:
                json.dump({"wall": wall, "threads": ref_threads}, f)
        with open(ref_info) as f:
            ref_wall = json.load(f)
        rows = []
        for spp in budgets:
            path = os.path.join(folder, "b%d_%dt.exr" % (spp, a.threads))
            wall, inner = RENDER[r](a, scene, spp, a.threads, a.cpus, path)
            e = compare(a, "rmse", ref, path)["rmse"]
            rows.append({"spp": spp, "wall": wall, "render": inner, "rmse": e, "load": os.getloadavg()[0]})
            print("%s %5d spp  wall %8.2f s  %s rmse %.5f  load %.1f" % (
                r, spp, wall, "render %8.2f s" % inner if inner is not None else "", e, rows[-1]["load"]),
                flush=True)
        # The reference's own share of the error, from the largest budget.
        last = rows[-1]
        c = last["rmse"] ** 2 / (1.0 / last["spp"] + 1.0 / ref_spp)
        for x in rows:
            x["rmse_net"] = math.sqrt(max(x["rmse"] ** 2 - c / ref_spp, 1e-12))
        # The cost of a render of no samples: the smallest budget's wall time less its share of
        # the render, estimated from the two smallest budgets (time = start-up + k x spp).
        startup = max(0.0, 2 * rows[0]["wall"] - rows[1]["wall"])
        stats = compare(a, "stats", ref)
        # A reference that cost little more than the largest budget ended early (Didod's sampler
        # stops at its noise target): the figures against it are then not valid.
        per_thread = ref_wall["wall"] * ref_wall["threads"] / (last["wall"] * a.threads)
        short = per_thread < 4
        if short:
            print("%s: WARNING: the reference cost only %.1f x the largest budget (16 x asked): it ended "
                  "early, so the times against it are not valid" % (r, per_thread), flush=True)
        times = {}
        for target in a.targets:
            t_wall, how = time_to([(x["wall"], x["rmse"]) for x in rows], target)
            t_net, how_net = time_to([(x["wall"] - startup, x["rmse_net"]) for x in rows], target)
            times[str(target)] = {"wall": t_wall, "how": how, "net": t_net, "how_net": how_net}
            print("%s: time to %.3g rmse %.2f s wall (%s); %.2f s less a start-up of %.2f s, against the "
                  "reference's noise taken out (%s)" % (r, target, t_wall, how, t_net, startup, how_net), flush=True)
        print("%s: reference: emitter %.5g, other pixels %.5g, ratio %.6f; its own rmse about %.4f" % (
            r, stats["light"], stats["rest"], stats["ratio"], math.sqrt(c / ref_spp)), flush=True)
        report["renderers"][r] = {"rows": rows, "times": times, "startup": startup, "reference_stats": stats,
                                  "reference_rmse": math.sqrt(c / ref_spp), "reference": ref,
                                  "reference_short": short}
    rs = report["renderers"]
    if "didod" in rs and "cycles" in rs:
        for target in a.targets:
            d, c = rs["didod"]["times"][str(target)], rs["cycles"]["times"][str(target)]
            report["didod_over_cycles_%g" % target] = {"wall": d["wall"] / c["wall"], "net": d["net"] / c["net"]}
            print("Didod / Cycles time to %.3g rmse on %d threads: %.3f (wall), %.3f (net); goal <= 0.7"
                  % (target, a.threads, d["wall"] / c["wall"], d["net"] / c["net"]))
        # Didod's sampler may end its reference at its noise target before 16 x the budget: its
        # pictures against Cycles' reference too, scaled by the emitters' ratio (what the two scenes
        # differ by then counts as error).
        scale = rs["cycles"]["reference_stats"]["light"] / rs["didod"]["reference_stats"]["light"]
        d = rs["didod"]
        for x in d["rows"]:
            x["rmse_cross"] = compare(a, "rmse", rs["cycles"]["reference"],
                                      os.path.join(a.out, "didod", "b%d_%dt.exr" % (x["spp"], a.threads)),
                                      "%.9g" % scale)["rmse"]
            print("didod %5d spp against Cycles' reference: rmse %.5f" % (x["spp"], x["rmse_cross"]))
        for target in a.targets:
            t, how = time_to([(x["wall"], x["rmse_cross"]) for x in d["rows"]], target)
            c = rs["cycles"]["times"][str(target)]
            d["times"][str(target)]["cross"] = t
            print("Didod against Cycles' reference / Cycles: time to %.3g rmse %.2f s (%s), ratio %.3f (wall)"
                  % (target, t, how, t / c["wall"]))
        bright = rs["didod"]["reference_stats"]["ratio"] / rs["cycles"]["reference_stats"]["ratio"]
        report["brightness_ratio"] = bright
        print("Didod / Cycles mean of the lit scene relative to the emitter: %.4f" % bright)
    report["load_end"] = os.getloadavg()
    with open(os.path.join(a.out, "result_%dt.json" % a.threads), "w") as f:
        json.dump(report, f, indent=1)


if __name__ == "__main__":
    main()
