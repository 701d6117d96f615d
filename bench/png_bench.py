#!/usr/bin/env python3
"""afterglow-render --png beside ffmpeg writing the same PNG files.

Usage: png_bench.py RENDER ASSETS [--frames N] [--runs R] [--dir DIR]

Renders frames 1..N once as raw video (not timed), then, R times and
alternating which goes first, times
  - afterglow-render --to N --png (drawing the frames too), and
  - ffmpeg reading the raw frames and writing frame-00001.png ... itself,
each into a fresh folder of DIR (default: a temporary folder beside the
build, on the disk the user would write to), after a sync so that neither
pays for the other's writes. Prints each run's wall-clock and CPU times and
their ratios, then the median ratios and their spread. The target is a
median wall-clock ratio of at most 1.5; on a busy machine the CPU ratio is
the steadier figure.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET = 1.5


def timed(args):
    """Wall-clock and CPU seconds (user + system) of a run of args."""
    subprocess.run(["sync"], check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("render")
    parser.add_argument("assets")
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dir", default=None)
    a = parser.parse_args()
    if shutil.which("ffmpeg") is None:
        sys.exit("png_bench: ffmpeg is not installed")
    work = tempfile.mkdtemp(prefix="png-bench-", dir=a.dir)
    try:
        raw = os.path.join(work, "frames.raw")
        subprocess.run([a.render, "--assets", a.assets, "--to", str(a.frames), "--raw", raw], check=True)
        walls, cpus = [], []
        print("%4s %10s %10s %6s %10s %10s %6s" % ("run", "render s", "ffmpeg s", "ratio", "render cpu",
                                                   "ffmpeg cpu", "ratio"))
        for run in range(a.runs):
            ours_dir = os.path.join(work, "render-%d" % run)
            theirs_dir = os.path.join(work, "ffmpeg-%d" % run)
            os.mkdir(theirs_dir)
            ours_cmd = [a.render, "--assets", a.assets, "--to", str(a.frames), "--png", ours_dir]
            theirs_cmd = ["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pixel_format", "bgr24",
                          "-video_size", "320x240", "-i", raw, "-start_number", "1",
                          os.path.join(theirs_dir, "frame-%05d.png")]
            if run % 2 == 0:
                ours, theirs = timed(ours_cmd), timed(theirs_cmd)
            else:
                theirs, ours = timed(theirs_cmd), timed(ours_cmd)
            if len(os.listdir(ours_dir)) != a.frames or len(os.listdir(theirs_dir)) != a.frames:
                sys.exit("png_bench: a run did not write %d files" % a.frames)
            walls.append(ours[0] / theirs[0])
            cpus.append(ours[1] / theirs[1])
            print("%4d %10.3f %10.3f %6.2f %10.3f %10.3f %6.2f"
                  % (run + 1, ours[0], theirs[0], walls[-1], ours[1], theirs[1], cpus[-1]))
            shutil.rmtree(ours_dir)
            shutil.rmtree(theirs_dir)
        wall, cpu = statistics.median(walls), statistics.median(cpus)
        print("median wall-clock ratio %.2f (spread %.2f..%.2f), CPU ratio %.2f (spread %.2f..%.2f), "
              "%d runs of %d frames; target at most %.1f: %s"
              % (wall, min(walls), max(walls), cpu, min(cpus), max(cpus), a.runs, a.frames, TARGET,
                 "met" if wall <= TARGET else "NOT met"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
