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
- Killing the compositor ends the demo at once with status 1 and says so.
- With the compositor stopped, a present blocks inside Mesa waiting for the
  compositor; SIGINT still ends the demo within its deadline, with status 1
  and a message.

Exits with 77 (skipped) where sway is not installed."""

import contextlib
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ["AFTERGLOW_BIN"]
FAULTS_LIB = os.environ["AFTERGLOW_SDL_FAULTS_LIB"]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (HEIGHT, ROW, WIDTH, child_env, quit_records, random_assets,  # noqa: E402
                         read_log, wait_until)

OUTPUT = (1280, 960)             # a whole factor: every pixel a 4 x 4 block
FACTOR = 4
REMAINDER_OUTPUT = (1024, 768)   # 3 x and a remainder
REFRESH_HZ = 60                  # a headless output's refresh
END_PICTURE_TIMEOUT = 400        # seconds; about 30 at 60 frames a second
ENDS_WITHIN = 30                 # seconds for a demo to end after SIGINT or a lost display
POLL = 0.5
UNPRIVILEGED_USER = "nobody"
LOST_MESSAGE = b"Lost the connection to the Wayland compositor\n"
STUCK_MESSAGE = re.compile(rb"The display did not respond within \d+ s of the stop request\n$")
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


class Compositor:
    """A headless sway on an output of the given size, and the environment
    its clients need."""

    def __init__(self, cleanups, size=OUTPUT):
        self.runtime = tempfile.mkdtemp(prefix="afterglow-wayland-")
        cleanups.callback(shutil.rmtree, self.runtime, ignore_errors=True)
        user = {}
        if os.geteuid() == 0:
            entry = pwd.getpwnam(UNPRIVILEGED_USER)
            user = dict(user=entry.pw_uid, group=entry.pw_gid, extra_groups=[])
            os.chown(self.runtime, entry.pw_uid, entry.pw_gid)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {size[0]}x{size[1]}\n")
        if user:
            os.chown(config, user["user"], user["group"])
        self.log = tempfile.TemporaryFile()
        cleanups.callback(self.log.close)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.process = subprocess.Popen(["sway", "-c", config], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log, start_new_session=True, **user)
        cleanups.callback(self.stop)
        self.display = None

        def socket_ready():
            if self.process.poll() is not None:
                raise AssertionError(f"sway ended with status {self.process.returncode}: {self.output()}")
            for name in os.listdir(self.runtime):
                if re.fullmatch(r"wayland-\d+", name) and \
                        stat.S_ISSOCK(os.lstat(os.path.join(self.runtime, name)).st_mode):
                    self.display = name
                    return True
            return False

        wait_until(socket_ready, "sway's socket")

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()  # stopped or not
        self.process.wait()

    def client_env(self, **extra):
        return child_env(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.display, **extra)

    def screenshot(self):
        """The whole output as (width, height, RGB bytes)."""
        data = subprocess.run(["grim", "-t", "ppm", "-"], env=self.client_env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True, timeout=60).stdout
        magic, width, height, depth, pixels = data.split(maxsplit=4)
        assert magic == b"P6" and depth == b"255", data[:20]
        return int(width), int(height), pixels[:int(width) * int(height) * 3]


class WaylandCase(unittest.TestCase):
    """Each case (a subtest) runs in a compositor of its own, ended with it:
    cleanups is the case's contextlib.ExitStack."""

    def start_demo(self, cleanups, compositor, present, extra):
        """The demo on the compositor, with random assets and the fault
        library's log; returns (process, its output, the log, the assets)."""
        folder = tempfile.mkdtemp()
        cleanups.callback(shutil.rmtree, folder)
        assets = random_assets("wayland " + present)
        for name, data in assets.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        logs = tempfile.mkdtemp()
        cleanups.callback(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        env = compositor.client_env(SDL_VIDEODRIVER="wayland", AFTERGLOW_PRESENT=present,
                                    LD_PRELOAD=FAULTS_LIB, AFTERGLOW_SDL_FAULT_LOG=log, **extra)
        # In a sanitized build: Mesa and libwayland leave allocations behind
        # at exit that are not the demo's.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        # Output goes to a file: a pipe nobody reads could fill and stall the demo.
        output = cleanups.enter_context(tempfile.TemporaryFile())
        # SIGINT as a terminal sends it: the demo must not inherit it ignored.
        demo = subprocess.Popen([BIN], cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                stderr=output, start_new_session=True,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        cleanups.callback(lambda: demo.poll() is None and (demo.kill(), demo.wait()))

        def demo_output():
            output.seek(0)
            return output.read()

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


class CompositorTrouble(WaylandCase):

    def test_killed_compositor_ends_the_demo(self):
        for name, present, extra, call in PATHS:
            with self.subTest(name), contextlib.ExitStack() as cleanups:
                compositor = Compositor(cleanups)
                demo, demo_output, log, _ = self.start_demo(cleanups, compositor, present, extra)
                self.wait_for_first_present(demo, demo_output, log, call)
                time.sleep(0.5)
                compositor.process.send_signal(signal.SIGKILL)
                self.wait_for_end(demo, demo_output)
                self.assertEqual(demo.returncode, 1, demo_output())
                self.assertTrue(demo_output().endswith(LOST_MESSAGE), demo_output())

    def test_stop_request_behind_a_blocked_present(self):
        for name, present, extra, call in PATHS:
            with self.subTest(name), contextlib.ExitStack() as cleanups:
                compositor = Compositor(cleanups)
                demo, demo_output, log, _ = self.start_demo(cleanups, compositor, present, extra)
                self.wait_for_first_present(demo, demo_output, log, call)
                time.sleep(0.5)
                compositor.process.send_signal(signal.SIGSTOP)
                time.sleep(1)  # the demo's buffers are all with the compositor now
                demo.send_signal(signal.SIGINT)
                self.wait_for_end(demo, demo_output)
                self.assertEqual(demo.returncode, 1, demo_output())
                self.assertRegex(demo_output(), STUCK_MESSAGE)


if __name__ == "__main__":
    if shutil.which("sway") is None:
        print("skipped: sway is not installed")
        sys.exit(77)
    if shutil.which("grim") is None:
        print("missing: grim (scripts/install-deps test installs it)")
        sys.exit(1)
    unittest.main(argv=[sys.argv[0], "-v"])
