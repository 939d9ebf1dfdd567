"""What Python sees of the object: signatures and help from the type library, the stub, read-only
properties, the hint to register, and the reused call buffers under two threads and every text."""

import inspect
import os
import pydoc
import threading
import unittest

from _support import KeysTestCase, hvnkeys
from hvnkeys import _platform, _stub, registration


class Introspection(KeysTestCase):
    def test_signatures_and_help_come_from_the_type_library(self):
        k = self.new()
        cases = [
            (k.Load, "(Filename: str, Password: Any = hvnkeys.Missing) -> None", "Loads key from the file."),
            (k.BitCount, "(KeyType: int) -> int", "Determines number of bits in the key."),
            (k.set_PrivateKeyData, "(KeyType: int, value: bytes) -> None", "Holds private key - as byte array."),
        ]
        for member, signature, doc in cases:
            with self.subTest(member.__name__):
                self.assertEqual(str(inspect.signature(member)).replace("typing.", ""), signature)
                self.assertTrue(member.__doc__.startswith(doc), member.__doc__)
        text = pydoc.render_doc(k, renderer=pydoc.plaintext)
        self.assertIn("Save(self, KeyType: int, Filename: str, Password: Any = hvnkeys.Missing) -> None", text)
        self.assertIn("Holds version information.", text)

    def test_checked_in_stub_is_what_the_type_library_renders(self):
        import ast

        with open(os.path.join(os.path.dirname(hvnkeys.__file__), "__init__.pyi")) as f:
            stub = f.read()
        self.assertEqual(stub, _stub.render(),
                         "regenerate with: python3 -m hvnkeys._stub > bindings/python/hvnkeys/__init__.pyi")
        tree = ast.parse(stub)  # and it is Python a type checker reads
        classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
        members = {n.name for n in classes["IKeys"].body if isinstance(n, ast.FunctionDef)}
        self.assertLessEqual({"Load", "Save", "Version", "set_PrivateKey", "PublicKeyOpenSSH"}, members)


class Assignment(KeysTestCase):
    def test_read_only_and_argument_properties_refuse_plain_assignment(self):
        k = self.new()
        k.Generate(hvnkeys.RSAkey, 1024)
        line = k.PublicKeyOpenSSH(hvnkeys.RSAkey)
        for name in ("Version", "version", "PublicKeyOpenSSH", "PrivateKey"):
            with self.subTest(name):
                with self.assertRaises(AttributeError) as caught:
                    setattr(k, name, "x")
                self.assertIsInstance(caught.exception, hvnkeys.KeysError)
        self.assertEqual((k.Version, k.PublicKeyOpenSSH(hvnkeys.RSAkey)), ("1.3.0.16", line))


class Registration(KeysTestCase):
    def test_unregistered_class_says_how_to_register(self):
        registration.use_registry(self.path("empty-registry"))
        for progid in ("Halvenor.Keys", "{00000000-0000-0000-0000-0000000000AB}"):
            with self.subTest(progid):
                with self.assertRaises(hvnkeys.KeysError) as caught:
                    hvnkeys.CreateObject(progid)
                self.assertIn(caught.exception.status, (_platform.CO_E_CLASSSTRING, _platform.REGDB_E_CLASSNOTREG))
                self.assertIn("python3 -m hvnkeys.registration", str(caught.exception))


class CallBuffers(KeysTestCase):
    def test_text_through_the_code_page_matches_the_platform(self):
        # The binding converts in Python from the platform's own table; every kind of byte and a
        # unit the page lacks must come out as the platform's conversion gives it.
        texts = ["", "plain", "caf\u00e9", "\u20ac and \u2122", "nul\0inside", "\udc81\udc8d\udcff raw bytes",
                 "\u4e00 wide", "\U0001f511 astral"]
        for text in texts:
            with self.subTest(text=text):
                raw = _platform.encode_text(text)
                b = _platform.alloc_str(text)
                try:
                    units, n = _platform.text_to_units(raw)
                    self.assertEqual(_platform.lib.SysStringLen(b), n)
                    if n:
                        import ctypes

                        self.assertEqual(ctypes.string_at(b, 2 * n), bytes(units)[:2 * n])
                    self.assertEqual(_platform.bstr_text(b), _platform.units_to_text(b, n) if n else b"")
                    self.assertEqual(_platform.bstr_str(b), text)
                finally:
                    _platform.lib.SysFreeString(b)
        # Units the page has no byte for (from a UTF-16 BSTR) give the platform's '?'.
        wide = "\u4e00x\U0001f511"
        data = wide.encode("utf-16-le")
        b = _platform.lib.SysAllocStringLen(data, len(data) // 2)
        try:
            self.assertEqual(_platform.bstr_text(b), _platform.units_to_text(b, len(data) // 2))
            self.assertEqual(_platform.bstr_text(b)[1:2], b"x")
        finally:
            _platform.lib.SysFreeString(b)

    def test_two_threads_on_one_object_get_whole_results(self):
        # Wrong use (the object belongs to one thread), but it must not mix the threads' buffers.
        k = self.new()
        k.Generate(hvnkeys.RSAkey, 1024)
        private = k.PrivateKey(hvnkeys.RSAkey)
        expected = (k.PublicKeyOpenSSH(hvnkeys.RSAkey), k.BitCount(hvnkeys.RSAkey), k.PublicKeyData(hvnkeys.RSAkey))
        start = hvnkeys.live_counts()
        wrong = []

        def work(n):
            for i in range(n):
                got = (k.PublicKeyOpenSSH(hvnkeys.RSAkey), k.BitCount(hvnkeys.RSAkey), k.PublicKeyData(hvnkeys.RSAkey))
                if got != expected:
                    wrong.append(got)
                k.set_PrivateKey(hvnkeys.RSAkey, private)  # a string argument and a put

        threads = [threading.Thread(target=work, args=(300,)) for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])
        self.assertEqual(hvnkeys.live_counts(), start)


if __name__ == "__main__":
    unittest.main()
