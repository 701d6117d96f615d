"""The real afterglow binary as a child process: --help and --version, the
silence of a demo that found no artwork folder, the two start-up failures,
their messages and statuses, the key wait on a terminal and its prompt,
presentation when the texture cannot be locked, and each way of presenting
standing in for the other. SDL calls are made to fail with the LD_PRELOAD
library of tests/sdl_faults."""

import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BIN = os.environ["AFTERGLOW_BIN"]
RENDER_BIN = os.environ["AFTERGLOW_RENDER_BIN"]
FAULTS_LIB = os.environ["AFTERGLOW_SDL_FAULTS_LIB"]
INIT_ERROR_BIN = os.environ["SDL_INIT_ERROR_BIN"]
WAIT = 30  # seconds: an upper bound for things that take milliseconds
PROMPT = b"Press any key to exit.\r\n"  # as the terminal shows it

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import ASSET_SIZES, quit_records, read_log, running, unprivileged, wait_until  # noqa: E402
from testsupport import child_env as clean_env  # noqa: E402


def child_env(**extra):
    # The SDL settings of this run (the tests' dummy driver) are kept.
    return clean_env(keep_sdl=tuple(k for k in os.environ if k.startswith("SDL_") and k != "SDL_VIDEODRIVER"),
                     **extra)


def no_video_env():
    return child_env(SDL_VIDEODRIVER="nonexistent")


def fault_env(faults, log, present=""):
    """The dummy driver with the fault library; present chooses the path
    (AFTERGLOW_PRESENT), automatic when empty."""
    return child_env(SDL_VIDEODRIVER="dummy", LD_PRELOAD=FAULTS_LIB, SDL_RENDER_VSYNC="0",
                     AFTERGLOW_SDL_FAULTS=faults, AFTERGLOW_SDL_FAULT_LOG=log, AFTERGLOW_PRESENT=present)


def sdl_init_error_text():
    out = subprocess.run([INIT_ERROR_BIN], env=no_video_env(), stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, timeout=WAIT, check=True).stdout
    assert out, "SDL gave no error text"
    return out


def folder_contents(folder):
    contents = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            contents[name] = f.read()
    return contents


