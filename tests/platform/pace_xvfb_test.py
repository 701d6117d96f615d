"""The demo's pace and its loop on a real X display (Xvfb, whose refresh
counts as 60 Hz), seen from outside:

- Pace: the frames sent in 5 s of the fire, counted by the preloaded SDL
  library, are about 60 a second by default and about 30 with --fps 30,
  through the window surface (kept by the demo's own clock, vsync or not),
  through the renderer with SDL_RENDER_VSYNC=0; through a renderer whose
  present waits for a 60 Hz vsync (faked by the preloaded library), a frame
  of two or three refreshes is that many ticks after the one before.
- Loop: with --loop 2, about 2 s after the end picture is up the fire
  shows again, and the next end picture is the same; SIGTERM then ends the
  demo with status 0 and no message.
- Another program's window (--window-id, made here through libX11) and the
  root window (--root): the end picture sharp at a whole factor, centred,
  following the window's size; the window destroyed ends the demo with
  status 0 and no message; a window that does not exist is reported with
  status 5. A root window across two monitors of different sizes (XRandR
  monitors set here) shows one whole picture on each.

Exits with 77 (skipped) where Xvfb is missing."""

import ctypes
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (HEIGHT, WIDTH, enlarged, quit_records, read_log, screenshot,  # noqa: E402
                         wait_until)
from xvfb_test import XvfbCase, demo_env  # noqa: E402

PLAY_SECONDS = 5
END_PICTURE_TIMEOUT = 400  # seconds; about 10 unpaced on a 2-core machine


