"""The registration helper writes only the registry file it is given."""

import os
import sys
import unittest

from _support import KeysTestCase, hvnkeys
from hvnkeys import registration


class Registration(KeysTestCase):
    def test_register_and_unregister_in_a_chosen_file(self):
        other = self.path("sub", "other-registry")
        registration.use_registry(other)
        self.assertEqual(registration.registry_path(), os.path.abspath(other))
        with self.assertRaises(hvnkeys.KeysError):
            hvnkeys.CreateObject("Halvenor.Keys")

        registration.register(other)
        self.assertTrue(os.path.exists(other))
        self.assertEqual(hvnkeys.CreateObject("Halvenor.Keys.1").Version, "1.3.0.16")
        with open(other, "rb") as f:
            self.assertIn(os.fsencode(os.path.realpath(registration._P.module_path())), f.read())

        registration.unregister(other)
        with self.assertRaises(hvnkeys.KeysError) as caught:
            hvnkeys.CreateObject("Halvenor.Keys")
        self.assertIn(caught.exception.status, (0x800401F3, 0x80040154))

        registration.use_registry(self.registry)  # the test's own registry still serves
        self.assertEqual(hvnkeys.CreateObject("Halvenor.Keys").Version, "1.3.0.16")

    def test_command_line_registers_for_later_processes(self):
        reg = self.path("cli-registry")
        package_root = os.path.dirname(os.path.dirname(os.path.abspath(hvnkeys.__file__)))
        env = dict(os.environ, PYTHONPATH=package_root)
        env.pop("HVN_REGISTRY_FILE", None)
        done = self.run_bounded([sys.executable, "-m", "hvnkeys.registration", "--registry", reg], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        script = "import hvnkeys; k = hvnkeys.CreateObject('Halvenor.Keys'); print(k.Version)"
        env["HVN_REGISTRY_FILE"] = reg
        done = self.run_bounded([sys.executable, "-c", script], env=env)
        self.assertEqual((done.returncode, done.stdout.strip()), (0, b"1.3.0.16"), done.stderr)

        bad = self.run_bounded([sys.executable, "-m", "hvnkeys.registration", "--registry", reg, "/nonexistent.so"],
                               env=env)
        self.assertEqual(bad.returncode, 1)
        self.assertIn(b"nonexistent", bad.stderr)


if __name__ == "__main__":
    unittest.main()