class NoTerminal(unittest.TestCase):
    """Started with no controlling terminal, as from a desktop or by CI."""

    def run_demo(self, env, cwd):
        return subprocess.run([BIN, "--fps", "max"], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              start_new_session=True, timeout=WAIT)

    def test_no_video(self):
        text = sdl_init_error_text()
        for with_assets in (False, True):
            with self.subTest(with_assets=with_assets), tempfile.TemporaryDirectory() as folder:
                for name, size in ASSET_SIZES.items():
                    if with_assets:
                        with open(os.path.join(folder, name), "wb") as f:
                            f.write(os.urandom(size))
                before = folder_contents(folder)
                r = self.run_demo(no_video_env(), folder)
                self.assertEqual(r.stderr, b"Couldn't initialize SDL: " + text + b"\n")
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(folder_contents(folder), before)

    def test_no_display(self):
        # With no X11 or Wayland display, SDL falls back to its offscreen
        # driver, which shows nothing: that counts as no video, and the
        # message says what named no display or one that was not reached.
        cases = [({}, "neither DISPLAY nor WAYLAND_DISPLAY is set: start it from a desktop session"),
                 ({"DISPLAY": ":97"}, "DISPLAY ':97' could not be reached"),
                 ({"WAYLAND_DISPLAY": "gone-0"}, "WAYLAND_DISPLAY 'gone-0' could not be reached"),
                 ({"DISPLAY": ":97", "WAYLAND_DISPLAY": "gone-0"},
                  "neither DISPLAY ':97' nor WAYLAND_DISPLAY 'gone-0' could be reached")]
        for extra, hint in cases:
            with self.subTest(extra=extra), tempfile.TemporaryDirectory() as folder, \
                    tempfile.TemporaryDirectory() as runtime:
                # A display named but not reached: the display libraries that
                # SDL probes keep allocations to the end, as with a display.
                r = self.run_demo(child_env(display_server=bool(extra), XDG_RUNTIME_DIR=runtime, **extra), folder)
                self.assertEqual(r.returncode, 1, r.stderr)
                # Libraries that SDL probes may write notes of their own first.
                self.assertTrue(r.stderr.endswith(
                    f"Couldn't initialize SDL: No available video device ({hint})\n".encode()), r.stderr)
                self.assertEqual(r.stderr.count(b"Couldn't"), 1)
                self.assertEqual(os.listdir(folder), [])

    def test_display_cannot_be_opened(self):
        # Neither way of presenting can be set up: both reasons are given,
        # the one tried first first; SDL's empty reason becomes words of our own.
        renderer = "renderer: injected fault: SDL_CreateRenderer"
        surface = "window surface: injected fault: SDL_GetWindowSurface"
        cases = [("create_window", "", "injected fault: SDL_CreateWindow", {"SDL_CreateWindow": (1, 1)}),
                 ("create_renderer,window_surface", "", renderer + "; " + surface,
                  {"SDL_CreateRenderer": (2, 2), "SDL_GetWindowSurface": (1, 1)}),  # with vsync, then software
                 ("create_renderer,window_surface", "renderer", renderer + "; " + surface,
                  {"SDL_CreateRenderer": (2, 2), "SDL_GetWindowSurface": (1, 1)}),
                 ("create_renderer,window_surface", "surface", surface + "; " + renderer,
                  {"SDL_CreateRenderer": (2, 2), "SDL_GetWindowSurface": (1, 1)}),
                 ("create_texture,window_surface", "renderer",
                  "renderer: injected fault: SDL_CreateTexture; " + surface, {"SDL_CreateTexture": (1, 1)}),
                 ("create_renderer,silent_window_surface", "surface",
                  "window surface: SDL gives the window no surface; " + renderer, {"SDL_GetWindowSurface": (1, 1)})]
        for faults, present, reason, calls in cases:
            with self.subTest(faults=faults, present=present), tempfile.TemporaryDirectory() as folder, \
                    tempfile.TemporaryDirectory() as logs:
                log = os.path.join(logs, "log")
                r = self.run_demo(fault_env(faults, log, present), folder)
                self.assertEqual(r.stderr, b"Couldn't set display mode: " + reason.encode() + b"\n")
                self.assertEqual(r.returncode, 5)
                self.assertEqual(os.listdir(folder), [])
                # SDL_Quit once, at exit.
                quits = quit_records(read_log(log))
                self.assertEqual(len(quits), 1)
                for function, counts in calls.items():
                    self.assertEqual(quits[0][function], counts, function)
                self.assertEqual(quits[0]["SDL_RenderPresent"], (0, 0))
                self.assertEqual(quits[0]["SDL_UpdateWindowSurfaceRects"], (0, 0))

    def run_until_presented(self, env, log, present_call):
        """Runs the demo until present_call has been made, then ends it with
        SIGINT (SDL makes it the quit event); returns its standard error and
        the counts of its SDL_Quit record."""
        with tempfile.TemporaryDirectory() as folder:
            with running([BIN, "--fps", "max"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True) as p:
                wait_until(lambda: "first " + present_call in read_log(log) or p.poll() is not None,
                           "the first frame")
                time.sleep(0.2)
                p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=WAIT)
            self.assertEqual(p.returncode, 0, err)
            quits = quit_records(read_log(log))
            self.assertEqual(len(quits), 1)
            return err, quits[0]

    def test_each_path_stands_in_for_the_other(self):
        # With no renderer the window surface shows the frames; with no
        # window surface, the renderer; chosen or asked for alike.
        surface, renderer = "SDL_UpdateWindowSurfaceRects", "SDL_RenderPresent"
        cases = [("create_renderer", "", surface, renderer),
                 ("window_surface", "", renderer, surface),
                 ("create_renderer", "renderer", surface, renderer),
                 ("create_texture", "renderer", surface, renderer),
                 ("window_surface", "surface", renderer, surface),
                 ("silent_window_surface", "surface", renderer, surface)]
        for fault, present, used, unused in cases:
            with self.subTest(fault=fault, present=present), tempfile.TemporaryDirectory() as logs:
                log = os.path.join(logs, "log")
                err, counts = self.run_until_presented(fault_env(fault, log, present), log, used)
                self.assertEqual(err, b"")
                self.assertGreater(counts[used][0], 0)
                self.assertEqual(counts[unused], (0, 0))

    def test_lock_failing_every_frame(self):
        # Every frame is still presented and its events drained: the quit
        # event that SDL makes of SIGINT ends the run normally.
        with tempfile.TemporaryDirectory() as logs:
            log = os.path.join(logs, "log")
            err, counts = self.run_until_presented(fault_env("lock_texture", log, "renderer"), log,
                                                   "SDL_RenderPresent")
            self.assertEqual(err, b"")
            locks, lock_failures = counts["SDL_LockTexture"]
            self.assertGreater(locks, 0)
            self.assertEqual(lock_failures, locks)
            self.assertEqual(counts["SDL_RenderPresent"], (locks, 0))

    def play_with_readback(self, extra, until):
        """Plays the demo on the renderer with the output read back at each
        present, until until(presents) holds for the (locks so far, hash)
        of every present, then ends it with SIGINT; returns the presents and
        the counts of its SDL_Quit record."""
        with tempfile.TemporaryDirectory() as logs, tempfile.TemporaryDirectory() as folder:
            log = os.path.join(logs, "log")
            env = fault_env("", log, "renderer")
            env.update(AFTERGLOW_SDL_READBACK="1", **extra)

            def presents():
                # A line the library is still writing is left for the next look.
                return [(int(w[1]), w[2]) for w in (line.split() for line in read_log(log))
                        if len(w) == 3 and w[0] == "present" and len(w[2]) == 16]

            with running([BIN, "--fps", "max"], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True) as p:
                wait_until(lambda: until(presents()) or p.poll() is not None, "the presents wanted", timeout=300)
                p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=WAIT)
            self.assertEqual((p.returncode, out, err), (0, b"", b""))
            quits = quit_records(read_log(log))
            self.assertEqual(len(quits), 1)
            return presents(), quits[0]

    def test_lock_failing_once(self):
        # One frame whose texture cannot be locked shows the picture before
        # it; the frames after it, and the end picture, appear exactly as in
        # a run without the fault (the rows of the frame that was not shown
        # are sent with the next one).
        def held():
            """A test of presents that holds once no present came for three
            seconds: the end picture held, or nothing new shown."""
            settled = {"count": 0, "since": time.monotonic()}

            def test(presents):
                if len(presents) != settled["count"]:
                    settled.update(count=len(presents), since=time.monotonic())
                return len(presents) > 0 and time.monotonic() - settled["since"] > 3
            return test

        reference, _ = self.play_with_readback({}, held())
        last_lock, end_picture = reference[-1]
        self.assertGreater(last_lock, 1000)
        by_lock = dict(reference)
        # A frame in the fire, and the first frame of the end picture held.
        for failing in (100, last_lock):
            with self.subTest(failing=failing):
                settled = held()
                presents, counts = self.play_with_readback(
                    {"AFTERGLOW_SDL_LOCK_FAULT_AT": str(failing)},
                    lambda presents: (presents and presents[-1][1] == end_picture and presents[-1][0] > failing)
                    or settled(presents))
                self.assertEqual(counts["SDL_LockTexture"][1], 1)
                self.assertEqual(presents[-1][1], end_picture)
                shown = dict(presents)
                self.assertEqual(shown[failing], by_lock[failing - 1])  # the failed frame: the one before it
                for lock, picture in reference:
                    if lock > failing:
                        self.assertEqual(shown.get(lock), picture, f"the frame of lock {lock}")