class Pace(XvfbCase):

    def frames_sent(self, args, present, vsync):
        """Frames the demo sent in PLAY_SECONDS from its first, on a 640 x 480 Xvfb."""
        _, display = self.start_display(2 * WIDTH, 2 * HEIGHT)
        logs = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        env = demo_env(display, present, log=log)
        if vsync:
            del env["SDL_RENDER_VSYNC"]
        demo, demo_output, _, _ = self.start_demo(env, args=args)
        call = "SDL_RenderPresent" if present == "renderer" else "SDL_UpdateWindowSurfaceRects"
        wait_until(lambda: f"first {call}" in read_log(log) or demo.poll() is not None, "the first frame")
        time.sleep(PLAY_SECONDS)
        demo.send_signal(signal.SIGTERM)
        demo.wait(timeout=60)
        self.assertEqual(demo.returncode, 0, demo_output())
        self.assertEqual(demo_output(), b"")
        return quit_records(read_log(log))[-1][call][0]

    def test_frames_in_five_seconds(self):
        cases = [([], "surface", True, 60),
                 (["--fps", "30"], "surface", True, 30),
                 (["--fps", "30"], "surface", False, 30),
                 (["--fps", "20"], "renderer", False, 20),
                 (["--fps", "refresh"], "surface", False, 60)]
        for args, present, vsync, rate in cases:
            with self.subTest(args=args, present=present, vsync=vsync):
                sent = self.frames_sent(args, present, vsync)
                expected = rate * PLAY_SECONDS
                # Never faster than the pace; a busy machine may drop a few.
                self.assertLessEqual(sent, expected + rate // 10 + 2)
                self.assertGreaterEqual(sent, expected * 8 // 10)

    def test_refreshes_per_frame_through_vsync(self):
        # A renderer whose present waits for the next tick of a 60 Hz clock
        # (faked by the preloaded library, which logs each tick's number):
        # the pace is kept by vsync and, for a frame of more than one
        # refresh, by the program's own wait for the others. Consecutive
        # presents are never fewer ticks apart than the pace asks for, and
        # some exactly that many: a wait too long or too short misses it
        # every time, while a busy machine (or a sanitized build) only draws
        # some frames too late for it.
        for rate, refreshes in ((30, 2), (20, 3)):
            with self.subTest(rate=rate):
                _, display = self.start_display(2 * WIDTH, 2 * HEIGHT)
                logs = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, logs)
                log = os.path.join(logs, "log")
                env = dict(demo_env(display, "renderer", log=log), AFTERGLOW_SDL_FAULTS="vsync_renderer")
                del env["SDL_RENDER_VSYNC"]
                demo, demo_output, _, _ = self.start_demo(env, args=["--fps", str(rate)])

                def ticks():
                    return [int(line.split()[1]) for line in read_log(log) if line.startswith("vsync ")]
                wait_until(lambda: len(ticks()) > 60 or demo.poll() is not None, "60 frames")
                demo.send_signal(signal.SIGTERM)
                demo.wait(timeout=60)
                self.assertEqual(demo.returncode, 0, demo_output())
                gaps = sorted(b - a for a, b in zip(ticks(), ticks()[1:]))
                self.assertEqual(gaps[0], refreshes, gaps)


def fnv1a_of_argb(picture):
    """The preloaded library's hash of a picture read back as ARGB8888
    (bytes blue, green, red, alpha), from its blue, green, red bytes."""
    h = 14695981039346656037
    for i in range(0, len(picture), 3):
        for byte in (picture[i], picture[i + 1], picture[i + 2], 255):
            h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


class Loop(XvfbCase):

    def test_every_pass_shows_the_same_frames_from_the_first(self):
        # Each picture sent is read back and hashed by the preloaded
        # library. With --loop the pictures come round again: after the end
        # picture, frame 1's, and every pass the same pictures in the same
        # order as the first.
        _, display = self.start_display(WIDTH, HEIGHT)
        logs = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        env = dict(demo_env(display, "renderer", "software", log=log), AFTERGLOW_SDL_READBACK="1")
        demo, demo_output, _, assets = self.start_demo(env, args=["--fps", "max", "--loop", "1"])

        def pictures():
            """The hashes of the pictures sent, each once where it was sent
            again (a redraw)."""
            hashes = [line.split()[2] for line in read_log(log) if line.startswith("present ")]
            return [h for i, h in enumerate(hashes) if i == 0 or hashes[i - 1] != h]

        end = fnv1a_of_argb(assets["end.raw"])

        def two_passes():
            """The first two passes, each up to its end picture, once both
            are there; None before."""
            if demo.poll() is not None:
                self.fail(f"afterglow ended early, status {demo.returncode}: {demo_output()}")
            seen = pictures()
            ends = [i for i, h in enumerate(seen) if h == end]
            if len(ends) < 2:
                return None
            return seen[:ends[0] + 1], seen[ends[0] + 1:ends[1] + 1]

        passes = []
        wait_until(lambda: passes.append(two_passes()) or passes[-1] is not None, "two passes to the end picture",
                   timeout=END_PICTURE_TIMEOUT)
        demo.send_signal(signal.SIGTERM)
        demo.wait(timeout=60)
        self.assertEqual(demo.returncode, 0, demo_output())
        self.assertEqual(demo_output(), b"")
        first, second = passes[-1]
        # A pass is the whole timeline, from frame 1 to the end picture.
        self.assertGreater(len(first), 1000)
        differ = [i for i, (a, b) in enumerate(zip(first, second)) if a != b]
        self.assertEqual((len(second), differ[:10]), (len(first), []), "the second pass differs from the first")


class Xlib:
    """Just enough of libX11 to make, resize and destroy a window as another
    program would."""

    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                          ctypes.c_ulong]
        x.XCreateWindow.restype = ctypes.c_ulong
        x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                    ctypes.c_ulong, ctypes.c_void_p]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(display.encode())
        assert self.display, "cannot open " + display

    def window(self, width, height):
        w = self.x.XCreateSimpleWindow(self.display, self.x.XDefaultRootWindow(self.display), 0, 0, width,
                                       height, 0, 0, 0)
        self.x.XMapWindow(self.display, w)
        self.x.XSync(self.display, 0)
        return w

    def input_only_window(self, width, height):
        input_only = 2
        w = self.x.XCreateWindow(self.display, self.x.XDefaultRootWindow(self.display), 0, 0, width, height, 0, 0,
                                 input_only, None, 0, None)
        self.x.XMapWindow(self.display, w)
        self.x.XSync(self.display, 0)
        return w

    def resize(self, window, width, height):
        self.x.XMoveResizeWindow(self.display, window, 0, 0, width, height)
        self.x.XSync(self.display, 0)

    def destroy(self, window):
        self.x.XDestroyWindow(self.display, window)
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XCloseDisplay(self.display)


class XRRMonitorInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int), ("automatic", ctypes.c_int),
                ("noutput", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("mwidth", ctypes.c_int), ("mheight", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]


class XRRScreenResources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.POINTER(ctypes.c_ulong)), ("noutput", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]


