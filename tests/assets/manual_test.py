"""The manual page of afterglow-assets as man shows it, made by help2man from
its --help: each command's usage line in the synopsis, and the other two
programs, not itself, under SEE ALSO. Argument: the page (.gz)."""

import os
import re
import subprocess
import sys
import unittest

PAGE = sys.argv[1]


def sections(text):
    """The page's sections by heading: lines at the margin in capitals. The
    header and footer lines (with the page's title) are left out."""
    out, name = {}, None
    for line in text.splitlines():
        if "AFTERGLOW-ASSETS(" in line:
            continue
        if re.match(r"^[A-Z][A-Z ]+$", line):
            name = line
            out[name] = []
        elif name:
            out[name].append(line.strip())
    return {k: [line for line in v if line] for k, v in out.items()}


class Manual(unittest.TestCase):
    def test_synopsis_and_see_also(self):
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        r = subprocess.run(["man", "--warnings", "-l", PAGE], capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        text = r.stdout.replace("\u2010", "-").replace("\u2011", "-")
        page = sections(text)
        self.assertEqual(page["SYNOPSIS"], ["afterglow-assets pack [--from DIR] [--to DIR]",
                                            "afterglow-assets unpack [--from DIR] [--to DIR]",
                                            "afterglow-assets list"])
        self.assertNotIn("afterglow-assets", " ".join(page["DESCRIPTION"]))
        see_also = " ".join(page["SEE ALSO"])
        self.assertRegex(see_also, r"^afterglow\(\d\), afterglow-render\(\d\)$")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
