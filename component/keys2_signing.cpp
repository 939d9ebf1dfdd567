// The IKeys2 members of DISPID 27 to 31: SSH signatures and OpenSSH certificates, over the
// signing code (signing/) and the slots' keys.
#include "component/keys.h"

#include "component/conventions.h"
#include "component/errors.h"
#include "signing/certificate.h"
#include "signing/sshsig.h"
#include "signing/validity.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace hvn::sig;

// Data of Sign and Verify: a string (its bytes in the code page) or a byte array, also by
// reference or behind a script variable. False for anything else or text the page cannot carry.
enum class DataRead { Ok, WrongType, Lossy };

// Script callers often hand over a VARIANT that points at another VARIANT. One such level is
// followed here; after that the string and the byte array are each taken directly or by reference.
// out is written just before Ok is returned, so a failed read leaves it as it was.
DataRead ReadData(const VARIANT& given, Bytes& out) {
    const VARIANT* v = &given;
    if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
    const VARTYPE vt = v->vt;
    if ((vt & ~VT_BYREF) == VT_BSTR) {
        const BSTR s = (vt & VT_BYREF) ? (v->pbstrVal ? *v->pbstrVal : nullptr) : v->bstrVal;
        AnsiText text = AnsiText::FromWholeString(s);
        if (text.lossy()) return DataRead::Lossy;
        out.assign(text.bytes(), text.bytes() + text.size());
        return DataRead::Ok;
    }
    if ((vt & ~VT_BYREF) == (VT_ARRAY | VT_UI1)) {
        SAFEARRAY* array = (vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
        LONG lower = 0, upper = -1;
        // Only one-dimensional arrays are read. The bounds are asked for because a script array
        // need not start at 0.
        if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(array, 1, &upper)))
            return DataRead::WrongType;
        // Both bounds are inclusive, so 1 to 4 gives 4 bytes. The sum is done in 64 bits because
        // the full LONG range, -2147483648 to 2147483647, would overflow a LONG.
        const int64_t count = static_cast<int64_t>(upper) - lower + 1;
        Bytes bytes;
        // An empty array has an upper bound one below its lower one, which gives count 0. It is
        // valid input and yields empty data without locking the array.
        if (count > 0) {
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(array, &data))) return DataRead::WrongType;
            bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
            SafeArrayUnaccessData(array);
        }
        out = std::move(bytes);
        return DataRead::Ok;
    }
    return DataRead::WrongType;
}

// Call this for a result other than Ok: text the code page cannot carry gets its own error, any
// other failure is a bad argument.
HRESULT DataFailure(DataRead r) { return r == DataRead::Lossy ? ReportError(kErrCodePage) : E_INVALIDARG; }

std::string Text(BSTR s) {
    AnsiText t = AnsiText::FromArgument(s);
    return std::string(t.c_str(), t.size());
}

// A public key given as an OpenSSH line or a certificate line (its certified key).
bool PublicKeyFromLine(const std::string& line, PublicKey& out) {
    // The plain form is tried first; a line that fails it gets a second chance as a certificate.
    if (ParsePublicLine(line, out)) return true;
    Certificate cert;
    if (!ParseCertificateLine(line, cert)) return false;
    // Just the key is handed on. The certificate's identity, principals and validity period do not
    // reach the caller.
    out = std::move(cert.key);
    return true;
}

// The slot a key of this type lives in.
SSHKeyTypes SlotOf(const KeyTypeInfo& type) {
    // Every algorithm not named in a case ends in the ECDSA slot, so a new one with a slot of its
    // own needs a case here.
    switch (type.alg) {
    case KeyAlg::Rsa: return RSAkey;
    case KeyAlg::Dsa: return DSAkey;
    case KeyAlg::Ed25519: return ED25519key;
    default: return ECDSAkey;
    }
}

