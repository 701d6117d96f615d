"""The real binaries given bad input and a failing platform: asset names that
are folders, empty files, unreadable files, links to nothing, link loops or
FIFOs with no writer; the texture lock failing in every frame on a real X
display; the terminal wait with the terminal as standard input and from a
background job. In every case the demo's folder is left exactly as it was."""

import contextlib
import fcntl
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BIN = os.environ["AFTERGLOW_BIN"]
RENDER_BIN = os.environ.get("AFTERGLOW_RENDER_BIN", "")
FAULTS_LIB = os.environ["AFTERGLOW_SDL_FAULTS_LIB"]
WAIT = 60  # seconds: a bound for things that take milliseconds, only to catch a hang
RENDER_LAST_FRAME = 1530  # past the first rings and into the end picture

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (ASSET_SIZES, child_env, folder_state, quit_records, random_assets,  # noqa: E402
                         read_log, running, screenshot, start_demo, start_xvfb, unprivileged, wait_until)


def quit_counts(lines):
    """The counts of the last SDL_Quit record: {name: (calls, failures)}."""
    records = quit_records(lines)
    return records[-1] if records else {}


# Ways an asset name can be something other than a readable file. Each makes
# the entry at path; "root_reads" says whether the root user reads it anyway.
def make_folder(path):
    os.mkdir(path)


def make_empty(path):
    open(path, "wb").close()


def make_unreadable(path):
    with open(path, "wb") as f:
        f.write(b"\xff" * 4096)
    os.chmod(path, 0)


def make_dangling_link(path):
    os.symlink(path + ".gone", path)


def make_link_loop(path):
    os.symlink(os.path.basename(path), path)


def make_fifo(path):
    os.mkfifo(path)


def make_link_to_fifo(path):
    os.mkfifo(path + ".fifo")
    os.symlink(os.path.basename(path) + ".fifo", path)


ODD_KINDS = [
    ("folder", make_folder, False),
    ("empty_file", make_empty, False),
    ("unreadable_file", make_unreadable, True),
    ("dangling_link", make_dangling_link, False),
    ("link_loop", make_link_loop, False),
    ("fifo_without_writer", make_fifo, False),
    ("link_to_fifo", make_link_to_fifo, False),
]

