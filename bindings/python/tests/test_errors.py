"""Failures: the component's errors as KeysError, dispatch failures, unknown names."""

import unittest

from _support import KeysTestCase, hvnkeys


class ComponentErrors(KeysTestCase):
    def test_empty_slot_and_bad_key_type(self):
        k = self.new()
        k.Generate(hvnkeys.RSAkey, 1024)
        for call in [lambda: k.BitCount(hvnkeys.DSAkey), lambda: k.BitCount(2),
                     lambda: k.Generate(2, 1024), lambda: k.PublicKeyOpenSSH(-1)]:
            with self.subTest():
                with self.assertRaises(hvnkeys.KeysError) as caught:
                    call()
                e = caught.exception
                self.assertEqual((e.status, e.code), (0x800A7532, 30002))
                self.assertEqual(e.description, "Invalid key type.")
                self.assertEqual(e.source, "Halvenor.Keys.1")
                self.assertIn("Invalid key type.", str(e))
        self.assertEqual(k.BitCount(hvnkeys.RSAkey), 1024)  # the filled slot is untouched

    def test_keys_not_loaded(self):
        k = self.new()
        with self.assertRaises(hvnkeys.KeysError) as caught:
            k.Save(hvnkeys.RSAkey, self.path("k.pem"))
        self.assertEqual(caught.exception.code, 30010)
        self.assertEqual(caught.exception.description, "Keys not loaded or generated.")

    def test_error_description_does_not_outlive_the_failing_call(self):
        k = self.new()
        with self.assertRaises(hvnkeys.KeysError):
            k.BitCount(hvnkeys.RSAkey)
        self.assertEqual(k.Version, "1.3.0.16")
        k.Generate(hvnkeys.RSAkey, 1024)
        self.assertEqual(k.BitCount(hvnkeys.RSAkey), 1024)


class DispatchErrors(KeysTestCase):
    def test_unknown_names_raise_attribute_error(self):
        k = self.new()
        for name in ["Nope", "set_Nope", "set_Version", "Generat"]:
            with self.subTest(name=name):
                with self.assertRaises(AttributeError):
                    getattr(k, name)
        self.assertFalse(hasattr(k, "_private"))

    def test_calls_the_dispatcher_refuses(self):
        k = self.new()
        pem = self.path("k.pem")
        cases = [
            ("too many arguments", lambda: k.Generate(hvnkeys.RSAkey, 1024, 3), 0x8002000E, None),
            ("required argument missing", lambda: k.Load(), 0x8002000E, None),
            ("text for a key type", lambda: k.BitCount("RSA"), 0x80020005, 0),
            ("number too large for a key type", lambda: k.BitCount(1 << 40), 0x8002000A, 0),
            ("text for a byte array", lambda: k.set_PrivateKeyData(hvnkeys.RSAkey, "abc"), 0x80020005, 1),
            ("put of a get-only property", lambda: setattr(k, "Version", "2"), 0x80020003, None),
            ("bad file name argument", lambda: k.Save(hvnkeys.RSAkey, [pem]), None, None),
        ]
        for what, call, status, argument in cases:
            with self.subTest(what):
                if status is None:
                    with self.assertRaises(TypeError):
                        call()
                    continue
                with self.assertRaises(hvnkeys.KeysError) as caught:
                    call()
                self.assertEqual(hex(caught.exception.status), hex(status))
                self.assertEqual(caught.exception.argument, argument)
                self.assertTrue(caught.exception.description)

    def test_unknown_progid(self):
        with self.assertRaises(hvnkeys.KeysError) as caught:
            hvnkeys.CreateObject("Halvenor.NoSuchClass")
        self.assertEqual(caught.exception.status, 0x800401F3)


if __name__ == "__main__":
    unittest.main()