class Arguments(unittest.TestCase):
    """--help and --version answer without a display or SDL; any other
    argument is ignored."""

    def run_demo(self, args, stdout=subprocess.PIPE, closed_streams=()):
        # closed_streams: standard streams the demo starts with closed.
        def close_streams():
            for fd in closed_streams:
                os.close(fd)
        with tempfile.TemporaryDirectory() as folder:
            r = subprocess.run([BIN] + args, cwd=folder, env=no_video_env(), stdin=subprocess.DEVNULL,
                               stdout=stdout, stderr=subprocess.PIPE, start_new_session=True, timeout=WAIT,
                               preexec_fn=close_streams if closed_streams else None)
            self.assertEqual(os.listdir(folder), [])
            return r

    def test_help_and_version(self):
        cases = [(["--help"], rb"\AUsage: afterglow \[--fps N\|refresh\|max\] (.*\n)+Exit status:\n(.*\n)+\Z"),
                 (["-h"], rb"\AUsage: afterglow "),
                 (["--version"], rb"\Aafterglow \d+\.\d+\.\d+\n\Z"),
                 (["--fullscreen", "--version", "--help"], rb"\Aafterglow \d+\.\d+\.\d+\n\Z")]
        for args, expected in cases:
            with self.subTest(args=args):
                r = self.run_demo(args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertRegex(r.stdout, expected)
                # SDL's video was never asked for: there is no display here.
                self.assertEqual(r.stderr, b"")

    def test_help_that_cannot_be_written(self):
        # A full device, and a standard output that is closed (the text
        # would go to the null device put in its place).
        for args in (["--help"], ["--version"]):
            with self.subTest(args=args, stdout="full"), open("/dev/full", "wb") as full:
                r = self.run_demo(args, stdout=full)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, b"afterglow: cannot write to standard output: No space left on device\n")
            with self.subTest(args=args, stdout="closed"):
                r = self.run_demo(args, stdout=None, closed_streams=(1,))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, b"afterglow: cannot write to standard output: it is closed\n")

    def test_unknown_way_of_presenting_is_named(self):
        # One line naming the accepted values, then on as when unset (here:
        # to the missing display); an empty value is unset.
        text = sdl_init_error_text()
        warning = b"afterglow: ignoring AFTERGLOW_PRESENT='xyz': it takes 'renderer' or 'surface'\n"
        for value, expected in (("xyz", warning), ("", b""), ("surface", b"")):
            with self.subTest(value=value), tempfile.TemporaryDirectory() as folder:
                r = subprocess.run([BIN], cwd=folder, env={**no_video_env(), "AFTERGLOW_PRESENT": value},
                                   stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                                   timeout=WAIT)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, expected + b"Couldn't initialize SDL: " + text + b"\n")

    def test_other_arguments_are_ignored(self):
        text = sdl_init_error_text()
        for args in (["--fullscreen"], ["-x", "file"], ["--", "--help-me"]):
            with self.subTest(args=args):
                r = self.run_demo(args)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr, b"Couldn't initialize SDL: " + text + b"\n")
                self.assertEqual(r.returncode, 1)

    def test_bad_values_end_with_status_2(self):
        # Reported before the display or the artwork is looked at.
        cases = [(["--fps", "0"], "'--fps': 0 is out of range (1..1000)"),
                 (["--loop", "2", "--fps"], "option '--fps' needs a value"),
                 (["--loop=ten"], "'--loop': 'ten' is not a number of seconds"),
                 (["--window-id", "root"], "'--window-id': 'root' is not a window id"),
                 (["--loop", "-1"], "'--loop': -1 is out of range (0..86400 seconds)"),
                 (["--root", "--window-id", "5"],
                  "'--root' and '--window-id' cannot be given together: draw on the root window or into one window")]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.run_demo(args)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode(), f"afterglow: {message}\n"
                                 "Try 'afterglow --help' for more information.\n")


