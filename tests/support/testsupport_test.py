"""The shared Python support's hold on the children it starts: running()
ends and reaps a child however its block is left, and keeps the status of
one that ended by itself; start_demo's cleanup does the same for the demo
it starts. A helper that let a child outlive its test would leave orphans
behind every failing test of the suite, and nothing else would notice."""

import contextlib
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testsupport import running, start_demo  # noqa: E402

# A child that ends by itself with status 3 after the seconds it is given:
# long enough that a helper which only waits for it is caught, short enough
# that such a helper does not hang the suite.
SLEEPER = [sys.executable, "-c", "import sys, time; time.sleep(float(sys.argv[1])); sys.exit(3)"]
LONG = "30"


def gone(pid):
    """True once no process (not even a zombie) has the id."""
    return not os.path.exists(f"/proc/{pid}")


class Running(unittest.TestCase):
    def test_a_child_is_ended_and_reaped_however_the_block_is_left(self):
        cases = [("left by a failure", LONG, AssertionError, -signal.SIGKILL),
                 ("left normally", LONG, None, -signal.SIGKILL),
                 ("ended by itself", "0", None, 3)]
        for what, seconds, raised, status in cases:
            with self.subTest(what):
                with contextlib.suppress(AssertionError):
                    with running(SLEEPER + [seconds], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, start_new_session=True) as p:
                        if seconds == "0":
                            p.wait(timeout=60)
                        if raised:
                            raise raised("a test failed while its child ran")
                self.assertEqual(p.returncode, status)
                self.assertTrue(gone(p.pid), "the child is left running or unreaped")
                self.assertTrue(p.stdin.closed and p.stdout.closed and p.stderr.closed, "a pipe is left open")

    def test_start_demo_cleanup_ends_its_child(self):
        # start_demo starts whatever it is given; a sleeper stands in for
        # the demo.
        with contextlib.ExitStack() as cleanups:
            p, output, _, _ = start_demo(SLEEPER + [LONG], os.environ.copy(), cleanups.callback,
                                         assets={"end.raw": b""})
            self.assertIsNone(p.poll())
        self.assertEqual(p.returncode, -signal.SIGKILL)
        self.assertTrue(gone(p.pid), "the demo is left running or unreaped")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
