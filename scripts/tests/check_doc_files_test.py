#!/usr/bin/env python3
"""scripts/check-doc-files on small trees: which names it finds missing, and its exit status."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-doc-files")
TREE = ["apps/host/main.cpp", "apps/host/port.cpp", "webauthn/origin.cpp"]


def run_on(page):
    """Writes TREE and `page` into a fresh tree and checks the page."""
    with tempfile.TemporaryDirectory() as root:
        for path in TREE:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            open(os.path.join(root, path), "w", encoding="utf-8").close()
        with open(os.path.join(root, "page.md"), "w", encoding="utf-8") as out:
            out.write(page)
        done = subprocess.run([sys.executable, CHECKER, root, os.path.join(root, "page.md")],
                              capture_output=True, text=True, check=False)
        missing = [line.split(" names ")[1].split(",")[0] for line in done.stdout.splitlines()
                   if " names " in line]
        return done.returncode, missing


class CheckDocFiles(unittest.TestCase):
    def test_finds_each_name_that_is_gone(self):
        cases = [
            ("paths that exist", "`apps/host/main.cpp` and `webauthn/origin.cpp`\n", []),
            ("a folder", "`apps/host/` and `webauthn/`\n", []),
            ("a bare name beside its path", "`apps/host/main.cpp` reads (`port.cpp`)\n", []),
            ("a path that is gone", "`apps/host/gone.cpp`\n", ["apps/host/gone.cpp"]),
            ("a folder that is gone", "`apps/gone/`\n", ["apps/gone/"]),
            ("a bare name that is not beside its path",
             "`webauthn/origin.cpp` then `port.cpp`\n", ["webauthn/port.cpp"]),
            ("a bare name with no path before it in its paragraph",
             "`apps/host/main.cpp`\n\n`port.cpp`\n", ["port.cpp"]),
            ("a bare name in the next list item",
             "1. `apps/host/main.cpp`\n2. `port.cpp`\n", ["port.cpp"]),
            ("code and JSON are not names",
             '`{"id": 7}` `navigator.credentials.create()` `a/b` `READY=1`\n', []),
        ]
        for name, page, missing in cases:
            with self.subTest(name):
                status, found = run_on(page)
                self.assertEqual(found, missing)
                self.assertEqual(status, 1 if missing else 0)


if __name__ == "__main__":
    unittest.main()