class AsScreensaver(unittest.TestCase):
    """A copy of the demo named *.scr reads a screensaver's arguments: /c,
    or no argument at all, shows the settings box (here, with no display to
    show it on, its words on standard output) and never plays; /p needs a
    32-bit handle; /s plays (here: goes on to the missing video)."""

    def test_arguments_and_statuses(self):
        settings = rb"\Aafterglow \d+\.\d+\.\d+ - a self-running graphics demo\nThis screensaver has no settings\."
        usage = "\nTry 'afterglow --help' for more information.\n"
        text = sdl_init_error_text()
        cases = [([], child_env(), 0, settings, b""),
                 (["/c"], child_env(), 0, settings, b""),
                 (["-C:4242"], child_env(), 0, settings, b""),
                 (["/p"], child_env(), 2, rb"\A\Z", b"afterglow: option '/p' needs a value" + usage.encode()),
                 (["/p", "4294967296"], child_env(), 2, rb"\A\Z",
                  b"afterglow: '/p': 4294967296 is out of range (1..0xffffffff: window handles have 32 bits)"
                  + usage.encode()),
                 (["/s"], no_video_env(), 1, rb"\A\Z", b"Couldn't initialize SDL: " + text + b"\n")]
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "AfterGlow.SCR")
            shutil.copy(BIN, program)
            for name, size in ASSET_SIZES.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(os.urandom(size))
            for args, env, status, stdout, stderr in cases:
                with self.subTest(args=args):
                    r = subprocess.run([program] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                       capture_output=True, start_new_session=True, timeout=WAIT)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertRegex(r.stdout, stdout)
                    self.assertEqual(r.stderr, stderr)


