"""Dispatch of a ProgID or an object, nothing that crashes the interpreter, and the Pythonic
subclasses of KeysError."""

import os
import sys
import textwrap
import unittest

from _support import KeysTestCase, hvnkeys


class DispatchArguments(KeysTestCase):
    def test_progid_or_object(self):
        k = hvnkeys.Dispatch("Halvenor.Keys")
        self.assertEqual(k.Version, "1.3.0.16")
        k.Generate(hvnkeys.DSAkey, 1024)
        same = hvnkeys.Dispatch(k)
        self.assertEqual(same.BitCount(hvnkeys.DSAkey), 1024)  # the same object, not a new one
        del k
        self.assertEqual(same.BitCount(hvnkeys.DSAkey), 1024)
        self.assertIsInstance(same, hvnkeys.Dispatch)

    def test_nothing_a_caller_passes_crashes_the_interpreter(self):
        # In a child, so a crash is a failed test and not a dead test run.
        script = textwrap.dedent("""
            import sys
            sys.path.insert(0, sys.argv[1])
            import hvnkeys
            from hvnkeys import registration
            registration.register(sys.argv[2])
            k = hvnkeys.CreateObject("Halvenor.Keys")
            bad = [0, 1, 0xdeadbeef, -1, 1 << 70, None, b"Halvenor.Keys", 2.5, object(), [], "", "{bad-guid}",
                   "Halvenor.NoSuch", "{00000000-0000-0000-0000-000000000000}"]
            for value in bad:
                for call in (hvnkeys.Dispatch, hvnkeys.CreateObject):
                    try:
                        call(value)
                    except (hvnkeys.KeysError, TypeError, ValueError):
                        pass
            # Every member with arguments of every kind; then a released object.
            args = [None, 0, -1, 1 << 40, "x" * 10000, b"\\0\\1", bytearray(3), 1.5, True, [1], {}, k, hvnkeys.Missing]
            for name in dir(k):
                for a in args:
                    for b in args[:6]:
                        try:
                            member = getattr(k, name)
                            if callable(member):
                                member(a, b)
                        except (hvnkeys.KeysError, TypeError, ValueError, OverflowError, AttributeError):
                            pass
            k.__del__()
            try:
                k.Version
            except ValueError:
                pass
            print("survived")
        """)
        package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        done = self.run_bounded([sys.executable, "-c", script, package, self.path("registry")], cwd=self.dir)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertEqual(done.stdout.strip(), b"survived")


class PythonicErrors(KeysTestCase):
    def test_missing_files(self):
        k = self.new()
        k.Generate(hvnkeys.RSAkey, 1024)
        missing = self.path("no-such-key")
        cases = [
            ("Load", lambda: k.Load(missing), missing),
            ("PublicKeyLoad", lambda: k.PublicKeyLoad(missing), missing),
            ("Save into no directory", lambda: k.Save(hvnkeys.RSAkey, self.path("no", "dir", "k.pem")),
             self.path("no", "dir", "k.pem")),
            ("path object", lambda: k.Load(__import__("pathlib").Path(missing)), __import__("pathlib").Path(missing)),
        ]
        for what, call, name in cases:
            with self.subTest(what):
                with self.assertRaises(FileNotFoundError) as caught:
                    call()
                e = caught.exception
                self.assertIsInstance(e, hvnkeys.KeysError)
                self.assertIn(e.code, (30001, 30005, 30006))
                self.assertEqual(e.filename, name)
        # Key text that does not import is no missing file.
        with self.assertRaises(hvnkeys.KeysError) as caught:
            k.Load("-----BEGIN RSA PRIVATE KEY-----\nnonsense\n-----END RSA PRIVATE KEY-----\n")
        self.assertNotIsInstance(caught.exception, FileNotFoundError)

    def test_type_and_attribute_errors_are_keys_errors_too(self):
        k = self.new()
        cases = [
            (TypeError, lambda: k.BitCount("RSA"), 0x80020005),
            (TypeError, lambda: k.Generate(hvnkeys.RSAkey, 1024, 3), 0x8002000E),
            (TypeError, lambda: k.Save(hvnkeys.RSAkey, [self.path("k")]), 0x80020005),
            (TypeError, lambda: k.Load(self.path("k"), NoSuch=1), 0x80020004),
            (AttributeError, lambda: k.NoSuchMember, 0x80020006),
        ]
        for kind, call, status in cases:
            with self.subTest(status=hex(status)):
                with self.assertRaises(kind) as caught:
                    call()
                self.assertIsInstance(caught.exception, hvnkeys.KeysError)
                self.assertEqual(caught.exception.status, status)
        # A component failure stays a plain KeysError.
        with self.assertRaises(hvnkeys.KeysError) as caught:
            k.BitCount(hvnkeys.RSAkey)
        self.assertNotIsInstance(caught.exception, (TypeError, AttributeError, OSError))


if __name__ == "__main__":
    unittest.main()
