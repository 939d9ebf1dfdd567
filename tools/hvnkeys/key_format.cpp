#include "tools/hvnkeys/key_format.h"

// First: the key model settles how OpenSSL's older key interfaces are declared.
#include "keymodel/ssh_key.h"

#include <openssl/evp.h>


#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

constexpr int kErrPublicKeyOnly = 30011;

// DigestType selectors of FingerPrintData.
constexpr LONG kDigestMd5 = 0;
constexpr LONG kDigestSha1 = 1;

std::vector<uint8_t> ComponentFingerprint(const LoadedKey& key, LONG selector) {
    VARIANT digest = IntArgument(selector);
    VARIANT out;
    VariantInit(&out);
    Check(key.keys->get_FingerPrintData(key.type, digest, &out), key.name);
    std::vector<uint8_t> bytes;
    if (out.vt == (VT_ARRAY | VT_UI1)) {
        bytes = TakeArrayBytes(out.parray);
        out.vt = VT_EMPTY;
    }
    VariantClear(&out);
    return bytes;
}

}  // namespace

std::optional<Digest> ParseDigest(const std::string& name) {
    if (name == "md5") return Digest::Md5;
    if (name == "sha1") return Digest::Sha1;
    if (name == "sha256") return Digest::Sha256;
    return std::nullopt;
}

std::string Base64Unpadded(const std::vector<uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string FormatFingerprint(Digest digest, const std::vector<uint8_t>& bytes) {
    if (digest == Digest::Sha1) return "SHA1:" + Base64Unpadded(bytes);
    if (digest == Digest::Sha256) return "SHA256:" + Base64Unpadded(bytes);
    static const char hex[] = "0123456789abcdef";
    std::string out = "MD5:";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ':';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

int Bits(const LoadedKey& key) {
    SHORT bits = 0;
    Check(key.keys->get_BitCount(key.type, &bits), key.name);
    return static_cast<uint16_t>(bits);
}

bool HasPrivateHalf(const LoadedKey& key) {
    SAFEARRAY* blob = nullptr;
    HRESULT hr = key.keys->get_PrivateKeyData(key.type, &blob);
    if (SUCCEEDED(hr)) {
        DestroyWipedArray(blob);
        return true;
    }
    if (ComponentCode(hr) == kErrPublicKeyOnly) {
        DiscardFailure();
        return false;
    }
    Check(hr, key.name);
    return false;
}

std::vector<uint8_t> PublicBlob(const LoadedKey& key) {
    SAFEARRAY* blob = nullptr;
    Check(key.keys->get_PublicKeyData(key.type, &blob), key.name);
    return TakeArrayBytes(blob);
}

std::vector<uint8_t> Digested(const std::vector<uint8_t>& bytes, Digest digest) {
    const EVP_MD* md = digest == Digest::Md5 ? EVP_md5() : digest == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, md, nullptr)) throw ToolError("digest failed");
    out.resize(n);
    return out;
}

std::vector<uint8_t> FingerprintBytes(const LoadedKey& key, Digest digest) {
    switch (digest) {
        case Digest::Md5: return ComponentFingerprint(key, kDigestMd5);
        case Digest::Sha1: return ComponentFingerprint(key, kDigestSha1);
        case Digest::Sha256: break;
    }
    return Digested(PublicBlob(key), digest);
}

std::string Fingerprint(const LoadedKey& key, Digest digest) { return FormatFingerprint(digest, FingerprintBytes(key, digest)); }

std::string BubbleBabble(const LoadedKey& key) {
    Bstr text;
    Check(key.keys->get_BubbleBabble(key.type, text.put()), key.name);
    return text.Bytes();
}

std::string KeyTypeName(const LoadedKey& key) {
    // The public key blob starts with the name (RFC 4253).
    std::vector<uint8_t> blob = PublicBlob(key);
    if (blob.size() < 4) throw ToolError(key.name + ": the component gave an empty public key");
    size_t n = (size_t{blob[0]} << 24) | (size_t{blob[1]} << 16) | (size_t{blob[2]} << 8) | blob[3];
    if (n > blob.size() - 4) throw ToolError(key.name + ": the component gave a cut public key");
    return std::string(blob.begin() + 4, blob.begin() + 4 + static_cast<long>(n));
}

std::string CurveName(const LoadedKey& key) {
    const hvn::KeyTypeInfo* info = key.type == ECDSAkey ? hvn::FindKeyTypeByName(KeyTypeName(key)) : nullptr;
    return info && info->curveName ? info->curveName : "";
}

std::string OpenSshLine(const LoadedKey& key) {
    Bstr text;
    Check(key.keys->get_PublicKeyOpenSSH(key.type, text.put()), key.name);
    return text.Bytes();
}

}  // namespace hvntool
