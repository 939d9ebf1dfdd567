"""Scripts against the peers: a puttygen-made PuTTY file in, PEM files out that ssh-keygen and
openssl read, and text that reaches the component as its UTF-8 bytes."""

import base64
import hashlib
import os
import unittest

from _support import KeysTestCase, blob_fields, hvnkeys

PASSPHRASE = "correct horse battery"


class TypicalScript(KeysTestCase):
    def test_putty_file_to_openssh_text_fingerprint_and_pem(self):
        pass_file = self.write("pass", PASSPHRASE.encode())
        ppk = self.path("k.ppk")
        self.run_tool("puttygen", "-t", "rsa", "-b", "2048", "--ppk-param", "version=2",
                      "--new-passphrase", pass_file, "-o", ppk)
        expected = self.run_tool("puttygen", ppk, "--old-passphrase", pass_file, "-O", "public-openssh",
                                 "-o", "/dev/stdout").stdout.decode().split()[:2]

        k = self.new()
        k.Load(ppk, PASSPHRASE)
        self.assertEqual(k.BitCount(hvnkeys.RSAkey), 2048)
        line = k.PublicKeyOpenSSH(hvnkeys.RSAkey)
        self.assertEqual(line.split()[:2], expected)

        blob = base64.b64decode(expected[1])
        md5 = hashlib.md5(blob).digest()
        self.assertEqual(hvnkeys.to_bytes(k.FingerPrint(hvnkeys.RSAkey)), md5)
        self.assertEqual(hvnkeys.to_bytes(k.FingerPrint(hvnkeys.RSAkey, 1)), hashlib.sha1(blob).digest())

        pem = self.path("k.pem")
        k.Save(hvnkeys.RSAkey, pem)
        os.chmod(pem, 0o600)
        derived = self.run_tool("ssh-keygen", "-y", "-f", pem).stdout.decode().split()[:2]
        self.assertEqual(derived, expected)

    def test_wrong_passphrase_keeps_the_slot_empty(self):
        pass_file = self.write("pass", PASSPHRASE.encode())
        ppk = self.path("k.ppk")
        self.run_tool("puttygen", "-t", "rsa", "-b", "1024", "--ppk-param", "version=2",
                      "--new-passphrase", pass_file, "-o", ppk)
        k = self.new()
        with self.assertRaises(hvnkeys.KeysError):
            k.Load(ppk, PASSPHRASE + "x")
        with self.assertRaises(hvnkeys.KeysError) as caught:
            k.BitCount(hvnkeys.RSAkey)
        self.assertEqual(caught.exception.code, 30002)


class TextAsUtf8(KeysTestCase):
    PASSPHRASE = "pässwörd €✓"

    def modulus(self, k):
        e, n = blob_fields(k.PublicKeyData(hvnkeys.RSAkey))[1:]
        return int.from_bytes(n, "big")

    def openssl_modulus(self, pem, secret):
        done = self.run_tool("openssl", "rsa", "-in", pem, "-passin", "file:" + self.write("secret", secret),
                             "-noout", "-modulus", check=False)
        if done.returncode != 0:
            return None
        return int(done.stdout.decode().strip().split("=", 1)[1], 16)

    def test_non_ascii_passphrase_and_path_reach_the_component_as_utf8(self):
        k = self.new()
        k.Generate(hvnkeys.RSAkey, 1024)
        os.mkdir(self.path("ключи"))
        pem = self.path("ключи", "schlüssel €.pem")
        k.Save(hvnkeys.RSAkey, pem, self.PASSPHRASE)
        self.assertTrue(os.path.exists(pem), os.listdir(self.path("ключи")))
        utf8 = self.PASSPHRASE.encode("utf-8")
        self.assertEqual(self.openssl_modulus(pem, utf8), self.modulus(k))
        # The same characters as Windows-1252 bytes are another passphrase.
        self.assertIsNone(self.openssl_modulus(pem, "pässwörd €".encode("cp1252")))

        # Read back with the passphrase as str and as its bytes, and the path as bytes.
        for path, secret in [(pem, self.PASSPHRASE), (os.fsencode(pem), utf8)]:
            with self.subTest(secret=type(secret).__name__):
                other = self.new()
                other.Load(path, secret)
                self.assertEqual(self.modulus(other), self.modulus(k))

    def test_passphrase_bytes_that_are_not_utf8_are_passed_unchanged(self):
        k = self.new()
        k.Generate(hvnkeys.RSAkey, 1024)
        pem = self.path("k.pem")
        secret = b"\xff\x81\x9d\xe9 raw"
        k.Save(hvnkeys.RSAkey, pem, secret)
        self.assertEqual(self.openssl_modulus(pem, secret), self.modulus(k))


if __name__ == "__main__":
    unittest.main()
