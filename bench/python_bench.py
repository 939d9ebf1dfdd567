#!/usr/bin/python3
"""Paired timings of the Python binding, in one process:

  member call through hvnkeys      vs  the same Invoke with ctypes objects built once
  hvnkeys exports                  vs  python cryptography's equivalent on the same key

Blocks of each side alternate A B B A; a block's ratio is (A1 + A2) / (B1 + B2); the figure is the
median of the block ratios with its quartiles. Run with Debian's python3 (python3-cryptography):

  /usr/bin/python3 bench/python_bench.py [--build DIR] [--package DIR] [--blocks N] [--only REGEX]

--package points at another copy of bindings/python (to pair a change against the code before it).
"""

import argparse
import base64
import ctypes
import hashlib
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def quartiles(values):
    q = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q[0], q[2]


def calibrate(fn, seconds):
    n = 1
    while True:
        t = time.perf_counter()
        for _ in range(n):
            fn()
        took = time.perf_counter() - t
        if took >= seconds / 4:
            return max(1, int(n * seconds / took))
        n *= 4


def block(fn, n):
    t = time.perf_counter()
    for _ in range(n):
        fn()
    return time.perf_counter() - t


def paired(a, b, blocks, seconds=0.004):
    a(), b()  # warm
    n = min(calibrate(a, seconds), calibrate(b, seconds))
    ratios, times_a, times_b = [], [], []
    for _ in range(blocks):
        a1 = block(a, n)
        b1 = block(b, n)
        b2 = block(b, n)
        a2 = block(a, n)
        ratios.append((a1 + a2) / (b1 + b2))
        times_a.append((a1 + a2) / (2 * n))
        times_b.append((b1 + b2) / (2 * n))
    return quartiles(ratios), statistics.median(times_a), statistics.median(times_b)


def verdict(figure, target):
    median, low, high = figure
    if median <= target:
        return "met" if high <= target else "met (spread crosses)"
    return "undecided (spread crosses)" if low <= target else "MISSED"


def us(seconds):
    return "%.2f us" % (seconds * 1e6)


