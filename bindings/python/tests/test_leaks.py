"""Every BSTR and SAFEARRAY the binding makes or receives is freed: the platform's live counts
come back to where they started after 10,000 calls over every kind of argument and result."""

import ctypes
import unittest

from _support import KeysTestCase, hvnkeys
from hvnkeys import _platform


class NoLeaks(KeysTestCase):
    def test_counts_see_a_live_string_and_array(self):
        # Without this the loop below could pass against counters that never move.
        start = hvnkeys.live_counts()
        b = _platform.alloc_bstr(b"abc")
        psa = hvnkeys._variant.make_byte_array(b"xyz")
        self.assertEqual(hvnkeys.live_counts(), (start[0] + 1, start[1] + 1))
        _platform.lib.SysFreeString(b)
        _platform.lib.SafeArrayDestroy(psa)
        self.assertEqual(hvnkeys.live_counts(), start)

    def test_ten_thousand_calls(self):
        a, b = self.new(), self.new()
        a.Generate(hvnkeys.RSAkey, 1024)
        pem = self.path("k.pem")
        a.Save(hvnkeys.RSAkey, pem, "pass")

        def one_round():
            data = a.PrivateKeyData(hvnkeys.RSAkey)           # array out
            b.set_PrivateKeyData(hvnkeys.RSAkey, data)        # array in, put
            text = b.PublicKeyOpenSSH(hvnkeys.RSAkey)         # string out
            a.FingerPrintData(hvnkeys.RSAkey, "1")            # string in a VARIANT, VARIANT array out
            b.Load(pem, "pass")                                 # strings in
            try:
                b.BitCount(hvnkeys.DSAkey)                    # error description strings
            except hvnkeys.KeysError:
                pass
            try:
                b.BitCount("x")                               # refused before the call
            except hvnkeys.KeysError:
                pass
            return text

        one_round()  # first use loads the type library and caches names
        start = hvnkeys.live_counts()
        calls = 0
        while calls < 10000:
            one_round()
            calls += 7
        self.assertEqual(hvnkeys.live_counts(), start)
        del a, b
        self.assertEqual(hvnkeys.live_counts(), start)

    def test_objects_are_released(self):
        # Objects count in the module's lock: CanUnloadNow answers S_OK once all are gone.
        dll = ctypes.CDLL(_platform.module_path())
        dll.DllCanUnloadNow.restype = ctypes.c_int32
        keys = [self.new() for _ in range(3)]
        self.assertEqual(dll.DllCanUnloadNow(), 1)  # S_FALSE while they live
        keys[0].Generate(hvnkeys.RSAkey, 1024)
        del keys
        self.assertEqual(dll.DllCanUnloadNow(), 0)


if __name__ == "__main__":
    unittest.main()