class NoArtwork(unittest.TestCase):
    """A demo that finds none of the three files plays the artwork it
    carries, and says nothing of it (here: goes on to its display, which is
    missing)."""

    def test_no_folder_found_says_nothing(self):
        # The data folder there but empty, or holding the artwork but closed
        # to the user (mode 0700, the demo run as another user when root,
        # whom permissions do not bind).
        text = sdl_init_error_text()
        for closed in (False, True):
            with self.subTest(closed=closed), tempfile.TemporaryDirectory() as top:
                tree = os.path.realpath(top)
                os.chmod(tree, 0o755)
                os.makedirs(os.path.join(tree, "games"))
                data = os.path.join(tree, "share", "afterglow")
                os.makedirs(data)
                os.mkdir(os.path.join(tree, "cwd"))
                os.mkdir(os.path.join(tree, "cwd", "end.raw"))  # a folder is no asset file
                program = os.path.join(tree, "games", "afterglow")
                shutil.copy(BIN, program)
                if closed:
                    for name, size in ASSET_SIZES.items():
                        with open(os.path.join(data, name), "wb") as f:
                            f.write(os.urandom(size))
                    os.chmod(data, 0o700)
                    if os.geteuid() != 0:
                        self.skipTest("a folder of one's own can be entered by oneself: needs root")
                user = unprivileged() if closed else {}
                r = subprocess.run([program], cwd=os.path.join(tree, "cwd"), env=no_video_env(),
                                   stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                                   timeout=WAIT, **user)
                self.assertEqual(r.stderr, b"Couldn't initialize SDL: " + text + b"\n")
                self.assertEqual(r.returncode, 1)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "hiding /proc needs root and unshare")
