/*
 * Signs message digests into armored SSHSIG text and checks such text against a message. Signing
 * hashes the message, frames the digest with namespace and hash name, signs that frame, and packs
 * key and signature into a blob for the armor; checking undoes these steps in reverse. Both
 * directions build the frame with SignedData, so a change there breaks signatures made earlier.
 * The digest must come from the hash the signature names, which is why checking parses the blob
 * before it hashes the message.
 */
#include "signing/sshsig.h"

#include "signing/certificate.h"

namespace hvn::sig {
namespace {

// Stands without a length prefix, both at the head of the blob and at the head of the signed
// bytes.
constexpr std::string_view kMagic = "SSHSIG";
constexpr uint32_t kVersion = 1;
constexpr std::string_view kBegin = "-----BEGIN SSH SIGNATURE-----";
constexpr std::string_view kEnd = "-----END SSH SIGNATURE-----";
constexpr size_t kArmorColumns = 70;
// Far above any real signature (a certificate of a 16384-bit key is a few KB).
constexpr size_t kMaxArmorBytes = 1 << 20;

// Treats whatever is not Sha256 as SHA-512, just as HashAlgName does. The two must agree, or a
// signature would name a hash other than the one used.
const EVP_MD* DigestOf(HashAlg alg) { return alg == HashAlg::Sha256 ? EVP_sha256() : EVP_sha512(); }

// The bytes the key signs: the message's digest framed with the namespace and algorithm.
Bytes SignedData(std::string_view ns, std::string_view hashName, ByteView digest) {
    WireWriter w;
    // For namespace "file" and sha512 the frame is 6 + (4+4) + 4 + (4+6) + (4+64) = 96 bytes. The
    // length prefixes keep namespace and hash name from running into each other.
    w.PutRaw(ViewOf(kMagic));
    w.PutString(ns);
    w.PutString(ByteView());  // reserved
    w.PutString(hashName);
    w.PutString(digest);
    return w.Take();
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool ParseHashAlg(std::string_view name, HashAlg& out) {
    if (name == "sha512") return out = HashAlg::Sha512, true;
    if (name == "sha256") return out = HashAlg::Sha256, true;
    return false;
}

const char* HashAlgName(HashAlg alg) { return alg == HashAlg::Sha256 ? "sha256" : "sha512"; }

MessageHasher::MessageHasher(HashAlg alg) : m_alg(alg), m_ctx(EVP_MD_CTX_new()) {
    // A failed setup is kept in m_ok, and Update and Final then return false, so callers can check
    // at the end.
    m_ok = m_ctx && EVP_DigestInit_ex(m_ctx.get(), DigestOf(alg), nullptr) == 1;
    if (!m_ok) FailOpenSsl();
}

bool MessageHasher::Update(ByteView piece) {
    // Empty pieces are skipped, so a null view is fine. After a failure, later pieces are ignored
    // and the result stays false.
    if (m_ok && !piece.empty() && EVP_DigestUpdate(m_ctx.get(), piece.data(), piece.size()) != 1) {
        m_ok = false;
        FailOpenSsl();
    }
    return m_ok;
}

// Works once: m_ok is false after success too, so a later Update or Final fails without touching
// the finished context.
bool MessageHasher::Final(Bytes& out) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!m_ok || EVP_DigestFinal_ex(m_ctx.get(), digest, &len) != 1) {
        m_ok = false;
        return FailOpenSsl();
    }
    m_ok = false;  // a context is finished once
    out.assign(digest, digest + len);
    return true;
}

std::string EncodeArmor(ByteView blob) {
    const std::string body = Base64Text(blob);
    std::string text = std::string(kBegin) + "\n";
    // 180 bytes make 240 characters, so lines of 70, 70, 70 and 30. An empty blob gives the two
    // markers alone, which DecodeArmor refuses.
    for (size_t i = 0; i < body.size(); i += kArmorColumns) text += body.substr(i, kArmorColumns) + "\n";
    text += std::string(kEnd) + "\n";
    return text;
}

bool DecodeArmor(std::string_view text, Bytes& out) {
    text = Trim(text);
    if (text.size() > kMaxArmorBytes || !text.starts_with(kBegin) || !text.ends_with(kEnd)) return false;
    const std::string_view body = text.substr(kBegin.size(), text.size() - kBegin.size() - kEnd.size());
    // Refuses a second block inside the first. It also catches markers that share their dashes:
    // the length above then wraps round, substr stops at the end of the text, and the closing
    // dashes are still in the body.
    if (body.find("-----") != std::string_view::npos) return false;
    return !Trim(body).empty() && DecodeBase64(body, out);
}

bool SignDigest(EVP_PKEY* key, std::string_view ns, HashAlg alg, ByteView digest, std::string& out) {
    Bytes keyBlob, signature;
    // The digest is taken as given: it must have been made with alg, because a checker hashes the
    // message with the algorithm named here. A null key already fails in EncodePublicBlob.
    if (ns.empty() || !EncodePublicBlob(key, keyBlob) ||
        !SignData(key, SignedData(ns, HashAlgName(alg), digest), signature))
        return false;
    WireWriter w;
    w.PutRaw(ViewOf(kMagic));
    w.PutU32(kVersion);
    w.PutString(keyBlob);
    w.PutString(ns);
    w.PutString(ByteView());  // reserved
    w.PutString(std::string_view(HashAlgName(alg)));
    w.PutString(signature);
    out = EncodeArmor(w.Data());
    return true;
}

bool SignMessage(EVP_PKEY* key, std::string_view ns, HashAlg alg, ByteView message, std::string& out) {
    MessageHasher hasher(alg);
    Bytes digest;
    return hasher.Update(message) && hasher.Final(digest) && SignDigest(key, ns, alg, digest, out);
}

SshsigStatus ParseSshsig(ByteView blob, Sshsig& out) {
    WireReader in(blob);
    ByteView magic, signer, reserved, signature;
    std::string_view ns, hashName;
    uint32_t version;
    // The tests run in wire order, each read moving the cursor for the next. The reserved string
    // is read past and not kept; VerifySshsig frames the digest with an empty one.
    if (!in.GetRaw(kMagic.size(), magic) || TextOf(magic) != kMagic || !in.GetU32(version) || version != kVersion ||
        !in.GetString(signer) || !in.GetText(ns) || !in.GetString(reserved) || !in.GetText(hashName) ||
        !in.GetString(signature) || !in.Empty() || ns.empty())
        return SshsigStatus::Malformed;
    Sshsig sig;
    Certificate cert;
    // Nothing is left to do in this branch, since the call has filled sig.signer. A certificate's
    // type name is not a plain key type, so it fails here and gets its turn below.
    if (ParsePublicBlob(signer, sig.signer)) {
    } else if (ParseCertificateBlob(signer, cert)) {
        sig.signer = std::move(cert.key);
        sig.signerIsCertificate = true;
    } else {
        return SshsigStatus::Malformed;
    }
    // Checks the shape only; an algorithm unknown to this code shows up later, as
    // UnsupportedAlgorithm from VerifySshsig.
    if (SignatureAlgorithm(signature).empty()) return SshsigStatus::Malformed;
    // The views point into the caller's blob, so copies are made for a result that may outlive it.
    sig.signerBlob.assign(signer.begin(), signer.end());
    sig.ns = std::string(ns);
    sig.hashAlgName = std::string(hashName);
    sig.signature.assign(signature.begin(), signature.end());
    out = std::move(sig);
    return SshsigStatus::Valid;
}

bool HashAlgOf(const Sshsig& sig, HashAlg& out) { return ParseHashAlg(sig.hashAlgName, out); }

SshsigStatus VerifySshsig(const Sshsig& sig, std::string_view ns, ByteView digest, const PublicKey* expectedKey) {
    if (sig.ns != ns) return SshsigStatus::NamespaceMismatch;
    HashAlg alg;
    if (!HashAlgOf(sig, alg)) return SshsigStatus::UnsupportedAlgorithm;
    // SHA-1 RSA signatures stay at VerifyData's default, not allowed, and so end as
    // UnsupportedAlgorithm.
    switch (VerifyData(sig.signer.pkey.get(), sig.signature, SignedData(sig.ns, sig.hashAlgName, digest))) {
    case VerifyResult::Valid:
        break;
    case VerifyResult::Invalid:
        return SshsigStatus::Invalid;
    case VerifyResult::Malformed:
        return SshsigStatus::Malformed;
    case VerifyResult::Unsupported:
        return SshsigStatus::UnsupportedAlgorithm;
    }
    // Comparing bytes is enough because ParseKeyFields admits a single encoding per key. For a
    // certificate this is the embedded key, not the CA.
    if (expectedKey && expectedKey->blob != sig.signer.blob) return SshsigStatus::Invalid;
    return SshsigStatus::Valid;
}

SshsigStatus VerifyMessage(std::string_view armored, std::string_view ns, ByteView message,
                           const PublicKey* expectedKey, Sshsig* out_sig) {
    Bytes blob;
    Sshsig sig;
    if (!DecodeArmor(armored, blob)) return SshsigStatus::Malformed;
    if (ParseSshsig(blob, sig) != SshsigStatus::Valid) return SshsigStatus::Malformed;
    // VerifySshsig tests this again; doing it here avoids hashing the message for a signature made
    // for another namespace.
    if (sig.ns != ns) return SshsigStatus::NamespaceMismatch;
    HashAlg alg;
    if (!HashAlgOf(sig, alg)) return SshsigStatus::UnsupportedAlgorithm;
    MessageHasher hasher(alg);
    Bytes digest;
    if (!hasher.Update(message) || !hasher.Final(digest)) return SshsigStatus::Invalid;
    const SshsigStatus status = VerifySshsig(sig, ns, digest, expectedKey);
    // Filled whatever the status, once the check has run; earlier returns leave it alone. A filled
    // out_sig therefore does not mean the signature is valid.
    if (out_sig) *out_sig = std::move(sig);
    return status;
}

}  // namespace hvn::sig
