#!/usr/bin/env python3
"""The slowest of many logins and million-row imports against their median, beside another process's memory churn.

Starts the churn helper (velkaro-churn, beside the companion: another process that maps, writes and gives back
a few GiB in a loop), then runs RUNS logins (the companion's `search` of an empty store at the build's login
cost) and RUNS imports of a "--" text file of SIZE rows into an empty store (at the least login cost, so that
the import alone is timed), the two in turn. For each: the median and the slowest wall time, the slowest
against the median, and the same of the system time. Given a second companion (another build), its runs
alternate with the first's, so that both see the same machine; the load is printed before and after.
usage: bench-worst-case.py COMPANION [OTHER_COMPANION] [--runs N] [--size ROWS] [--churn GIB] [--no-churn]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv):
    """Wall and system seconds of one run of argv (which must succeed)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: " + " ".join(argv))
    return wall, usage.ru_stime


def summary(values):
    median = statistics.median(values)
    return "%.3f s | %.3f s | %.2f×" % (median, max(values), max(values) / median)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("companions", nargs="+")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--size", type=int, default=1000000)
    parser.add_argument("--churn", type=float, default=3.0)
    parser.add_argument("--no-churn", action="store_true")
    args = parser.parse_args()
    churn_path = os.path.join(os.path.dirname(args.companions[0]), "velkaro-churn")
    work = tempfile.mkdtemp(prefix="velkaro-worst-")
    churn = None
    try:
        first = args.companions[0]
        cheap = [first, "--no-login-cost"]
        store = os.path.join(work, "store")
        text = os.path.join(work, "rows.txt")
        subprocess.run(cheap + ["make-store", store, str(args.size)], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(cheap + ["export", store, text], check=True, stdout=subprocess.DEVNULL)
        shutil.rmtree(store)
        empties = {}
        for k, companion in enumerate(args.companions):
            login = os.path.join(work, "login-%d" % k)
            empty = os.path.join(work, "empty-%d" % k)
            subprocess.run([companion, "make-store", login, "0"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([companion, "--no-login-cost", "make-store", empty, "0"], check=True,
                           stdout=subprocess.DEVNULL)
            empties[k] = (login, empty)
        print("load before: %.2f %.2f %.2f" % os.getloadavg())
        if not args.no_churn:
            churn = subprocess.Popen([churn_path, str(args.churn)])
            time.sleep(1.0)
        walls = {(k, c): [] for k in range(len(args.companions)) for c in ("login", "import")}
        systems = {key: [] for key in walls}
        target = os.path.join(work, "target")
        for _ in range(args.runs):
            for k, companion in enumerate(args.companions):
                login, empty = empties[k]
                wall, system = run([companion, "search", login, "nothing"])
                walls[(k, "login")].append(wall)
                systems[(k, "login")].append(system)
                shutil.rmtree(target, ignore_errors=True)
                shutil.copytree(empty, target)
                wall, system = run([companion, "--no-login-cost", "import", target, text])
                walls[(k, "import")].append(wall)
                systems[(k, "import")].append(system)
        if churn:
            churn.terminate()
            churn.wait()
            churn = None
        print("load after: %.2f %.2f %.2f" % os.getloadavg())
        print()
        print("| companion | command | wall median | slowest | slowest / median | system median | slowest "
              "| slowest / median |")
        print("|---|---|---|---|---|---|---|---|")
        for (k, command), values in walls.items():
            print("| %s | %s | %s | %s |" % (args.companions[k], command, summary(values),
                                             summary(systems[(k, command)])))
    finally:
        if churn:
            churn.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
