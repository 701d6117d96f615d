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
- Monitors: on two outputs of different sizes, one left of the other at
  negative coordinates, --display N plays on output N only, --display all
  on both, each showing the end picture exactly at its own whole factor,
  centred, with as many pictures presented on each; sway closing one of
  the two windows ends the run with status 0; --display 3 is refused
  with status 2 and one line, before any window opens. The same on SDL's
  X11 driver through the compositor's Xwayland (--display all and 2, and 3
  refused), the demo run as the compositor's user. A monitor unplugged
  (an output of a sway run inside another, whose window there is closed)
  ends only the demo's window on it: the other plays on to the end
  picture, on Wayland and on X11.
(A lost or stopped compositor: lost_display_test.py, with the X server.)

Exits with 77 (skipped) where sway is not installed, and fails where grim or
Xwayland is missing."""

import contextlib
import json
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
from testsupport import (Compositor, enlarged_rgb, first_difference, framed, quit_records,  # noqa: E402
                         random_assets, read_log, start_demo, unprivileged, wait_until)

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


def monitor_presents(lines):
    """The pictures presented on each monitor (SDL's index) by the last run,
    from the fault library's log."""
    last = [line for line in lines if line.startswith("monitors")][-1]
    return {int(k): int(v) for k, v in (w.split("=") for w in last.split()[1:])}


def demo_windows(compositor, driver, pid):
    """How many windows the process has open and shown: on wayland as sway
    lists them, on x11 as the X server does (those windows are not sway's)."""
    if driver == "x11":
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               env=compositor.x_client_env(), stdout=subprocess.PIPE, timeout=60, **unprivileged())
        return len(found.stdout.split())
    tree = json.loads(compositor.swaymsg("-t", "get_tree"))

    def count(node):
        own = 1 if node.get("pid") == pid else 0
        return own + sum(count(n) for n in node.get("nodes", []) + node.get("floating_nodes", []))
    return count(tree)


class WaylandCase(unittest.TestCase):
    """Each case (a subtest) runs in a compositor of its own, ended with it:
    cleanups is the case's contextlib.ExitStack."""

    def start_demo(self, cleanups, compositor, present, extra, args=(), driver="wayland"):
        """The demo on the compositor, with random assets and the fault
        library's log; returns (process, its output, the log, the assets).
        driver "x11": as an X client of the compositor's Xwayland, run as
        the compositor's user (the one the X server lets in)."""
        logs = tempfile.mkdtemp()
        cleanups.callback(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        more = dict(SDL_VIDEODRIVER=driver, AFTERGLOW_PRESENT=present, LD_PRELOAD=FAULTS_LIB,
                    AFTERGLOW_SDL_FAULT_LOG=log, **extra)
        user = None
        if driver == "x11":
            # sway puts a managed X window on the focused output, wherever
            # it asks to be; an override-redirect window stays where the
            # demo places it, so that the screens show the demo's choice.
            env = compositor.x_client_env(display_server=True, SDL_X11_FORCE_OVERRIDE_REDIRECT="1", **more)
            user = unprivileged()
            if user:
                os.chown(logs, user["user"], user["group"])
        else:
            env = compositor.client_env(display_server=True, **more)
        # SIGINT as a terminal sends it: the demo must not inherit it ignored.
        demo, demo_output, _, assets = start_demo(
            [BIN, *args], env, cleanups.callback, assets=random_assets(driver + " " + present),
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL), user=user)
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
            want = enlarged_rgb(assets["end.raw"], FACTOR)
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


PATHS_BY_NAME = [(name, call) for name, _, _, call in PATHS]

# Two outputs of different sizes, each at a whole factor, the second left of
# the first at negative coordinates: SDL lists them in this order.
MONITORS = [((1280, 720), (0, 0)), ((640, 480), (-640, 0))]
# Each output of a compositor run in another, side by side in it.
NESTED_OUTPUT = (640, 480)


