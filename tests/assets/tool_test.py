"""afterglow-assets as a process: pack and unpack, byte order, the spark
file, and the faults it reports. The tool's path comes from AFTERGLOW_ASSETS_BIN.

The PNG fixtures are written and read by the small codec in testsupport
(zlib only), so the test does not trust the tool's own PNG library to check
itself. Full disks are a small tmpfs (when run as root) and a preloaded
write() that fails after a budget of bytes."""

import array
import contextlib
import os
import random
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (FRAME_BYTES, PNG_CHANNELS, SPARK_FILE, bgr, child_env, png_any, png_bytes,  # noqa: E402
                         png_chunk, read_png, running, unprivileged, wait_until, write_png)

TOOL = os.environ.get("AFTERGLOW_ASSETS_BIN", "afterglow-assets")
WRITE_FAULTS = os.environ.get("AFTERGLOW_WRITE_FAULTS")
ALLOC_FAULTS = os.environ.get("AFTERGLOW_ALLOC_FAULTS")

PICTURE = FRAME_BYTES
SPARK = 150


def pattern(count, seed):
    """count bytes from a fixed xorshift sequence."""
    s, out = seed, bytearray()
    for _ in range(count):
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        out.append(s >> 24)
    return bytes(out)


def write_sources(folder, end=None, logo=None, spark=None):
    """A good set of the three PNG sources, each replaceable by given bytes."""
    end = end if end is not None else pattern(PICTURE, 7)
    if logo is None:
        logo = bytearray(PICTURE)
        for i in range(0, PICTURE, 7):
            logo[i] = 255
        logo = bytes(logo)
    spark = spark if spark is not None else pattern(SPARK, 11)
    write_png(os.path.join(folder, "end.png"), 320, 240, end)
    write_png(os.path.join(folder, "logo.png"), 320, 240, logo)
    write_png(os.path.join(folder, "spark.png"), 10, 5, spark)
    return end, logo, spark


def run(args, cwd, env=None, **kwargs):
    return subprocess.run([TOOL] + args, cwd=cwd, capture_output=True, text=True,
                          env=child_env(**(env or {})), timeout=120, **kwargs)


def sanitized():
    """Whether the tool is built with AddressSanitizer, which needs more
    address space than a memory limit in a test leaves it."""
    with open(TOOL, "rb") as f:
        return b"__asan_init" in f.read()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    return sorted(os.listdir(folder))


