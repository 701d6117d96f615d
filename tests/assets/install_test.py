"""cmake --install of the build tree, and where the installed programs find
their artwork. Arguments: the cmake program and the build folder.

- The install: the programs, the three raw files, the manual pages in their
  sections, and a desktop entry that starts the installed demo, whose window
  class is the entry's StartupWMClass and whose icon is ours; every installed file is listed in
  install_manifest.txt, which is how the README removes an install.
- From an empty folder, the installed renderer and demo draw frame 1520
  equal to the installed end.raw (the demo on its own Xvfb, skipped where
  Xvfb is missing).
- The lookup, with the renderer in the layouts users have: the current
  folder first when it holds any of the files, then share/afterglow above
  the program's folder, then the program's own folder, --assets over all of
  them; when none holds any, the artwork built into the program, silently.
- Copied alone into an empty folder, the renderer draws every frame and the
  demo its end picture as from the packed artwork."""

import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import ASSET_SIZES, FRAME_BYTES, play_until_end_picture, random_assets, read_png  # noqa: E402

CMAKE, BUILD = sys.argv[1], sys.argv[2]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
APP_ID = "io.github.afterglow_demo.afterglow"
END_FRAME = 1520
LAST_FRAME = 1700  # the whole timeline, into the end picture held
RENDER = os.path.join(BUILD, "bin", "afterglow-render")


def run(args, **kwargs):
    kwargs.setdefault("timeout", 300)
    return subprocess.run(args, capture_output=True, stdin=subprocess.DEVNULL, **kwargs)


def end_frame(render, cwd, *extra):
    """Frame 1520 as the renderer draws it from cwd, and its messages."""
    r = run([render, "--from", str(END_FRAME), "--to", str(END_FRAME), "--raw", "-", *extra], cwd=cwd)
    assert r.returncode == 0, r.stderr
    assert len(r.stdout) == FRAME_BYTES
    return r.stdout, r.stderr.decode()


