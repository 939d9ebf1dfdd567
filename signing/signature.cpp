/*
 * Makes and checks SSH signature blobs on top of OpenSSL's one-shot sign and verify calls. One
 * algorithm table serves both directions: signing takes the first row for the key's type, checking
 * looks the row up by the name in the blob. RSA and Ed25519 signatures pass through nearly as they
 * are, while DSA and ECDSA are converted between OpenSSL's DER and SSH's own layouts. Checking
 * settles the blob's shape, algorithm and key type before OpenSSL sees the signature, which is
 * what separates Malformed and Unsupported from Invalid.
 */
#include "signing/signature.h"

#include "signing/owners.h"

#include <array>

namespace hvn::sig {
namespace {

struct SigAlg {
    const char* name;
    KeyAlg key;
    const EVP_MD* (*digest)();  // null for Ed25519, which hashes by itself
};

// Row order decides how RSA keys sign: SigningAlgFor stops at rsa-sha2-512. With ssh-rsa moved to
// the top, new RSA signatures would use SHA-1.
const std::array<SigAlg, 8> kSigAlgs{{
    {"rsa-sha2-512", KeyAlg::Rsa, EVP_sha512},
    {"rsa-sha2-256", KeyAlg::Rsa, EVP_sha256},
    {"ssh-rsa", KeyAlg::Rsa, EVP_sha1},
    {"ssh-dss", KeyAlg::Dsa, EVP_sha1},
    {"ssh-ed25519", KeyAlg::Ed25519, nullptr},
    {"ecdsa-sha2-nistp256", KeyAlg::EcdsaP256, EVP_sha256},
    {"ecdsa-sha2-nistp384", KeyAlg::EcdsaP384, EVP_sha384},
    {"ecdsa-sha2-nistp521", KeyAlg::EcdsaP521, EVP_sha512},
}};

const SigAlg* FindSigAlg(std::string_view name) {
    for (const auto& a : kSigAlgs)
        if (name == a.name) return &a;
    return nullptr;
}

// Each KeyAlg value has a row, and SignData uses the result without a null check, so a new key
// type needs a row here too.
const SigAlg* SigningAlgFor(KeyAlg key) {
    for (const auto& a : kSigAlgs)
        if (a.key == key) return &a;  // the table lists the preferred one first
    return nullptr;
}

// Bytes of r, and of s, in an ssh-dss signature: 160 bits each.
constexpr size_t kDsaHalf = 20;

bool RawSign(EVP_PKEY* key, const EVP_MD* md, ByteView data, Bytes& out) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    size_t len = 0;
    // The call with a null buffer reports only an upper bound for the length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) <= 0 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, data.data(), data.size()) <= 0)
        return FailOpenSsl();
    Bytes sig(len);
    if (EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) <= 0) return FailOpenSsl();
    // DER signatures vary in length: P-256 reserves 72 bytes and often fills 70 or 71, so the
    // unused tail has to go.
    sig.resize(len);
    out = std::move(sig);
    return true;
}

// 1 valid, 0 not valid; a malformed DER is also "not valid" here, callers check shapes first.
bool RawVerify(EVP_PKEY* key, const EVP_MD* md, ByteView sig, ByteView data) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) <= 0) return FailOpenSsl();
    const int rc = EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size());
    // Zero and negative results both end as false, so a failing crypto call also reaches
    // VerifyData's caller as Invalid.
    if (rc != 1) FailOpenSsl();
    return rc == 1;
}

// DER (r, s) of a DSA or ECDSA signature into its two numbers.
bool SplitDer(const Bytes& der, bool dsa, BignumPtr& r, BignumPtr& s) {
    // The d2i calls advance the pointer they are given, so they get a local one.
    const unsigned char* p = der.data();
    const BIGNUM* r0 = nullptr;
    const BIGNUM* s0 = nullptr;
    if (dsa) {
        DsaSigPtr sig(d2i_DSA_SIG(nullptr, &p, static_cast<long>(der.size())));
        if (!sig) return FailOpenSsl();
        // r0 and s0 still belong to sig, which is freed at the end of this block; the duplicates
        // are what outlives it.
        DSA_SIG_get0(sig.get(), &r0, &s0);
        r.reset(BN_dup(r0));
        s.reset(BN_dup(s0));
    } else {
        EcdsaSigPtr sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
        if (!sig) return FailOpenSsl();
        ECDSA_SIG_get0(sig.get(), &r0, &s0);
        r.reset(BN_dup(r0));
        s.reset(BN_dup(s0));
    }
    return r && s;
}

bool JoinDer(ByteView rBytes, ByteView sBytes, bool dsa, Bytes& der) {
    BignumPtr r(BN_bin2bn(rBytes.data(), static_cast<int>(rBytes.size()), nullptr));
    BignumPtr s(BN_bin2bn(sBytes.data(), static_cast<int>(sBytes.size()), nullptr));
    if (!r || !s) return FailOpenSsl();
    // A null pointer makes the i2d call allocate the output, which is why it is released with
    // OPENSSL_free below.
    unsigned char* out = nullptr;
    int len;
    if (dsa) {
        DsaSigPtr sig(DSA_SIG_new());
        // set0 takes over r and s only when it succeeds. They are released after that and not
        // before, otherwise a failure would leak them or success would free them twice.
        if (!sig || !DSA_SIG_set0(sig.get(), r.get(), s.get())) return FailOpenSsl();
        r.release(), s.release();
        len = i2d_DSA_SIG(sig.get(), &out);
    } else {
        EcdsaSigPtr sig(ECDSA_SIG_new());
        if (!sig || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return FailOpenSsl();
        r.release(), s.release();
        len = i2d_ECDSA_SIG(sig.get(), &out);
    }
    if (len <= 0) return FailOpenSsl();
    der.assign(out, out + len);
    OPENSSL_free(out);
    return true;
}

int DsaQBits(EVP_PKEY* key) {
    BIGNUM* q = nullptr;
    // The call allocates q, hence the owner. A failure gives 0, which the comparison with 160 in
    // SignData refuses.
    if (!EVP_PKEY_get_bn_param(key, "q", &q)) return FailOpenSsl(), 0;
    BignumPtr owner(q);
    return BN_num_bits(q);
}

}  // namespace

