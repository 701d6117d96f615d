#!/usr/bin/env python3
"""The cost of playing on two monitors against one: the CPU time of the demo
and of the display server (a headless sway of its own, run as the user
nobody when started as root) over SECONDS of playing at 60 frames a second,
on two 1920 x 1080 outputs with --display all, then on one of them with
--display 1, in the same run and on the same compositor. Prints each
configuration's CPU seconds and the ratio two / one, for each of RUNS runs,
then the range of the ratios. Drawing happens once per frame whatever the
number of monitors; only presenting is paid per monitor. The artwork is
random (afterglow-assets beside the demo gives the files' sizes), so that
the picture changes in every frame of the fire measured.

The pictures presented on each monitor over the whole run are counted where
the SDL fault library of the test build is found beside the demo
(../lib/libsdl_faults.so): a loaded machine presents fewer than 60 a second,
which the CPU seconds alone would not show.

Usage: bench/monitors_bench.py AFTERGLOW [SECONDS [RUNS]]   (default 10 s, 3 runs)
"""

import contextlib
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from testsupport import Compositor, random_assets, read_log, start_demo, wait_until  # noqa: E402

OUTPUTS = [((1920, 1080), (0, 0)), ((1920, 1080), (1920, 0))]
SETTLE = 2  # seconds left to the start (windows made, the first frames) before measuring


def cpu_seconds(pid):
    """User plus system CPU time of a process so far, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(compositor, demo_bin, args, seconds, faults_lib):
    """CPU seconds of the demo and of sway over seconds of playing, and the
    pictures presented on each monitor in the whole run (by the SDL fault
    library's count, when it is there)."""
    with contextlib.ExitStack() as cleanups:
        logs = tempfile.mkdtemp()
        cleanups.callback(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        extra = dict(LD_PRELOAD=faults_lib, AFTERGLOW_SDL_FAULT_LOG=log) if os.path.exists(faults_lib) else {}
        env = compositor.client_env(display_server=True, SDL_VIDEODRIVER="wayland", **extra)
        demo, demo_output, _, _ = start_demo([demo_bin, *args], env, cleanups.callback,
                                             assets=random_assets("monitors bench"))
        time.sleep(SETTLE)
        if demo.poll() is not None:
            raise SystemExit(f"afterglow ended: {demo_output().decode(errors='replace')}")
        before = cpu_seconds(demo.pid), cpu_seconds(compositor.process.pid)
        time.sleep(seconds)
        after = cpu_seconds(demo.pid), cpu_seconds(compositor.process.pid)
        demo.send_signal(signal.SIGTERM)
        wait_until(lambda: demo.poll() is not None, "the demo to end", timeout=30)
        counts = [line.split()[1:] for line in read_log(log) if line.startswith("monitors")]
        presents = "/".join(w.split("=")[1] for w in counts[-1]) if counts else "?"
        return after[0] - before[0], after[1] - before[1], presents


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    demo_bin = os.path.abspath(sys.argv[1])
    faults_lib = os.path.join(os.path.dirname(demo_bin), "..", "lib", "libsdl_faults.so")
    # The asset files' names and sizes, for random artwork (a picture that
    # changes in every frame), from afterglow-assets beside the demo.
    os.environ.setdefault("AFTERGLOW_ASSETS_BIN", os.path.join(os.path.dirname(demo_bin), "afterglow-assets"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    ratios = []
    for run in range(runs):
        with contextlib.ExitStack() as cleanups:
            compositor = Compositor(cleanups, outputs=OUTPUTS)
            two = measure(compositor, demo_bin, ["--display", "all"], seconds, faults_lib)
            one = measure(compositor, demo_bin, ["--display", "1"], seconds, faults_lib)
        ratio = (two[0] + two[1]) / (one[0] + one[1])
        ratios.append(ratio)
        print(f"run {run + 1}: two monitors {two[0] + two[1]:.2f} s CPU (demo {two[0]:.2f}, sway {two[1]:.2f}, "
              f"pictures {two[2]}), one {one[0] + one[1]:.2f} s (demo {one[0]:.2f}, sway {one[1]:.2f}, "
              f"pictures {one[2]}): ratio {ratio:.2f}", flush=True)
    print(f"ratio two / one over {runs} runs of {seconds:g} s: {min(ratios):.2f} .. {max(ratios):.2f}")


if __name__ == "__main__":
    main()
