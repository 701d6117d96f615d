"""afterglow-render against hostile surroundings: an encoder that does not
finish its file, outputs that name one file, stop signals of every kind
wherever they find a run, a closed standard output, odd video targets.

Usage: faults_test.py PATH_TO_AFTERGLOW_RENDER [unittest arguments]
"""

import contextlib
import fcntl
import hashlib
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_test  # noqa: E402
from render_test import FFMPEG, Fixture, probe, run  # noqa: E402
from testsupport import FRAME_BYTES, running, wait_until  # noqa: E402

# Stand-ins for ffmpeg that exit 0 without having made a good file. Each
# reads all its input first, as a real encoder does.
STAND_INS = {
    # Writes nothing at all.
    "silent": "cat >/dev/null\n",
    # Writes part of a file, then says on its error stream that it failed.
    "complains": 'printf partial > "${out#file:}"\ncat >/dev/null\n'
                 'echo "Error writing trailer: No space left on device" >&2\n',
    # Encodes only the first two frames with the real ffmpeg: a good file,
    # but not of the frames it was given.
    "short": 'head -c %d | "$REAL_FFMPEG" "$@"\ncat >/dev/null\n' % (2 * FRAME_BYTES),
}


def install_stand_in(folder, body):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "ffmpeg")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nfor word; do out=$word; done\n" + body)
    os.chmod(path, 0o755)
    return dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"],
                REAL_FFMPEG=shutil.which("ffmpeg") or "false")


def folder_bytes(folder):
    """The SHA-256 of every file of folder, by name."""
    files = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = hashlib.sha256(f.read()).hexdigest()
    return files


