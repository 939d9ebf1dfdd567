"""The README's Python examples run as written (one after the other, as a reader pastes them),
and the signature and certificate they make are the peers' too: ssh-keygen -Y check-novalidate
accepts the .sig, ssh-keygen -L reads the certificate."""

import os
import re
import sys

from _support import KeysTestCase

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "README.md")


class Readme(KeysTestCase):
    def test_python_examples_run_and_the_peers_read_their_output(self):
        with open(README) as f:
            text = f.read()
        section = text[text.index("## Scripting from Python"):]
        section = section[:section.index("\n## ", 1)] if "\n## " in section[1:] else section
        blocks = re.findall(r"```python\n(.*?)```", section, re.S)
        self.assertGreaterEqual(len(blocks), 2)
        work = self.path("work")
        os.makedirs(work)
        script = ("import sys, tempfile\nsys.path.insert(0, sys.argv[1])\nfrom hvnkeys import registration\n"
                  "registration.register(sys.argv[2])\ntempfile.mkdtemp = lambda: sys.argv[3]\n" + "\n".join(blocks))
        package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        done = self.run_bounded([sys.executable, "-c", script, package, self.path("registry"), work], cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        out = done.stdout.decode()
        self.assertIn("30002 Invalid key type. Halvenor.Keys.1", out)
        self.assertRegex(out, r"ssh-ed25519 SHA256:[A-Za-z0-9+/]{43}\n")

        public = self.write("id_ed25519.pub", self.run_tool("ssh-keygen", "-y", "-P", "a long passphrase", "-f",
                                                            os.path.join(work, "id_ed25519")).stdout)
        report = os.path.join(work, "report.txt")
        with open(report, "rb") as data:
            checked = self.run_bounded(["ssh-keygen", "-Y", "check-novalidate", "-n", "file", "-f", public,
                                        "-s", report + ".sig"], stdin=data)
        self.assertEqual(checked.returncode, 0, checked.stderr.decode(errors="replace"))
        listed = self.run_tool("ssh-keygen", "-L", "-f", os.path.join(work, "id_ecdsa-cert.pub")).stdout.decode()
        self.assertIn("ecdsa-sha2-nistp256-cert-v01@openssh.com user certificate", listed)
        self.assertRegex(listed, r"Principals: \n\s+alice\n")
        self.assertRegex(listed, r"Valid: from \S+ to \S+")
