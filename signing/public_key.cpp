#include "signing/public_key.h"

#include "encoding/base64.h"
#include "signing/owners.h"

#include <openssl/core_names.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>

namespace hvn::sig {
namespace {

const std::array<KeyTypeInfo, 6> kTypes{{
    {KeyAlg::Rsa, "ssh-rsa", "ssh-rsa-cert-v01@openssh.com", "RSA", nullptr, nullptr, 2},
    {KeyAlg::Dsa, "ssh-dss", "ssh-dss-cert-v01@openssh.com", "DSA", nullptr, nullptr, 4},
    {KeyAlg::Ed25519, "ssh-ed25519", "ssh-ed25519-cert-v01@openssh.com", "ED25519", nullptr, nullptr, 1},
    {KeyAlg::EcdsaP256, "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256-cert-v01@openssh.com", "ECDSA",
     "nistp256", "prime256v1", 2},
    {KeyAlg::EcdsaP384, "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384-cert-v01@openssh.com", "ECDSA",
     "nistp384", "secp384r1", 2},
    {KeyAlg::EcdsaP521, "ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521-cert-v01@openssh.com", "ECDSA",
     "nistp521", "secp521r1", 2},
}};

BignumPtr ToBignum(ByteView bytes) {
    return BignumPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

EvpPkeyPtr FromParams(const char* algorithm, OSSL_PARAM_BLD* bld) {
    ParamsPtr params(OSSL_PARAM_BLD_to_param(bld));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* pkey = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        FailOpenSsl();
        return nullptr;
    }
    return EvpPkeyPtr(pkey);
}

// Numbers of the key in wire order, pushed under the given parameter names.
EvpPkeyPtr FromNumbers(const char* algorithm, std::initializer_list<const char*> names, WireReader& in) {
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld) return nullptr;
    std::vector<BignumPtr> numbers;  // must outlive the builder's conversion
    for (const char* name : names) {
        ByteView body;
        if (!in.GetPositiveMpint(body) || body.empty()) return nullptr;
        numbers.push_back(ToBignum(body));
        if (!numbers.back() || !OSSL_PARAM_BLD_push_BN(bld.get(), name, numbers.back().get())) return nullptr;
    }
    return FromParams(algorithm, bld.get());
}

EvpPkeyPtr EcFromFields(const KeyTypeInfo& type, WireReader& in) {
    std::string_view curve;
    ByteView point;
    if (!in.GetText(curve) || curve != type.curve || !in.GetString(point) || point.empty() || point[0] != 4)
        return nullptr;
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, type.group, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
        return nullptr;
    EvpPkeyPtr pkey = FromParams("EC", bld.get());
    if (!pkey) return nullptr;
    // The point must lie on the curve and not be the identity.
    PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return FailOpenSsl(), nullptr;
    return pkey;
}

EvpPkeyPtr KeyFromFields(const KeyTypeInfo& type, WireReader& in) {
    switch (type.alg) {
    case KeyAlg::Rsa:
        return FromNumbers("RSA", {OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_N}, in);
    case KeyAlg::Dsa:
        return FromNumbers("DSA", {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                                   OSSL_PKEY_PARAM_PUB_KEY}, in);
    case KeyAlg::Ed25519: {
        ByteView raw;
        if (!in.GetString(raw) || raw.size() != 32) return nullptr;
        EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size());
        if (!pkey) FailOpenSsl();
        return EvpPkeyPtr(pkey);
    }
    default:
        return EcFromFields(type, in);
    }
}

bool PutNumberParams(const EVP_PKEY* pkey, std::initializer_list<const char*> names, WireWriter& out) {
    for (const char* name : names) {
        BIGNUM* raw = nullptr;
        if (!EVP_PKEY_get_bn_param(pkey, name, &raw)) return FailOpenSsl();
        BignumPtr bn(raw);
        if (!out.PutMpint(bn.get())) return false;
    }
    return true;
}

}  // namespace

const KeyTypeInfo* FindKeyType(std::string_view name) {
    for (const auto& t : kTypes)
        if (name == t.name) return &t;
    return nullptr;
}

const KeyTypeInfo* FindCertType(std::string_view certName) {
    for (const auto& t : kTypes)
        if (certName == t.certName) return &t;
    return nullptr;
}

const KeyTypeInfo* KeyTypeOf(const EVP_PKEY* pkey) {
    if (!pkey) return nullptr;
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA: return &kTypes[0];
    case EVP_PKEY_DSA: return &kTypes[1];
    case EVP_PKEY_ED25519: return &kTypes[2];
    case EVP_PKEY_EC: {
        char group[64] = {};
        size_t len = 0;
        if (!EVP_PKEY_get_group_name(pkey, group, sizeof group, &len)) return FailOpenSsl(), nullptr;
        for (const auto& t : kTypes)
            if (t.group && std::strcmp(group, t.group) == 0) return &t;
        return nullptr;
    }
    default: return nullptr;
    }
}

