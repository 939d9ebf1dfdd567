"""pip installs the package from its directory into a fresh virtual environment, with no
package index; the installed copy finds the libraries where `cmake --install` put them, with no
HVNKEYS_* variable, and creates and calls the object."""

import os
import shutil
import sys
import unittest
import zipfile

from _support import KeysTestCase
from hvnkeys import _platform

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = ("import sys, hvnkeys; from hvnkeys import registration, _platform; registration.register(sys.argv[1]);"
          "k = hvnkeys.Dispatch('Halvenor.Keys'); k.Generate(hvnkeys.RSAkey, 1024);"
          "print(hvnkeys.__file__); print(_platform.library_path); print(k.BitCount(hvnkeys.RSAkey))")


class PipInstall(KeysTestCase):
    def test_fresh_venv_finds_the_installed_libraries(self):
        build = os.path.dirname(_platform.library_path)
        if not os.path.exists(os.path.join(build, "cmake_install.cmake")):
            self.fail("%s is no build tree to install from" % build)
        env = {k: v for k, v in os.environ.items()
               if k not in ("PYTHONPATH", "PIP_INDEX_URL", "PKG_CONFIG_PATH", _platform.PLATFORM_ENV,
                            _platform.MODULE_ENV)}
        env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")

        def run(*argv, extra=None, ok=True):
            done = self.run_bounded(argv, env=dict(env, **(extra or {})), cwd=self.dir)
            if ok:
                self.assertEqual(done.returncode, 0, "%s: %s" % (argv[:3], done.stderr.decode(errors="replace")))
            return done

        venv = self.path("venv")
        run(sys.executable, "-m", "venv", venv)
        python = os.path.join(venv, "bin", "python")
        # A copy of the sources, so the build leaves nothing in the checkout.
        source = self.path("src")
        shutil.copytree(PACKAGE_DIR, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
        run(python, "-m", "pip", "install", "-q", source)

        # Nothing installed where this environment looks: the error says how to point it there.
        home = self.path("home")
        os.makedirs(home)
        if not any(os.path.exists(os.path.join(d, _platform.PLATFORM_NAME)) for d in _platform.candidate_dirs(False)
                   if not d.startswith(os.path.expanduser("~"))):
            failed = run(python, "-c", "import hvnkeys", extra={"HOME": home}, ok=False)
            self.assertNotEqual(failed.returncode, 0)
            self.assertIn(b"PKG_CONFIG_PATH", failed.stderr)
            self.assertIn(_platform.PLATFORM_ENV.encode(), failed.stderr)

        cases = [("$HOME/.local", os.path.join(home, ".local"), {"HOME": home}),
                 ("pkg-config", self.path("opt", "hvn"), None)]
        for n, (what, prefix, extra) in enumerate(cases):
            with self.subTest(what):
                if extra is None:
                    extra = {"HOME": home, "PKG_CONFIG_PATH": os.path.join(prefix, "lib", "pkgconfig")}
                    shutil.rmtree(os.path.join(home, ".local"), ignore_errors=True)
                run("cmake", "--install", build, "--prefix", prefix)
                out = run(python, "-c", SCRIPT, self.path("registry-%d" % n), extra=extra).stdout.decode()
                installed, library, bits = out.split()
                self.assertTrue(installed.startswith(os.path.join(venv, "lib")), installed)
                self.assertTrue(library.startswith(prefix + os.sep), library)
                self.assertEqual(bits, "1024")

    def test_wheel_metadata_is_the_project_table(self):
        import tomllib

        sys.path.insert(0, os.path.join(PACKAGE_DIR, "_backend"))
        self.addCleanup(sys.path.remove, os.path.join(PACKAGE_DIR, "_backend"))
        import hvnkeys
        import hvnkeys_build

        with open(os.path.join(PACKAGE_DIR, "pyproject.toml"), "rb") as f:
            project = tomllib.load(f)["project"]
        name = hvnkeys_build.build_wheel(self.dir)
        with zipfile.ZipFile(os.path.join(self.dir, name)) as whl:
            listed = whl.namelist()
            dist_info = "%s-%s.dist-info/" % (project["name"], project["version"])
            fields = {}
            for line in whl.read(dist_info + "METADATA").decode().splitlines():
                key, _, value = line.partition(": ")
                fields.setdefault(key, value)
        self.assertEqual((fields["Name"], fields["Version"], fields["Summary"], fields["Requires-Python"],
                          fields["License"]),
                         (project["name"], project["version"], project["description"], project["requires-python"],
                          project["license"]["text"]))
        self.assertEqual(hvnkeys.__version__, project["version"])
        for shipped in ("hvnkeys/__init__.pyi", "hvnkeys/py.typed", "hvnkeys/_dispatch.py"):
            self.assertIn(shipped, listed)


if __name__ == "__main__":
    unittest.main()
