"""The Debian package as a user gets it: it builds, holds what an installed
desktop program needs, passes Debian's and freedesktop's validators, and
once unpacked plays from its own files, wherever it is unpacked and
whichever folder the programs are started in, the same frames as the build
tree. The demo is a game (/usr/games, manual section 6), the tools are other
programs (/usr/bin, section 1). It is built under a strict umask (077) and
still has the modes of a Debian package; `make package` in a copy of the
sources, under another umask and over a cache with a stale value in it,
makes the same bytes.

Environment: AFTERGLOW_CMAKE, AFTERGLOW_SOURCE, AFTERGLOW_PACKAGE_TREE (the
folder to build the package in), AFTERGLOW_VERSION, AFTERGLOW_RENDER_BIN and
AFTERGLOW_ARTWORK_DIR (the build tree's renderer and its artwork)."""

import configparser
import hashlib
import os
import pwd
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import (ASSET_SIZES, FRAME_BYTES, HEIGHT, WIDTH, enlarged, play_until_end_picture,  # noqa: E402
                         running, screenshot, start_xvfb, wait_until)

APP_ID = "io.github.afterglow_demo.afterglow"
PROGRAMS = ("afterglow", "afterglow-render", "afterglow-assets")
TOOLS = ("afterglow-render", "afterglow-assets")
ICON_SIZES = (16, 32, 48, 64, 128, 256)
MAN_SECTION = {"afterglow": "6", "afterglow-render": "1", "afterglow-assets": "1"}
GAMES, BIN, SHARE = "usr/games", "usr/bin", "usr/share"
PROGRAM_DIR = {"afterglow": GAMES, "afterglow-render": BIN, "afterglow-assets": BIN}
ASSET_DIR = SHARE + "/afterglow"
DESKTOP = f"{SHARE}/applications/{APP_ID}.desktop"
METAINFO = f"{SHARE}/metainfo/{APP_ID}.metainfo.xml"
XSCREENSAVER_HACK = "usr/libexec/xscreensaver/afterglow"
XSCREENSAVER_CONFIG = f"{SHARE}/xscreensaver/config/afterglow.xml"
UNPRIVILEGED_USER = "nobody"  # xscreensaver refuses to run as root
END_FRAME = 1520


# What an earlier `cmake --preset package -D...` may leave in a cache.
STALE_MAINTAINER = "Stale <stale@example.invalid>"
# Both builds are dated alike.
SOURCE_DATE_EPOCH = "1700000000"


def run(args, **kwargs):
    """Runs a command to its end; its result, text, output and errors caught."""
    kwargs.setdefault("timeout", 900)
    return subprocess.run(args, capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)


def png_size(path):
    """(width, height) from a PNG's header."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def help_options(program):
    """The long options that a program's --help names."""
    r = run([program, "--help"], timeout=60)
    assert r.returncode == 0, r.stderr
    return sorted(set(re.findall(r"^\s+(?:-\w, )?(--[a-z][a-z-]*)", r.stdout, re.M)))


