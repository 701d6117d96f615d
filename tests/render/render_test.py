"""Process-level tests of afterglow-render.

Usage: render_test.py PATH_TO_AFTERGLOW_RENDER [unittest arguments]
"""

import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (FRAME_BYTES, child_env, running, unprivileged, wait_until,  # noqa: E402
                         write_assets as make_assets)

RENDER = None
FFMPEG = shutil.which("ffmpeg") is not None and shutil.which("ffprobe") is not None
# The library that makes file calls fail on demand (tests/assets/write_faults.c).
WRITE_FAULTS = os.environ.get("AFTERGLOW_WRITE_FAULTS")


def run(args, cwd=None, fsize_limit=None, stdout=subprocess.PIPE, timeout=300, env=None, user=None):
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (fsize_limit, fsize_limit))
    return subprocess.run([RENDER] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, timeout=timeout, env=env,
                          preexec_fn=limit if fsize_limit is not None else None, **(user or {}))


def checksum_lines(stdout):
    return stdout.decode().splitlines()


class Fixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="render-test-")
        self.assets = os.path.join(self.tmp, "assets")
        make_assets(self.assets)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.tmp):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.tmp)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def ok(self, args, **kw):
        r = run(args, **kw)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stderr, b"", "no progress or messages without a terminal")
        return r


class ChecksumTests(Fixture):
    def test_format_range_and_agreement_with_raw(self):
        raw = self.path("out.raw")
        full = checksum_lines(self.ok(["--assets", self.assets, "--to", "7", "--checksums",
                                       "--raw", raw]).stdout)
        self.assertEqual(len(full), 7)
        for n, line in enumerate(full, start=1):
            self.assertRegex(line, r"^%d [0-9a-f]{8}$" % n)
        with open(raw, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 7 * FRAME_BYTES)
        for n, line in enumerate(full):
            frame = data[n * FRAME_BYTES:(n + 1) * FRAME_BYTES]
            self.assertEqual(line.split()[1], "%08x" % zlib.crc32(frame))
        self.assertGreater(len(set(line.split()[1] for line in full)), 1, "frames change")

        part = checksum_lines(self.ok(["--assets", self.assets, "--from", "5", "--to", "7",
                                       "--checksums"]).stdout)
        self.assertEqual(part, full[4:7])
        single = checksum_lines(self.ok(["--assets", self.assets, "--from", "6", "--to", "6",
                                         "--checksums"]).stdout)
        self.assertEqual(single, full[5:6], "a single-frame run")

        r = self.ok(["--assets", self.assets, "--from", "6", "--to", "7", "--raw", raw])
        with open(raw, "rb") as f:
            self.assertEqual(f.read(), data[5 * FRAME_BYTES:], "an existing file is replaced")

    def test_asset_folder_default_and_missing_files(self):
        with_option = self.ok(["--assets", self.assets, "--to", "3", "--checksums"]).stdout
        in_folder = self.ok(["--to", "3", "--checksums"], cwd=self.assets).stdout
        self.assertEqual(with_option, in_folder)

        # Files missing read as zeros; when none of the three is found, one
        # line names the folder searched, as the demo says it. (Without --assets, an empty current
        # folder leads to the program's data folder: tests/assets/install_test.py.)
        empty = self.path("empty")
        os.mkdir(empty)
        black = "%08x" % zlib.crc32(bytes(FRAME_BYTES))
        for args, cwd, searched in [(["--assets", empty], None, empty)]:
            with self.subTest(args=args, cwd=cwd):
                r = run(args + ["--to", "2", "--checksums"], cwd=cwd)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(checksum_lines(r.stdout), ["1 " + black, "2 " + black])
                err = r.stderr.decode()
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertEqual(err, "afterglow-render: no artwork (end.raw, vorpa2.raw, newfire.raw) in "
                                      f"{searched}; playing without it\n")
        os.remove(os.path.join(self.assets, "end.raw"))
        self.ok(["--assets", self.assets, "--to", "1", "--checksums"])

    def test_end_picture_comes_from_the_asset_folder(self):
        with open(os.path.join(self.assets, "end.raw"), "rb") as f:
            end = "%08x" % zlib.crc32(f.read())
        lines = checksum_lines(self.ok(["--assets", self.assets, "--from", "1520", "--to", "1521",
                                        "--checksums"]).stdout)
        self.assertEqual(lines, ["1520 " + end, "1521 " + end])

    def test_bench_table_counts_frames_per_phase(self):
        out = self.ok(["--assets", self.assets, "--from", "205", "--to", "215",
                       "--bench"]).stdout.decode()
        rows = {}
        for line in out.splitlines()[1:]:
            m = re.match(r"^(.*?)\s+(\d+)\s+(\S+)\s+(\S+)\s+(\S+)$", line)
            self.assertIsNotNone(m, line)
            rows[m.group(1)] = int(m.group(2))
        self.assertEqual(rows, {
            "fire 1..209": 5, "glow 210..398": 6, "segments and bands 399..600": 0,
            "fans 601..1447": 0, "pause 1448..1498": 0, "rings 1499..1519": 0, "end 1520..": 0,
            "total": 11})


