"""pip installs the package from its directory into a fresh virtual environment, with no
package index, and the installed copy creates and calls the object."""

import os
import shutil
import sys
import unittest

from _support import KeysTestCase

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class PipInstall(KeysTestCase):
    def test_fresh_venv_installs_and_runs_it(self):
        venv = self.path("venv")
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_INDEX_URL")}
        env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")

        def run(*argv):
            done = self.run_bounded(argv, env=env, cwd=self.dir)
            self.assertEqual(done.returncode, 0, "%s: %s" % (argv[:3], done.stderr.decode(errors="replace")))
            return done.stdout.decode()

        run(sys.executable, "-m", "venv", venv)
        python = os.path.join(venv, "bin", "python")
        # A copy of the sources, so the build leaves nothing in the checkout.
        source = self.path("src")
        shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
        run(python, "-m", "pip", "install", "-q", source)
        out = run(python, "-c",
                  "import sys, hvnkeys; from hvnkeys import registration; registration.register(sys.argv[1]);"
                  "k = hvnkeys.Dispatch('Halvenor.Keys'); k.Generate(hvnkeys.RSAkey, 1024);"
                  "print(hvnkeys.__file__); print(k.BitCount(hvnkeys.RSAkey))",
                  self.path("venv-registry"))
        installed, bits = out.split()
        self.assertTrue(installed.startswith(os.path.join(venv, "lib")), installed)
        self.assertEqual(bits, "1024")


if __name__ == "__main__":
    unittest.main()
