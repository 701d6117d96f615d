"""End to end on a real X display: the real afterglow on its own Xvfb, with
vsync off.

- Screens: each way of presenting plays until the end picture holds; a
  screenshot must show it in the largest centred 4:3 area with black around
  it: at a whole factor pixel for pixel, at other sizes within one level of
  an exact sharp bilinear reference on the window surface (a little more
  through the renderer's GPU filtering); the same again after the window is
  resized; then Escape ends the run with status 0.
- A window: --window plays in a window of a whole factor centred on the
  screen, showing the end picture exactly there and after each resize; F11
  makes it full screen, Alt+Enter an ordinary window again, exact each time.
(A lost or stopped X server: lost_display_test.py, with the Wayland
compositor.)
- With standard error closed, a display failure still ends the demo.
- Without a GPU (Xvfb has none) the demo never loads OpenGL.

Exits with 77 (skipped) where Xvfb is missing."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ["AFTERGLOW_BIN"]
FAULTS_LIB = os.environ["AFTERGLOW_SDL_FAULTS_LIB"]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (HEIGHT, ROW, WIDTH, child_env, read_log, screenshot,  # noqa: E402
                         running, start_demo, start_xvfb, wait_until)
END_PICTURE_TIMEOUT = 400  # seconds; about 10 on a 2-core machine
ENDS_WITHIN = 30           # seconds for a demo to end once its display is gone
POLL = 0.5

# How far the renderer's linear filtering (Mesa's llvmpipe here) may stray
# from the exact value, in levels; the window surface stays within one.
RENDERER_TOLERANCE = 3


def fit_picture(width, height):
    """(x, y, width, height, factor) of the largest centred 4:3 area."""
    if width * 3 >= height * 4:
        h, w = height, height * 4 // 3
    else:
        w, h = width, width * 3 // 4
    factor = max(1, min(w // WIDTH, h // HEIGHT))
    return (width - w) // 2, (height - h) // 2, w, h, factor


def axis_taps(out_size, source_size, factor):
    """Per output position: the two source pixels and the weight of the
    second, for the picture enlarged by factor and resized bilinearly."""
    enlarged = source_size * factor
    taps = []
    for o in range(out_size):
        u = min(max((o + 0.5) * enlarged / out_size - 0.5, 0.0), enlarged - 1)
        i = int(u)
        taps.append((i // factor, min(i + 1, enlarged - 1) // factor, u - i))
    return taps


def expected_screen(picture, screen_width, screen_height):
    """The screen as exact values: a list of rows of floats, 3 per pixel,
    blue, green, red; black around the picture."""
    x0, y0, w, h, factor = fit_picture(screen_width, screen_height)
    columns = axis_taps(w, WIDTH, factor)
    filtered = {}

    def row_of(s):
        if s not in filtered:
            src = picture[s * ROW:(s + 1) * ROW]
            out = []
            for a, b, f in columns:
                for c in range(3):
                    out.append(src[3 * a + c] * (1 - f) + src[3 * b + c] * f)
            filtered[s] = out
        return filtered[s]

    black = [0.0] * (3 * screen_width)
    left, right = [0.0] * (3 * x0), [0.0] * (3 * (screen_width - x0 - w))
    rows = [black] * y0
    for a, b, f in axis_taps(h, HEIGHT, factor):
        top, bottom = row_of(a), row_of(b)
        rows.append(left + [t * (1 - f) + u * f for t, u in zip(top, bottom)] + right)
    rows += [black] * (screen_height - y0 - h)
    return rows


def worst_difference(got, want, width, tolerance):
    """None when every byte of got is within tolerance of want (exactly
    equal when tolerance is 0), else a description of the worst pixel."""
    worst, where = -1.0, None
    for y, row in enumerate(want):
        line = got[y * width * 3:(y + 1) * width * 3]
        for i, (g, w) in enumerate(zip(line, row)):
            d = abs(g - w)
            if d > worst:
                worst, where = d, (i // 3, y, tuple(line[i - i % 3:i - i % 3 + 3]),
                                   tuple(round(v, 2) for v in row[i - i % 3:i - i % 3 + 3]))
    limit = 0.5 if tolerance == 0 else tolerance
    if worst < limit:
        return None
    x, y, g, w = where
    return f"worst difference {worst:.2f} at x {x}, y {y}: got b,g,r {g}, want {w}"


def crop(pixels, width, new_width, new_height):
    return b"".join(pixels[y * width * 3:(y * width + new_width) * 3] for y in range(new_height))


def demo_env(display, present="", renderer="", log=None):
    env = child_env(display_server=True, DISPLAY=display, SDL_RENDER_VSYNC="0", AFTERGLOW_PRESENT=present)
    if renderer:
        env["SDL_RENDER_DRIVER"] = renderer
    if log:
        env.update(LD_PRELOAD=FAULTS_LIB, AFTERGLOW_SDL_FAULT_LOG=log)
    return env


class XvfbCase(unittest.TestCase):

    def start_display(self, width, height):
        xvfb, display = start_xvfb(width, height)
        self.addCleanup(lambda: (xvfb.poll() is None and xvfb.terminate(), xvfb.wait()))
        return xvfb, display

    def start_demo(self, env, faults=None, args=("--fps", "max")):
        """The demo with random assets; unpaced unless args say otherwise."""
        if faults:
            env = dict(env, LD_PRELOAD=FAULTS_LIB, AFTERGLOW_SDL_FAULTS=faults)
        return start_demo([BIN, *args], env, self.addCleanup)


class Screens(XvfbCase):

    def wait_for_screen(self, demo, demo_output, display, want, width, height, tolerance):
        deadline = time.monotonic() + END_PICTURE_TIMEOUT
        while True:
            if demo.poll() is not None:
                self.fail(f"afterglow ended early, status {demo.returncode}: {demo_output()}")
            got_width, got_height, got = screenshot(display)
            if (got_width, got_height) != (width, height):
                got = crop(got, got_width, width, height)
            problem = worst_difference(got, want, width, tolerance)
            if problem is None:
                return
            if time.monotonic() > deadline:
                self.fail(f"the end picture never showed at {width} x {height}: {problem}")
            time.sleep(POLL)

    def run_case(self, size, present, renderer="", resize_to=None, faults=None):
        """Plays on a screen of size until the end picture shows as expected,
        then, with resize_to, resizes the window and expects it again; then
        Escape. Returns the fault log."""
        width, height = size
        xvfb, display = self.start_display(width, height)
        logs = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        demo, demo_output, folder, assets = self.start_demo(
            demo_env(display, present, renderer, log), faults)
        tolerance = RENDERER_TOLERANCE if present == "renderer" else 1
        for w, h in [size] + ([resize_to] if resize_to else []):
            whole = fit_picture(w, h)[2] == WIDTH * fit_picture(w, h)[4]
            if (w, h) != size:
                x = {**os.environ, "DISPLAY": display}
                window = subprocess.run(["xdotool", "search", "--name", "^afterglow$"], env=x, check=True,
                                        stdout=subprocess.PIPE, timeout=60).stdout.split()[0]
                subprocess.run(["xdotool", "windowsize", window, str(w), str(h)], env=x, check=True,
                               timeout=60)
            want = expected_screen(assets["end.raw"], w, h)
            self.wait_for_screen(demo, demo_output, display, want, w, h, 0 if whole else tolerance)

        subprocess.run(["xdotool", "key", "Escape"], env={**os.environ, "DISPLAY": display},
                       check=True, timeout=60)
        demo.wait(timeout=120)
        self.assertEqual(demo.returncode, 0, demo_output())
        self.assertEqual(sorted(os.listdir(folder)), sorted(assets))
        return "\n".join(read_log(log))

    def test_window_surface_at_a_whole_factor(self):
        log = self.run_case((640, 480), "")
        self.assertIn("first SDL_UpdateWindowSurfaceRects", log)  # chosen without a GPU
        self.assertNotIn("first SDL_RenderPresent", log)

    def test_window_surface_at_a_fractional_size_and_resized(self):
        self.run_case((1024, 600), "surface", resize_to=(960, 480))

    def test_renderer_at_a_whole_factor(self):
        # OpenGL through Mesa: at 2 x no render target is needed.
        log = self.run_case((640, 480), "renderer")
        self.assertIn(" SDL_CreateTexture=1/0 ", log)

    def test_renderer_at_a_fractional_size_and_resized(self):
        log = self.run_case((1024, 600), "renderer", resize_to=(960, 480))
        self.assertIn(" SDL_CreateTexture=2/0 ", log)  # the picture and the 2 x render target

    def test_software_renderer_centred_on_a_wide_screen(self):
        self.run_case((800, 480), "renderer", renderer="software")

    def test_without_render_targets(self):
        # The renderer asks for none at a whole factor: the picture shows
        # exactly all the same.
        log = self.run_case((640, 480), "renderer", faults="no_render_targets")
        self.assertIn(" SDL_RenderTargetSupported=1/1 ", log)
        self.assertIn(" SDL_CreateTexture=1/0 ", log)  # no prescale texture


def region(pixels, width, x, y, w, h):
    """The w x h rectangle at x, y of a screen width pixels wide."""
    return b"".join(pixels[((y + r) * width + x) * 3:((y + r) * width + x + w) * 3] for r in range(h))


class Window(XvfbCase):

    def test_resized_and_toggled(self):
        screen = (1280, 960)
        _, display = self.start_display(*screen)
        x = {**os.environ, "DISPLAY": display}
        demo, demo_output, _, assets = self.start_demo(demo_env(display), args=("--fps", "max", "--window"))
        wait_until(lambda: subprocess.run(["xdotool", "search", "--name", "^afterglow$"], env=x,
                                          stdout=subprocess.PIPE).returncode == 0 or demo.poll() is not None,
                   "the window")
        self.assertIsNone(demo.poll(), demo_output())
        window = subprocess.run(["xdotool", "search", "--name", "^afterglow$"], env=x, check=True,
                                stdout=subprocess.PIPE, timeout=60).stdout.split()[0]
        # (what is done, the window's place and size after it): a window of
        # three quarters of the screen at most, a whole factor, centred.
        steps = [(None, (160, 120, 960, 720)),
                 (["windowsize", window, "640", "480"], (160, 120, 640, 480)),
                 (["windowsize", window, "700", "480"], (160, 120, 700, 480)),
                 (["key", "F11"], (0, 0) + screen),
                 (["key", "alt+Return"], (160, 120, 960, 720))]
        for action, (left, top, width, height) in steps:
            with self.subTest(action=action):
                if action:
                    subprocess.run(["xdotool", *action], env=x, check=True, timeout=60)
                want = expected_screen(assets["end.raw"], width, height)
                # Every size here is at a whole factor: exact bytes.
                want_bytes = bytes(round(v) for row in want for v in row)
                deadline = time.monotonic() + END_PICTURE_TIMEOUT
                while True:
                    self.assertIsNone(demo.poll(), demo_output())
                    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=x, check=True,
                                              stdout=subprocess.PIPE, text=True, timeout=60).stdout
                    place = dict(line.split("=") for line in geometry.split())
                    got_place = tuple(int(place[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
                    shot_width, _, shot = screenshot(display)
                    got = region(shot, shot_width, left, top, width, height)
                    if got_place == (left, top, width, height) and got == want_bytes:
                        break
                    if time.monotonic() > deadline:
                        self.fail(f"window at {got_place}, want {(left, top, width, height)}: "
                                  + (worst_difference(got, want, width, 0) or "the same picture"))
                    time.sleep(POLL)
        subprocess.run(["xdotool", "key", "Escape"], env=x, check=True, timeout=60)
        demo.wait(timeout=120)
        self.assertEqual(demo.returncode, 0, demo_output())


class NoGpu(XvfbCase):
    """Xvfb offers no GPU: the demo takes the window surface without ever
    loading OpenGL, whose software driver would cost start-up time and
    memory for the whole run."""

    GL_LIBRARIES = ("libGL", "libGLX", "libEGL", "_dri.so", "libgallium", "libLLVM")

    def gl_libraries_loaded(self, present):
        xvfb, display = self.start_display(640, 480)
        logs = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        demo, demo_output, _, _ = self.start_demo(demo_env(display, present, log=log))
        present_call = "SDL_RenderPresent" if present == "renderer" else "SDL_UpdateWindowSurfaceRects"
        wait_until(lambda: "first " + present_call in read_log(log) or demo.poll() is not None, "the first frame")
        self.assertIsNone(demo.poll(), demo_output())
        with open(f"/proc/{demo.pid}/maps") as f:
            maps = f.read()
        return sorted({line.split()[-1] for line in maps.splitlines()
                       if any(name in line for name in self.GL_LIBRARIES)})

    def test_opengl_never_loaded(self):
        self.assertEqual(self.gl_libraries_loaded(""), [])
        # The check sees OpenGL where it is loaded.
        self.assertNotEqual(self.gl_libraries_loaded("renderer"), [])


class ClosedStandardError(XvfbCase):
    """Started with standard error closed: a failure's message must not go
    down the X connection, which would otherwise take its number."""

    def test_display_failure_ends(self):
        xvfb, display = self.start_display(640, 480)
        cases = [("no video", {"SDL_VIDEODRIVER": "nonexistent"}, 1),
                 ("no window", {"LD_PRELOAD": FAULTS_LIB, "AFTERGLOW_SDL_FAULTS": "create_window"}, 5)]
        for name, extra, status in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                env = {**demo_env(display), **extra}
                with running([BIN, "--fps", "max"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, start_new_session=True,
                             preexec_fn=lambda: os.close(2)) as demo:
                    try:
                        demo.wait(timeout=ENDS_WITHIN)
                    except subprocess.TimeoutExpired:
                        self.fail(f"afterglow still running {ENDS_WITHIN} s after its display failed")
                self.assertEqual(demo.returncode, status)
                self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb is not installed")
        sys.exit(77)
    missing = [t for t in ("xwd", "xdotool") if shutil.which(t) is None]
    if missing:
        print("missing: " + ", ".join(missing) + " (scripts/install-deps test installs them)")
        sys.exit(1)
    unittest.main(argv=[sys.argv[0], "-v"])