class PngTests(Fixture):
    def test_png_decodes_to_the_frame_in_rgb_order(self):
        frames = self.path("deep", "frames")
        raw = self.path("out.raw")
        self.ok(["--assets", self.assets, "--from", "2", "--to", "3", "--png", frames,
                 "--raw", raw])
        self.assertEqual(sorted(os.listdir(frames)), ["frame-00002.png", "frame-00003.png"])
        with open(raw, "rb") as f:
            data = f.read()
        for i, name in enumerate(["frame-00002.png", "frame-00003.png"]):
            path = os.path.join(frames, name)
            with open(path, "rb") as f:
                header = f.read(33)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(header[12:16], b"IHDR")
            width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
            self.assertEqual((width, height, header[24], header[25]), (320, 240, 8, 2),
                             "320x240, 8 bits, RGB")
            rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                                 capture_output=True).stdout
            bgr = data[i * FRAME_BYTES:(i + 1) * FRAME_BYTES]
            expected = bytearray(FRAME_BYTES)
            expected[0::3], expected[1::3], expected[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
            self.assertNotEqual(bytes(expected), bgr, "the frame tells the channels apart")
            self.assertEqual(rgb, bytes(expected))


    def test_links_planted_at_temporary_names_are_not_followed(self):
        # A link where a temporary frame could be written, made in the child
        # before it starts so that it may carry the child's process id.
        frames = self.path("frames")
        os.mkdir(frames)
        victim = self.path("victim")
        with open(victim, "wb") as f:
            f.write(b"keep me")

        def plant():
            pid = os.getpid()
            for name in [".frame.%d.tmp" % pid, ".frame-00001.png.tmp", ".frame-00001.png"]:
                os.symlink(victim, os.path.join(frames, name))
        r = subprocess.run([RENDER, "--assets", self.assets, "--to", "2", "--png", frames],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120, preexec_fn=plant)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        names = sorted(n for n in os.listdir(frames) if not os.path.islink(os.path.join(frames, n)))
        self.assertEqual(names, ["frame-00001.png", "frame-00002.png"], "no temporary is left")


class ErrorTests(Fixture):
    def assert_fails(self, args, status, *needles, **kw):
        r = run(args, **kw)
        err = r.stderr.decode()
        self.assertEqual(r.returncode, status, "%s: %s" % (args, err))
        self.assertEqual(r.stdout, b"", args)
        for needle in needles:
            self.assertIn(needle, err, args)
        if status == 2:
            self.assertIn("--help", err, args)
        return err

    def test_usage_errors(self):
        a = ["--assets", self.assets]
        cases = [
            (["--checksums", "--bogus"], "unknown option '--bogus'"),
            (["--checksums", "stray"], "unexpected argument 'stray'"),
            ([], "nothing to write"),
            (["--checksums", "--to"], "'--to' needs a value"),
            (["--checksums", "--to", "abc"], "'abc' is not a frame number"),
            (["--checksums", "--to", "12x"], "'12x' is not a frame number"),
            (["--checksums", "--to", ""], "is not a frame number"),
            (["--checksums", "--to", "0"], "out of range"),
            (["--checksums", "--from", "-3"], "out of range"),
            (["--checksums", "--to", "2147483648"], "out of range"),
            (["--checksums", "--to", "99999999999999999999999"], "out of range"),
            # 2^64 + 5: a number that wraps to 5 in 64 bits is still out of range.
            (["--checksums", "--to", "18446744073709551621"], "out of range"),
            (["--checksums", "--from", "8", "--to", "7"], "'--from' 8 is after '--to' 7"),
            (["--checksums", "--from", "2000"], "'--from' 2000 is after '--to' 1700"),
            # Both ends of the range parse; only their order is wrong.
            (["--checksums", "--from=2147483647", "--to=2147483646"], "is after"),
            (["--png", "--checksums"], "'--png' needs a value"),
            (["--checksums", "--png="], "'--png' needs a value"),
            (["--checksums", "--raw", "-"], "standard output"),
            (["--bench", "--raw", "-"], "standard output"),
            (["--checksums=yes"], "'--checksums' takes no value"),
            (["--f", "3", "--checksums"], "'--f' is ambiguous"),
            (["-x"], "unknown option '-x'"),
            (["--video", "demo.avi"], "must end in .mkv, .mp4 or .webm"),
            (["--video", ".mkv"], "cannot tell the format of '.mkv'"),
            (["--video", "--checksums"], "'--video' needs a value"),
            (["--video", "x.mkv", "--scale", "0"], "'--scale': 0 is out of range (1..16)"),
            (["--video", "x.mkv", "--scale", "17"], "out of range"),
            (["--video", "x.mkv", "--scale", "2x"], "'2x' is not a number"),
            (["--video", "x.mkv", "--fps", "0"], "'--fps': 0 is out of range (1..1000)"),
            (["--video", "x.mkv", "--fps"], "'--fps' needs a value"),
            (["--checksums", "--scale", "2"], "give '--video' FILE too"),
        ]
        for args, needle in cases:
            with self.subTest(args=args):
                self.assert_fails(a + args, 2, needle)

    def test_help(self):
        r = self.ok(["--help"])
        text = r.stdout.decode()
        for needle in ["Usage: afterglow-render", "--from A", "--to N", "--checksums", "--png DIR",
                       "--raw FILE", "--video FILE", "--fps N", "--scale K", "--bench", "--assets DIR",
                       "ffmpeg -f rawvideo", "Exit status:"]:
            self.assertIn(needle, text)
        self.assertRegex(self.ok(["--version"]).stdout.decode(), r"^afterglow-render \d+\.\d+\.\d+\n$")

        # The checksum line the help shows is what the shipped artwork gives.
        artwork = os.environ.get("AFTERGLOW_ARTWORK_DIR", "")
        if not os.path.isfile(os.path.join(artwork, "end.raw")):
            self.skipTest("the shipped artwork is not built (AFTERGLOW_ARTWORK_DIR)")
        example = re.search(r'e\.g\. "(\d+) ([0-9a-f]{8})"', text)
        self.assertIsNotNone(example, text)
        frame = example.group(1)
        r = self.ok(["--assets", artwork, "--from", frame, "--to", frame, "--checksums"])
        self.assertEqual(r.stdout.decode(), "%s %s\n" % example.groups())

    def test_unreadable_artwork_is_named(self):
        # A file that is there but cannot be read is not taken as missing:
        # its frames would not be the artwork's. Run where permissions bind.
        os.chmod(self.tmp, 0o755)
        end = os.path.join(self.assets, "end.raw")
        os.chmod(end, 0)
        user = unprivileged()
        a = ["--checksums", "--to", "2"]
        for args, cwd, named in [(["--assets", self.assets] + a, None, end),
                                 (a, self.assets, "./end.raw")]:
            with self.subTest(args=args, cwd=cwd):
                r = run(args, cwd=cwd, user=user)
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertEqual(r.stderr.decode(), "afterglow-render: cannot read '%s': Permission denied\n" % named)
                self.assertEqual(r.stdout, b"")
        os.chmod(end, 0o644)

        # A data folder that may not be entered holds nothing the run can
        # read: with no other folder, it plays the artwork it carries.
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "bin"))
        shutil.copy(RENDER, os.path.join(tree, "bin"))
        data = os.path.join(tree, "share", "afterglow")
        shutil.copytree(self.assets, data)
        os.chmod(data, 0)
        empty = self.path("empty")
        os.mkdir(empty)
        r = subprocess.run([os.path.join(tree, "bin", os.path.basename(RENDER))] + a, cwd=empty,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60, **user)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(len(r.stdout.splitlines()), 2)

    def test_io_errors_name_the_path_and_leave_nothing(self):
        a = ["--assets", self.assets, "--to", "3"]
        plain = self.path("plain")
        with open(plain, "w") as f:
            f.write("x")
        folder = self.path("folder")
        os.mkdir(folder)
        cases = [
            (["--assets", self.path("nowhere"), "--checksums"], self.path("nowhere"),
             "No such file or directory"),
            (["--assets", plain, "--checksums"], plain, "Not a directory"),
            (a + ["--png", plain + "/sub"], plain + "/sub", "Not a directory"),
            (a + ["--png", plain], plain, "Not a directory"),
            (a + ["--raw", self.path("nowhere", "out.raw")], self.path("nowhere", "out.raw"),
             "No such file or directory"),
            (a + ["--raw", folder], folder, "Is a directory"),
            (a + ["--raw", "/dev/full"], "/dev/full", "No space left on device"),
            (a + ["--video", self.path("nowhere", "demo.mkv")], self.path("nowhere", "demo.mkv"),
             "No such file or directory"),
        ]
        for args, path, reason in cases:
            with self.subTest(args=args):
                self.assert_fails(args, 1, "'%s'" % path, reason)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["assets", "folder", "plain"])
        self.assertEqual(os.listdir(folder), [])

    def test_write_failure_removes_the_partial_output(self):
        # A file size limit makes a write fail part way through a file.
        a = ["--assets", self.assets, "--to", "10"]
        raw = self.path("out.raw")
        with open(raw, "wb") as f:
            f.write(b"old")
        self.assert_fails(a + ["--raw", raw], 1, "'%s'" % raw, "File too large",
                          fsize_limit=FRAME_BYTES * 3 + 1000)
        self.assertFalse(os.path.exists(raw), "the partial raw file is removed")

        # Reached through a link, the file is emptied and the link is kept.
        captured = self.path("captured.raw")
        with open(captured, "wb") as out:
            r = run(a + ["--raw", "/dev/stdout"], stdout=out, fsize_limit=FRAME_BYTES * 3 + 1000)
        self.assertEqual(r.returncode, 1)
        self.assertIn("File too large", r.stderr.decode())
        self.assertTrue(os.path.lexists("/dev/stdout"))
        self.assertEqual(os.path.getsize(captured), 0)

        frames = self.path("frames")
        self.assert_fails(a + ["--png", frames], 1, "frame-00001.png",
                          "File too large", fsize_limit=100)
        self.assertFalse(os.path.exists(frames), "no partial or temporary PNG, nor the folder made for them")

    def test_failed_run_removes_the_png_folders_it_made_and_left_empty(self):
        # Each run fails at its first frame or before it, in a place of its
        # own holding the empty folders kept and taken: what it made for
        # --png goes when no frame was finished there, what was there stays.
        a = ["--assets", self.assets, "--to", "3"]
        before = [".", "kept", "taken"]
        for n, (png, raw, reason, left) in enumerate([
                # --raw cannot be opened once the folders are made.
                ("new/deeper/frames", "taken", "Is a directory", before),
                ("kept/frames/", "taken", "Is a directory", before),
                ("kept", "taken", "Is a directory", before),
                # A frame finished before the failure keeps its folders.
                ("done/frames", "/dev/full", "No space left on device",
                 before + ["done", "done/frames", "done/frames/frame-00001.png"])]):
            with self.subTest(png=png, raw=raw):
                place = self.path("case-%d" % n)
                os.makedirs(os.path.join(place, "kept"))
                os.mkdir(os.path.join(place, "taken"))
                self.assert_fails(a + ["--png", png, "--raw", raw], 1, reason, cwd=place)
                found = [os.path.relpath(os.path.join(root, name), place)
                         for root, dirs, files in os.walk(place) for name in dirs + files]
                self.assertEqual(sorted(found + ["."]), sorted(left))

    def test_failed_sync_of_the_frames_fails_the_run(self):
        # The frames reach the disk in one sync at the end: when it fails,
        # they may not be there, and the run says so.
        if not WRITE_FAULTS:
            self.skipTest("no write fault library (AFTERGLOW_WRITE_FAULTS)")
        frames = self.path("frames")
        self.assert_fails(["--assets", self.assets, "--to", "2", "--png", frames], 1,
                          "cannot write the PNG frames in '%s': Input/output error" % frames,
                          env=child_env(LD_PRELOAD=WRITE_FAULTS, SYNC_FAULT="1"))

    def test_unwritable_folders(self):
        # Nothing is written, not even a frame that could not then be
        # carried to the disk (a write-only folder cannot be synced).
        os.chmod(self.tmp, 0o755)
        locked = self.path("locked")
        os.mkdir(locked, 0o555)
        write_only = self.path("write-only")
        os.mkdir(write_only)
        os.chmod(write_only, 0o733)
        a = ["--assets", self.assets, "--to", "2"]
        for args, path, reason in [
                (a + ["--png", locked], locked, "Permission denied"),
                (a + ["--png", os.path.join(locked, "new")], os.path.join(locked, "new"), "Permission denied"),
                (a + ["--raw", os.path.join(locked, "out.raw")], os.path.join(locked, "out.raw"),
                 "Permission denied"),
                (a + ["--video", os.path.join(locked, "demo.mkv")], os.path.join(locked, "demo.mkv"),
                 "Permission denied"),
                (a + ["--png", write_only], write_only, "to carry its frames to the disk: Permission denied")]:
            with self.subTest(args=args):
                self.assert_fails(args, 1, "'%s'" % path, reason, user=unprivileged())
        self.assertEqual(os.listdir(locked), [])
        self.assertEqual(os.listdir(write_only), [])


