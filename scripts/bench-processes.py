#!/usr/bin/env python3
"""Whole-process figures of the benchmark companion beside the limit baseline, measured in the same run.

For each size: a store made at the least key cost (so the login is left out of both sides), its "--" text
file, then search, export and import, each run in turn with its baseline (limit-search for search,
limit-export for export and import), REPEAT times; the median wall time and peak memory of each, the median
of the pairwise ratios with the least and the greatest of them (so that a target is seen to hold in every run,
not only in the middle one), the peak against the file the command reads (the store file, for import the text
file), and the same commands once more at the build's own login cost. The machine's load is printed before
and after, since other work on it moves every figure.
usage: bench-processes.py COMPANION [REPEAT] [SIZE ...]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    """Wall seconds and peak resident MiB of one run of argv (which must succeed)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: " + " ".join(argv))
    return wall, usage.ru_maxrss / 1024.0


def fresh_copy(template, folder):
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(template, folder)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    companion = sys.argv[1]
    repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    sizes = [int(s) for s in sys.argv[3:]] or [100000, 1000000]
    cheap = [companion, "--no-login-cost"]
    work = tempfile.mkdtemp(prefix="velkaro-bench-")
    try:
        print("load before: %.2f %.2f %.2f" % os.getloadavg())
        print()
        print("| entries (store file) | command | wall | peak | peak / file | its limit | ratio | ratio range "
              "| at the login cost |")
        print("|---|---|---|---|---|---|---|---|---|")
        for size in sizes:
            store = os.path.join(work, "store-%d" % size)
            text = os.path.join(work, "text-%d.txt" % size)
            empty = os.path.join(work, "empty-%d" % size)
            out = os.path.join(work, "out.txt")
            target = os.path.join(work, "target")
            subprocess.run(cheap + ["make-store", store, str(size)], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(cheap + ["export", store, text], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(cheap + ["make-store", empty, "0"], check=True, stdout=subprocess.DEVNULL)
            costly = os.path.join(work, "costly-%d" % size)
            costly_empty = os.path.join(work, "costly-empty-%d" % size)
            subprocess.run([companion, "make-store", costly, str(size)], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([companion, "make-store", costly_empty, "0"], check=True, stdout=subprocess.DEVNULL)
            store_bytes = os.path.getsize(os.path.join(store, "benchdata.edb"))
            text_bytes = os.path.getsize(text)
            store_mb = store_bytes / 1e6
            cases = [
                ("search", ["search", store, "dom42.example"], ["limit-search", store, "dom42.example"], None,
                 store_bytes),
                ("export", ["export", store, out], ["limit-export", store, out], None, store_bytes),
                # Each import starts from an empty store, as a first import does.
                ("import", ["import", target, text], ["limit-export", store, out], empty, text_bytes),
            ]
            for name, command, limit, start, read_bytes in cases:
                walls, peaks, limit_walls, ratios = [], [], [], []
                for _ in range(repeat):
                    if start:
                        fresh_copy(start, target)
                    wall, peak = run(cheap + command)
                    limit_wall, _ = run(cheap + limit)
                    walls.append(wall)
                    peaks.append(peak)
                    limit_walls.append(limit_wall)
                    ratios.append(wall / limit_wall)
                costly_walls, costly_peaks = [], []
                for _ in range(repeat):
                    argv = [companion] + [a.replace(store, costly) for a in command]
                    if start:
                        fresh_copy(costly_empty, target)
                    wall, peak = run(argv)
                    costly_walls.append(wall)
                    costly_peaks.append(peak)
                label = "%s (%.1f MB)" % (format(size, ","), store_mb)
                peak = statistics.median(peaks)
                print("| %s | `%s` | %.2f s | %.0f MiB | %.2f× | %.2f s | %.2f× | %.2f–%.2f× | %.2f s, %.0f MiB |" % (
                    label, name, statistics.median(walls), peak, peak * 1024 * 1024 / read_bytes,
                    statistics.median(limit_walls), statistics.median(ratios), min(ratios), max(ratios),
                    statistics.median(costly_walls), statistics.median(costly_peaks)), flush=True)
        print()
        print("load after: %.2f %.2f %.2f" % os.getloadavg())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