// Options of Certify: one option per line of a string, or an array of strings.
bool ReadOptions(const VARIANT& given, std::vector<std::string>& out) {
    const VARIANT* v = &given;
    if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
    // Omitted options are a success with nothing added to out, unlike a value of the wrong type,
    // which fails.
    if (IsOmitted(*v)) return true;
    if (BSTR s = OptionalString(*v)) {
        const std::string all = Text(s);
        size_t start = 0;
        // The bound includes all.size() so that the last line is taken without a line end. For
        // "a\r\nb", size 4, the first pass finds the line end at 2, strips the '\r' and stores
        // "a"; the second runs from 3 to 4, stores "b" and sets start to 5, which ends the loop.
        // Blank lines are skipped, among them the empty one after a final line end.
        while (start <= all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) out.push_back(line);
            start = end + 1;
        }
        return true;
    }
    if ((v->vt & ~VT_BYREF) == (VT_ARRAY | VT_BSTR) || (v->vt & ~VT_BYREF) == (VT_ARRAY | VT_VARIANT)) {
        SAFEARRAY* array = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
        LONG lower = 0, upper = -1;
        if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(array, 1, &upper)))
            return false;
        void* data = nullptr;
        // An empty array means no options and is not an error.
        if (upper < lower) return true;
        if (FAILED(SafeArrayAccessData(array, &data))) return false;
        bool ok = true;
        // The data pointer stands at the first element whatever the lower bound is, so the index
        // runs from 0. A failure ends the loop through ok instead of returning, so that the array
        // is still unlocked below.
        for (LONG i = 0; i <= upper - lower && ok; ++i) {
            BSTR s = (v->vt & ~VT_BYREF) == (VT_ARRAY | VT_BSTR) ? static_cast<BSTR*>(data)[i]
                                                                 : OptionalString(static_cast<VARIANT*>(data)[i]);
            // A VARIANT element that yields no string fails the whole call. Elements read before
            // it stay in out, so the caller must not use out after a false result.
            if ((v->vt & ~VT_BYREF) == (VT_ARRAY | VT_VARIANT) && !s) ok = false;
            else out.push_back(Text(s));
        }
        SafeArrayUnaccessData(array);
        return ok;
    }
    return false;
}

// Serial: omitted 0; a number that is not negative, or a decimal string up to 2^64 - 1.
bool ReadSerial(const VARIANT& given, uint64_t& out) {
    const VARIANT* v = &given;
    if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
    if (IsOmitted(*v)) return out = 0, true;
    if (BSTR s = OptionalString(*v)) {
        const std::string text = Text(s);
        // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
        // otherwise refuse a good number.
        errno = 0;
        char* end = nullptr;
        const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
        // strtoull itself accepts leading blanks and a sign, and would turn "-1" into 2^64 - 1, so
        // the first character must be a digit. *end refuses trailing text such as "12x", and
        // ERANGE refuses 18446744073709551616, one above the largest serial.
        if (text.empty() || text[0] < '0' || text[0] > '9' || *end || errno == ERANGE) return false;
        out = n;
        return true;
    }
    VARIANT converted;
    VariantInit(&converted);
    // Numbers pass through a signed 32-bit value, so 2147483647 is the largest that can be given
    // this way; a larger serial has to come as a string. The converted VT_I4 owns no memory and
    // needs no VariantClear.
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(v), 0, VT_I4))) return false;
    if (converted.lVal < 0) return false;
    out = static_cast<uint64_t>(converted.lVal);
    return true;
}

}  // namespace

// The slot is checked before the arguments are read, so a missing key or one without its private
// half is reported ahead of bad data, an empty namespace or an unknown hash name. A null pVal is
// noticed last, after the signature has been made.
HRESULT CKeys::Sign(SSHKeyTypes KeyType, VARIANT Data, BSTR Namespace, VARIANT HashAlgName, BSTR* pVal) {
    return GuardedMember([&]() -> HRESULT {
        if (!AdmitsType(KeyType)) return ReportError(kErrInvalidKeyType);
        const hvn::SshKey* key = Slot(KeyType);
        if (!key) return ReportError(kErrKeysNotLoaded);
        if (!key->HasPrivate()) return ReportError(kErrPublicKeyOnly);
        Bytes data;
        if (const DataRead r = ReadData(Data, data); r != DataRead::Ok) return DataFailure(r);
        const std::string ns = Text(Namespace);
        if (ns.empty()) return E_INVALIDARG;
        // SHA-512 stands when the caller names no hash; a name that is given must parse.
        HashAlg alg = HashAlg::Sha512;
        if (BSTR name = OptionalString(HashAlgName); name && !ParseHashAlg(Text(name), alg))
            return ReportError(kErrSignatureAlgorithm);
        std::string armored;
        if (!SignMessage(key->Pkey(), ns, alg, data, armored)) return ReportError(kErrSignatureAlgorithm);
        if (!pVal) return E_POINTER;
        return StoreTextResult(armored.c_str(), pVal);
    });
}