def write_files(folder, files):
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = os.path.realpath(tempfile.mkdtemp(prefix="afterglow-prefix-"))
        r = run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], text=True)
        assert r.returncode == 0, r.stdout + r.stderr
        cls.share = os.path.join(cls.prefix, "share", "afterglow")
        with open(os.path.join(cls.share, "end.raw"), "rb") as f:
            cls.end_raw = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_files_desktop_entry_and_manifest(self):
        for program in ("afterglow", "afterglow-render", "afterglow-assets"):
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", program), os.X_OK), program)
        for name in ASSET_SIZES:
            with open(os.path.join(self.share, name), "rb") as a, \
                    open(os.path.join(BUILD, "share", "afterglow", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)
        entry = configparser.RawConfigParser(delimiters=("=",))
        entry.optionxform = str
        entry.read(os.path.join(self.prefix, "share", "applications", APP_ID + ".desktop"))
        main = entry["Desktop Entry"]
        self.assertEqual(main["Type"], "Application")
        self.assertEqual(main["Exec"], os.path.join(self.prefix, "bin", "afterglow"))
        self.assertEqual(main["Path"], self.share)
        self.assertEqual(main["Terminal"], "false")
        self.assertEqual(main["StartupWMClass"], APP_ID)

        # Removing what install_manifest.txt lists removes every file installed.
        with open(os.path.join(BUILD, "install_manifest.txt")) as f:
            listed = set(f.read().splitlines())
        installed = {os.path.join(d, n) for d, _, names in os.walk(self.prefix) for n in names}
        self.assertEqual(installed - listed, set())

    def test_manual_pages(self):
        man = os.path.join(self.prefix, "share", "man")
        if not os.path.isdir(man):
            self.skipTest("no manual pages: help2man or scdoc is missing")
        pages = {"afterglow": "6", "afterglow-render": "1", "afterglow-assets": "1"}
        self.assertEqual(sorted(os.listdir(man)), ["man1", "man6"])
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        for program, section in pages.items():
            with self.subTest(program):
                r = run(["man", "-l", os.path.join(man, f"man{section}", f"{program}.{section}.gz")], env=env,
                        text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.replace("\u2010", "-").replace("\u2011", "-")
                see_also = text.split("SEE ALSO", 1)[1].split("\n\n", 1)[0] if "SEE ALSO" in text else ""
                others = {f"{p}({s})" for p, s in pages.items() if p != program}
                self.assertEqual(set(see_also.replace(",", " ").split()), others, see_also)
                # The demo's page describes the lookup, not the package's folder.
                if program == "afterglow":
                    self.assertNotIn("cd /usr/share/afterglow", text)
                    self.assertIn("share/afterglow", text)

    def test_installed_renderer_finds_its_artwork_from_anywhere(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            frame, messages = end_frame(os.path.join(self.prefix, "bin", "afterglow-render"), elsewhere)
            self.assertEqual(messages, "")
            self.assertEqual(frame, self.end_raw)
            self.assertEqual(os.listdir(elsewhere), [])

    @unittest.skipIf(shutil.which("Xvfb") is None, "Xvfb is not installed")
    def test_installed_demo_finds_its_artwork_from_anywhere(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            wm_class, icon, status = play_until_end_picture([os.path.join(self.prefix, "bin", "afterglow")],
                                                            elsewhere, self.end_raw)
            self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(status, 0)
        # The class docks match with the desktop entry, and our own icon.
        self.assertEqual(wm_class, (APP_ID, APP_ID))
        self.assertEqual(icon, read_png(os.path.join(SOURCE, "assets", "icon-64.png")))


def packed_file(name):
    with open(os.path.join(BUILD, "share", "afterglow", name), "rb") as f:
        return f.read()


class Alone(unittest.TestCase):
    """The demo and the renderer copied alone into an empty folder, with no
    artwork anywhere they look, play the artwork built into them: the same
    frames as from the packed files, and not a word about it."""

    def test_renderer_draws_every_frame_of_the_packed_artwork(self):
        packed = os.path.join(BUILD, "share", "afterglow")
        frames = ["--to", str(LAST_FRAME), "--checksums"]
        want = run([RENDER, "--assets", packed] + frames)
        self.assertEqual(want.returncode, 0, want.stderr)
        with tempfile.TemporaryDirectory() as top:
            alone = os.path.join(os.path.realpath(top), "alone")
            os.mkdir(alone)
            program = os.path.join(alone, "afterglow-render")
            shutil.copy(RENDER, program)
            for cwd in (alone, top):
                with self.subTest(cwd=cwd):
                    r = run([program] + frames, cwd=cwd)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))
                    self.assertEqual(r.stdout, want.stdout)
            self.assertEqual(os.listdir(alone), ["afterglow-render"])

    @unittest.skipIf(shutil.which("Xvfb") is None, "Xvfb is not installed")
    def test_demo_shows_the_end_picture(self):
        with tempfile.TemporaryDirectory() as alone:
            program = os.path.join(alone, "afterglow")
            shutil.copy(os.path.join(BUILD, "bin", "afterglow"), program)
            _, _, status = play_until_end_picture([program], alone, packed_file("end.raw"))
            self.assertEqual(os.listdir(alone), ["afterglow"])
        self.assertEqual(status, 0)


class Lookup(unittest.TestCase):
    """The renderer, copied into a layout, started from a folder of its own."""

    def test_folder_taken(self):
        sets = {name: random_assets(name) for name in ("cwd", "data", "beside", "asked")}
        # layout: folder -> asset set written there ("only end" writes end.raw alone)
        cases = [
            ("installed tree", {"share/afterglow": "data"}, [], "data"),
            ("games folder", {"share/afterglow": "data"}, [], "data"),
            ("current folder first", {"cwd": "cwd", "share/afterglow": "data"}, [], "cwd"),
            ("one file is enough", {"cwd": "cwd only end", "share/afterglow": "data"}, [], "cwd"),
            ("beside the program", {"bin": "beside"}, [], "beside"),
            ("data folder before beside", {"share/afterglow": "data", "bin": "beside"}, [], "data"),
            ("--assets over all", {"cwd": "cwd", "share/afterglow": "data", "asked": "asked"},
             ["--assets", "{tree}/asked"], "asked"),
            ("through a link to the program", {"share/afterglow": "data"}, ["link"], "data"),
            ("none anywhere", {"cwd/end.raw/": None}, [], None),
        ]
        for name, layout, extra, taken in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                tree = os.path.realpath(top)
                bindir = os.path.join(tree, "games" if name == "games folder" else "bin")
                os.makedirs(bindir, exist_ok=True)
                os.makedirs(os.path.join(tree, "cwd"), exist_ok=True)
                program = os.path.join(bindir, "afterglow-render")
                shutil.copy(RENDER, program)
                for folder, which in layout.items():
                    if which is None:
                        os.makedirs(os.path.join(tree, folder))  # a folder named end.raw
                        continue
                    files = sets[which.split()[0]]
                    if which.endswith("only end"):
                        files = {"end.raw": files["end.raw"]}
                    write_files(os.path.join(tree, folder), files)
                if extra == ["link"]:
                    os.symlink(program, os.path.join(tree, "cwd", "render-link"))
                    program, extra = os.path.join(tree, "cwd", "render-link"), []
                extra = [a.format(tree=tree) for a in extra]
                frame, messages = end_frame(program, os.path.join(tree, "cwd"), *extra)
                if taken is None:
                    # The artwork the program carries, silently.
                    self.assertEqual(messages, "")
                    self.assertEqual(frame, packed_file("end.raw"))
                else:
                    self.assertEqual(messages, "")
                    self.assertEqual(frame, sets[taken]["end.raw"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