class OddFiles(unittest.TestCase):
    """Every odd kind of entry, under all three asset names at once, and under
    two names beside a real "end.raw": the programs go on exactly as if the
    odd files were missing, and never hang at start-up; a file that is there
    but may not be read is named with its reason."""

    def cases(self, as_user=False):
        """as_user: the program runs as a user whom permissions bind."""
        for kind, make, root_reads in ODD_KINDS:
            if root_reads and os.geteuid() == 0 and not as_user:
                continue  # root reads a file whatever its permissions
            for with_end in (False, True):
                yield kind, make, with_end

    def make_folder_with(self, make, with_end, end_bytes):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        for name in ASSET_SIZES:
            if with_end and name == "end.raw":
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(end_bytes)
            else:
                make(os.path.join(folder, name))
        return folder

    def test_demo_starts_and_quits_normally(self):
        # A copy of the demo with no data folder of its own, so that the odd
        # files are the ones it looks at and reads, not the build's artwork.
        tree = os.path.realpath(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, tree)
        os.chmod(tree, 0o755)
        os.mkdir(os.path.join(tree, "bin"))
        program = os.path.join(tree, "bin", "afterglow")
        shutil.copy(BIN, program)
        end_bytes = random_assets("end")["end.raw"]
        for kind, make, with_end in self.cases(as_user=True):
            odd_names = [name for name in ASSET_SIZES if not (with_end and name == "end.raw")]
            if kind == "unreadable_file":
                # Each is there: the folder is taken, and each file named.
                expected = b"".join(f"afterglow: cannot read ./{name}: Permission denied; playing without it\n"
                                    .encode() for name in odd_names)
            else:
                # The folder is taken (an empty file is one that holds
                # nothing), or none is and the demo plays its own artwork.
                expected = b""
            # SIGALRM stops the demo as the other two do; it is no deadline.
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGALRM):
                with self.subTest(kind=kind, with_end=with_end, signal=sig.name):
                    folder = self.make_folder_with(make, with_end, end_bytes)
                    self.run_demo_until_frames(program, folder, sig, expected)

    def run_demo_until_frames(self, program, folder, sig, expected_err):
        def frame_presented(lines):
            # Through the renderer or the window surface, whichever the demo chose.
            return "first SDL_RenderPresent" in lines or "first SDL_UpdateWindowSurfaceRects" in lines

        # The fault library with no faults named only records the first frame
        # presented; SIGINT and SIGTERM end the frame loop like Escape.
        with tempfile.TemporaryDirectory() as logs:
            os.chmod(logs, 0o777)
            log = os.path.join(logs, "log")
            before = folder_state(folder)
            started = time.monotonic()
            with contextlib.ExitStack() as cleanups:
                p, output, _, _ = start_demo([program, "--fps", "max"],
                                             child_env(SDL_VIDEODRIVER="dummy", LD_PRELOAD=FAULTS_LIB,
                                                       AFTERGLOW_SDL_FAULT_LOG=log),
                                             cleanups.callback, folder=folder, user=unprivileged(), split=True)
                wait_until(lambda: frame_presented(read_log(log)) or p.poll() is not None, "the first frame")
                first_frame = time.monotonic() - started
                self.assertIsNone(p.poll(), "ended before its first frame was shown")
                time.sleep(0.1)
                p.send_signal(sig)
                p.wait(timeout=WAIT)
                out, err = output()
            self.assertEqual((p.returncode, out, err), (0, b"", expected_err))
            self.assertEqual(len([l for l in read_log(log) if l.startswith("SDL_Quit")]), 1)
            self.assertEqual(folder_state(folder), before)
            if os.environ.get("FAULTS_VERBOSE"):
                print(f"  first frame after {first_frame:.3f} s", file=sys.stderr)

    @unittest.skipUnless(RENDER_BIN, "afterglow-render not built")
    def test_render_checksums_as_with_missing_files(self):
        end_bytes = random_assets("end")["end.raw"]
        expected = {}
        for with_end in (False, True):
            folder = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, folder)
            if with_end:
                with open(os.path.join(folder, "end.raw"), "wb") as f:
                    f.write(end_bytes)
            expected[with_end] = self.render(folder)
        self.assertNotEqual(expected[False], expected[True])
        for kind, make, with_end in self.cases():
            with self.subTest(kind=kind, with_end=with_end):
                folder = self.make_folder_with(make, with_end, end_bytes)
                before = folder_state(folder)
                self.assertEqual(self.render(folder), expected[with_end])
                self.assertEqual(folder_state(folder), before)

    def render(self, folder):
        r = subprocess.run([RENDER_BIN, "--assets", folder, "--to", str(RENDER_LAST_FRAME), "--checksums"],
                           env=child_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=WAIT * 5)
        # A folder with none of the files gets one line naming it.
        names = ", ".join(ASSET_SIZES)
        notice = b"" if has_assets(folder) else f"afterglow-render: no artwork ({names}) in {folder};".encode()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stderr.startswith(notice) and r.stderr.count(b"\n") == (1 if notice else 0), r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), RENDER_LAST_FRAME)
        return lines


def has_assets(folder):
    """True if folder holds one of the asset files as a regular file."""
    return any(os.path.isfile(os.path.join(folder, name)) for name in ("end.raw", "vorpa2.raw", "newfire.raw"))