bool SignData(EVP_PKEY* key, ByteView data, Bytes& out_blob) {
    const KeyTypeInfo* type = KeyTypeOf(key);
    if (!type) return false;
    const SigAlg* alg = SigningAlgFor(type->alg);
    Bytes raw;
    if (!RawSign(key, alg->digest ? alg->digest() : nullptr, data, raw)) return false;

    WireWriter w;
    w.PutString(std::string_view(alg->name));
    switch (type->alg) {
    case KeyAlg::Rsa:
    case KeyAlg::Ed25519:
        w.PutString(raw);
        break;
    case KeyAlg::Dsa: {
        BignumPtr r, s;
        // r and s are smaller than q, so a 160-bit q guarantees that both fit in 20 bytes.
        if (DsaQBits(key) != 160 || !SplitDer(raw, true, r, s)) return false;
        uint8_t fixed[2 * kDsaHalf];
        // Pads on the left: an r of 19 bytes gets one zero in front, so s starts at offset 20
        // regardless.
        if (BN_bn2binpad(r.get(), fixed, kDsaHalf) < 0 || BN_bn2binpad(s.get(), fixed + kDsaHalf, kDsaHalf) < 0)
            return FailOpenSsl();
        w.PutString(ByteView(fixed, sizeof fixed));
        break;
    }
    default: {
        BignumPtr r, s;
        if (!SplitDer(raw, false, r, s)) return false;
        // ECDSA numbers vary in length, so they go as two mpints inside one outer string.
        WireWriter inner;
        if (!inner.PutMpint(r.get()) || !inner.PutMpint(s.get())) return false;
        w.PutString(inner.Data());
        break;
    }
    }
    out_blob = w.Take();
    return true;
}

std::string SignatureAlgorithm(ByteView blob) {
    WireReader in(blob);
    std::string_view name;
    ByteView sig;
    // Looks at the shape alone: a name that is not in kSigAlgs is returned as well. A blob whose
    // name is empty cannot be told from a malformed one.
    if (!in.GetText(name) || !in.GetString(sig) || !in.Empty()) return {};
    return std::string(name);
}

VerifyResult VerifyData(EVP_PKEY* key, ByteView blob, ByteView data, bool allowRsaSha1, std::string* out_algorithm) {
    WireReader in(blob);
    std::string_view name;
    ByteView sig;
    if (!in.GetText(name) || !in.GetString(sig) || !in.Empty()) return VerifyResult::Malformed;
    const KeyTypeInfo* type = KeyTypeOf(key);
    const SigAlg* alg = FindSigAlg(name);
    if (!type || !alg) return VerifyResult::Unsupported;
    // A known algorithm of another key type, such as ssh-dss with an Ed25519 key, counts as a blob
    // that cannot belong to this key.
    if (alg->key != type->alg) return VerifyResult::Malformed;
    // ssh-dss hashes with SHA-1 too, so the key test is what keeps this rule to RSA.
    if (alg->digest == EVP_sha1 && alg->key == KeyAlg::Rsa && !allowRsaSha1) return VerifyResult::Unsupported;
    // Set only after the checks above; an earlier return leaves the caller's string untouched.
    if (out_algorithm) *out_algorithm = std::string(name);
    const EVP_MD* md = alg->digest ? alg->digest() : nullptr;

    switch (type->alg) {
    case KeyAlg::Rsa: {
        const size_t modulus = static_cast<size_t>(EVP_PKEY_get_size(key));
        if (sig.empty() || sig.size() > modulus) return VerifyResult::Malformed;
        // OpenSSL wants exactly as many bytes as the modulus has: with a 3072-bit key, a 383-byte
        // signature gets one zero in front to make 384.
        Bytes padded(modulus - sig.size(), 0);  // a short signature is left-padded, as OpenSSH does
        padded.insert(padded.end(), sig.begin(), sig.end());
        return RawVerify(key, md, padded, data) ? VerifyResult::Valid : VerifyResult::Invalid;
    }
    case KeyAlg::Ed25519:
        if (sig.size() != 64) return VerifyResult::Malformed;
        return RawVerify(key, nullptr, sig, data) ? VerifyResult::Valid : VerifyResult::Invalid;
    case KeyAlg::Dsa: {
        if (sig.size() != 2 * kDsaHalf) return VerifyResult::Malformed;
        Bytes der;
        if (!JoinDer(sig.first(kDsaHalf), sig.subspan(kDsaHalf), true, der)) return VerifyResult::Invalid;
        return RawVerify(key, md, der, data) ? VerifyResult::Valid : VerifyResult::Invalid;
    }
    default: {
        WireReader inner(sig);
        ByteView r, s;
        // Zero is an mpint without bytes, so the empty tests turn away an r or s of zero. Bytes
        // after s are refused as well.
        if (!inner.GetPositiveMpint(r) || !inner.GetPositiveMpint(s) || !inner.Empty() || r.empty() || s.empty())
            return VerifyResult::Malformed;
        Bytes der;
        if (!JoinDer(r, s, false, der)) return VerifyResult::Invalid;
        return RawVerify(key, md, der, data) ? VerifyResult::Valid : VerifyResult::Invalid;
    }
    }
}

}  // namespace hvn::sig