class PackUnpack(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.src, self.raw, self.back = (os.path.join(self.dir, d) for d in ("src", "raw", "back"))
        for d in (self.src, self.raw, self.back):
            os.mkdir(d)

    def tearDown(self):
        self.tmp.cleanup()

    def test_round_trip_keeps_every_byte(self):
        end, logo, spark = write_sources(self.src)
        r = run(["pack", "--from", self.src, "--to", self.raw], self.dir)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(listing(self.raw), ["end.raw", "newfire.raw", "vorpa2.raw"])
        self.assertEqual(read(os.path.join(self.raw, "end.raw")), bgr(end))
        self.assertEqual(read(os.path.join(self.raw, "vorpa2.raw")), bgr(logo))

        r = run(["unpack", "--from=" + self.raw, "--to=" + self.back], self.dir)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(listing(self.back), ["end.png", "logo.png", "spark.png"])
        self.assertEqual(read_png(os.path.join(self.back, "end.png")), (320, 240, end))
        self.assertEqual(read_png(os.path.join(self.back, "logo.png")), (320, 240, logo))
        self.assertEqual(read_png(os.path.join(self.back, "spark.png")), (10, 5, spark))

        again = os.path.join(self.dir, "again")
        os.mkdir(again)
        self.assertEqual(run(["pack", "--from", self.back, "--to", again], self.dir).returncode, 0)
        for name in ("end.raw", "vorpa2.raw", "newfire.raw"):
            self.assertEqual(read(os.path.join(again, name)), read(os.path.join(self.raw, name)), name)

    def test_red_becomes_0_0_255_and_back(self):
        red = bytes([255, 0, 0]) * (320 * 240)
        write_sources(self.src, end=red)
        self.assertEqual(run(["pack", "--to", self.raw], self.src).returncode, 0)
        self.assertEqual(read(os.path.join(self.raw, "end.raw")), bytes([0, 0, 255]) * (320 * 240))
        self.assertEqual(run(["unpack"], self.raw).returncode, 0)
        self.assertEqual(read_png(os.path.join(self.raw, "end.png"))[2], red)

    def test_spark_file_is_1200_bytes_sprite_first(self):
        _, _, spark = write_sources(self.src)
        self.assertEqual(run(["pack", "--to", self.raw], self.src).returncode, 0)
        data = read(os.path.join(self.raw, "newfire.raw"))
        self.assertEqual(len(data), SPARK_FILE)
        self.assertEqual(data[:SPARK], bgr(spark))
        self.assertEqual(data[SPARK:], bytes(SPARK_FILE - SPARK))

    def test_transparent_pixels_count_as_over_black(self):
        write_sources(self.src)
        # Opaque orange, fully transparent white, half-transparent red.
        pixels = [255, 128, 0, 255, 255, 255, 255, 0, 255, 0, 0, 128] + [10, 20, 30, 255] * 47
        write_png(os.path.join(self.src, "spark.png"), 10, 5, pixels, alpha=True)
        self.assertEqual(run(["pack", "--to", self.raw], self.src).returncode, 0)
        data = read(os.path.join(self.raw, "newfire.raw"))
        self.assertEqual(list(data[:9]), [0, 128, 255, 0, 0, 0, 0, 0, 128])

    def test_grey_mask_gives_each_grey_to_all_three_bytes(self):
        write_sources(self.src)
        grey = pattern(320 * 240, 9)
        write_png(os.path.join(self.src, "logo.png"), 320, 240, grey, gray=True)
        self.assertEqual(run(["pack", "--to", self.raw], self.src).returncode, 0)
        self.assertEqual(read(os.path.join(self.raw, "vorpa2.raw")), bytes(g for g in grey for _ in range(3)))

    def test_bad_sources_are_refused_and_nothing_is_written(self):
        big = pattern(640 * 480 * 3, 3)
        cases = [
            # (file, its bytes, message, status)
            ("end.png", png_bytes(640, 480, big),
             "end.png is 640 \u00d7 480; the end picture must be 320 \u00d7 240", 1),
            ("logo.png", png_bytes(320, 200, big[:320 * 200 * 3]),
             "logo.png is 320 \u00d7 200; the logo mask must be 320 \u00d7 240", 1),
            ("spark.png", png_bytes(16, 16, big[:16 * 16 * 3]),
             "spark.png is 16 \u00d7 16; the spark sprite must be 10 \u00d7 5", 1),
            ("logo.png", b"GIF89a not a picture of ours", "logo.png is not a PNG file", 1),
            ("end.png", b"", "end.png is not a PNG file", 1),
            ("end.png", png_bytes(320, 240, big[:PICTURE])[:400], "end.png is a damaged PNG file", 1),
            ("spark.png", None, "cannot read spark.png: No such file or directory", 1),
            ("end.png", "folder", "cannot read end.png: not a regular file", 1),
        ]
        for name, content, message, status in cases:
            with self.subTest(name=name, message=message), tempfile.TemporaryDirectory() as d:
                src, out = os.path.join(d, "src"), os.path.join(d, "out")
                os.mkdir(src)
                os.mkdir(out)
                write_sources(src)
                # Old raw files in the target must survive a refused pack.
                for raw in ("end.raw", "vorpa2.raw", "newfire.raw"):
                    with open(os.path.join(out, raw), "wb") as f:
                        f.write(b"old")
                path = os.path.join(src, name)
                os.remove(path)
                if content == "folder":
                    os.mkdir(path)
                elif content is not None:
                    with open(path, "wb") as f:
                        f.write(content)
                r = run(["pack", "--to", out], src)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn("afterglow-assets: " + message, r.stderr)
                # One line for one fault: the tool's, no PNG library's own.
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertEqual(listing(out), ["end.raw", "newfire.raw", "vorpa2.raw"])
                for raw in listing(out):
                    self.assertEqual(read(os.path.join(out, raw)), b"old", raw)

    def test_output_folder_is_made_when_missing(self):
        write_sources(self.src)
        for command, source, names in (("pack", self.src, ["end.raw", "newfire.raw", "vorpa2.raw"]),
                                       ("unpack", os.path.join(self.dir, "art"), ["end.png", "logo.png", "spark.png"])):
            with self.subTest(command=command):
                out = os.path.join(self.dir, "my-" + command)
                r = run([command, "--from", source, "--to", out], self.dir)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(listing(out), names)
                if command == "pack":
                    os.rename(out, os.path.join(self.dir, "art"))
        # Only the last folder of the path is made, as for the renderer's --png.
        deeper = os.path.join(self.dir, "no-such-folder", "out")
        r = run(["pack", "--to", deeper], self.src)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "afterglow-assets: cannot create folder %s: No such file or directory\n" % deeper)
        self.assertFalse(os.path.exists(os.path.dirname(deeper)))
        # A run that writes nothing leaves no folder it made.
        os.remove(os.path.join(self.src, "spark.png"))
        r = run(["pack", "--to", "fresh"], self.src)
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(self.src, "fresh")))
        r = run(["unpack", "--from", "empty", "--to", "fresh"], self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "fresh")))

    def test_unwritable_png_leaves_the_others(self):
        write_sources(self.src)
        self.assertEqual(run(["pack", "--to", self.raw], self.src).returncode, 0)
        os.mkdir(os.path.join(self.back, "logo.png"))
        r = run(["unpack", "--from", self.raw, "--to", self.back], self.dir)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "afterglow-assets: cannot write %s/logo.png: Is a directory\n" % self.back)
        self.assertEqual(listing(self.back), ["end.png", "logo.png", "spark.png"])
        self.assertTrue(os.path.isdir(os.path.join(self.back, "logo.png")))

    def test_wrong_sized_raw_files_are_read_as_the_demo_reads_them(self):
        write_sources(self.src)
        self.assertEqual(run(["pack", "--to", self.raw], self.src).returncode, 0)
        end = pattern(1000, 5)
        mask = pattern(300000, 6)
        spark = pattern(100, 8)
        for name, data in (("end.raw", end), ("vorpa2.raw", mask), ("newfire.raw", spark)):
            with open(os.path.join(self.raw, name), "wb") as f:
                f.write(data)
        r = run(["unpack", "--to", self.back], self.raw)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("afterglow-assets: warning: end.raw has 1,000 bytes, fewer than 230,400; "
                      "the demo reads it so and the rest is black", r.stderr)
        self.assertIn("afterglow-assets: warning: vorpa2.raw has 300,000 bytes, more than 230,400; "
                      "the demo reads only the first 230,400 and the rest is ignored", r.stderr)
        self.assertIn("afterglow-assets: warning: newfire.raw has 100 bytes, fewer than 1,200", r.stderr)
        # 1,000 bytes: 333 whole pixels and one byte (blue) of the next.
        self.assertEqual(read_png(os.path.join(self.back, "end.png"))[2],
                         bgr(end[:999]) + bytes([0, 0, end[999]]) + bytes(PICTURE - 1002))
        self.assertEqual(read_png(os.path.join(self.back, "logo.png"))[2], bgr(mask[:PICTURE]))
        self.assertEqual(read_png(os.path.join(self.back, "spark.png"))[2],
                         bgr(spark[:99]) + bytes([0, 0, spark[99]]) + bytes(SPARK - 102))

    def test_missing_raw_file_fails_unpack(self):
        write_sources(self.src)
        self.assertEqual(run(["pack", "--to", self.raw], self.src).returncode, 0)
        os.remove(os.path.join(self.raw, "newfire.raw"))
        r = run(["unpack", "--to", self.back], self.raw)
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot read newfire.raw: No such file or directory", r.stderr)
        self.assertEqual(listing(self.back), ["end.png", "logo.png"])

    def test_usage(self):
        cases = [
            ([], 2, "no command given"),
            (["bake"], 2, "unknown command 'bake'"),
            (["pack", "--form", "x"], 2, "unknown option '--form'"),
            (["pack", "--from"], 2, "option '--from' needs a folder"),
            (["pack", "--to="], 2, "option '--to=' needs a folder"),
            (["pack", "unpack"], 2, "unexpected argument 'unpack'"),
            (["list", "--from", "x"], 2, "unknown option '--from' for 'list'"),
            (["--to=y", "list"], 2, "unknown option '--to' for 'list'"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r = run(args, self.dir)
                self.assertEqual(r.returncode, status)
                self.assertIn(message, r.stderr)
                self.assertIn("--help", r.stderr)
                self.assertEqual(listing(self.dir), ["back", "raw", "src"])
        r = run(["--help"], self.dir)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("pack [--from DIR] [--to DIR]", r.stdout)
        self.assertIn("unpack [--from DIR] [--to DIR]", r.stdout)


def hidden(folder):
    """Names the tool left behind: temporaries and files kept aside."""
    return [n for n in os.listdir(folder) if n.startswith(".")]


class WholeSets(unittest.TestCase):
    """pack replaces the three raw files as one set: a target it cannot
    replace, found before or while they are put in place, leaves the old set
    whole; two runs into one folder never mix their sets."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = os.path.join(self.tmp.name, "src")
        self.out = os.path.join(self.tmp.name, "out")
        os.mkdir(self.src)
        os.mkdir(self.out)
        write_sources(self.src)

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_target_that_cannot_be_replaced_leaves_the_old_set(self):
        fifo = lambda path: os.mkfifo(path)  # noqa: E731
        faults = {"LD_PRELOAD": WRITE_FAULTS or ""}
        cases = [
            # (old raw files, a target made unusable, environment, message)
            (["end.raw", "newfire.raw"], ("vorpa2.raw", os.mkdir), {}, "vorpa2.raw: Is a directory"),
            (["end.raw", "vorpa2.raw"], ("newfire.raw", fifo), {}, "newfire.raw: not a regular file"),
            # The targets look right but a rename fails: the files already
            # replaced get their old bytes back, new ones go again.
            (["end.raw", "vorpa2.raw", "newfire.raw"], None, dict(faults, RENAME_FAULT="newfire.raw"),
             "newfire.raw: Input/output error"),
            (["vorpa2.raw"], None, dict(faults, RENAME_FAULT="newfire.raw"), "newfire.raw: Input/output error"),
            # Where there are no hard links the old files are moved aside.
            (["end.raw", "vorpa2.raw", "newfire.raw"], None, dict(faults, RENAME_FAULT="newfire.raw", LINK_FAULT="1"),
             "newfire.raw: Input/output error"),
            (["end.raw", "newfire.raw"], None, dict(faults, RENAME_FAULT="vorpa2.raw", LINK_FAULT="1"),
             "vorpa2.raw: Input/output error"),
        ]
        for old, bad, env, message in cases:
            with self.subTest(old=old, bad=bad and bad[0], env=env):
                if env and not WRITE_FAULTS:
                    self.skipTest("no write fault library")
                for name in listing(self.out):
                    path = os.path.join(self.out, name)
                    os.rmdir(path) if os.path.isdir(path) else os.remove(path)
                for i, name in enumerate(old):
                    with open(os.path.join(self.out, name), "wb") as f:
                        f.write(b"old %d" % i)
                if bad:
                    bad[1](os.path.join(self.out, bad[0]))
                before = {n: read(os.path.join(self.out, n)) for n in old}
                r = run(["pack", "--from", self.src, "--to", self.out], self.src, env=env)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, "afterglow-assets: cannot write %s/%s\n" % (self.out, message))
                self.assertEqual(listing(self.out), sorted(old + ([bad[0]] if bad else [])))
                self.assertEqual({n: read(os.path.join(self.out, n)) for n in old}, before)
        # And the same folder once nothing is in the way takes the whole set.
        os.remove(os.path.join(self.out, "newfire.raw"))
        self.assertEqual(run(["pack", "--from", self.src, "--to", self.out], self.src).returncode, 0)
        self.assertEqual(listing(self.out), ["end.raw", "newfire.raw", "vorpa2.raw"])

    def test_a_sticky_folder_keeps_another_users_file(self):
        # In a sticky folder (such as /tmp) only the owner of a file or of the
        # folder may replace it: pack says so before it writes anything.
        if os.geteuid() != 0:
            self.skipTest("needs root to give the files to two users")
        user = unprivileged()
        os.chmod(self.tmp.name, 0o755)
        os.chmod(self.out, 0o1777)
        for name in ("end.raw", "vorpa2.raw", "newfire.raw"):
            with open(os.path.join(self.out, name), "wb") as f:
                f.write(b"old " + name.encode())
            os.chmod(os.path.join(self.out, name), 0o666)
            os.chown(os.path.join(self.out, name), user["user"], user["group"])
        os.chown(os.path.join(self.out, "vorpa2.raw"), 0, 0)
        before = {n: read(os.path.join(self.out, n)) for n in listing(self.out)}
        past = 1_000_000_000_000_000_000  # ns: a folder time no entry made now can keep
        os.utime(self.out, ns=(past, past))
        r = run(["pack", "--from", self.src, "--to", self.out], self.src, **user)
        self.assertEqual((r.returncode, r.stderr),
                         (1, "afterglow-assets: cannot write %s/vorpa2.raw: Operation not permitted\n" % self.out))
        self.assertEqual({n: read(os.path.join(self.out, n)) for n in listing(self.out)}, before)
        self.assertEqual(os.stat(self.out).st_mtime_ns, past, "temporaries were made and removed")
        # Once every file is the user's own, the set is replaced.
        os.chown(os.path.join(self.out, "vorpa2.raw"), user["user"], user["group"])
        r = run(["pack", "--from", self.src, "--to", self.out], self.src, **user)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertNotEqual(read(os.path.join(self.out, "vorpa2.raw")), before["vorpa2.raw"])

    def test_a_second_run_into_the_folder_waits_for_the_first(self):
        if not WRITE_FAULTS:
            self.skipTest("no write fault library")
        other = os.path.join(self.tmp.name, "other")
        os.mkdir(other)
        second_set = write_sources(other, end=pattern(PICTURE, 21), spark=pattern(SPARK, 22))
        release = os.path.join(self.tmp.name, "release")
        # The first run stalls in its first write until released.
        with running([TOOL, "pack", "--from", self.src, "--to", self.out],
                     env=child_env(LD_PRELOAD=WRITE_FAULTS, WRITE_FAULT_WAIT_FOR=release),
                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) as first:
            wait_until(lambda: first.poll() is not None or hidden(self.out), "the first run's temporary")
            self.assertIsNone(first.poll(), "the first run ended before writing")
            with running([TOOL, "pack", "--from", other, "--to", self.out], env=child_env(),
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) as second:
                line = second.stderr.readline()
                self.assertEqual(line, "afterglow-assets: waiting for another afterglow-assets writing into %s\n"
                                 % self.out)
                self.assertIsNone(second.poll(), "the second run did not wait")
                with open(release, "w"):
                    pass
                _, first_err = first.communicate(timeout=60)
                _, second_err = second.communicate(timeout=60)
        self.assertEqual((first.returncode, first_err), (0, ""))
        self.assertEqual((second.returncode, second_err), (0, ""))
        # The second run came last: its whole set, none of the first's.
        end, logo, spark = second_set
        self.assertEqual(read(os.path.join(self.out, "end.raw")), bgr(end))
        self.assertEqual(read(os.path.join(self.out, "vorpa2.raw")), bgr(logo))
        self.assertEqual(read(os.path.join(self.out, "newfire.raw"))[:SPARK], bgr(spark))
        self.assertEqual(hidden(self.out), [])

    def test_racing_runs_leave_one_whole_set(self):
        other = os.path.join(self.tmp.name, "other")
        os.mkdir(other)
        write_sources(other, end=pattern(PICTURE, 31), spark=pattern(SPARK, 32))
        names = ("end.raw", "vorpa2.raw", "newfire.raw")
        sets = []
        for source in (self.src, other):
            self.assertEqual(run(["pack", "--from", source, "--to", self.out], self.src).returncode, 0)
            sets.append([read(os.path.join(self.out, n)) for n in names])
        for round_ in range(40):
            with contextlib.ExitStack() as started:
                runs = [started.enter_context(running([TOOL, "pack", "--from", source, "--to", self.out],
                                                      env=child_env(), stdout=subprocess.DEVNULL,
                                                      stderr=subprocess.DEVNULL))
                        for source in ((self.src, other) if round_ % 2 else (other, self.src))]
                self.assertEqual([p.wait(timeout=60) for p in runs], [0, 0])
            self.assertIn([read(os.path.join(self.out, n)) for n in names], sets, "round %d" % round_)
        self.assertEqual(hidden(self.out), [])


def to_8_bits(value, depth):
    """A sample of the given bit depth as 0..255: low depths scaled up,
    16 bits rounded to the nearest 8-bit value."""
    if depth == 16:
        return (value * 255 + 32895) >> 16
    return value * 255 // ((1 << depth) - 1)


def expected_raw(colour_type, depth, pixels, palette=None, trns=None):
    """The raw bytes of a PNG's pixels: 8-bit red, green, blue, alpha,
    composed over black and stored as blue, green, red."""
    key = None
    if trns is not None and colour_type in (0, 2):
        key = tuple(array.array("H", trns[i:i + 2][::-1])[0] for i in range(0, len(trns), 2))
    out = bytearray()
    for px in pixels:
        if colour_type == 3:
            (r, g, b), a = palette[px[0]], trns[px[0]] if trns is not None and px[0] < len(trns) else 255
        else:
            colour = [to_8_bits(v, depth) for v in px[:PNG_CHANNELS[colour_type] - (colour_type in (4, 6))]]
            r, g, b = colour * 3 if len(colour) == 1 else colour
            if colour_type in (4, 6):
                a = to_8_bits(px[-1], depth)
            else:
                a = 0 if key == tuple(px) else 255
        out += bytes(((b * a + 127) // 255, (g * a + 127) // 255, (r * a + 127) // 255))
    return bytes(out)


def matrix_case(colour_type, depth, seed, trns=False, interlace=False, palette_size=None):
    """A 320 x 240 picture in the given type with random samples, and its
    tRNS and palette: (pixels, palette, trns bytes)."""
    rng = random.Random(seed)
    top = (1 << depth) - 1
    channels = PNG_CHANNELS[colour_type]
    palette = trns_bytes = None
    if colour_type == 3:
        size = palette_size or (1 << depth)
        palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(size)]
        pixels = [(rng.randrange(size),) for _ in range(320 * 240)]
        if trns:
            # Shorter than the palette: the entries past it are opaque.
            trns_bytes = bytes([0, 128] + [rng.randrange(256) for _ in range(max(0, size // 2 - 2))])
        return pixels, palette, trns_bytes
    if depth == 16 and colour_type == 0 and not trns:
        # Every 16-bit grey once, to pin the rounding.
        return [(i % 65536,) for i in range(320 * 240)], None, None
    pixels = [tuple(rng.randrange(top + 1) for _ in range(channels)) for _ in range(320 * 240)]
    if trns:
        key = pixels[0]
        trns_bytes = b"".join(v.to_bytes(2, "big") for v in key)
        # Every fourth pixel takes the transparent colour.
        pixels = [key if i % 4 == 0 else p for i, p in enumerate(pixels)]
    return pixels, palette, trns_bytes


class PngTypes(unittest.TestCase):
    """Every colour type and bit depth gives the bytes the same picture gives
    in the other types."""

    MATRIX = [
        # (colour type, bit depth, tRNS, interlaced)
        (0, 1, False, False), (0, 2, False, False), (0, 4, False, False), (0, 8, False, False),
        (0, 16, False, False),
        (0, 1, True, False), (0, 2, True, False), (0, 4, True, False), (0, 8, True, False), (0, 16, True, False),
        (4, 8, False, False), (4, 16, False, False),
        (2, 8, False, False), (2, 16, False, False), (2, 8, True, False), (2, 16, True, False),
        (6, 8, False, False), (6, 16, False, False),
        (3, 1, False, False), (3, 2, False, False), (3, 4, False, False), (3, 8, False, False),
        (3, 4, True, False), (3, 8, True, False),
        (0, 1, True, True), (3, 2, True, True), (2, 8, False, True), (6, 16, False, True), (4, 8, False, True),
    ]

    def test_every_colour_type_and_depth(self):
        for n, (colour_type, depth, trns, interlace) in enumerate(self.MATRIX):
            with self.subTest(colour_type=colour_type, depth=depth, trns=trns, interlace=interlace), \
                    tempfile.TemporaryDirectory() as d:
                pixels, palette, trns_bytes = matrix_case(colour_type, depth, n, trns, interlace)
                write_sources(d)
                with open(os.path.join(d, "end.png"), "wb") as f:
                    f.write(png_any(320, 240, colour_type, depth, pixels, palette, trns_bytes, interlace))
                r = run(["pack"], d)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(read(os.path.join(d, "end.raw")),
                                 expected_raw(colour_type, depth, pixels, palette, trns_bytes))

    def test_masks_made_with_imagemagick(self):
        # A mask made the usual way: black made transparent. ImageMagick
        # writes the first as 1-bit grey with tRNS.
        half = bytes(320 * 3 // 2) + b"\xff" * (320 * 3 // 2)
        mid = bytes(320 * 3 // 2) + b"\x80" * (320 * 3 // 2)
        cases = [
            # (convert arguments, IHDR bit depth and colour type, expected raw)
            (["xc:white", "-fill", "black", "-draw", "rectangle 0,0 159,239", "-transparent", "black"],
             (1, 0), half * 240),
            (["xc:rgb(128,128,128)", "-fill", "black", "-draw", "rectangle 0,0 159,239", "-transparent", "black",
              "-define", "png:bit-depth=8", "-define", "png:color-type=0"], (8, 0), mid * 240),
            (["xc:white", "-fill", "black", "-draw", "rectangle 0,0 159,239", "-transparent", "black",
              "-interlace", "PNG"], (1, 0), half * 240),
        ]
        for args, header, raw in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as d:
                write_sources(d)
                logo = os.path.join(d, "logo.png")
                subprocess.run(["convert", "-size", "320x240"] + args + [logo], check=True, timeout=60)
                data = read(logo)
                self.assertEqual((data[24], data[25]), header, "ImageMagick wrote another type")
                self.assertIn(b"tRNS", data)
                r = run(["pack"], d)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(read(os.path.join(d, "vorpa2.raw")), raw)


def sparse(size):
    def make(path):
        with open(path, "wb") as f:
            f.truncate(size)
    return make


def contents(data):
    def make(path):
        with open(path, "wb") as f:
            f.write(data)
    return make


def with_chunk(kind, data):
    """A good 320 x 240 RGB PNG with one more chunk before its pixels."""
    pixels = [(i % 256, i // 256 % 256, 7) for i in range(320 * 240)]
    return png_any(320, 240, 2, 8, pixels, extra=[(kind, data)])


PNG_LIMIT = 4 << 20


def padded_png(size):
    """A good 10 x 5 spark PNG of exactly size bytes: a private ancillary
    chunk, which decoders skip, fills it up."""
    pixels = [(7, 8, 9)] * 50
    base = len(png_any(10, 5, 2, 8, pixels))
    data = png_any(10, 5, 2, 8, pixels, extra=[(b"prVt", bytes(size - base - 12))])
    assert len(data) == size, len(data)
    return data


class Limits(unittest.TestCase):
    """Sizes are checked before anything is read or decoded; memory stays
    small whatever a file declares or holds."""

    # The tool in a test gets this much address space (unless sanitized).
    ADDRESS_LIMIT = 256 << 20

    def test_sizes_are_checked_before_reading(self):
        huge_header = png_chunk(b"IHDR", (40000).to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0]))
        inflating = bytes(64 << 20)
        cases = [
            # (command, file, how it is made, status, message or None)
            ("pack", "end.png", sparse(3 << 30), 1,
             "end.png is too large for a picture of 320 \u00d7 240 "
             "(3,221,225,472 bytes; a PNG file may have at most 4,194,304)"),
            ("pack", "end.png", contents(b"\x89PNG\r\n\x1a\n" + huge_header + png_chunk(b"IEND", b"")), 1,
             "end.png is 40000 \u00d7 40000; the end picture must be 320 \u00d7 240"),
            # A good PNG of exactly the limit is read; one byte more is not.
            ("pack", "spark.png", contents(padded_png(PNG_LIMIT)), 0, None),
            ("pack", "spark.png", contents(padded_png(PNG_LIMIT + 1)), 1,
             "spark.png is too large for a picture of 10 \u00d7 5 (4,194,305 bytes; "
             "a PNG file may have at most 4,194,304)"),
            # Text and profile chunks that inflate to 64 MB are never inflated.
            ("pack", "end.png", contents(with_chunk(b"zTXt", b"comment\0\0" + zlib.compress(inflating))), 0, None),
            ("pack", "end.png", contents(with_chunk(b"iCCP", b"icc\0\0" + zlib.compress(inflating))), 0, None),
            ("unpack", "end.raw", sparse(3 << 30), 0,
             "warning: end.raw has 3,221,225,472 bytes, more than 230,400; the demo reads only the first 230,400"),
        ]
        limit = None if sanitized() else self.ADDRESS_LIMIT

        def limit_memory():
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        for command, name, make, status, message in cases:
            with self.subTest(command=command, file=name, message=message), tempfile.TemporaryDirectory() as d:
                write_sources(d)
                self.assertEqual(run(["pack"], d).returncode, 0)
                make(os.path.join(d, name))
                out = os.path.join(d, "out")
                os.mkdir(out)
                r = run([command, "--to", out], d, preexec_fn=limit_memory)
                self.assertEqual(r.returncode, status, r.stderr)
                if message:
                    self.assertIn("afterglow-assets: " + message, r.stderr)
                    self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                else:
                    self.assertEqual(r.stderr, "")


@contextlib.contextmanager
def tmpfs_folder(free):
    """A folder on a fresh 1 MB tmpfs filled up to `free` bytes."""
    folder = tempfile.mkdtemp()
    try:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder],
                       check=True, capture_output=True, timeout=60)
    except (OSError, subprocess.CalledProcessError) as e:
        os.rmdir(folder)
        raise unittest.SkipTest("cannot mount a tmpfs: %s" % e)
    try:
        yield folder, {}
    finally:
        subprocess.run(["umount", folder], check=True, timeout=60)
        os.rmdir(folder)


def fill(folder, free):
    """Fills the file system of folder until only `free` bytes are left."""
    st = os.statvfs(folder)
    left = st.f_bavail * st.f_frsize - free
    if left > 0:
        with open(os.path.join(folder, ".filler"), "wb") as f:
            f.write(bytes(left))


@contextlib.contextmanager
def budget_folder(free):
    """A folder whose files take `free` more bytes in all: a preloaded write()
    fails after them."""
    if not WRITE_FAULTS:
        raise unittest.SkipTest("no write fault library")
    with tempfile.TemporaryDirectory() as folder:
        yield folder, {"LD_PRELOAD": WRITE_FAULTS, "WRITE_FAULT_BUDGET": str(free)}


def small_disks():
    """The full disks to try: a real tmpfs when running as root, and the
    preloaded write() everywhere."""
    disks = [("budget", budget_folder)]
    if os.geteuid() == 0:
        disks.append(("tmpfs", tmpfs_folder))
    return disks


def snapshot(folder):
    """Each file's bytes and permissions."""
    return {name: (read(os.path.join(folder, name)), stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode))
            for name in listing(folder)}


class WriteFaults(unittest.TestCase):
    """A full disk, a file-size limit or a stop signal leaves every old file as
    it was and no temporary; the tool says what failed and exits 1."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.src = self.tmp.name
        write_sources(self.src)

    def tearDown(self):
        self.tmp.cleanup()

    def old_files(self, command, folder):
        """Files the command would replace, with old contents: short raw
        files for pack, the unpacked pictures for unpack."""
        if command == "pack":
            for name in ("end.raw", "vorpa2.raw", "newfire.raw"):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(b"old")
        else:
            self.assertEqual(run(["pack", "--to", folder], self.src).returncode, 0)
            self.assertEqual(run(["unpack", "--from", folder, "--to", folder], self.src).returncode, 0)
            for name in ("end.raw", "vorpa2.raw", "newfire.raw"):
                with open(os.path.join(self.src, name), "wb") as f:
                    f.write(read(os.path.join(folder, name)))
                os.remove(os.path.join(folder, name))

    def test_full_disk(self):
        cases = [
            # (command, free bytes, the files that cannot be written)
            ("unpack", 0, ["end.png", "logo.png", "spark.png"]),
            # The first raw file fits, the second does not: none is replaced.
            ("pack", 300000, ["vorpa2.raw"]),
            ("pack", 0, ["end.raw"]),
        ]
        for disk, make_folder in small_disks():
            for command, free, failing in cases:
                with self.subTest(disk=disk, command=command, free=free), make_folder(free) as (out, env):
                    self.old_files(command, out)
                    before = snapshot(out)
                    if disk == "tmpfs":
                        fill(out, free)
                    r = run([command, "--from", self.src, "--to", out], self.src, env=env)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    for name in failing:
                        self.assertIn("afterglow-assets: cannot write %s/%s: No space left on device" % (out, name),
                                      r.stderr)
                    self.assertEqual(len(r.stderr.splitlines()), len(failing), r.stderr)
                    if disk == "tmpfs":
                        os.remove(os.path.join(out, ".filler"))
                    self.assertEqual(snapshot(out), before)

    def test_file_size_limit(self):
        # SIGXFSZ would kill the tool with a temporary left; it is a write
        # error instead.
        for command, name in (("pack", "end.raw"), ("unpack", "end.png")):
            with self.subTest(command=command), tempfile.TemporaryDirectory() as out:
                self.old_files(command, out)
                before = snapshot(out)
                limit = 100000
                r = run([command, "--from", self.src, "--to", out], self.src,
                        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("afterglow-assets: cannot write %s/%s: File too large" % (out, name), r.stderr)
                after = snapshot(out)
                self.assertEqual(after[name], before[name])
                self.assertEqual(sorted(after), sorted(before))

    def test_out_of_memory(self):
        # pack cannot have the memory for a picture (unpack takes none of
        # that size): no exception escapes, the old files stay and no
        # temporary is left.
        if not ALLOC_FAULTS or sanitized():
            self.skipTest("no allocation fault library, or a sanitizer's allocator")
        with tempfile.TemporaryDirectory() as out:
            self.old_files("pack", out)
            before = snapshot(out)
            r = run(["pack", "--from", self.src, "--to", out], self.src,
                    env={"LD_PRELOAD": ALLOC_FAULTS, "ALLOC_FAULT_ABOVE": "30000"})
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertEqual(r.stderr, "afterglow-assets: out of memory\n")
            self.assertEqual(snapshot(out), before)

    def test_stop_signals(self):
        if not WRITE_FAULTS:
            self.skipTest("no write fault library")
        cases = [("pack", signal.SIGINT), ("unpack", signal.SIGTERM), ("pack", signal.SIGHUP),
                 ("pack", signal.SIGQUIT), ("unpack", signal.SIGUSR1), ("pack", signal.SIGALRM)]
        for command, sig in cases:
            with self.subTest(command=command, signal=sig.name), tempfile.TemporaryDirectory() as out:
                self.old_files(command, out)
                before = snapshot(out)
                # The first write into a temporary waits until the signal.
                with running([TOOL, command, "--from", self.src, "--to", out],
                             env=child_env(LD_PRELOAD=WRITE_FAULTS, WRITE_FAULT_STALL="1"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True) as p:
                    wait_until(lambda: p.poll() is not None or any(n.startswith(".") for n in os.listdir(out)),
                               "a temporary file")
                    self.assertIsNone(p.poll(), "the tool ended before writing")
                    p.send_signal(sig)
                    _, err = p.communicate(timeout=60)
                # It ends as the signal would have ended it, after cleaning up.
                self.assertEqual(p.returncode, -sig, err)
                self.assertEqual(err, "afterglow-assets: interrupted; no partly written file is left\n")
                self.assertEqual(snapshot(out), before)


class SmallFaults(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        write_sources(self.dir)

    def tearDown(self):
        self.tmp.cleanup()

    def test_unwritable_standard_output(self):
        for args in (["--help"], ["--version"], ["list"]):
            with self.subTest(args=args), open("/dev/full", "w") as full:
                r = subprocess.run([TOOL] + args, stdout=full, stderr=subprocess.PIPE, text=True, env=child_env(),
                                   timeout=120)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "afterglow-assets: cannot write standard output: No space left on device\n")
            with self.subTest(args=args, stdout="closed"):
                r = subprocess.run(["sh", "-c", 'exec "$0" "$@" >&-', TOOL] + args, stderr=subprocess.PIPE,
                                   text=True, env=child_env(), timeout=120)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "afterglow-assets: cannot write standard output: it is closed\n")

    def test_replaced_files_keep_their_permissions(self):
        self.assertEqual(run(["pack"], self.dir).returncode, 0)
        self.assertEqual(run(["unpack"], self.dir).returncode, 0)
        cases = [("pack", "end.raw", 0o600), ("pack", "newfire.raw", 0o640), ("unpack", "logo.png", 0o604)]
        for command, name, mode in cases:
            with self.subTest(command=command, file=name):
                path = os.path.join(self.dir, name)
                os.chmod(path, mode)
                r = run([command], self.dir)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)

    def test_closed_standard_streams(self):
        # With 0, 1 and 2 closed, the files the tool opens take their
        # numbers; nothing meant for a standard stream may reach them.
        self.assertEqual(run(["pack"], self.dir).returncode, 0)
        with open(os.path.join(self.dir, "end.raw"), "wb") as f:
            f.write(bytes(range(256)) * 4)  # short: a warning
        expected = (bytes(range(256)) * 4).ljust(FRAME_BYTES, b"\0")
        for command, status in (("unpack", 0), ("pack", 0)):
            with self.subTest(command=command):
                r = subprocess.run(["sh", "-c", 'exec "$0" "$@" <&- >&- 2>&-', TOOL, command], cwd=self.dir,
                                   env=child_env(), timeout=120)
                self.assertEqual(r.returncode, status)
                self.assertEqual(listing(self.dir), ["end.png", "end.raw", "logo.png", "newfire.raw", "spark.png",
                                                     "vorpa2.raw"])
        self.assertEqual(read_png(os.path.join(self.dir, "end.png"))[2], bgr(expected))
        self.assertEqual(read(os.path.join(self.dir, "end.raw")), expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
