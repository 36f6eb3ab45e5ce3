#!/usr/bin/env python3
"""scripts/check-dependencies on small trees: which includes it refuses, with what line, and its
exit status."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-dependencies")


def run_on(files):
    """Writes {path: text} into a fresh tree and runs the checker on it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True,
                              check=False)
        return done.returncode, done.stdout.splitlines()


def include(path):
    return f'#include "{path}"\n'


class CheckDependencies(unittest.TestCase):
    def test_refuses_each_include_against_the_direction(self):
        cases = [
            ("front end into a core internal", "autofill_extension/boundary/client.cpp",
             "autofill_provider/provider_client.hpp", "autofill_extension", "autofill_provider"),
            ("front-end test into a core internal", "autofill_extension/tests/client_test.cpp",
             "autofill_provider/boundary/entry_point.hpp", "autofill_extension",
             "autofill_provider"),
            ("front end into the IPC library", "autofill_extension/controller/flow.cpp",
             "core/ipc/client.hpp", "autofill_extension", "core/ipc"),
            ("core into the front end", "autofill_provider/receive_loop.cpp",
             "autofill_extension/boundary/core_call.hpp", "autofill_provider",
             "autofill_extension"),
            ("IPC library into the core", "core/ipc/client.cpp", "autofill_provider/client.hpp",
             "core/ipc", "autofill_provider"),
            ("the interface into the core", "autofill_interface/records.hpp",
             "autofill_provider/logging.hpp", "autofill_interface", "autofill_provider"),
            ("platform upwards", "platform/foundation/bundle.cpp", "core/eventlog/event.hpp",
             "platform", "core/eventlog"),
            ("library code into test support", "core/ipc/server.cpp", "testing/home.hpp",
             "core/ipc", "testing"),
            ("test support into a program", "testing/desktop.hpp", "apps/desktop/vault.hpp",
             "testing", "apps"),
            ("the core into webauthn", "autofill_provider/messages/reader.cpp",
             "webauthn/base64url.hpp", "autofill_provider", "webauthn"),
            ("webauthn into the IPC library", "webauthn/responses.cpp", "core/ipc/client.hpp",
             "webauthn", "core/ipc"),
        ]
        for name, path, included, owner, target in cases:
            with self.subTest(name):
                status, lines = run_on({path: "#pragma once\n" + include(included)})
                self.assertEqual(status, 1)
                self.assertEqual(lines, [
                    f'{path}:2: {owner} may not include "{included}" ({target})',
                    "dependency direction: 1 include(s) against the house plan",
                ])

    def test_accepts_includes_along_the_direction(self):
        tree = {
            "autofill_extension/boundary/client.cpp":
                include("autofill_interface/autofill_provider.h") +
                include("platform/foundation/bundle.hpp") +
                include("autofill_extension/boundary/core_call.hpp") + include("local.hpp"),
            "autofill_provider/provider_client.cpp":
                include("core/ipc/client.hpp") + include("platform/utf8.hpp") +
                include("zeroizing_alloc/zeroizing_alloc.hpp"),
            "autofill_provider/tests/client_test.cpp":
                include("testing/home.hpp") + include("core/ipc/server.hpp"),
            "platform/foundation/tests/bundle_test.cpp": include("testing/bundle_tree.hpp"),
            "testing/desktop.hpp": include("core/ipc/server.hpp"),
            "apps/desktop/main.cpp":
                include("autofill_provider/provider_client.hpp") + include("testing/home.hpp"),
            "tests/e2e_test.cpp": include("autofill_provider/boundary/entry_point.hpp"),
            "webauthn/ceremony.cpp":
                include("platform/authentication_services/credential_requests.hpp") +
                include("webauthn/internal/cbor_item.hpp"),
            "webauthn/tests/ceremony_test.cpp": include("testing/temporary_directory.hpp"),
            "apps/host/main.cpp": include("webauthn/ceremony.hpp"),
        }
        status, lines = run_on(tree)
        self.assertEqual(status, 0)
        self.assertEqual(lines, ["dependency direction: 13 includes follow the house plan"])


if __name__ == "__main__":
    unittest.main()
