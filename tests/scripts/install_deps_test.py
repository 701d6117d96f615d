"""scripts/install-deps with stand-ins for apt-get, dpkg-query and sudo, so
that nothing is installed. With another package manager holding a lock (held
here by this test, on lock files of its own) it says that it waits, runs
apt-get update and install only once the lock is free, and gives up with a
message and status 1 when the lock stays held past its limit; a limit that is
not whole seconds is refused in one line. `test` asks for every package the
other modes ask for. `windows` writes source entries beside a stand-in of
/etc/apt, and writes them again when an earlier run left them without a suite.
Argument: the source folder."""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import running  # noqa: E402

SOURCE = sys.argv[1]
SCRIPT = os.path.join(SOURCE, "scripts", "install-deps")
WAIT = 60  # seconds: an upper bound for things that take moments

STAND_INS = {
    # Every package counts as missing.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    # Records each call with what the locks looked like.
    "apt-get": '#!/bin/sh\necho "$*" >> "$APT_LOG"\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
}


class Locks(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        bin_dir = os.path.join(self.dir.name, "bin")
        os.mkdir(bin_dir)
        for name, text in STAND_INS.items():
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        self.locks = [os.path.join(self.dir.name, name) for name in ("lists-lock", "lock-frontend")]
        for path in self.locks:
            open(path, "w").close()
        self.log = os.path.join(self.dir.name, "apt.log")
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], APT_LOG=self.log,
                        AFTERGLOW_APT_LOCKS=" ".join(self.locks))

    def hold(self, path):
        """Takes the lock apt would take (fcntl, as apt and dpkg do)."""
        f = open(path, "r+")
        fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.addCleanup(f.close)
        return f

    def calls(self):
        try:
            with open(self.log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def test_waits_then_updates_and_installs(self):
        for held in self.locks:
            with self.subTest(held=os.path.basename(held)):
                if os.path.exists(self.log):
                    os.remove(self.log)
                holder = self.hold(held)
                with running([SCRIPT, "run"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE) as p:
                    os.set_blocking(p.stderr.fileno(), False)
                    said = b""
                    deadline = time.monotonic() + WAIT
                    while b"Waiting for another package manager" not in said:
                        self.assertIsNone(p.poll(), said)
                        self.assertLess(time.monotonic(), deadline, "no word of waiting")
                        said += p.stderr.read() or b""
                        time.sleep(0.05)
                    time.sleep(1.5)
                    self.assertEqual(self.calls(), [], "apt-get ran while the lock was held")
                    holder.close()
                    out, err = p.communicate(timeout=WAIT)
                self.assertEqual(p.returncode, 0, said + err)
                self.assertIn(f"(it holds {held})".encode(), said)
                calls = self.calls()
                self.assertEqual(len(calls), 2, calls)
                self.assertRegex(calls[0], r"^-o DPkg::Lock::Timeout=\d+ update -q$")
                self.assertRegex(calls[1], r"^-o DPkg::Lock::Timeout=\d+ install -y -q --no-install-recommends g\+\+ ")

    def test_gives_up_after_its_limit(self):
        self.hold(self.locks[0])
        started = time.monotonic()
        r = subprocess.run([SCRIPT, "run"], env=dict(self.env, AFTERGLOW_APT_WAIT="2"), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=WAIT)
        self.assertLess(time.monotonic() - started, WAIT)
        self.assertEqual(r.returncode, 1)
        self.assertIn(f"Gave up waiting: another package manager still holds {self.locks[0]}.", r.stderr)
        self.assertEqual(self.calls(), [])

    def test_wait_limit_is_whole_seconds(self):
        for value in ("10m", "abc", "-5", "1.5", "+3", " 7", "99999999999999999999", "86401"):
            with self.subTest(value=value):
                r = subprocess.run([SCRIPT, "run"], env=dict(self.env, AFTERGLOW_APT_WAIT=value),
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertIn(f"AFTERGLOW_APT_WAIT is '{value}'; it takes whole seconds", r.stderr)
                self.assertEqual(self.calls(), [])
        for value in ("0", "02", "86400", ""):
            with self.subTest(value=value):
                if os.path.exists(self.log):
                    os.remove(self.log)
                r = subprocess.run([SCRIPT, "run"], env=dict(self.env, AFTERGLOW_APT_WAIT=value),
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(self.calls()), 2)

    def test_free_locks_do_not_wait(self):
        r = subprocess.run([SCRIPT, "run"], env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=WAIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("Waiting", r.stderr)
        self.assertEqual(len(self.calls()), 2)


def stand_in_tree(root, stand_ins):
    """A copy of the scripts folder in ROOT (so that the scripts beside
    install-deps are stand-ins too) and a bin folder of stand-ins; the
    environment to run the copy with."""
    scripts = os.path.join(root, "scripts")
    bin_dir = os.path.join(root, "bin")
    os.makedirs(scripts)
    os.makedirs(bin_dir)
    shutil.copy(SCRIPT, scripts)
    for folder, name, text in [(bin_dir, n, t) for n, t in stand_ins.items()] + [
            (scripts, "cross-libs", "#!/bin/sh\necho /nowhere\n"),
            (scripts, "debian-source", "#!/bin/sh\necho /nowhere\n")]:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    log = os.path.join(root, "apt.log")
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], APT_LOG=log,
               AFTERGLOW_APT_LOCKS=os.path.join(root, "no-lock"))
    return os.path.join(scripts, "install-deps"), env, log


class Modes(unittest.TestCase):
    def test_test_asks_for_what_the_other_modes_ask_for(self):
        with tempfile.TemporaryDirectory() as root:
            # Source indexes are there already: web and test want them too.
            apt_get = ('#!/bin/sh\ncase "$1" in indextargets) echo "MetaKey: main/source/Sources"; exit 0 ;; esac\n'
                       'echo "$*" >> "$APT_LOG"\n')
            script, env, log = stand_in_tree(root, dict(STAND_INS, npm="#!/bin/sh\nexit 0\n", **{"apt-get": apt_get}))
            env["AFTERGLOW_APT_ETC"] = os.path.join(root, "etc-apt")
            asked = {}
            for mode in ("run", "package", "web", "test"):
                if os.path.exists(log):
                    os.remove(log)
                r = subprocess.run([script, mode], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True, timeout=WAIT)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(log) as f:
                    install = [c for c in f.read().splitlines() if " install " in c]
                self.assertEqual(len(install), 1, install)
                asked[mode] = set(install[0].split("--no-install-recommends", 1)[1].split())
            self.assertIn("lintian", asked["package"])
            self.assertIn("help2man", asked["package"])
            for mode in ("run", "package", "web"):
                with self.subTest(mode=mode):
                    self.assertEqual(asked[mode] - asked["test"], set())


# deb entries of a Debian system: the main archive and its security suite.
DEB_LIST = """deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
deb https://example.org/apt stable main
"""
DEB822 = """Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
"""
PACKAGE_TARGETS = "Debian http://deb.debian.org/debian\nDebian http://deb.debian.org/debian-security\n"
# apt-get that answers indextargets from files, and records the rest.
APT_GET = """#!/bin/sh
if [ "$1" = indextargets ]; then
    case "$*" in
        *"Created-By: Sources"*) cat "$APT_FAKE/sources-targets" 2>/dev/null ;;
        *) cat "$APT_FAKE/package-targets" ;;
    esac
    exit 0
fi
echo "$*" >> "$APT_LOG"
"""


class SourceEntries(unittest.TestCase):
    """install-deps windows and the deb-src entries it writes, in a stand-in
    of /etc/apt: one-line entries (sources.list) and deb822 stanzas."""

    def run_windows(self, deb_file, deb_text, written, sources_indexed):
        """Runs install-deps windows with the deb entries DEB_FILE (in the
        stand-in /etc/apt) and the entries of an earlier run WRITTEN (its
        file name and text, or None); the status, the entries file's text
        afterwards and the apt-get calls."""
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        stand_ins = dict(STAND_INS, **{"apt-get": APT_GET, "dpkg-query": "#!/bin/sh\necho 'install ok installed'\n"})
        script, env, log = stand_in_tree(root, stand_ins)
        etc = os.path.join(root, "etc")
        os.makedirs(os.path.join(etc, "sources.list.d"))
        with open(os.path.join(etc, deb_file), "w") as f:
            f.write(deb_text)
        fake = os.path.join(root, "fake")
        os.mkdir(fake)
        with open(os.path.join(fake, "package-targets"), "w") as f:
            f.write(PACKAGE_TARGETS)
        if sources_indexed:
            with open(os.path.join(fake, "sources-targets"), "w") as f:
                f.write("Debian http://deb.debian.org/debian\n")
        if written:
            with open(os.path.join(etc, "sources.list.d", written[0]), "w") as f:
                f.write(written[1])
        r = subprocess.run([script, "windows"], env=dict(env, AFTERGLOW_APT_ETC=etc, APT_FAKE=fake),
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=WAIT)
        entries = {}
        for name in ("afterglow-deb-src.list", "afterglow-deb-src.sources"):
            path = os.path.join(etc, "sources.list.d", name)
            if os.path.exists(path):
                with open(path) as f:
                    entries[name] = f.read()
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = f.read().splitlines()
        return r, entries, calls

    def test_entries_written_and_repaired(self):
        full_list = "".join("deb-src " + line[4:] + "\n" for line in DEB_LIST.splitlines() if "example" not in line)
        # Each stanza followed by an empty line.
        stanzas = [s.strip("\n") + "\n\n" for s in DEB822.replace("Types: deb", "Types: deb-src").split("\n\n")]
        full_822 = "".join(stanzas)
        without_security_list = "".join(line + "\n" for line in full_list.splitlines() if "security" not in line)
        without_security_822 = stanzas[0]
        cases = [
            # name, deb entries file, what an earlier run wrote, sources indexed already, rewritten
            ("none yet, one-line", "sources.list", DEB_LIST, None, False, True),
            ("none yet, deb822", "sources.list.d/debian.sources", DEB822, None, False, True),
            ("lacks the security suite, one-line", "sources.list", DEB_LIST,
             ("afterglow-deb-src.list", without_security_list), True, True),
            ("lacks the security suite, deb822", "sources.list.d/debian.sources", DEB822,
             ("afterglow-deb-src.sources", without_security_822), True, True),
            ("as it should be, one-line", "sources.list", DEB_LIST, ("afterglow-deb-src.list", full_list), True, False),
            ("as it should be, deb822", "sources.list.d/debian.sources", DEB822,
             ("afterglow-deb-src.sources", full_822), True, False),
        ]
        for name, deb_file, deb_text, written, indexed, rewritten in cases:
            with self.subTest(name):
                r, entries, calls = self.run_windows(deb_file, deb_text, written, indexed)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected = full_list if deb_file == "sources.list" else full_822
                kind = "list" if deb_file == "sources.list" else "sources"
                self.assertEqual(entries, {f"afterglow-deb-src.{kind}": expected})
                if rewritten:
                    self.assertEqual(len(calls), 1, calls)
                    self.assertRegex(calls[0], r"update -q$")
                    self.assertRegex(r.stdout, r"(Enabling|Rewriting) source indexes")
                else:
                    self.assertEqual(calls, [])
                    self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