class StandardOutputTests(Fixture):
    """Text on standard output and video never share a file; a standard
    output that cannot be written fails the run."""

    def test_text_and_video_sharing_a_file_is_a_usage_error(self):
        a = ["--assets", self.assets, "--to", "2"]
        shared = self.path("shared.out")
        cases = [
            (["--checksums", "--raw", "/dev/stdout"], "append"),
            (["--bench", "--raw", shared], "append"),
            (["--checksums", "--video", shared + ".mkv"], "append-mkv"),
            (["--checksums", "--raw", "/dev/stdout"], "pipe"),
        ]
        for args, where in cases:
            with self.subTest(args=args, stdout=where):
                target = shared + ".mkv" if where == "append-mkv" else shared
                with open(target, "wb") as f:
                    f.write(b"old")
                if where == "pipe":
                    with running([RENDER] + a + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) as p:
                        out, err = p.communicate(timeout=120)
                    self.assertEqual(out, b"")
                    status = p.returncode
                else:
                    with open(target, "ab") as f:
                        r = run(a + args, stdout=f)
                    err, status = r.stderr, r.returncode
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), b"old", "nothing is written")
                self.assertEqual(status, 2, err.decode())
                self.assertIn("standard output", err.decode())
                self.assertIn("--help", err.decode())
                os.remove(target)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["assets"])

    def test_devices_may_take_both(self):
        with open("/dev/null", "wb") as null:
            r = run(["--assets", self.assets, "--to", "2", "--checksums", "--raw", "/dev/null"],
                    stdout=null)
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def test_unwritable_standard_output_fails(self):
        for args in [["--help"], ["--version"], ["--checksums", "--to", "2"], ["--bench", "--to", "2"]]:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    r = run(["--assets", self.assets] + args, stdout=full)
                self.assertEqual(r.returncode, 1)
                self.assertIn("cannot write standard output: No space left on device",
                              r.stderr.decode())


    def test_reader_that_goes_away_ends_both_outputs_alike(self):
        # By SIGPIPE, as a pipeline expects: no message, no partial file.
        raw = self.path("also.raw")
        for args in [["--checksums"], ["--raw", "-"], ["--checksums", "--raw", raw]]:
            with self.subTest(args=args):
                with running([RENDER, "--assets", self.assets, "--to", "1700"] + args,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as p:
                    p.stdout.read(1)
                    p.stdout.close()
                    err = p.stderr.read()
                    p.stderr.close()
                    self.assertEqual(p.wait(timeout=120), -signal.SIGPIPE, err.decode())
                self.assertEqual(err, b"")
                self.assertEqual(sorted(os.listdir(self.tmp)), ["assets"], "the partial raw file is removed")


class SignalAndTerminalTests(Fixture):
    def test_raw_video_never_goes_to_a_terminal(self):
        # Binary on a terminal garbles it: refused however it is named,
        # before anything is written.
        master, slave = pty.openpty()
        try:
            cases = [(["--raw", "-"], slave), (["--raw", "/dev/stdout"], slave),
                     (["--raw", "/dev/fd/1"], slave), (["--raw", os.ttyname(slave)], subprocess.DEVNULL)]
            for args, out in cases:
                with self.subTest(args=args):
                    r = subprocess.run([RENDER, "--assets", self.assets, "--to", "1",
                                        "--png", self.path("frames")] + args,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, timeout=60)
                    err = r.stderr.decode()
                    self.assertEqual(r.returncode, 2, err)
                    self.assertIn("terminal", err)
                    self.assertEqual(sorted(os.listdir(self.tmp)), ["assets"], "nothing is written")
            os.set_blocking(master, False)
            try:
                shown = os.read(master, 1 << 20)
            except BlockingIOError:
                shown = b""
            self.assertEqual(shown, b"", "nothing reaches the terminal")
        finally:
            os.close(slave)
            os.close(master)

    def test_progress_bar_on_a_terminal(self):
        # Without a terminal every other test checks that stderr stays empty.
        master, slave = pty.openpty()
        with running([RENDER, "--assets", self.assets, "--to", "2000000000", "--bench"],
                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave) as p:
            os.close(slave)
            bar = re.compile(rb"frame \d+ of 2000000000 \[[#.]{30}\] +\d+%")
            shown = b""
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and not bar.search(shown):
                if select.select([master], [], [], 1)[0]:
                    shown += os.read(master, 4096)
            p.send_signal(signal.SIGINT)
            while True:
                try:
                    chunk = os.read(master, 4096) if select.select([master], [], [], 30)[0] else b""
                except OSError:
                    chunk = b""
                if not chunk:
                    break
                shown += chunk
            p.communicate(timeout=60)
        os.close(master)
        self.assertEqual(p.returncode, -signal.SIGINT)
        self.assertRegex(shown, bar)
        # The bar is erased (overwritten with spaces) before the message.
        self.assertRegex(shown, rb"%\r +\rafterglow-render: interrupted at frame \d+")


def scaled(frame, k):
    """A BGR24 frame of 320 x 240 with each pixel made a k x k square."""
    out = bytearray()
    for y in range(240):
        row = frame[y * 960:(y + 1) * 960]
        wide = b"".join(row[x:x + 3] * k for x in range(0, 960, 3))
        out += wide * k
    return bytes(out)


def probe(path):
    """Codec, size, pixel format, frame rate and decoded frame count of the
    first video stream of path, as ffprobe reports them."""
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                        "-show_entries",
                        "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames",
                        "-of", "default=noprint_wrappers=1", path],
                       check=True, capture_output=True, timeout=300)
    return dict(line.split("=", 1) for line in r.stdout.decode().splitlines())


