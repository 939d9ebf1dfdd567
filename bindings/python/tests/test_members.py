"""Members by name: key data moved between objects, byte results, XML, argument marshalling."""

import hashlib
import unittest

from _support import KeysTestCase, blob_fields, hvnkeys

class Constants(KeysTestCase):
    def test_key_types_come_from_the_type_libraries(self):
        # RSAkey and DSAkey from type library 1.0, the grown enumeration and the error codes
        # from the second (Keys2's).
        values = hvnkeys.type_library_constants()
        self.assertLessEqual({"RSAkey": 0, "DSAkey": 1, "ED25519key": 2, "ECDSAkey": 3,
                              "errInvalidKeyType": 30002}.items(), values.items())
        self.assertEqual((hvnkeys.RSAkey, hvnkeys.DSAkey, hvnkeys.ED25519key, hvnkeys.ECDSAkey), (0, 1, 2, 3))
        with self.assertRaises(AttributeError):
            hvnkeys.Ed448key

    def test_version_is_a_plain_attribute(self):
        k = self.new()
        self.assertEqual(k.Version, "1.3.0.16")
        self.assertEqual(k.version, "1.3.0.16")  # names match without regard to case


class KeyData(KeysTestCase):
    def keyed(self, key_type):
        k = self.new()
        k.Generate(key_type, 1024)
        return k

    def test_key_moves_between_objects_through_private_key_data(self):
        for key_type, wrap in [(hvnkeys.RSAkey, bytes), (hvnkeys.DSAkey, bytes), (hvnkeys.RSAkey, bytearray),
                               (hvnkeys.DSAkey, memoryview)]:
            with self.subTest(key_type=key_type, given=wrap.__name__):
                a = self.keyed(key_type)
                data = a.PrivateKeyData(key_type)
                self.assertIsInstance(data, bytes)
                self.assertEqual(blob_fields(data)[0], b"ssh-rsa" if key_type == hvnkeys.RSAkey else b"ssh-dss")
                b = self.new()
                b.set_PrivateKeyData(key_type, wrap(data))
                self.assertEqual(b.PrivateKeyData(key_type), data)
                self.assertEqual(b.PublicKeyOpenSSH(key_type), a.PublicKeyOpenSSH(key_type))
                with self.assertRaises(hvnkeys.KeysError):  # the other slot stays empty
                    b.BitCount(hvnkeys.DSAkey if key_type == hvnkeys.RSAkey else hvnkeys.RSAkey)

    def test_private_key_string_round_trips_raw_bytes(self):
        a = self.keyed(hvnkeys.RSAkey)
        text = a.PrivateKey(hvnkeys.RSAkey)
        self.assertIsInstance(text, str)
        self.assertEqual(hvnkeys.to_bytes(text), a.PrivateKeyData(hvnkeys.RSAkey))
        b = self.new()
        b.set_PrivateKey(hvnkeys.RSAkey, text)
        self.assertEqual(b.PrivateKeyData(hvnkeys.RSAkey), a.PrivateKeyData(hvnkeys.RSAkey))

    def test_fingerprints_and_public_key_data_are_bytes(self):
        for key_type, name in [(hvnkeys.RSAkey, b"ssh-rsa"), (hvnkeys.DSAkey, b"ssh-dss")]:
            with self.subTest(key_type=key_type):
                k = self.keyed(key_type)
                blob = k.PublicKeyData(key_type)
                self.assertIsInstance(blob, bytes)
                self.assertEqual(blob_fields(blob)[0], name)
                self.assertEqual(hvnkeys.to_bytes(k.PublicKey(key_type)), blob)
                md5, sha1 = k.FingerPrintData(key_type), k.FingerPrintData(key_type, 1)
                self.assertEqual((len(md5), len(sha1)), (16, 20))
                self.assertEqual(md5, hashlib.md5(blob).digest())
                self.assertEqual(sha1, hashlib.sha1(blob).digest())
                self.assertEqual(k.FingerPrintData(key_type, DigestType=1), sha1)

    def test_xml_round_trip(self):
        for key_type in (hvnkeys.RSAkey, hvnkeys.DSAkey):
            a = self.keyed(key_type)
            for include_private in (True, False):
                with self.subTest(key_type=key_type, include_private=include_private):
                    xml = a.ToXmlString(key_type, include_private)
                    self.assertIsInstance(xml, str)
                    b = self.new()
                    b.FromXmlString(xml)
                    self.assertEqual(b.PublicKeyData(key_type), a.PublicKeyData(key_type))
                    if include_private:
                        self.assertEqual(b.PrivateKeyData(key_type), a.PrivateKeyData(key_type))
                        self.assertEqual(b.ToXmlString(key_type, True), xml)
                    else:  # only the public half came across
                        with self.assertRaises(hvnkeys.KeysError) as caught:
                            b.ToXmlString(key_type, False)
                        self.assertEqual(caught.exception.code, 30011)


class Marshalling(KeysTestCase):
    def test_bit_count_by_type_of_argument(self):
        # The component converts what it is given: a number, a numeric string, or nothing (1024).
        for given, bits in [((512 + 256,), 768), (("1024",), 1024), ((), 1024), ((hvnkeys.Missing,), 1024),
                            ((None,), 1024)]:
            with self.subTest(given=given):
                k = self.new()
                k.Generate(hvnkeys.RSAkey, *given)
                self.assertEqual(k.BitCount(hvnkeys.RSAkey), bits)

    def test_omitted_argument_in_the_middle_and_by_keyword(self):
        k = self.new()
        k.Generate(hvnkeys.RSAkey, 1024)
        pem = self.path("k.pem")
        k.Save(hvnkeys.RSAkey, pem, hvnkeys.Missing)
        with open(pem, "rb") as f:
            self.assertNotIn(b"ENCRYPTED", f.read())
        k.Save(hvnkeys.RSAkey, Filename=pem, Password="secret")
        with open(pem, "rb") as f:
            self.assertIn(b"ENCRYPTED", f.read())
        other = self.new()
        other.Load(pem, Password="secret")
        self.assertEqual(other.PublicKeyData(0), k.PublicKeyData(0))
        with self.assertRaises(TypeError):
            k.Save(hvnkeys.RSAkey, pem, Colour="blue")

    def test_path_like_filename(self):
        import pathlib

        k = self.new()
        k.Generate(hvnkeys.DSAkey, 1024)
        path = pathlib.Path(self.path("pub.txt"))
        k.PublicKeySave(hvnkeys.DSAkey, path)
        other = self.new()
        other.PublicKeyLoad(path)
        self.assertEqual(other.PublicKeyData(hvnkeys.DSAkey), k.PublicKeyData(hvnkeys.DSAkey))


if __name__ == "__main__":
    unittest.main()
