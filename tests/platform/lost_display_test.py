"""The demo's display going away or stalling under it, one table over the two
display servers: an X server of its own (Xvfb) and a Wayland compositor of
its own (headless sway), each on every way of presenting.

- Lost: the server killed, at once or after it stalled (stopped first, so
  that the demo's present waits for it), and on X also the demo's client
  killed with xdotool windowkill, ends the demo at once with status 1 and a
  line saying which connection was lost. On Wayland no thread watches the
  connection: the killed compositor fails every call on it, also the wait
  of a blocked present, and SDL makes that a quit event.
- Stalled: with the server stopped (SIGSTOP), a present blocks waiting for
  it; SIGINT, repeated every half second, still ends the demo at the
  deadline the first one set, with status 1 and a message.

A server that is not installed skips its rows; exits with 77 (skipped)
where neither is."""

import contextlib
import os
import re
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
from testsupport import Compositor, child_env, read_log, start_demo, start_xvfb, wait_until  # noqa: E402

ENDS_WITHIN = 30  # seconds for a demo to end once its display is gone or after SIGINT
# A stop request behind a stalled display: SIGINT is repeated for
# REPEATS_FOR seconds, and the demo must end within ENDS_BY_DEADLINE of the
# first one (its deadline is 2 s; one pushed back by each request would end
# past REPEATS_FOR + 2).
REPEATS_FOR = 5
ENDS_BY_DEADLINE = 4.5
STUCK_MESSAGE = re.compile(rb"The display did not respond within \d+ s of the stop request\n$")


def stop_first(server, how):
    """For a loss that begins with a stalled server: stops it (SIGSTOP), so
    that the demo's present blocks waiting for it, before it is killed."""
    if how.startswith("stop"):
        server.send_signal(signal.SIGSTOP)
        time.sleep(1)


class X11:
    name = "X11"
    program = "Xvfb"
    lost_message = b"Lost the connection to the X server\n"
    # (AFTERGLOW_PRESENT, more environment, the call that presents)
    paths = [("surface", {}, "SDL_UpdateWindowSurfaceRects"),
             ("renderer", {}, "SDL_RenderPresent"),  # OpenGL
             ("renderer", {"SDL_RENDER_DRIVER": "software"}, "SDL_RenderPresent")]
    losses = ("kill the server", "windowkill", "stop, then kill the server")

    def __init__(self, cleanups):
        self.process, self.display = start_xvfb(640, 480)
        # Stopped or not: SIGTERM would wait for a stopped server.
        cleanups.callback(lambda: (self.process.poll() is None and self.process.kill(), self.process.wait()))

    def env(self, **extra):
        return child_env(display_server=True, DISPLAY=self.display, SDL_RENDER_VSYNC="0", **extra)

    def lose(self, how):
        if how == "windowkill":
            subprocess.run(["xdotool", "search", "--name", "^afterglow$", "windowkill"],
                           env={**os.environ, "DISPLAY": self.display}, check=True, timeout=60)
        else:
            stop_first(self.process, how)
            self.process.send_signal(signal.SIGKILL)


class Wayland:
    name = "Wayland"
    program = "sway"
    lost_message = b"Lost the connection to the Wayland compositor\n"
    paths = [("", {}, "SDL_RenderPresent"),  # the default
             ("renderer", {}, "SDL_RenderPresent"),
             ("surface", {}, "SDL_UpdateWindowSurfaceRects")]
    losses = ("kill the compositor", "stop, then kill the compositor")

    def __init__(self, cleanups):
        self.compositor = Compositor(cleanups)
        self.process = self.compositor.process

    def env(self, **extra):
        return self.compositor.client_env(display_server=True, SDL_VIDEODRIVER="wayland", **extra)

    def lose(self, how):
        stop_first(self.process, how)
        self.process.send_signal(signal.SIGKILL)


SERVERS = [X11, Wayland]


class DisplayServers(unittest.TestCase):

    def cases(self, losses=True):
        """(server class, present, extra, call, loss) rows of the table, each
        a subtest of its own; rows of a server not installed are skipped."""
        for server in SERVERS:
            for present, extra, call in server.paths:
                for how in server.losses if losses else ("",):
                    yield server, present, extra, call, how

    def start(self, cleanups, server, present, extra, call):
        """The server and the demo on it, once the demo has presented its
        first frame; returns (server, demo, its output)."""
        display = server(cleanups)
        logs = tempfile.mkdtemp()
        cleanups.callback(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        env = display.env(AFTERGLOW_PRESENT=present, LD_PRELOAD=FAULTS_LIB, AFTERGLOW_SDL_FAULT_LOG=log, **extra)
        # SIGINT as a terminal sends it: the demo must not inherit it ignored.
        demo, output, _, _ = start_demo([BIN], env, cleanups.callback,
                                        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        wait_until(lambda: "first " + call in read_log(log) or demo.poll() is not None, "the first frame")
        time.sleep(0.5)
        self.assertIsNone(demo.poll(), output())
        return display, demo, output

    def wait_for_end(self, demo, output):
        try:
            demo.wait(timeout=ENDS_WITHIN)
        except subprocess.TimeoutExpired:
            self.fail(f"afterglow still running {ENDS_WITHIN} s on: {output()}")

    def test_lost_display_ends_with_status_1(self):
        for server, present, extra, call, how in self.cases():
            with self.subTest(server=server.name, present=present, extra=extra, how=how), \
                    contextlib.ExitStack() as cleanups:
                if shutil.which(server.program) is None:
                    self.skipTest(f"{server.program} is not installed")
                display, demo, output = self.start(cleanups, server, present, extra, call)
                display.lose(how)
                self.wait_for_end(demo, output)
                self.assertEqual(demo.returncode, 1, output())
                self.assertTrue(output().endswith(server.lost_message), output())

    def test_stop_request_behind_a_blocked_present(self):
        for server, present, extra, call, _ in self.cases(losses=False):
            if extra:
                continue  # the software renderer blocks as OpenGL does
            with self.subTest(server=server.name, present=present), contextlib.ExitStack() as cleanups:
                if shutil.which(server.program) is None:
                    self.skipTest(f"{server.program} is not installed")
                display, demo, output = self.start(cleanups, server, present, extra, call)
                display.process.send_signal(signal.SIGSTOP)
                time.sleep(1)  # the demo waits for the server now
                # A stop request every half second: the deadline runs from
                # the first, and the later ones do not push it back.
                first = time.monotonic()
                while demo.poll() is None and time.monotonic() - first < REPEATS_FOR:
                    demo.send_signal(signal.SIGINT)
                    time.sleep(0.5)
                self.wait_for_end(demo, output)
                ended = time.monotonic() - first
                self.assertLess(ended, ENDS_BY_DEADLINE, output())
                self.assertEqual(demo.returncode, 1, output())
                self.assertRegex(output(), STUCK_MESSAGE)


if __name__ == "__main__":
    if all(shutil.which(server.program) is None for server in SERVERS):
        print("skipped: neither Xvfb nor sway is installed")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"])
