"""Shared pieces of the binding's tests: the package on the path, a private registry per test,
peer tools and the public key blob."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import hvnkeys  # noqa: E402
from hvnkeys import registration  # noqa: E402


# Seconds a child process may take before a test gives up on it.
CHILD_BOUND = 240


class KeysTestCase(unittest.TestCase):
    """Each test registers the module into its own registry file, never the machine-wide one."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="hvnkeys-py-")
        self.addCleanup(self._tmp.cleanup)
        self.dir = self._tmp.name
        self.registry = os.path.join(self.dir, "registry")
        registration.register(self.registry)
        self.addCleanup(registration.use_registry, None)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def new(self):
        return hvnkeys.CreateObject("Halvenor.Keys")

    def require_tool(self, name):
        if shutil.which(name) is None:
            self.fail("peer tool %s is not installed" % name)

    def run_bounded(self, argv, timeout=CHILD_BOUND, **kwargs):
        """subprocess.run with a bound: past it the child is killed and the test fails with what
        the child had written."""
        try:
            return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **kwargs)
        except subprocess.TimeoutExpired as e:
            self.fail("%s still running after %ds, killed; it wrote %r and %r" % (argv[:3], timeout, e.stdout, e.stderr))

    def run_tool(self, *argv, check=True):
        self.require_tool(argv[0])
        done = self.run_bounded(argv)
        if check and done.returncode != 0:
            self.fail("%s failed (%d): %s" % (" ".join(map(str, argv)), done.returncode,
                                              done.stderr.decode(errors="replace")))
        return done

    def write(self, name, data, mode=0o600):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(data)
        os.chmod(p, mode)
        return p


def blob_fields(blob):
    """The SSH strings of a public key blob."""
    fields, pos = [], 0
    while pos < len(blob):
        (n,) = struct.unpack(">I", blob[pos:pos + 4])
        fields.append(blob[pos + 4:pos + 4 + n])
        pos += 4 + n
    if pos != len(blob):
        raise ValueError("blob overruns its end")
    return fields
