"""scripts/serve (make serve): serves the page's folder on localhost until
Ctrl+C; a port that is taken or no port at all is said in one line, with no
Python traceback. Argument: the source folder."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from testsupport import running  # noqa: E402

SCRIPT = os.path.join(sys.argv[1], "scripts", "serve")
WAIT = 30  # seconds: an upper bound for things that take moments


def free_port():
    with socket.socket() as s:
        s.bind(("localhost", 0))
        return s.getsockname()[1]


def default_sigint():
    signal.signal(signal.SIGINT, signal.SIG_DFL)


class Serve(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        with open(os.path.join(self.dir.name, "index.html"), "w") as f:
            f.write("<p>the page</p>\n")

    def test_serves_until_interrupted(self):
        port = free_port()
        with running([SCRIPT, self.dir.name, str(port)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, text=True, preexec_fn=default_sigint) as p:
            deadline = time.monotonic() + WAIT
            while True:
                try:
                    with urllib.request.urlopen(f"http://localhost:{port}/", timeout=WAIT) as r:
                        body = r.read().decode()
                    break
                except OSError:
                    self.assertIsNone(p.poll())
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.1)
            self.assertEqual(body, "<p>the page</p>\n")
            p.send_signal(signal.SIGINT)
            out, err = p.communicate(timeout=WAIT)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn(f"open http://localhost:{port}/", out)
        self.assertNotIn("Traceback", err)

    def test_refusals_in_one_line(self):
        with socket.socket() as taken:
            taken.bind(("localhost", 0))
            taken.listen()
            port = taken.getsockname()[1]
            cases = [
                # arguments, status, what the line says
                ([self.dir.name, str(port)], 1, f"cannot serve on localhost port {port}: Address already in use"),
                ([self.dir.name, "80a"], 2, "the port is '80a'"),
                ([self.dir.name, "70000"], 2, "the port is '70000'"),
                ([os.path.join(self.dir.name, "none"), str(free_port())], 1, "no index.html in"),
            ]
            for args, status, said in cases:
                with self.subTest(args=args):
                    r = subprocess.run([SCRIPT] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                       timeout=WAIT)
                    self.assertEqual(r.returncode, status, r.stderr)
                    self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                    self.assertIn(said, r.stderr)
                    self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