def deb_differences(first, second, scratch):
    """What differs between two packages, member by member: the control
    files and every file of the data, each named with what differs (its
    bytes, its mode, its owner or its time), so that a difference that
    shows only now and then names its cause when it shows."""
    listings = []
    for n, deb in enumerate((first, second)):
        listing = {}
        for part in ("--ctrl-tarfile", "--fsys-tarfile"):
            tar_path = os.path.join(scratch, f"{n}{part}.tar")
            with open(tar_path, "wb") as out:
                subprocess.run(["dpkg-deb", part, deb], stdout=out, check=False)
            with tarfile.open(tar_path) as tar:
                for m in tar.getmembers():
                    data = tar.extractfile(m).read() if m.isfile() else m.linkname.encode()
                    listing[part[2:6] + ":" + m.name] = (hashlib.sha256(data).hexdigest(), oct(m.mode),
                                                          f"{m.uname}:{m.gname}", m.mtime)
        listings.append(listing)
    a, b = listings
    fields = ("bytes", "mode", "owner", "time")
    found = [f"{name} only in {'the first' if name in a else 'the second'}" for name in sorted(set(a) ^ set(b))]
    for name in sorted(set(a) & set(b)):
        changed = [field for field, x, y in zip(fields, a[name], b[name]) if x != y]
        if changed:
            found.append(f"{name} ({', '.join(changed)})")
    return found


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = os.environ
        cls.version = env["AFTERGLOW_VERSION"]
        cls.out = tempfile.mkdtemp(prefix="afterglow-deb-")
        tree = env["AFTERGLOW_PACKAGE_TREE"]
        cmake = env["AFTERGLOW_CMAKE"]
        # The package preset in a tree of its own, from a fresh cache, under
        # a umask that leaves everything it creates to its owner alone.
        build_env = dict(env, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH)
        strict = dict(env=build_env, preexec_fn=lambda: os.umask(0o077))
        if os.path.exists(os.path.join(tree, "CMakeCache.txt")):
            os.remove(os.path.join(tree, "CMakeCache.txt"))
        r = run([cmake, "--preset", "package", "-B", tree, "-DAFTERGLOW_PACKAGE_OUTPUT=" + cls.out],
                cwd=env["AFTERGLOW_SOURCE"], **strict)
        assert r.returncode == 0, r.stdout + r.stderr
        r = run([cmake, "--build", tree, "-j2", "--target", "package"], timeout=1500, **strict)
        assert r.returncode == 0, r.stdout + r.stderr
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        cls.deb = os.path.join(cls.out, f"afterglow_{cls.version}_{arch}.deb")
        assert os.path.isfile(cls.deb), (cls.deb, os.listdir(cls.out))
        cls.root = os.path.join(cls.out, "root")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_control_fields(self):
        r = run(["dpkg-deb", "--field", self.deb])
        self.assertEqual(r.returncode, 0, r.stderr)
        fields = dict(re.findall(r"^(\S+): (.*)$", r.stdout, re.M))
        self.assertEqual(fields["Package"], "afterglow")
        self.assertEqual(fields["Version"], self.version)
        self.assertEqual(fields["Section"], "games")
        # The dependencies come from the programs' libraries, not a typed list.
        for library in ("libc6", "libsdl2-2.0-0", "libpng16-16", "zlib1g"):
            self.assertIn(library, fields.get("Depends", ""))
        self.assertEqual(fields.get("Enhances"), "xscreensaver")
        # afterglow-render --video needs ffmpeg; the description says so.
        self.assertEqual(fields.get("Suggests"), "ffmpeg")
        self.assertIn("ffmpeg", r.stdout.split("Description:", 1)[1])
        # A summary and a description of several lines.
        self.assertGreater(r.stdout.split("Description:", 1)[1].count("\n "), 3)

    def test_contents(self):
        r = run(["dpkg-deb", "--contents", self.deb])
        self.assertEqual(r.returncode, 0, r.stderr)
        # A link is listed as "path -> target".
        listed = {line.split(" -> ")[0].split()[-1].lstrip("./") for line in r.stdout.splitlines()}
        expected = {f"{PROGRAM_DIR[p]}/{p}" for p in PROGRAMS}
        expected |= {f"{ASSET_DIR}/{name}" for name in ASSET_SIZES}
        expected |= {DESKTOP, METAINFO, f"{SHARE}/doc/afterglow/copyright", XSCREENSAVER_HACK, XSCREENSAVER_CONFIG}
        expected |= {f"{SHARE}/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES}
        expected |= {f"{SHARE}/man/man{s}/{p}.{s}.gz" for p, s in MAN_SECTION.items()}
        self.assertEqual(expected - listed, set())
        # Nothing else in the programs' folders or the manual.
        places = (GAMES + "/", BIN + "/", SHARE + "/man/")
        placed = {p for p in listed if p.startswith(places) and not p.endswith("/")}
        self.assertEqual(placed, {p for p in expected if p.startswith(places)})

        for program in PROGRAMS:
            self.assertTrue(os.access(self.path(f"{PROGRAM_DIR[program]}/{program}"), os.X_OK), program)
        for name, size in ASSET_SIZES.items():
            with open(self.path(f"{ASSET_DIR}/{name}"), "rb") as packed, \
                    open(os.path.join(os.environ["AFTERGLOW_ARTWORK_DIR"], name), "rb") as built:
                data = packed.read()
                self.assertEqual(len(data), size, name)
                self.assertEqual(data, built.read(), name)
        for s in ICON_SIZES:
            self.assertEqual(png_size(self.path(f"{SHARE}/icons/hicolor/{s}x{s}/apps/{APP_ID}.png")),
                             (s, s))
        with open(self.path(f"{SHARE}/doc/afterglow/copyright")) as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\n", copyright_text)
        self.assertIn("THE SOFTWARE IS PROVIDED", copyright_text)

    def test_modes_whatever_the_umask(self):
        """Built under umask 077: folders and programs rwxr-xr-x, other files
        rw-r--r--, links (the xscreensaver hack) rwxrwxrwx, all root's, and
        the .deb's own members rw-r--r-- as dpkg-deb writes them."""
        r = run(["dpkg-deb", "--contents", self.deb])
        self.assertEqual(r.returncode, 0, r.stderr)
        programs = {f"{PROGRAM_DIR[p]}/{p}" for p in PROGRAMS}
        wrong = []
        for line in r.stdout.splitlines():
            mode, owner, *_, name = line.split(" -> ")[0].split()
            name = name.lstrip("./")
            if mode.startswith("d"):
                expected = "drwxr-xr-x"
            elif mode.startswith("l"):
                expected = "lrwxrwxrwx"
            elif name in programs:
                expected = "-rwxr-xr-x"
            else:
                expected = "-rw-r--r--"
            if (mode, owner) != (expected, "root/root"):
                wrong.append(line)
        self.assertEqual(wrong, [])
        with open(self.deb, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"!<arch>\n")
        offset, members = 8, {}
        while offset < len(data):
            header = data[offset:offset + 60]
            size = int(header[48:58])
            members[header[:16].decode().strip()] = header[40:48].decode().strip()
            offset += 60 + size + size % 2
        self.assertEqual(list(members)[0], "debian-binary")
        self.assertEqual(set(members.values()), {"100644"}, members)

    def test_make_package_takes_no_stale_cache_value(self):
        """`make package` in a copy of the sources whose package tree was
        configured with another maintainer, under umask 002: the package
        names the project's maintainer and is byte for byte the one built
        under umask 077 in another folder."""
        source = os.environ["AFTERGLOW_SOURCE"]
        top_level_skipped = {".git", "node_modules", "out"}
        with tempfile.TemporaryDirectory(prefix="afterglow-stale-") as scratch:
            copy = os.path.join(scratch, "sources")
            shutil.copytree(source, copy, ignore=lambda folder, names: [
                n for n in names if folder == source and (n in top_level_skipped or n.startswith("build"))])
            env = dict(os.environ, SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH)
            r = run(["cmake", "--preset", "package", "-DAFTERGLOW_MAINTAINER=" + STALE_MAINTAINER],
                    cwd=copy, env=env)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            r = run(["make", "package", "JOBS=2"], cwd=copy, env=env, timeout=1500,
                    preexec_fn=lambda: os.umask(0o002))
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            made = os.path.join(copy, "build", os.path.basename(self.deb))
            r = run(["dpkg-deb", "--field", made, "Maintainer"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("Stale", r.stdout)
            with open(made, "rb") as again, open(self.deb, "rb") as first:
                same = again.read() == first.read()
            self.assertTrue(same, "the two packages differ: " + ("; ".join(deb_differences(self.deb, made, scratch))
                                                                 or "in their archives' headers only"))

    def test_desktop_entry_starts_the_installed_demo_in_its_folder(self):
        entry = configparser.RawConfigParser(delimiters=("=",))
        entry.optionxform = str
        entry.read(self.path(DESKTOP))
        main = entry["Desktop Entry"]
        # The paths of the installed system, not of the folder the package was made in.
        self.assertEqual(main["Exec"], f"/{GAMES}/afterglow")
        self.assertEqual(main["Path"], f"/{ASSET_DIR}")
        self.assertEqual(main["Icon"], APP_ID)
        self.assertEqual(main["StartupWMClass"], APP_ID)
        with open(self.path(METAINFO)) as f:
            metainfo = f.read()
        self.assertIn(f"<id>{APP_ID}</id>", metainfo)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', metainfo)
        self.assertIn("captures the whole demo as a video file", metainfo)
        newest = re.search(r'<release version="([^"]+)" date="(\d{4}-\d\d-\d\d)"', metainfo)
        self.assertIsNotNone(newest)
        self.assertEqual(newest.group(1), self.version)

    def test_validators(self):
        checks = [
            ["lintian", "--fail-on", "error", "--info", self.deb],
            ["desktop-file-validate", self.path(DESKTOP)],
            ["appstreamcli", "validate", "--no-net", self.path(METAINFO)],
        ]
        for args in checks:
            with self.subTest(args[0]):
                r = run(args)
                print(args[0], r.stdout, r.stderr, sep="\n", file=sys.stderr)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                if args[0] == "lintian":
                    self.assertNotRegex(r.stdout, r"(?m)^E: ")

    def test_unpacked_package_plays_its_own_artwork(self):
        render = self.path(f"{BIN}/afterglow-render")
        assets = self.path(ASSET_DIR)
        with open(os.path.join(assets, "end.raw"), "rb") as f:
            end_raw = f.read()
        # Started from another folder, without --assets: the programs find
        # the artwork from where they are.
        with tempfile.TemporaryDirectory() as elsewhere:
            r = subprocess.run([render, "--from", str(END_FRAME), "--to", str(END_FRAME), "--raw", "-"],
                               cwd=elsewhere, capture_output=True, stdin=subprocess.DEVNULL, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, b"")
            self.assertEqual(len(r.stdout), FRAME_BYTES)
            self.assertEqual(r.stdout, end_raw)
            if shutil.which("Xvfb") is not None:
                wm_class, _, status = play_until_end_picture([self.path(f"{GAMES}/afterglow")], elsewhere, end_raw)
                self.assertEqual(status, 0)
                self.assertEqual(wm_class, (APP_ID, APP_ID))
            self.assertEqual(os.listdir(elsewhere), [])

        # Built with Debian's hardening flags and stripped, the packaged
        # renderer still draws every frame of the timeline (its default range)
        # byte for byte as the build tree's does.
        frames = ["--assets", assets, "--checksums"]
        packaged = run([render] + frames)
        built = run([os.environ["AFTERGLOW_RENDER_BIN"]] + frames)
        self.assertEqual(packaged.returncode, 0, packaged.stderr)
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assertGreater(len(packaged.stdout.splitlines()), END_FRAME)
        self.assertEqual(packaged.stdout, built.stdout)

    def test_xscreensaver_hack_and_its_settings(self):
        # The hack is the demo, linked relatively so that it works unpacked
        # anywhere and finds its artwork from its own file.
        hack = self.path(XSCREENSAVER_HACK)
        self.assertEqual(os.readlink(hack), "../../games/afterglow")
        self.assertEqual(os.path.realpath(hack), os.path.realpath(self.path(f"{GAMES}/afterglow")))
        saver = ElementTree.parse(self.path(XSCREENSAVER_CONFIG)).getroot()
        self.assertEqual(saver.tag, "screensaver")
        self.assertEqual(saver.get("name"), "afterglow")
        self.assertEqual(saver.find("command").get("arg"), "--root")
        # Every setting's argument is one the demo takes: its default and
        # both ends of its range start it without complaint.
        for number in saver.findall("number"):
            for value in (number.get("low"), number.get("high"), number.get("default")):
                args = number.get("arg").replace("%", value).split()
                with self.subTest(args=args):
                    # Read, then stopped where SDL's video starts: not a usage error.
                    r = run([hack] + args, env=dict(os.environ, SDL_VIDEODRIVER="nonexistent"))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertTrue(r.stderr.startswith("Couldn't initialize SDL: "), r.stderr)

    @unittest.skipUnless(shutil.which("xscreensaver") and shutil.which("Xvfb"), "xscreensaver or Xvfb missing")
    def test_xscreensaver_runs_the_packaged_hack(self):
        """Debian's xscreensaver, as an unprivileged user on its own Xvfb,
        with the packaged hack as its one program: activated, it shows the
        end picture exact at twice its size; deactivated, the hack is gone
        within 2 s."""
        user = pwd.getpwnam(UNPRIVILEGED_USER) if os.geteuid() == 0 else None
        ids = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[]) if user else {}
        # The unprivileged user must reach the unpacked package.
        os.chmod(self.out, 0o755)
        home = tempfile.mkdtemp(prefix="afterglow-xscreensaver-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write("mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\nsplash: False\n"
                    f"timeout: 0:30:00\nprograms: {self.path(XSCREENSAVER_HACK)} --root \\n\n")
        if user:
            for path in (home, os.path.join(home, ".xscreensaver")):
                os.chown(path, user.pw_uid, user.pw_gid)
        xvfb, display = start_xvfb(2 * WIDTH, 2 * HEIGHT)
        self.addCleanup(lambda: (xvfb.terminate(), xvfb.wait()))
        env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display}
        log = tempfile.TemporaryFile()
        self.addCleanup(log.close)
        saver = self.enterContext(running(["xscreensaver", "-no-splash", "-verbose"], env=env, cwd=home,
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True,
                                          **ids))

        def saver_log():
            log.seek(0)
            return log.read().decode(errors="replace")

        def command(word):
            # xscreensaver-command answers once the daemon is up.
            wait_until(lambda: subprocess.run(["xscreensaver-command", word], env=env, capture_output=True,
                                              timeout=60, **ids).returncode == 0, "xscreensaver-command " + word)

        def hack_pids():
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(self.path(f"{GAMES}/afterglow")):
                        found.append(int(pid))
                except OSError:
                    pass
            return found

        command("-activate")
        with open(self.path(f"{ASSET_DIR}/end.raw"), "rb") as f:
            want = enlarged(f.read(), 2)
        # The end picture stands from about 25 s to 35 s after the start (60
        # frames a second, 10 s before the loop starts over).
        try:
            wait_until(lambda: screenshot(display)[2] == want, "the end picture", timeout=300)
        except AssertionError:
            self.fail("the end picture never showed; xscreensaver said:\n" + saver_log())
        self.assertTrue(hack_pids(), saver_log())
        command("-deactivate")
        gone_by = time.monotonic() + 2
        wait_until(lambda: not hack_pids(), "the hack to end", timeout=30)
        self.assertLessEqual(time.monotonic(), gone_by, saver_log())
        self.assertNotIn("did not respond", saver_log())

    def test_manual_pages(self):
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        for program, section in MAN_SECTION.items():
            with self.subTest(program):
                page = self.path(f"{SHARE}/man/man{section}/{program}.{section}.gz")
                r = run(["man", "--warnings", "-l", page], env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                text = r.stdout.replace("\u2010", "-").replace("\u2011", "-")
                self.assertRegex(text, rf"(?m)^NAME\n\s+{re.escape(program)}\s+-\s")
                # SEE ALSO names the other two programs in their sections.
                see_also = re.search(r"(?m)^SEE ALSO\n((?:[ \t]+\S.*\n)+)", text).group(1)
                others = {f"{p}({s})" for p, s in MAN_SECTION.items() if p != program}
                self.assertEqual(set(see_also.replace(",", " ").split()), others)
                # The tools' pages are made from their --help: every option
                # the program knows is in its page.
                if program == "afterglow-render":
                    # The exit statuses a section of their own, not under EXAMPLES.
                    self.assertRegex(text, r"(?m)^EXIT STATUS\n\s+0\s+done")
                    examples = re.search(r"(?m)^EXAMPLES\n((?:\s*\n|[ \t]+\S.*\n)+)", text).group(1)
                    self.assertIn("-framerate 60", re.sub(r"-\n\s+", "-", examples))
                    self.assertNotIn("Exit status", examples)
                if program in TOOLS:
                    joined = re.sub(r"-\n\s+", "-", text)
                    for option in help_options(self.path(f"{BIN}/{program}")):
                        self.assertIn(option, joined)


if __name__ == "__main__":
    unittest.main(verbosity=2)
