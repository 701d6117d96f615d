"""End to end on a Wayland display: the real afterglow on SDL's Wayland
driver, under a headless sway of its own (started as an unprivileged user
when the test runs as root, since sway refuses root, with a private
XDG_RUNTIME_DIR), drawing in software (pixman in the compositor, Mesa's
llvmpipe in the demo).

- Plays: on the default path and on each path asked for, the demo presents
  about one frame per refresh of the output, a grim screenshot after the
  timeline shows the end picture exactly at 4x, and SIGINT ends the run with
  status 0. Asked for the window surface where SDL may not back it with a
  renderer (SDL_FRAMEBUFFER_ACCELERATION=0: SDL's Wayland driver then has
  none), the demo falls back to the renderer and plays; the default at a
  size with a remainder is the window surface (at a whole factor, the
  renderer).
(A lost or stopped compositor: lost_display_test.py, with the X server.)

Exits with 77 (skipped) where sway is not installed."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ["AFTERGLOW_BIN"]
FAULTS_LIB = os.environ["AFTERGLOW_SDL_FAULTS_LIB"]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (HEIGHT, ROW, WIDTH, Compositor, quit_records, random_assets, start_demo,  # noqa: E402
                         read_log, wait_until)

OUTPUT = (1280, 960)             # a whole factor: every pixel a 4 x 4 block
FACTOR = 4
REMAINDER_OUTPUT = (1024, 768)   # 3 x and a remainder
REFRESH_HZ = 60                  # a headless output's refresh
END_PICTURE_TIMEOUT = 400        # seconds; about 30 at 60 frames a second
ENDS_WITHIN = 30                 # seconds for a demo to end after SIGINT or a lost display
POLL = 0.5
PRESENT_CALLS = ("SDL_RenderPresent", "SDL_UpdateWindowSurfaceRects")

# (name, AFTERGLOW_PRESENT, more environment, the call that presents)
PATHS = [
    ("default", "", {}, "SDL_RenderPresent"),
    ("renderer", "renderer", {}, "SDL_RenderPresent"),
    ("surface", "surface", {}, "SDL_UpdateWindowSurfaceRects"),
]


def enlarged(picture, factor):
    """The picture (blue, green, red) as RGB bytes, every pixel a factor x
    factor block: what the screen shows at a whole factor."""
    rgb = bytearray(len(picture))
    rgb[0::3], rgb[1::3], rgb[2::3] = picture[2::3], picture[1::3], picture[0::3]
    rows = []
    for y in range(HEIGHT):
        line = rgb[y * ROW:(y + 1) * ROW]
        wide = bytearray(len(line) * factor)
        for k in range(factor):
            for c in range(3):
                wide[3 * k + c::3 * factor] = line[c::3]
        rows.append(bytes(wide) * factor)
    return b"".join(rows)


def first_difference(got, want, width):
    """Where two RGB screens differ first, and in how many bytes."""
    count = sum(1 for a, b in zip(got, want) if a != b)
    i = next(i for i, (a, b) in enumerate(zip(got, want)) if a != b)
    x, y = (i // 3) % width, (i // 3) // width
    return (f"{count} bytes differ, the first at x {x}, y {y}: got r,g,b "
            f"{tuple(got[i - i % 3:i - i % 3 + 3])}, want {tuple(want[i - i % 3:i - i % 3 + 3])}")


class WaylandCase(unittest.TestCase):
    """Each case (a subtest) runs in a compositor of its own, ended with it:
    cleanups is the case's contextlib.ExitStack."""

    def start_demo(self, cleanups, compositor, present, extra):
        """The demo on the compositor, with random assets and the fault
        library's log; returns (process, its output, the log, the assets)."""
        logs = tempfile.mkdtemp()
        cleanups.callback(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        env = compositor.client_env(display_server=True, SDL_VIDEODRIVER="wayland", AFTERGLOW_PRESENT=present,
                                    LD_PRELOAD=FAULTS_LIB, AFTERGLOW_SDL_FAULT_LOG=log, **extra)
        # SIGINT as a terminal sends it: the demo must not inherit it ignored.
        demo, demo_output, _, assets = start_demo(
            [BIN], env, cleanups.callback, assets=random_assets("wayland " + present),
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        return demo, demo_output, log, assets

    def wait_for_first_present(self, demo, demo_output, log, call):
        wait_until(lambda: any(line == "first " + c for line in read_log(log) for c in PRESENT_CALLS)
                   or demo.poll() is not None, "the first frame")
        self.assertIsNone(demo.poll(), demo_output())
        self.assertIn("first " + call, read_log(log), "presented through the other path")

    def wait_for_end(self, demo, demo_output):
        try:
            demo.wait(timeout=ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            self.fail(f"afterglow still running {ENDS_WITHIN} s on: {demo_output()}")


class Plays(WaylandCase):

    def play(self, present, extra, call, size=OUTPUT, to_the_end=True):
        """Plays on an output of size until the end picture shows exactly
        (or, without to_the_end, a few seconds), then SIGINT; checks the
        status and the pace."""
        with contextlib.ExitStack() as cleanups:
            self.play_in(cleanups, present, extra, call, size, to_the_end)

    def play_in(self, cleanups, present, extra, call, size, to_the_end):
        compositor = Compositor(cleanups, size)
        demo, demo_output, log, assets = self.start_demo(cleanups, compositor, present, extra)
        self.wait_for_first_present(demo, demo_output, log, call)
        started = time.monotonic()
        if to_the_end:
            want = enlarged(assets["end.raw"], FACTOR)
            deadline = started + END_PICTURE_TIMEOUT
            while True:
                self.assertIsNone(demo.poll(), demo_output())
                width, height, got = compositor.screenshot()
                self.assertEqual((width, height), size)
                if got == want:
                    break
                if time.monotonic() > deadline:
                    self.fail("the end picture never showed exactly at 4x: "
                              + first_difference(got, want, width))
                time.sleep(POLL)
        else:
            time.sleep(3)
        stopped = time.monotonic()
        demo.send_signal(signal.SIGINT)
        self.wait_for_end(demo, demo_output)
        self.assertEqual(demo.returncode, 0, demo_output())

        counts = quit_records(read_log(log))[-1]
        presents = max(counts[c][0] for c in PRESENT_CALLS)
        rate = (presents - 1) / (stopped - started)
        # About one frame per refresh: never more (the pacing holds), and
        # not so few that presents wait out timeouts (SDL waits at most 10
        # refreshes for a frame callback); a busy machine drops frames, so
        # the lower bound is loose.
        pace = f"{presents} presents in {stopped - started:.1f} s"
        self.assertLess(rate, REFRESH_HZ * 1.1, pace)
        self.assertGreater(rate, REFRESH_HZ / 8, pace)

    def test_each_path_to_the_end_picture(self):
        for name, present, extra, call in PATHS:
            with self.subTest(name):
                self.play(present, extra, call)

    def test_path_chosen(self):
        # Where SDL may not back the window surface with a renderer, the
        # surface asked for falls back to the renderer; at a size with a
        # remainder the default is the window surface.
        cases = [("surface without a renderer behind it", OUTPUT, "surface",
                  {"SDL_FRAMEBUFFER_ACCELERATION": "0"}, "SDL_RenderPresent"),
                 ("default with a remainder", REMAINDER_OUTPUT, "", {}, "SDL_UpdateWindowSurfaceRects")]
        for name, size, present, extra, call in cases:
            with self.subTest(name):
                self.play(present, extra, call, size, to_the_end=False)


if __name__ == "__main__":
    if shutil.which("sway") is None:
        print("skipped: sway is not installed")
        sys.exit(77)
    if shutil.which("grim") is None:
        print("missing: grim (scripts/install-deps test installs it)")
        sys.exit(1)
    unittest.main(argv=[sys.argv[0], "-v"])
