"""scripts/install-deps and the package manager's locks: with another
package manager holding one (held here by this test, on lock files of its
own, with stand-ins for apt-get, dpkg-query and sudo), it says that it waits,
runs apt-get update and install only once the lock is free, and gives up
with a message and status 1 when the lock stays held past its limit.
Argument: the source folder."""

import fcntl
import os
import subprocess
import sys
import tempfile
import time
import unittest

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
                p = subprocess.Popen([SCRIPT, "run"], env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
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
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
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

    def test_free_locks_do_not_wait(self):
        r = subprocess.run([SCRIPT, "run"], env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=WAIT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("Waiting", r.stderr)
        self.assertEqual(len(self.calls()), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