@unittest.skipUnless(all(shutil.which(t) for t in ("Xvfb", "xwd", "xdotool")), "needs Xvfb, xwd, xdotool")
class LockFailingOnRealDisplay(unittest.TestCase):
    """The texture lock failing in every frame, on a real X display through
    the renderer (which Xvfb's software OpenGL would not choose): the picture
    never changes, every frame is still presented and its events
    drained, and Escape ends the run with status 0."""

    def test_display_never_changes_and_escape_quits(self):
        xvfb, display = start_xvfb(640, 480)
        self.addCleanup(lambda: (xvfb.terminate(), xvfb.wait()))
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        # Real pictures, so that a frame that did get through would show.
        for name, data in random_assets("lock").items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        logs = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, logs)
        log = os.path.join(logs, "log")
        env = child_env(DISPLAY=display, SDL_RENDER_VSYNC="0", LD_PRELOAD=FAULTS_LIB, AFTERGLOW_PRESENT="renderer",
                        AFTERGLOW_SDL_FAULTS="lock_texture", AFTERGLOW_SDL_FAULT_LOG=log)
        # In a sanitized build the X11, D-Bus and Mesa libraries leave
        # allocations behind at exit that are not the demo's; leaks stay
        # checked in the runs under the dummy driver.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        before = folder_state(folder)
        demo, output, _, _ = start_demo([BIN, "--fps", "max"], env, self.addCleanup, folder=folder)

        wait_until(lambda: "first SDL_RenderPresent" in read_log(log) or demo.poll() is not None,
                   "the first frame")
        self.assertIsNone(demo.poll(), "ended before its first frame was shown")
        shots = []
        for _ in range(3):
            time.sleep(0.5)
            shots.append(screenshot(display))
        self.assertIsNone(demo.poll())
        # Compared as a flag: a diff of two screenshots would take minutes.
        changed = [i for i, shot in enumerate(shots) if shot != shots[0]]
        self.assertEqual(changed, [], "the display changed though no frame got through")

        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True, timeout=WAIT)
        demo.wait(timeout=WAIT)
        self.assertEqual((demo.returncode, output()), (0, b""))
        counts = quit_counts(read_log(log))
        locks, lock_failures = counts["SDL_LockTexture"]
        self.assertGreater(locks, 1)
        self.assertEqual(lock_failures, locks)
        self.assertEqual(counts["SDL_RenderPresent"], (locks, 0))
        self.assertEqual(folder_state(folder), before)


class TerminalWait(unittest.TestCase):
    """The key wait after a start-up failure, with the terminal as standard
    input (as when started from a shell), and from a background job, which
    must not wait for a key it cannot read."""

    def open_terminal(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        return master, slave

    def test_stdin_is_the_terminal(self):
        for key in (b"q", b"\x1b[B"):
            with self.subTest(key=key), tempfile.TemporaryDirectory() as folder:
                before = folder_state(folder)
                master, slave = self.open_terminal()
                settings = termios.tcgetattr(slave)

                def own_terminal():
                    os.setsid()
                    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                p = self.enterContext(running([BIN], cwd=folder, env=child_env(SDL_VIDEODRIVER="nonexistent"),
                                              stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              preexec_fn=own_terminal))

                def raw():
                    return termios.tcgetattr(slave)[3] & (termios.ECHO | termios.ICANON) == 0 \
                        or p.poll() is not None
                wait_until(raw, "the terminal to go raw")
                self.assertIsNone(p.poll(), "ended without waiting for a key")
                os.write(master, key)
                out, err = p.communicate(timeout=WAIT)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(err.startswith(b"Couldn't initialize SDL: "), err)
                self.assertEqual(termios.tcgetattr(slave), settings)
                # The prompt and no echo, and nothing of the key left for the
                # next program.
                fcntl.fcntl(master, fcntl.F_SETFL, os.O_NONBLOCK)
                self.assertEqual(os.read(master, 100), b"Press any key to exit.\r\n")
                with self.assertRaises(BlockingIOError):
                    os.read(master, 100)
                probe = termios.tcgetattr(slave)
                probe[3] &= ~termios.ICANON
                probe[6][termios.VMIN] = 0
                probe[6][termios.VTIME] = 0
                termios.tcsetattr(slave, termios.TCSANOW, probe)
                self.assertEqual(os.read(slave, 100), b"")
                termios.tcsetattr(slave, termios.TCSANOW, settings)
                self.assertEqual(folder_state(folder), before)

    def test_background_job_does_not_wait(self):
        # A session leader owns the terminal and stays its foreground group;
        # the demo runs in a process group of its own, as a shell's "&" job.
        leader = (
            "import fcntl, os, subprocess, sys, termios\n"
            "fcntl.ioctl(0, termios.TIOCSCTTY, 0)\n"
            "p = subprocess.Popen(sys.argv[1:], process_group=0)\n"
            "sys.exit(p.wait())\n")
        with tempfile.TemporaryDirectory() as folder:
            before = folder_state(folder)
            master, slave = self.open_terminal()
            settings = termios.tcgetattr(slave)
            r = subprocess.run([sys.executable, "-c", leader, BIN], cwd=folder,
                               env=child_env(SDL_VIDEODRIVER="nonexistent"), stdin=slave,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, timeout=WAIT)
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stderr.startswith(b"Couldn't initialize SDL: "), r.stderr)
            self.assertEqual(termios.tcgetattr(slave), settings)
            self.assertEqual(folder_state(folder), before)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