class Monitors(WaylandCase):

    def test_chosen_monitors_show_the_end_picture(self):
        # (arguments, AFTERGLOW_PRESENT, the outputs that play: indices into
        # MONITORS, SDL's driver, how the run ends: SIGINT, or sway closing
        # the window on the second output, which ends them all); the window
        # surfaces of two sizes share one scaler. On x11 the monitors are the
        # XRandR outputs of Xwayland.
        cases = [(["--display", "all"], "", [0, 1], "wayland", "SIGINT"),
                 (["--display", "all"], "surface", [0, 1], "wayland", "SIGINT"),
                 (["--display", "all"], "", [0, 1], "wayland", "one window closed"),
                 (["--display", "2"], "", [1], "wayland", "SIGINT"),
                 ([], "", [0], "wayland", "SIGINT"),
                 (["--display", "all"], "", [0, 1], "x11", "SIGINT"),
                 (["--display", "2"], "", [1], "x11", "SIGINT")]
        for args, present, playing, driver, ending in cases:
            with self.subTest(" ".join(args) or "default", present=present, driver=driver, ending=ending), \
                    contextlib.ExitStack() as cleanups:
                compositor = Compositor(cleanups, outputs=MONITORS, xwayland=driver == "x11")
                demo, demo_output, log, assets = self.start_demo(cleanups, compositor, present, {}, args, driver)
                # On X11 the default where no graphics card draws (Mesa's
                # llvmpipe here) is the window surface.
                call = ("SDL_UpdateWindowSurfaceRects" if driver == "x11" and not present
                        else dict(PATHS_BY_NAME)[present or "default"])
                self.wait_for_first_present(demo, demo_output, log, call)
                started = time.monotonic()
                deadline = started + END_PICTURE_TIMEOUT
                wants = {i: framed(assets["end.raw"], *MONITORS[i][0]) for i in playing}
                shown = set()
                while shown != set(playing):
                    self.assertIsNone(demo.poll(), demo_output())
                    for i in set(playing) - shown:
                        width, height, got = compositor.screenshot(compositor.outputs[i])
                        self.assertEqual((width, height), MONITORS[i][0])
                        if got == wants[i]:
                            shown.add(i)
                        elif time.monotonic() > deadline:
                            self.fail(f"{compositor.outputs[i]} never showed the end picture exactly: "
                                      + first_difference(got, wants[i], width))
                    time.sleep(POLL)
                for i in set(range(len(MONITORS))) - set(playing):
                    width, height, got = compositor.screenshot(compositor.outputs[i])
                    self.assertNotEqual(got, framed(assets["end.raw"], width, height), "played on an output not chosen")
                stopped = time.monotonic()
                if ending == "SIGINT":
                    demo.send_signal(signal.SIGINT)
                else:
                    # Each output shows its own workspace, numbered as the
                    # outputs are: sway asks the window there to close.
                    compositor.swaymsg(f"[pid={demo.pid} workspace=2] kill")
                self.wait_for_end(demo, demo_output)
                self.assertEqual(demo.returncode, 0, demo_output())

                presents = monitor_presents(read_log(log))
                self.assertEqual(sorted(presents), playing, "pictures presented on the wrong monitors")
                # The same frames on each: a window exposed once more than
                # another may present once or twice more.
                counts = sorted(presents.values())
                self.assertLessEqual(counts[-1] - counts[0], 2, presents)
                # Never more than the pace: one frame per refresh, not one
                # per refresh and window.
                rate = (counts[-1] - 1) / (stopped - started)
                self.assertLess(rate, REFRESH_HZ * 1.1, f"{presents} in {stopped - started:.1f} s")

    def test_an_unplugged_monitor_ends_only_its_window(self):
        # Two outputs of a compositor that runs in another, each a window
        # alone on an output of the other: the outer one closing the second
        # output's window unplugs that output. The demo closes its window
        # there and plays on to the end picture on the first output.
        for driver in ("wayland", "x11"):
            with self.subTest(driver=driver), contextlib.ExitStack() as cleanups:
                host = Compositor(cleanups, outputs=[(NESTED_OUTPUT, (0, 0)), (NESTED_OUTPUT, (NESTED_OUTPUT[0], 0))],
                                  borders=False)
                compositor = Compositor(cleanups, outputs=[(NESTED_OUTPUT, (0, 0))] * 2, xwayland=driver == "x11",
                                        host=host)

                def second_moved():
                    try:
                        host.swaymsg(f"[title=\"- {compositor.outputs[1]}$\"] move container to output "
                                     f"{host.outputs[1]}")
                        return True
                    except subprocess.CalledProcessError:  # not shown yet
                        return False
                wait_until(second_moved, "the second output's window on the outer second output")
                wait_until(lambda: all(compositor.screenshot(o)[:2] == NESTED_OUTPUT for o in compositor.outputs),
                           "both outputs at their size")
                demo, demo_output, log, assets = self.start_demo(cleanups, compositor, "", {}, ["--display", "all"],
                                                                 driver)
                wait_until(lambda: demo.poll() is not None or demo_windows(compositor, driver, demo.pid) == 2,
                           "a window on each output")
                self.assertIsNone(demo.poll(), demo_output())
                host.swaymsg(f"[title=\"- {compositor.outputs[1]}$\"] kill")
                wait_until(lambda: demo.poll() is not None or demo_windows(compositor, driver, demo.pid) == 1,
                           "the unplugged output's window closed", timeout=ENDS_WITHIN)
                want = framed(assets["end.raw"], *NESTED_OUTPUT)
                deadline = time.monotonic() + END_PICTURE_TIMEOUT
                while True:
                    self.assertIsNone(demo.poll(), demo_output())
                    width, height, got = compositor.screenshot(compositor.outputs[0])
                    if got == want:
                        break
                    if time.monotonic() > deadline:
                        self.fail("the end picture never showed exactly on the output left: "
                                  + first_difference(got, want, width))
                    time.sleep(POLL)
                self.assertEqual(demo_windows(compositor, driver, demo.pid), 1)
                demo.send_signal(signal.SIGINT)
                self.wait_for_end(demo, demo_output)
                self.assertEqual(demo.returncode, 0, demo_output())

    def test_a_monitor_that_does_not_exist_is_refused(self):
        for driver in ("wayland", "x11"):
            with self.subTest(driver=driver), contextlib.ExitStack() as cleanups:
                compositor = Compositor(cleanups, outputs=MONITORS, xwayland=driver == "x11")
                demo, demo_output, log, _ = self.start_demo(cleanups, compositor, "", {}, ["--display", "3"], driver)
                self.wait_for_end(demo, demo_output)
                self.assertEqual(demo.returncode, 2, demo_output())
                self.assertEqual(demo_output().decode().splitlines(),
                                 ["afterglow: '--display': there is no monitor 3: there are 2 monitors"])
                self.assertEqual(quit_records(read_log(log))[-1]["SDL_CreateWindow"][0], 0, "a window was opened")


if __name__ == "__main__":
    if shutil.which("sway") is None:
        print("skipped: sway is not installed")
        sys.exit(77)
    for program, package in (("grim", "grim"), ("Xwayland", "xwayland")):
        if shutil.which(program) is None:
            print(f"missing: {program} (scripts/install-deps test installs {package})")
            sys.exit(1)
    unittest.main(argv=[sys.argv[0], "-v"])