// A signature that does not verify is a successful call with VARIANT_FALSE. Error codes are kept
// for questions that cannot be answered: unreadable data or signature, no key to compare with,
// another namespace, or an unsupported algorithm.
HRESULT CKeys::Verify(BSTR Signature, VARIANT Data, BSTR Namespace, VARIANT PublicKeyLine, VARIANT_BOOL* pVal) {
    return GuardedMember([&]() -> HRESULT {
        Bytes data, blob;
        if (const DataRead r = ReadData(Data, data); r != DataRead::Ok) return DataFailure(r);
        Sshsig sig;
        if (!DecodeArmor(Text(Signature), blob) || ParseSshsig(blob, sig) != SshsigStatus::Valid)
            return ReportError(kErrMalformedSignature);
        PublicKey expected;
        if (BSTR line = OptionalString(PublicKeyLine)) {
            if (!PublicKeyFromLine(Text(line), expected)) return ReportError(kErrImportKey);
        } else {
            // The slot of the signer's key type holds the key it must be.
            const hvn::SshKey* key = Slot(SlotOf(*sig.signer.type));
            // The slot's key is encoded and parsed back to get it in the same PublicKey form that
            // a given line produces, so the check below treats both sources alike. The public half
            // is enough here.
            Bytes slotBlob;
            if (!key || !EncodePublicBlob(key->Pkey(), slotBlob) || !ParsePublicBlob(slotBlob, expected))
                return ReportError(kErrKeysNotLoaded);
        }
        HashAlg alg;
        // The namespace must match exactly, and this is settled before the data is hashed.
        // VerifySshsig can therefore be given sig.ns itself.
        if (sig.ns != Text(Namespace)) return ReportError(kErrSignatureNamespace);
        // The hash is the one named in the signature; the caller has no say in it.
        if (!HashAlgOf(sig, alg)) return ReportError(kErrSignatureAlgorithm);
        MessageHasher hasher(alg);
        Bytes digest;
        if (!hasher.Update(data) || !hasher.Final(digest)) return E_FAIL;
        bool valid = false;
        switch (VerifySshsig(sig, sig.ns, digest, &expected)) {
        case SshsigStatus::Valid: valid = true; break;
        case SshsigStatus::Invalid: break;
        case SshsigStatus::NamespaceMismatch: return ReportError(kErrSignatureNamespace);
        case SshsigStatus::UnsupportedAlgorithm: return ReportError(kErrSignatureAlgorithm);
        case SshsigStatus::Malformed: return ReportError(kErrMalformedSignature);
        }
        if (!pVal) return E_POINTER;
        *pVal = valid ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

// The slot holds the CA's key, which signs; PublicKeyLine is the key being certified. All parts of
// the request are gathered and checked before anything is signed.
HRESULT CKeys::Certify(SSHKeyTypes CAKeyType, BSTR PublicKeyLine, BSTR Identity, BSTR Principals, BSTR ValidAfter,
                       BSTR ValidBefore, BSTR CertType, VARIANT Serial, VARIANT Options, BSTR* pVal) {
    return GuardedMember([&]() -> HRESULT {
        if (!AdmitsType(CAKeyType)) return ReportError(kErrInvalidKeyType);
        const hvn::SshKey* ca = Slot(CAKeyType);
        if (!ca) return ReportError(kErrKeysNotLoaded);
        if (!ca->HasPrivate()) return ReportError(kErrPublicKeyOnly);
        PublicKey subject;
        std::string comment;
        // A certificate line is not accepted as the subject, unlike in Verify. The comment is kept
        // for the finished certificate line.
        if (!ParsePublicLine(Text(PublicKeyLine), subject, &comment)) return ReportError(kErrImportKey);

        CertRequest request;
        const std::string kind = Text(CertType);
        // Three spellings of each kind are known, so "hOST" is refused. An empty CertType means a
        // user certificate, the request as it is constructed.
        if (kind == "host" || kind == "HOST" || kind == "Host") {
            MakeHostRequest(request);
        } else if (!kind.empty() && kind != "user" && kind != "USER" && kind != "User") {
            return ReportError(kErrCertificateRequest);
        }
        request.keyId = Text(Identity);
        const std::string after = Text(ValidAfter), before = Text(ValidBefore);
        // Both ends of the validity period are worked out from this one reading of the clock, so
        // times relative to now share the same start.
        const std::time_t now = std::time(nullptr);
        std::vector<std::string> options;
        // Empty times stand for "always" and "forever". The two bounds are compared after both
        // have been parsed, and equal bounds are refused as an empty period.
        if (!ValidKeyId(request.keyId) || !ParsePrincipals(Text(Principals), request.principals) ||
            !ParseValidityTime(after.empty() ? "always" : after, true, now, request.validAfter) ||
            !ParseValidityTime(before.empty() ? "forever" : before, false, now, request.validBefore) ||
            request.validAfter >= request.validBefore || !ReadSerial(Serial, request.serial) ||
            !ReadOptions(Options, options))
            return ReportError(kErrCertificateRequest);
        // Any option on a host certificate is an error; a host request without options never
        // enters the loop.
        for (const auto& option : options)
            if (request.kind == kHostCert || !ApplyCertOption(option, request)) return ReportError(kErrCertificateRequest);

        Bytes blob;
        Certificate cert;
        // The signed blob is parsed back because CertificateLine works from a Certificate, and a
        // blob that does not parse is not returned.
        if (!BuildCertificate(ca->Pkey(), subject, request, blob) || !ParseCertificateBlob(blob, cert))
            return ReportError(kErrSignatureAlgorithm);
        if (!pVal) return E_POINTER;
        return StoreTextResult(CertificateLine(cert, comment).c_str(), pVal);
    });
}

// Works from the line alone; no key slot is needed.
HRESULT CKeys::CertificateInfo(BSTR Line, BSTR* pVal) {
    return GuardedMember([&]() -> HRESULT {
        Certificate cert;
        if (!ParseCertificateLine(Text(Line), cert)) return ReportError(kErrMalformedCertificate);
        if (!pVal) return E_POINTER;
        return StoreTextResult(DescribeCertificate(cert).c_str(), pVal);
    });
}

HRESULT CKeys::CertificateCheck(BSTR Line, VARIANT CAPublicKey, VARIANT_BOOL* pVal) {
    return GuardedMember([&]() -> HRESULT {
        Certificate cert;
        if (!ParseCertificateLine(Text(Line), cert)) return ReportError(kErrMalformedCertificate);
        PublicKey ca;
        // Without a CA key nullptr is passed on, so an empty PublicKey is never mistaken for one
        // the caller gave. The CA must be a plain public key line.
        const bool givenCa = OptionalString(CAPublicKey) != nullptr;
        if (givenCa && !ParsePublicLine(Text(OptionalString(CAPublicKey)), ca)) return ReportError(kErrImportKey);
        bool valid = false;
        // As in Verify, Invalid becomes VARIANT_FALSE with S_OK, while a malformed or unsupported
        // certificate is an error and leaves *pVal unwritten.
        switch (CheckCertificate(cert, givenCa ? &ca : nullptr)) {
        case VerifyResult::Valid: valid = true; break;
        case VerifyResult::Invalid: break;
        case VerifyResult::Malformed: return ReportError(kErrMalformedCertificate);
        case VerifyResult::Unsupported: return ReportError(kErrSignatureAlgorithm);
        }
        if (!pVal) return E_POINTER;
        *pVal = valid ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}