class WithoutProc(unittest.TestCase):
    """Where /proc is not mounted, a program started by its bare name through
    PATH finds its data folder from the file PATH gave: the demo and the
    renderer (whose frames show which artwork it read), each copied into an
    installed tree of its own."""

    def test_found_through_path(self):
        text = sdl_init_error_text()
        cases = [("afterglow", BIN, [], no_video_env(), b"Couldn't initialize SDL: " + text + b"\n"),
                 ("afterglow-render", RENDER_BIN, ["--to", "1", "--checksums"], child_env(), b"")]
        for name, source, args, env, expected in cases:
            with self.subTest(program=name), tempfile.TemporaryDirectory() as top:
                tree = os.path.realpath(top)
                for folder in ("games", "share/afterglow", "cwd"):
                    os.makedirs(os.path.join(tree, folder))
                for asset, size in ASSET_SIZES.items():
                    with open(os.path.join(tree, "share", "afterglow", asset), "wb") as f:
                        f.write(os.urandom(size))
                shutil.copy(source, os.path.join(tree, "games", name))
                # /proc hidden under an empty file system, in a mount
                # namespace of the child's own.
                hide_proc = 'mount -t tmpfs none /proc && [ ! -e /proc/self ] && exec "$@"'
                r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", hide_proc,
                                    "sh", name] + args, cwd=os.path.join(tree, "cwd"),
                                   env={**env, "PATH": "/nonexistent:" + os.path.join(tree, "games") + ":/usr/bin:/bin"},
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
                if re.search(rb"^==\d+==", r.stderr, re.MULTILINE):
                    # A sanitized build's runtime says on its own, in lines
                    # of its own, that it cannot read /proc.
                    self.assertIn(expected, r.stderr)
                else:
                    self.assertEqual(r.stderr, expected)
                if args:
                    # The frames of the data folder's files, not of the
                    # artwork the program carries.
                    want = subprocess.run([source, "--assets", os.path.join(tree, "share", "afterglow")] + args,
                                          env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
                    self.assertEqual(r.stdout, want.stdout)


class WithTerminal(unittest.TestCase):
    """Started from a terminal (a pseudo-terminal here) with its standard
    input redirected: the wait reads one key press from the terminal."""

    def start_on_terminal(self, env, cwd):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        settings = termios.tcgetattr(slave)  # before the child can change them

        def become_terminal_owner():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        # Standard input holds keys of its own, which must not end the wait.
        stdin_r, stdin_w = os.pipe()
        os.write(stdin_w, b"stdin\n")
        os.close(stdin_w)
        p = self.enterContext(running([BIN, "--fps", "max"], cwd=cwd, env=env, stdin=stdin_r,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      preexec_fn=become_terminal_owner))
        os.close(stdin_r)
        return p, master, slave, settings

    def wait_for_raw_mode(self, p, slave):
        def raw():
            lflag = termios.tcgetattr(slave)[3]
            return lflag & (termios.ECHO | termios.ICANON | termios.ISIG) == 0 or p.poll() is not None
        wait_until(raw, "the terminal to go raw")
        self.assertIsNone(p.poll(), "exited without waiting for a key")

    def assert_terminal_clean(self, master, slave, settings):
        self.assertEqual(termios.tcgetattr(slave), settings, "terminal settings not restored")
        # The prompt, nothing echoed, and no byte of the key left for the shell.
        fcntl.fcntl(master, fcntl.F_SETFL, os.O_NONBLOCK)
        try:
            shown = os.read(master, 100)
        except BlockingIOError:
            shown = b""
        self.assertEqual(shown, PROMPT)
        probe = termios.tcgetattr(slave)
        probe[3] &= ~termios.ICANON
        probe[6][termios.VMIN] = 0
        probe[6][termios.VTIME] = 0
        termios.tcsetattr(slave, termios.TCSANOW, probe)
        self.assertEqual(os.read(slave, 100), b"", "key bytes left on the terminal")

    def test_one_key_press_ends_the_wait(self):
        text = sdl_init_error_text()
        keys = [("letter", b"x"), ("arrow", b"\x1b[A"), ("function_key", b"\x1b[15~"),
                ("lone_escape", b"\x1b"), ("ctrl_c", b"\x03"), ("two_byte_character", "é".encode())]
        for name, key in keys:
            with self.subTest(key=name), tempfile.TemporaryDirectory() as folder:
                p, master, slave, settings = self.start_on_terminal(no_video_env(), folder)
                self.wait_for_raw_mode(p, slave)
                os.write(master, key)
                out, err = p.communicate(timeout=WAIT)
                self.assertEqual(err, b"Couldn't initialize SDL: " + text + b"\n")
                self.assertEqual(p.returncode, 1)
                self.assert_terminal_clean(master, slave, settings)
                self.assertEqual(os.listdir(folder), [])

    def test_display_failure_quits_sdl_after_the_key(self):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as logs:
            log = os.path.join(logs, "log")
            p, master, slave, settings = self.start_on_terminal(fault_env("create_window", log), folder)
            self.wait_for_raw_mode(p, slave)
            self.assertEqual(quit_records(read_log(log)), [], "SDL_Quit before the key press")
            os.write(master, b"\r")
            out, err = p.communicate(timeout=WAIT)
            self.assertEqual(err, b"Couldn't set display mode: injected fault: SDL_CreateWindow\n")
            self.assertEqual(p.returncode, 5)
            self.assertEqual(len(quit_records(read_log(log))), 1)
            self.assert_terminal_clean(master, slave, settings)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