def set_monitors(xlib, monitors):
    """Makes the X server list these monitors, each (x, y, width, height),
    as xrandr --setmonitor does; the first takes over the screen's output,
    so that the server's own monitor of the whole screen is no longer
    listed."""
    r = ctypes.CDLL("libXrandr.so.2")
    x = xlib.x
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    r.XRRGetScreenResourcesCurrent.restype = ctypes.POINTER(XRRScreenResources)
    r.XRRGetScreenResourcesCurrent.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    r.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XRRMonitorInfo)]
    root = x.XDefaultRootWindow(xlib.display)
    resources = r.XRRGetScreenResourcesCurrent(xlib.display, root).contents
    for i, (left, top, width, height) in enumerate(monitors):
        outputs = (ctypes.c_ulong * 1)(resources.outputs[0])
        info = XRRMonitorInfo(name=x.XInternAtom(xlib.display, f"monitor-{i}".encode(), 0), primary=int(i == 0),
                              noutput=1 if i == 0 else 0, x=left, y=top, width=width, height=height,
                              mwidth=width // 4, mheight=height // 4, outputs=outputs)
        r.XRRSetMonitor(xlib.display, root, ctypes.byref(info))
    x.XSync(xlib.display, 0)


def centred(picture, factor, width, height):
    """The screen's top-left width x height pixels (RGB) with the picture at
    factor centred in them, black around it."""
    inner = enlarged(picture, factor)
    pw, ph = factor * WIDTH, factor * HEIGHT
    left, top = (width - pw) // 2, (height - ph) // 2
    black = bytes(3 * width)
    rows = [black] * top
    for y in range(ph):
        rows.append(bytes(3 * left) + inner[y * pw * 3:(y + 1) * pw * 3] + bytes(3 * (width - pw - left)))
    rows += [black] * (height - ph - top)
    return b"".join(rows)


class ForeignWindow(XvfbCase):

    def wait_for(self, demo, demo_output, display, want, width, height, what):
        def shows():
            if demo.poll() is not None:
                self.fail(f"afterglow ended early, status {demo.returncode}: {demo_output()}")
            got_width, _, got = screenshot(display)
            return b"".join(got[y * got_width * 3:(y * got_width + width) * 3] for y in range(height)) == want
        wait_until(shows, what, timeout=END_PICTURE_TIMEOUT)

    def test_draws_into_the_window_following_its_size_until_it_is_destroyed(self):
        _, display = self.start_display(960, 720)
        xlib = Xlib(display)
        self.addCleanup(xlib.close)
        window = xlib.window(2 * WIDTH, 2 * HEIGHT)
        demo, demo_output, _, assets = self.start_demo(demo_env(display),
                                                       args=["--fps", "max", "--window-id", hex(window)])
        end = assets["end.raw"]
        for width, height, factor in ((2 * WIDTH, 2 * HEIGHT, 2), (960, 720, 3), (800, 480, 2),
                                      (640, 600, 2)):
            with self.subTest(width=width, height=height):
                if (width, height) != (2 * WIDTH, 2 * HEIGHT):
                    xlib.resize(window, width, height)
                self.wait_for(demo, demo_output, display, centred(end, factor, width, height), width, height,
                              f"the end picture in a window of {width} x {height}")
        xlib.destroy(window)
        demo.wait(timeout=30)
        self.assertEqual(demo.returncode, 0, demo_output())
        self.assertEqual(demo_output(), b"")

    def test_a_window_that_does_not_exist(self):
        _, display = self.start_display(2 * WIDTH, 2 * HEIGHT)
        xlib = Xlib(display)
        self.addCleanup(xlib.close)
        window = xlib.window(WIDTH, HEIGHT)
        xlib.destroy(window)
        demo, demo_output, _, _ = self.start_demo(demo_env(display), args=["--window-id", str(window)])
        demo.wait(timeout=60)
        self.assertEqual(demo.returncode, 5, demo_output())
        self.assertEqual(demo_output().decode(),
                         f"Couldn't set display mode: there is no X window {window:#x}\n")

    def test_windows_that_cannot_be_drawn_into_are_refused(self):
        # Refused before anything is drawn, in one line, with status 5: an
        # InputOnly window, and one too large for any way of presenting.
        _, display = self.start_display(2 * WIDTH, 2 * HEIGHT)
        xlib = Xlib(display)
        self.addCleanup(xlib.close)
        input_only = xlib.input_only_window(WIDTH, HEIGHT)
        huge = xlib.window(WIDTH, HEIGHT)
        xlib.resize(huge, 32767, 32767)
        cases = [(input_only, f"X window {input_only:#x} is InputOnly: it cannot be drawn into"),
                 (huge, "the window of 32767 x 32767 pixels is too large to draw into (at most 536870911 pixels)")]
        for window, reason in cases:
            with self.subTest(reason):
                demo, demo_output, _, _ = self.start_demo(demo_env(display), args=["--window-id", hex(window)])
                demo.wait(timeout=60)
                self.assertEqual(demo.returncode, 5, demo_output())
                self.assertEqual(demo_output().decode(), f"Couldn't set display mode: {reason}\n")

    def test_a_window_grown_too_large_ends_the_run(self):
        # Its owner resizes the window beyond what can be drawn (Mesa's
        # software renderer crashes there): one line and status 1, on each
        # way of presenting.
        _, display = self.start_display(2 * WIDTH, 2 * HEIGHT)
        xlib = Xlib(display)
        self.addCleanup(xlib.close)
        for present, call in (("surface", "SDL_UpdateWindowSurfaceRects"), ("renderer", "SDL_RenderPresent"),
                              ("", "SDL_UpdateWindowSurfaceRects")):
            with self.subTest(present=present):
                window = xlib.window(2 * WIDTH, 2 * HEIGHT)
                logs = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, logs)
                log = os.path.join(logs, "log")
                demo, demo_output, _, _ = self.start_demo(demo_env(display, present, log=log),
                                                          args=["--fps", "max", "--window-id", hex(window)])
                wait_until(lambda: f"first {call}" in read_log(log) or demo.poll() is not None, "the first frame")
                xlib.resize(window, 32767, 32767)
                demo.wait(timeout=60)
                self.assertEqual(demo.returncode, 1, demo_output())
                self.assertEqual(demo_output().decode(), "Couldn't draw: the window of 32767 x 32767 pixels is too "
                                 "large to draw into (at most 536870911 pixels)\n")
                xlib.destroy(window)

    def test_root_window(self):
        _, display = self.start_display(2 * WIDTH, 2 * HEIGHT)
        demo, demo_output, _, assets = self.start_demo(demo_env(display), args=["--fps", "max", "--root"])
        self.wait_for(demo, demo_output, display, enlarged(assets["end.raw"], 2), 2 * WIDTH, 2 * HEIGHT,
                      "the end picture on the root window")
        demo.send_signal(signal.SIGTERM)
        demo.wait(timeout=30)
        self.assertEqual(demo.returncode, 0, demo_output())
        self.assertEqual(demo_output(), b"")

    def test_root_window_across_monitors(self):
        # Two monitors side by side on one screen, at 3x and 2x, the right
        # one shorter: the screen's bottom right corner is on neither.
        screen = (1600, 720)
        monitors = [(0, 0, 960, 720, 3), (960, 0, 640, 480, 2)]
        for present in ("surface", "renderer"):
            with self.subTest(present=present):
                _, display = self.start_display(*screen)
                xlib = Xlib(display)
                self.addCleanup(xlib.close)
                set_monitors(xlib, [m[:4] for m in monitors])
                demo, demo_output, _, assets = self.start_demo(demo_env(display, present),
                                                               args=["--fps", "max", "--root"])
                pictures = [centred(assets["end.raw"], factor, w, h) for _, _, w, h, factor in monitors]
                rows = []
                for y in range(screen[1]):
                    row = b""
                    for (_, _, w, h, _), picture in zip(monitors, pictures):
                        row += picture[y * w * 3:(y + 1) * w * 3] if y < h else bytes(3 * w)
                    rows.append(row)
                self.wait_for(demo, demo_output, display, b"".join(rows), *screen,
                              "a whole end picture on each monitor")
                demo.send_signal(signal.SIGTERM)
                demo.wait(timeout=30)
                self.assertEqual(demo.returncode, 0, demo_output())


if __name__ == "__main__":
    if shutil.which("Xvfb") is None or shutil.which("xwd") is None:
        print("Xvfb or xwd is not installed; skipping")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], "-v"])
