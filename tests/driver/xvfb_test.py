"""End to end on a real X display: the real afterglow on its own Xvfb, with
vsync off, until the end picture holds; a screenshot must show that picture
at exactly twice its size, pixel for pixel, in the largest centred 4:3 area
with black around it; then Escape ends the run with status 0.
Exits with 77 (skipped) where Xvfb is missing."""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.environ["AFTERGLOW_BIN"]
FAULTS_LIB = os.environ["AFTERGLOW_SDL_FAULTS_LIB"]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (ASSET_SIZES, HEIGHT, ROW, WIDTH, child_env, screenshot,  # noqa: E402,F401
                         start_xvfb)
END_PICTURE_TIMEOUT = 400  # seconds; about 10 on a 2-core machine
POLL = 0.5


def expected_screen(picture, screen_width, screen_height):
    """The picture enlarged 2 x into the centred 640 x 480 area, black around."""
    ox, oy = (screen_width - 2 * WIDTH) // 2, (screen_height - 2 * HEIGHT) // 2
    out = bytearray(screen_width * screen_height * 3)
    for r in range(HEIGHT):
        src = picture[r * ROW:(r + 1) * ROW]
        doubled = bytearray(2 * ROW)
        for k in range(3):
            doubled[k::6] = src[k::3]
            doubled[k + 3::6] = src[k::3]
        for dy in (0, 1):
            start = ((oy + 2 * r + dy) * screen_width + ox) * 3
            out[start:start + 2 * ROW] = doubled
    return bytes(out)


def describe_difference(got, want, width):
    bad = [i // 3 for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3]]
    if not bad:
        return "no difference"
    i = bad[0]
    return (f"{len(bad)} pixels differ; first at x {i % width}, y {i // width}: "
            f"got b,g,r {tuple(got[3 * i:3 * i + 3])}, want {tuple(want[3 * i:3 * i + 3])}")


class EndToEnd(unittest.TestCase):

    def run_case(self, screen_width, screen_height, renderer, faults=None):
        xvfb, display = start_xvfb(screen_width, screen_height)
        self.addCleanup(lambda: (xvfb.terminate(), xvfb.wait()))
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        rng = random.Random(f"{screen_width}x{screen_height}")
        assets = {name: rng.randbytes(size) for name, size in ASSET_SIZES.items()}
        for name, data in assets.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)

        env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
        env.update(DISPLAY=display, SDL_RENDER_VSYNC="0")
        # In a sanitized build: the X11, D-Bus and Mesa libraries leave
        # allocations behind at exit that are not the demo's; leaks stay
        # checked in the in-process tests under the dummy driver.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0:verify_asan_link_order=0"
        if renderer:
            env["SDL_RENDER_DRIVER"] = renderer
        log = os.path.join(tempfile.mkdtemp(), "log")
        self.addCleanup(shutil.rmtree, os.path.dirname(log))
        if faults:
            env.update(LD_PRELOAD=FAULTS_LIB, AFTERGLOW_SDL_FAULTS=faults, AFTERGLOW_SDL_FAULT_LOG=log)
        # Output goes to files: a pipe nobody reads could fill and stall the demo.
        output = tempfile.TemporaryFile()
        self.addCleanup(output.close)
        demo = subprocess.Popen([BIN], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                stdout=output, stderr=output, start_new_session=True)

        def demo_output():
            output.seek(0)
            return output.read().decode(errors="replace")

        self.addCleanup(lambda: demo.poll() is None and (demo.kill(), demo.wait()))

        # The end picture is shown from frame 1520 on and stays.
        want = expected_screen(assets["end.raw"], screen_width, screen_height)
        deadline = time.monotonic() + END_PICTURE_TIMEOUT
        while True:
            if demo.poll() is not None:
                self.fail(f"afterglow ended early, status {demo.returncode}: {demo_output()}")
            width, height, got = screenshot(display)
            self.assertEqual((width, height), (screen_width, screen_height))
            if got == want:
                break
            if time.monotonic() > deadline:
                self.fail("the end picture never showed at 2 x: "
                          + describe_difference(got, want, width))
            time.sleep(POLL)

        subprocess.run(["xdotool", "key", "Escape"], env={**os.environ, "DISPLAY": display},
                       check=True, timeout=60)
        demo.wait(timeout=120)
        self.assertEqual(demo.returncode, 0, demo_output())
        self.assertEqual(sorted(os.listdir(folder)), sorted(assets))
        if os.path.exists(log):
            with open(log) as f:
                return f.read()
        return ""

    def test_end_picture_at_twice_its_size(self):
        # The renderer SDL picks (OpenGL where Mesa is there), on a 4:3 screen.
        self.run_case(640, 480, None)

    def test_software_renderer_centred_on_a_wide_screen(self):
        self.run_case(800, 480, "software")

    def test_without_render_targets_nearest_to_the_final_size(self):
        log = self.run_case(640, 480, None, faults="no_render_targets")
        self.assertIn(" SDL_RenderTargetSupported=1/1 ", log)
        self.assertIn(" SDL_CreateTexture=1/0 ", log)  # no prescale texture


if __name__ == "__main__":
    if shutil.which("Xvfb") is None:
        print("skipped: Xvfb is not installed")
        sys.exit(77)
    missing = [t for t in ("xwd", "xdotool") if shutil.which(t) is None]
    if missing:
        print("missing: " + ", ".join(missing) + " (scripts/install-deps test installs them)")
        sys.exit(1)
    unittest.main(argv=[sys.argv[0], "-v"])