FAKE_FFMPEG = """#!/bin/sh
# Stands in for ffmpeg: writes a little into the file it was given, then
# fails in the way its first word in the environment says.
for word; do out=$word; done
printf partial > "${out#file:}"
case $FAKE in
early) head -c 1000 >/dev/null; echo "fake encoder: cannot go on" >&2; exit 3 ;;
late) cat >/dev/null; echo "fake encoder: trailer failed" >&2; exit 5 ;;
killed) head -c 1000 >/dev/null; kill -9 $$ ;;
esac
"""


@unittest.skipUnless(FFMPEG, "ffmpeg is not installed")
class VideoTests(Fixture):
    def test_mkv_decodes_to_the_frames_enlarged_pixel_for_pixel(self):
        video = self.path("demo.mkv")
        raw = self.path("out.raw")
        self.ok(["--assets", self.assets, "--to", "30", "--scale", "2", "--video", video,
                 "--raw", raw])
        self.assertEqual(sorted(os.listdir(self.tmp)), ["assets", "demo.mkv", "out.raw"],
                         "no temporary is left")
        self.assertEqual(os.stat(video).st_mode & 0o777, 0o666 & ~current_umask())
        decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo",
                                  "-pix_fmt", "bgr24", "-"],
                                 check=True, capture_output=True, timeout=300).stdout
        size = FRAME_BYTES * 4
        self.assertEqual(len(decoded), 30 * size)
        with open(raw, "rb") as f:
            data = f.read()
        for n in range(30):
            frame = data[n * FRAME_BYTES:(n + 1) * FRAME_BYTES]
            self.assertEqual(decoded[n * size:(n + 1) * size], scaled(frame, 2), "frame %d" % (n + 1))
        self.assertGreater(len(set(data[n * FRAME_BYTES:(n + 1) * FRAME_BYTES] for n in range(30))), 20,
                           "the frames differ, so their order is checked too")

    def test_lossy_formats_have_the_frame_count_size_and_rate(self):
        a = ["--assets", self.assets]
        cases = [
            ("demo.mp4", ["--to", "12", "--fps", "30", "--scale", "1"],
             {"codec_name": "h264", "width": "320", "height": "240", "pix_fmt": "yuv420p",
              "r_frame_rate": "30/1", "nb_read_frames": "12"}),
            ("demo.MP4", ["--from", "5", "--to", "12"],
             {"codec_name": "h264", "width": "1280", "height": "960", "r_frame_rate": "60/1",
              "nb_read_frames": "8"}),
            ("demo.webm", ["--to", "6", "--scale", "3", "--fps", "25"],
             {"codec_name": "vp9", "width": "960", "height": "720", "pix_fmt": "yuv420p",
              "r_frame_rate": "25/1", "nb_read_frames": "6"}),
        ]
        for name, args, expected in cases:
            with self.subTest(name=name, args=args):
                video = self.path(name)
                self.ok(a + args + ["--video", video])
                info = probe(video)
                self.assertEqual({k: info.get(k) for k in expected}, expected)
                os.remove(video)
        self.assertEqual(os.listdir(self.tmp), ["assets"])

    def test_help_example_makes_a_video_at_the_demo_rate(self):
        """The ffmpeg command the help shows, run on the output of --raw FILE,
        makes a video of the frames at the demo's 60 frames a second."""
        text = self.ok(["--help"]).stdout.decode()
        example = re.search(r"^\s+(ffmpeg -f rawvideo .*)$", text, re.M)
        self.assertIsNotNone(example, text)
        raw, video = self.path("out.raw"), self.path("demo.mp4")
        self.ok(["--assets", self.assets, "--to", "30", "--raw", raw])
        args = example.group(1).replace("FILE", raw).replace("demo.mp4", video).split()
        subprocess.run(args[:1] + ["-v", "error"] + args[1:], check=True, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=300)
        info = probe(video)
        self.assertEqual((info["r_frame_rate"], info["nb_read_frames"]), ("60/1", "30"))

    def test_missing_ffmpeg_names_the_package(self):
        bare = self.path("bin")
        os.mkdir(bare)
        # Found missing before any output is made, not after the others.
        r = subprocess.run([RENDER, "--assets", self.assets, "--to", "3", "--video", self.path("demo.mkv"),
                            "--png", self.path("frames"), "--raw", self.path("out.raw")],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                           env=dict(os.environ, PATH=bare))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Debian package 'ffmpeg'", r.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.tmp)), ["assets", "bin"], "nothing is made")

    def test_failing_ffmpeg_is_reported_and_leaves_no_file(self):
        fake = self.path("bin")
        os.mkdir(fake)
        with open(os.path.join(fake, "ffmpeg"), "w") as f:
            f.write(FAKE_FFMPEG)
        os.chmod(os.path.join(fake, "ffmpeg"), 0o755)
        video = self.path("demo.mkv")
        with open(video, "wb") as f:
            f.write(b"old video")
        cases = [
            ("early", "exit status 3", "fake encoder: cannot go on"),
            ("late", "exit status 5", "fake encoder: trailer failed"),
            ("killed", "killed by signal 9", ""),
        ]
        for how, status, message in cases:
            with self.subTest(how=how):
                r = subprocess.run([RENDER, "--assets", self.assets, "--to", "20", "--video", video],
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                                   env=dict(os.environ, FAKE=how,
                                            PATH=fake + os.pathsep + os.environ["PATH"]))
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                self.assertIn("ffmpeg", err)
                self.assertIn(status, err)
                self.assertIn(message, err)
                self.assertIn("'%s'" % video, err)
                with open(video, "rb") as f:
                    self.assertEqual(f.read(), b"old video", "the old file is untouched")
                self.assertEqual(sorted(os.listdir(self.tmp)), ["assets", "bin", "demo.mkv"],
                                 "the partial video is removed")

    def test_interrupted_video_leaves_no_file_and_no_encoder(self):
        with running([RENDER, "--assets", self.assets, "--to", "2000000000", "--scale", "1",
                      "--video", self.path("demo.mkv")], stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) as p:
            def encoding():
                temps = [n for n in os.listdir(self.tmp) if n.endswith(".mkv")]
                return temps and os.path.getsize(self.path(temps[0])) > 0
            wait_until(encoding, "the encoder to write")
            with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
                children = [int(w) for w in f.read().split()]
            self.assertEqual(len(children), 1, "ffmpeg runs as the one child")
            p.send_signal(signal.SIGTERM)
            err = p.communicate(timeout=60)[1].decode()
        self.assertEqual(p.returncode, -signal.SIGTERM, err)
        self.assertRegex(err, r"interrupted at frame \d+")
        self.assertEqual(os.listdir(self.tmp), ["assets"])
        wait_until(lambda: not os.path.exists("/proc/%d" % children[0]), "ffmpeg to end", timeout=30)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    RENDER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