bool ReadKeyFields(const KeyTypeInfo& type, WireReader& in, ByteView& fields) {
    WireReader probe = in;
    const ByteView start = in.Rest();
    for (int i = 0; i < type.fieldCount; ++i) {
        ByteView skipped;
        if (!probe.GetString(skipped)) return false;
    }
    fields = start.first(start.size() - probe.Remaining());
    in = probe;
    return true;
}

bool ParseKeyFields(const KeyTypeInfo& type, ByteView fields, PublicKey& out) {
    WireReader in(fields);
    EvpPkeyPtr pkey = KeyFromFields(type, in);
    if (!pkey || !in.Empty()) return false;
    WireWriter blob;
    blob.PutString(std::string_view(type.name));
    blob.PutRaw(fields);
    out.type = &type;
    out.pkey = std::move(pkey);
    out.blob = blob.Take();
    return true;
}

bool ParsePublicBlob(ByteView blob, PublicKey& out) {
    WireReader in(blob);
    std::string_view name;
    if (!in.GetText(name)) return false;
    const KeyTypeInfo* type = FindKeyType(name);
    return type && ParseKeyFields(*type, in.Rest(), out);
}

bool EncodePublicBlob(const EVP_PKEY* pkey, Bytes& out) {
    const KeyTypeInfo* type = KeyTypeOf(pkey);
    if (!type) return false;
    WireWriter w;
    w.PutString(std::string_view(type->name));
    switch (type->alg) {
    case KeyAlg::Rsa:
        if (!PutNumberParams(pkey, {OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_N}, w)) return false;
        break;
    case KeyAlg::Dsa:
        if (!PutNumberParams(pkey, {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                                    OSSL_PKEY_PARAM_PUB_KEY}, w))
            return false;
        break;
    case KeyAlg::Ed25519: {
        uint8_t raw[32];
        size_t len = sizeof raw;
        if (!EVP_PKEY_get_raw_public_key(pkey, raw, &len) || len != sizeof raw) return FailOpenSsl();
        w.PutString(ByteView(raw, len));
        break;
    }
    default: {
        uint8_t point[160];
        size_t len = 0;
        if (!EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &len) ||
            len == 0 || point[0] != 4)
            return FailOpenSsl();
        w.PutString(std::string_view(type->curve));
        w.PutString(ByteView(point, len));
        break;
    }
    }
    out = w.Take();
    return true;
}

std::string Base64Text(ByteView bytes) {
    std::string text(Base64EncodedLength(static_cast<uint32_t>(bytes.size())) + 1, '\0');
    const int n = Base64Encode(bytes.data(), static_cast<uint32_t>(bytes.size()), text.data(),
                               static_cast<uint32_t>(text.size()));
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

bool DecodeBase64(std::string_view text, Bytes& out) {
    if (text.size() > (1u << 30)) return false;
    std::string zeroEnded(text);
    Bytes bytes(text.size() / 4 * 3 + 3);
    const int n = Base64Decode(zeroEnded.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (n < 0) return false;
    bytes.resize(static_cast<size_t>(n));
    out = std::move(bytes);
    return true;
}

bool ParsePublicLine(std::string_view line, PublicKey& out, std::string* comment) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto skip = [&](std::string_view s) {
        size_t i = 0;
        while (i < s.size() && isSpace(s[i])) ++i;
        return s.substr(i);
    };
    auto token = [&](std::string_view& s) {
        size_t i = 0;
        while (i < s.size() && !isSpace(s[i])) ++i;
        std::string_view t = s.substr(0, i);
        s = skip(s.substr(i));
        return t;
    };
    std::string_view rest = skip(line);
    const std::string_view typeName = token(rest);
    const std::string_view base64 = token(rest);
    while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
    Bytes blob;
    PublicKey key;
    if (base64.empty() || !DecodeBase64(base64, blob) || !ParsePublicBlob(blob, key) || typeName != key.type->name)
        return false;
    out = std::move(key);
    if (comment) *comment = std::string(rest);
    return true;
}

std::string PublicLine(const PublicKey& key, std::string_view comment) {
    std::string line = std::string(key.type->name) + " " + Base64Text(key.blob);
    if (!comment.empty()) line += " " + std::string(comment);
    return line;
}

std::string Sha256Fingerprint(ByteView blob) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    if (!EVP_Digest(blob.data(), blob.size(), digest, nullptr, EVP_sha256(), nullptr))
        return FailOpenSsl(), std::string();
    std::string text = Base64Text(ByteView(digest, sizeof digest));
    while (!text.empty() && text.back() == '=') text.pop_back();
    return "SHA256:" + text;
}

}  // namespace hvn::sig