def children_of(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [int(w) for w in f.read().split()]


class EncoderTests(Fixture):
    """A video is kept only when the encoder really finished it."""

    def test_encoder_that_exits_0_without_a_good_file(self):
        video = self.path("demo.mkv")
        with open(video, "wb") as f:
            f.write(b"old video")
        for how, body in STAND_INS.items():
            if how == "short" and not FFMPEG:
                continue
            with self.subTest(how=how):
                env = install_stand_in(self.path("bin-" + how), body)
                r = run(["--assets", self.assets, "--to", "10", "--scale", "1", "--video", video],
                        env=env)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                self.assertIn("ffmpeg", err)
                self.assertIn("'%s'" % video, err)
                if how == "complains":
                    self.assertIn("Error writing trailer: No space left on device", err)
                with open(video, "rb") as f:
                    self.assertEqual(f.read(), b"old video", "the old file is untouched")
                left = [n for n in os.listdir(self.tmp) if not n.startswith("bin-")]
                self.assertEqual(sorted(left), ["assets", "demo.mkv"], "no temporary is left")

    @unittest.skipUnless(FFMPEG, "ffmpeg is not installed")
    def test_full_disk_while_the_encoder_finishes(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small tmpfs")
        # ffmpeg writes an MP4's index (moov) last: a disk with room for the
        # frames but not for the index fails only at the trailer, after
        # which ffmpeg 5 still exits 0.
        args = ["--assets", self.assets, "--to", "300", "--scale", "1"]
        whole = self.path("whole.mp4")
        self.assertEqual(run(args + ["--video", whole]).returncode, 0)
        size = os.path.getsize(whole)
        index = mp4_atom_size(whole, b"moov")
        disk = self.path("disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % (2 * size // 1024 + 64),
                                  "tmpfs", disk], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + mounted.stderr.decode().strip())
        try:
            # Leave free about the file's size less half its index.
            page = os.statvfs(disk).f_frsize
            free = os.statvfs(disk).f_bavail * page
            with open(os.path.join(disk, "filler"), "wb") as f:
                f.write(bytes(-(-(free - (size - index // 2)) // page) * page))
            r = run(args + ["--video", os.path.join(disk, "v.mp4")])
            err = r.stderr.decode()
            self.assertEqual(r.returncode, 1, err)
            self.assertIn("No space left on device", err)
            self.assertEqual(os.listdir(disk), ["filler"], "no video and no temporary is left")
        finally:
            subprocess.run(["umount", disk], check=True)


def mp4_atom_size(path, kind):
    """The size of the first top-level atom of that kind in an MP4 file."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at + 8 <= len(data):
        size, name = struct.unpack(">I4s", data[at:at + 8])
        if name == kind:
            return size
        at += size
    raise AssertionError("no %s atom in %s" % (kind, path))


class VideoTargetTests(Fixture):
    """The video's target is checked before the first frame, and files that
    are not regular are written directly."""

    def test_a_folder_fails_before_the_encoder_starts(self):
        folder = self.path("d.mp4")
        os.mkdir(folder)
        started = self.path("started")
        env = install_stand_in(self.path("bin"), 'touch "%s"\ncat >/dev/null\n' % started)
        r = run(["--assets", self.assets, "--to", "600", "--video", folder], env=env, timeout=60)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 1, err)
        self.assertIn("'%s'" % folder, err)
        self.assertIn("Is a directory", err)
        self.assertFalse(os.path.exists(started), "no frame is encoded first")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["assets", "bin", "d.mp4"])

    @unittest.skipUnless(FFMPEG, "ffmpeg is not installed")
    def test_fifo_and_device_are_written_directly(self):
        fifo = self.path("f.mkv")
        os.mkfifo(fifo)
        received = bytearray()

        def read_all():
            with open(fifo, "rb") as f:
                received.extend(f.read())
        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        r = run(["--assets", self.assets, "--to", "3", "--scale", "1", "--video", fifo], timeout=120)
        reader.join(timeout=60)
        if reader.is_alive() and stat.S_ISFIFO(os.stat(fifo).st_mode):
            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))  # releases the reader
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertTrue(received.startswith(b"\x1a\x45\xdf\xa3"), "the reader gets a Matroska file")
        self.assertTrue(os.path.exists(fifo) and not os.path.isfile(fifo), "the FIFO stays")

        null = self.path("null.mkv")
        os.symlink("/dev/null", null)
        r = run(["--assets", self.assets, "--to", "3", "--scale", "1", "--video", null])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(os.readlink(null), "/dev/null", "the link to the device stays")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["assets", "f.mkv", "null.mkv"])

    @unittest.skipUnless(FFMPEG, "ffmpeg is not installed")
    def test_a_long_name_that_fits_is_kept(self):
        name = "v" * (255 - len(".mkv")) + ".mkv"
        video = self.path(name)
        r = run(["--assets", self.assets, "--to", "3", "--scale", "1", "--video", video])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(probe(video)["nb_read_frames"], "3")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["assets", name])


class SameFileTests(Fixture):
    """Two outputs that name one file, or an output that names a file being
    read, are refused before anything is written."""

    def test_outputs_naming_one_file_are_refused(self):
        frames = self.path("frames")
        os.mkdir(frames)
        with open(self.path("a.mkv"), "wb") as f:
            f.write(b"old")
        os.link(self.path("a.mkv"), self.path("b.raw"))
        os.link(os.path.join(self.assets, "vorpa2.raw"), self.path("logo.mkv"))
        a = ["--assets", self.assets, "--to", "3"]
        # Spelled differently from --png: absolute and relative, "./", and
        # through a folder that does not exist yet ("x2/.." is made, then left).
        work = self.path("work")
        os.mkdir(work)
        cases = [
            (a + ["--png", os.path.join(work, "p6"), "--raw", "p6/frame-00002.png"], work),
            (a + ["--png", "./p4", "--raw", "p4/frame-00002.png"], work),
            (a + ["--png", "x2/../p2", "--raw", "p2/frame-00002.png"], work),
            (a + ["--png", "p5", "--raw", os.path.join(work, "q", "..", "p5", "frame-00003.png")], work),
            (a + ["--raw", self.path("same.mkv"), "--video", self.path("same.mkv")], None),
            (a + ["--raw", self.path("b.raw"), "--video", self.path("a.mkv")], None),
            (a + ["--png", frames, "--raw", os.path.join(frames, "frame-00002.png")], None),
            (a + ["--png", self.path("new"), "--raw", self.path("new", "frame-00003.png")], None),
            (a + ["--png", frames, "--raw", os.path.join(frames, "..", "frames", "frame-00001.png")],
             None),
            (a + ["--raw", os.path.join(self.assets, "end.raw")], None),
            (a + ["--video", self.path("logo.mkv")], None),
            (["--to", "3", "--raw", "newfire.raw"], self.assets),
        ]
        before = folder_bytes(self.assets)
        for args, cwd in cases:
            with self.subTest(args=args):
                r = run(args, cwd=cwd)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 2, err)
                self.assertIn("same file", err)
                self.assertIn("--help", err)
        self.assertEqual(folder_bytes(self.assets), before, "the asset files are untouched")
        self.assertEqual(os.listdir(frames), [])
        self.assertEqual(os.listdir(work), [])
        self.assertEqual(sorted(os.listdir(self.tmp)), ["a.mkv", "assets", "b.raw", "frames", "logo.mkv", "work"])
        with open(self.path("a.mkv"), "rb") as f:
            self.assertEqual(f.read(), b"old")

    def test_other_files_may_share_the_folder(self):
        # A frame the run does not write, and names that only look like
        # the run's frames (other digits) are other files.
        pngs = ["frame-00001.png", "frame-00002.png", "frame-00003.png"]
        for n, name in enumerate(["frame-00004.png", "frame-1.png", "frame-0001.png", "frame-000001.png"]):
            with self.subTest(name=name):
                frames = self.path(f"frames{n}")
                r = run(["--assets", self.assets, "--to", "3", "--png", frames, "--raw",
                         os.path.join(frames, name)])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(os.path.getsize(os.path.join(frames, name)), 3 * FRAME_BYTES)
                self.assertEqual(sorted(os.listdir(frames)), sorted(pngs + [name]))


class StopSignalTests(Fixture):
    """Every signal that would end the process ends a run the same way,
    wherever it finds the run: the process dies of that signal after
    saying where it was, and leaves no partial file (finished PNG frames
    stay)."""

    # Where a signal finds the run: "files" writes a raw file, PNG frames and
    # (with ffmpeg) a video; "pipe" is stalled on a full pipe nobody reads;
    # "open" waits to open a FIFO nobody reads, before the first frame.
    CASES = [
        (signal.SIGHUP, "open"), (signal.SIGINT, "files"), (signal.SIGQUIT, "pipe"),
        (signal.SIGTERM, "open"), (signal.SIGUSR1, "files"), (signal.SIGUSR2, "pipe"),
        (signal.SIGALRM, "files"), (signal.SIGRTMIN, "pipe"), (signal.SIGRTMAX, "files"),
    ]

    @contextlib.contextmanager
    def start(self, where, out, frames):
        """The run, and a test of whether it has got where the signal should
        find it; on leaving, the run ended and the pipe it writes closed."""
        args = [render_test.RENDER, "--assets", self.assets, "--to", "2000000000", "--png", frames]
        stdout, read_end = subprocess.DEVNULL, None
        if where == "files":
            args += ["--raw", os.path.join(out, "v.raw")]
            if FFMPEG:
                args += ["--scale", "1", "--video", os.path.join(out, "v.mkv")]

            def ready():
                return os.path.isdir(frames) and len(os.listdir(frames)) >= 3
        elif where == "open":
            fifo = os.path.join(out, "fifo")
            os.mkfifo(fifo)
            args += ["--raw", fifo]

            def ready():
                return os.path.isdir(frames)
        else:
            read_end, stdout = os.pipe()
            args += ["--raw", "-"]
            capacity = fcntl.fcntl(read_end, 1032)  # F_GETPIPE_SZ
            waiting = bytearray(4)

            def ready():
                fcntl.ioctl(read_end, termios.FIONREAD, waiting)
                return int.from_bytes(waiting, sys.byteorder) >= capacity
        try:
            with running(args, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE) as p:
                if read_end is not None:
                    os.close(stdout)  # the run holds the write end alone
                yield p, ready
        finally:
            if read_end is not None:
                os.close(read_end)

    def test_signals_end_a_run_cleanly(self):
        for sig, where in self.CASES:
            with self.subTest(signal=sig.name, where=where):
                out = self.path(sig.name)
                os.mkdir(out)
                frames = os.path.join(out, "pngs")
                encoders = []
                with self.start(where, out, frames) as (p, ready):
                    wait_until(ready, where)
                    if where == "files" and FFMPEG:
                        encoders = children_of(p.pid)
                        self.assertEqual(len(encoders), 1)
                    time.sleep(0.1)
                    p.send_signal(sig)
                    err = p.communicate(timeout=60)[1].decode()
                self.assertEqual(p.returncode, -sig, err)
                if where == "open":
                    self.assertEqual(err, "afterglow-render: interrupted before the first frame\n")
                else:
                    self.assertRegex(err, r"^afterglow-render: interrupted at frame [1-9]\d*\n$")
                left = sorted(os.listdir(out))
                # Before the first frame, the PNG folder the run made goes too.
                self.assertEqual(left, ["fifo"] if where == "open" else ["pngs"],
                                 "no raw file, video, temporary or empty PNG folder")
                names = os.listdir(frames) if where != "open" else []
                self.assertTrue(all(re.fullmatch(r"frame-\d{5}\.png", n) for n in names), names)
                for encoder in encoders:
                    wait_until(lambda: not os.path.exists("/proc/%d" % encoder), "ffmpeg to end", timeout=30)


class ClosedOutputTests(Fixture):
    """A run whose standard output is closed has nowhere to write its text."""

    def test_closed_standard_output_fails(self):
        raw = self.path("out.raw")
        for args in [["--checksums"], ["--raw", "-"], ["--bench"], ["--checksums", "--raw", raw]]:
            with self.subTest(args=args):
                r = subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh", render_test.RENDER,
                                    "--assets", self.assets, "--to", "5"] + args,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                self.assertIn("standard output", err)
                self.assertEqual(sorted(os.listdir(self.tmp)), ["assets"], "nothing is written")


if __name__ == "__main__":
    render_test.RENDER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