class Raw:
    """IDispatch::Invoke through ctypes with everything built once: the function, DISPPARAMS,
    the argument VARIANTs, the result and error buffers. Per call: Invoke, read the result, clear."""

    def __init__(self, hvnkeys, obj, name, args, flags):
        P = hvnkeys._platform
        self.P = P
        ptr = obj._ptr
        table = ctypes.cast(ptr, ctypes.POINTER(ctypes.POINTER(ctypes.c_void_p)))[0]
        proto = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32,
                                 ctypes.c_uint16, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
        self.invoke = proto(table[6])
        self.ptr = ptr
        self.dispid = obj._dispid(name)
        self.rg = (P.VARIANT * max(1, len(args)))()
        for i, value in enumerate(reversed(args)):
            self.rg[i].vt = P.VT_I4
            self.rg[i].lVal = value
        self.params = P.DISPPARAMS(self.rg, None, len(args), 0)
        self.result = P.VARIANT()
        self.excepinfo = P.EXCEPINFO()
        self.argerr = ctypes.c_uint()
        self.flags = flags
        self.addresses = [ctypes.addressof(x) for x in (P.IID_NULL, self.params, self.result, self.excepinfo,
                                                         self.argerr)]
        self.clear = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)(("VariantClear", P.lib))
        self.length = P.lib.SysStringLen
        self.access = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)(
            ("SafeArrayAccessData", P.lib))
        self.unaccess = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)(("SafeArrayUnaccessData", P.lib))

    def call(self):
        iid, params, result, excepinfo, argerr = self.addresses
        hr = self.invoke(self.ptr, self.dispid, iid, 0x400, self.flags, params, result, excepinfo, argerr)
        if hr < 0:
            raise RuntimeError("Invoke failed: 0x%08X" % (hr & 0xFFFFFFFF))
        r = self.result
        vt = r.vt
        if vt == self.P.VT_BSTR:
            b = r.bstrVal
            value = ctypes.string_at(b, 2 * self.length(b)).decode("utf-16-le")
        elif vt == self.P.VT_I2:
            value = r.iVal
        elif vt == self.P.VT_ARRAY | self.P.VT_UI1:
            psa = r.parray.contents
            data = ctypes.c_void_p()
            self.access(ctypes.addressof(psa), ctypes.addressof(data))
            value = ctypes.string_at(data.value, psa.rgsabound[0].cElements)
            self.unaccess(ctypes.addressof(psa))
        else:
            raise RuntimeError("result type 0x%04X" % vt)
        self.clear(result)
        return value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--package", default=os.path.join(ROOT, "bindings", "python"))
    parser.add_argument("--blocks", type=int, default=21)
    parser.add_argument("--only", default=".")
    options = parser.parse_args()

    os.environ["HVNKEYS_PLATFORM_LIBRARY"] = os.path.join(options.build, "libhvnplatform.so")
    os.environ["HVNKEYS_MODULE"] = os.path.join(options.build, "libhvnKeys.so")
    sys.path.insert(0, options.package)
    import hvnkeys
    from hvnkeys import registration
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

    work = tempfile.mkdtemp(prefix="hvn-python-bench-")
    registration.register(os.path.join(work, "registry"))
    pem = os.path.join(work, "rsa.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", pem],
                   check=True, stderr=subprocess.DEVNULL)
    with open(pem, "rb") as f:
        pem_bytes = f.read()

    k = hvnkeys.CreateObject("Halvenor.Keys")
    k.Load(pem)
    private = serialization.load_pem_private_key(pem_bytes, None)
    public = private.public_key()
    RSA = hvnkeys.RSAkey

    def crypto_line():
        return public.public_bytes(Encoding.OpenSSH, PublicFormat.OpenSSH)

    def crypto_blob():
        return base64.b64decode(public.public_bytes(Encoding.OpenSSH, PublicFormat.OpenSSH).split()[1])

    # The sides must agree before their times mean anything.
    assert k.PublicKeyOpenSSH(RSA).split()[:2] == crypto_line().decode().split()[:2]
    assert k.PublicKeyData(RSA) == crypto_blob()
    assert k.FingerPrintData(RSA) == hashlib.md5(crypto_blob()).digest()

    get = 0x1 | 0x2
    raw_line = Raw(hvnkeys, k, "PublicKeyOpenSSH", [RSA], get)
    raw_bits = Raw(hvnkeys, k, "BitCount", [RSA], get)
    raw_version = Raw(hvnkeys, k, "Version", [], 0x2)
    raw_blob = Raw(hvnkeys, k, "PublicKeyData", [RSA], get)
    assert raw_line.call() == k.PublicKeyOpenSSH(RSA) and raw_bits.call() == 2048
    assert raw_blob.call() == k.PublicKeyData(RSA)

    pairs = [
        ("call: PublicKeyOpenSSH(RSAkey) / prebuilt ctypes", lambda: k.PublicKeyOpenSSH(RSA), raw_line.call, 1.5),
        ("call: BitCount(RSAkey) / prebuilt ctypes", lambda: k.BitCount(RSA), raw_bits.call, 1.5),
        ("call: Version / prebuilt ctypes", lambda: k.Version, raw_version.call, 1.5),
        ("call: PublicKeyData(RSAkey) / prebuilt ctypes", lambda: k.PublicKeyData(RSA), raw_blob.call, 1.5),
        ("export: PublicKeyOpenSSH / cryptography public_bytes(OpenSSH)", lambda: k.PublicKeyOpenSSH(RSA),
         crypto_line, 1.0),
        ("export: PublicKeyData / cryptography public_bytes + b64decode", lambda: k.PublicKeyData(RSA),
         crypto_blob, 1.0),
        ("export: FingerPrintData / md5 of cryptography's blob", lambda: k.FingerPrintData(RSA),
         lambda: hashlib.md5(crypto_blob()).digest(), 1.0),
        ("Load(PEM) / cryptography load_pem_private_key(file bytes)", lambda: k.Load(pem),
         lambda: serialization.load_pem_private_key(open(pem, "rb").read(), None), None),
    ]
    # Keys2: Ed25519 and P-256 exports against cryptography's on the same keys.
    NoEncryption = serialization.NoEncryption()
    for curve, genpkey, slot in [("Ed25519", ["-algorithm", "ED25519"], hvnkeys.ED25519key),
                                 ("P-256", ["-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"],
                                  hvnkeys.ECDSAkey)]:
        path = os.path.join(work, curve + ".pem")
        subprocess.run(["openssl", "genpkey"] + genpkey + ["-out", path], check=True, stderr=subprocess.DEVNULL)
        k2 = hvnkeys.CreateObject("Halvenor.Keys.2")
        k2.Load(path)
        with open(path, "rb") as f:
            theirs = serialization.load_pem_private_key(f.read(), None)
        their_public = theirs.public_key()
        line = their_public.public_bytes(Encoding.OpenSSH, PublicFormat.OpenSSH).decode()
        assert k2.PublicKeyOpenSSH(slot).split()[:2] == line.split()[:2], curve
        rows = [
            ("PublicKeyOpenSSH / public_bytes(OpenSSH)", lambda k2=k2, s=slot: k2.PublicKeyOpenSSH(s),
             lambda p=their_public: p.public_bytes(Encoding.OpenSSH, PublicFormat.OpenSSH)),
            ("PrivateKeyText openssh / private_bytes(PEM, OpenSSH)",
             lambda k2=k2, s=slot: k2.PrivateKeyText(s, "openssh"),
             lambda t=theirs: t.private_bytes(Encoding.PEM, serialization.PrivateFormat.OpenSSH, NoEncryption)),
            ("PrivateKeyText pkcs8 / private_bytes(PEM, PKCS8)", lambda k2=k2, s=slot: k2.PrivateKeyText(s, "pkcs8"),
             lambda t=theirs: t.private_bytes(Encoding.PEM, serialization.PrivateFormat.PKCS8, NoEncryption)),
        ]
        if slot == hvnkeys.ECDSAkey:
            rows.append(("PrivateKeyText pem / private_bytes(PEM, TraditionalOpenSSL)",
                         lambda k2=k2, s=slot: k2.PrivateKeyText(s, "pem"),
                         lambda t=theirs: t.private_bytes(Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                                          NoEncryption)))
        for name, a, b in rows:
            pairs.append(("export %s: %s" % (curve, name), a, b, 1.0))

    only = re.compile(options.only)
    print("python %s, hvnkeys from %s, %d blocks, RSA 2048" % (sys.version.split()[0], hvnkeys.__file__,
                                                                 options.blocks))
    for name, a, b, target in pairs:
        if not only.search(name):
            continue
        figure, ta, tb = paired(a, b, options.blocks)
        text = "%.3f [%.3f-%.3f]" % figure
        tail = " (target %.1f) %s" % (target, verdict(figure, target)) if target else ""
        print("%-74s %9s %9s  %s%s" % (name, us(ta), us(tb), text, tail), flush=True)


if __name__ == "__main__":
    main()
