"""Class Keys2 from Python: its own class with the inherited members, and two members whose
names differ only in case (FingerPrint of IKeys, Fingerprint of IKeys2) each reached by its own
spelling."""

import hashlib
import inspect
import unittest

from _support import KeysTestCase, hvnkeys


class Keys2(KeysTestCase):
    def test_inherited_members_take_the_new_key_types(self):
        k = hvnkeys.CreateObject("Halvenor.Keys.2")
        self.assertEqual(type(k).__name__, "IKeys2")
        for key_type, bits, name in [(hvnkeys.ED25519key, None, b"ssh-ed25519"),
                                     (hvnkeys.ECDSAkey, 384, b"ecdsa-sha2-nistp384")]:
            with self.subTest(name=name):
                k.Generate(key_type, *([bits] if bits else []))
                blob = k.PublicKeyData(key_type)
                self.assertEqual(blob[4:4 + len(name)], name)
                self.assertEqual(k.PublicKeyOpenSSH(key_type).split()[0], name.decode())
                self.assertEqual(k.FingerPrintData(key_type), hashlib.md5(blob).digest())
        self.assertEqual(k.BitCount(hvnkeys.ECDSAkey), 384)
        self.assertEqual(str(inspect.signature(k.LoadKey)).replace("typing.", ""),
                         "(Filename: str, Password: Any = hvnkeys.Missing) -> int")
        # Class Keys still refuses the new types.
        with self.assertRaises(hvnkeys.KeysError) as caught:
            self.new().Generate(hvnkeys.ED25519key)
        self.assertEqual(caught.exception.code, 30002)

    def test_names_that_differ_only_in_case(self):
        k = hvnkeys.CreateObject("Halvenor.Keys.2")
        k.Generate(hvnkeys.RSAkey, 1024)
        blob = k.PublicKeyData(hvnkeys.RSAkey)
        # FingerPrint (DISPID 1) is the MD5 digest's raw bytes, whatever IKeys2 adds.
        self.assertEqual(hvnkeys.to_bytes(k.FingerPrint(hvnkeys.RSAkey)), hashlib.md5(blob).digest())
        self.assertIn("Fingerprint", dir(k))
        self.assertNotEqual(k.Fingerprint.__doc__, k.FingerPrint.__doc__)
        for spelling in ("fingerprint", "FINGERPRINT"):
            with self.subTest(spelling):
                with self.assertRaises(AttributeError) as caught:
                    getattr(k, spelling)
                self.assertIn("FingerPrint and Fingerprint", str(caught.exception))
        self.assertEqual(k.bitcount(hvnkeys.RSAkey), 1024)  # one spelling: any case finds it


if __name__ == "__main__":
    unittest.main()
