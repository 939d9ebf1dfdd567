// PublicKeyLoad: a public key into the slot of its type, from a PEM public key (file or text)
// or an OpenSSH public key line (file only).
#include "component/keys.h"

#include <openssl/crypto.h>
#include <openssl/asn1.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "component/conventions.h"
#include "component/errors.h"
#include "component/key_file_reader.h"
#include "encoding/key_fields.h"
#include "encoding/pem_block.h"
#include "encoding/pem_marker.h"
#include "encoding/ssh_buffer.h"
#include "privkey/key_check.h"
#include "pubkey/openssh_public_reader.h"
#include "pubkey/rfc4716_reader.h"

namespace {

struct SequenceAnyFree {
    void operator()(ASN1_SEQUENCE_ANY* s) const noexcept { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};

// The algorithm of a SubjectPublicKeyInfo, read without decoding the key; NID_undef when the
// body is no such structure.
int SubjectPublicKeyAlgorithm(const unsigned char* der, long length) {
    using AnyStackPtr = std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceAnyFree>;
    using AlgorithmPtr = std::unique_ptr<X509_ALGOR, hvn::OpenSslDeleter<X509_ALGOR_free>>;
    AnyStackPtr fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &der, length));
    if (!fields || sk_ASN1_TYPE_num(fields.get()) != 2) return NID_undef;
    const ASN1_TYPE* first = sk_ASN1_TYPE_value(fields.get(), 0);
    if (ASN1_TYPE_get(first) != V_ASN1_SEQUENCE) return NID_undef;
    const unsigned char* p = ASN1_STRING_get0_data(first->value.sequence);
    AlgorithmPtr algorithm(d2i_X509_ALGOR(nullptr, &p, ASN1_STRING_length(first->value.sequence)));
    if (!algorithm) return NID_undef;
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm.get());
    return OBJ_obj2nid(oid);
}

// A first block "PUBLIC KEY" without header lines holding an RSA or DSA key, read through the
// key type's own decoder: OpenSSL's general reader builds a decoder chain per call that costs
// far more. Null for anything else, which the general reader then decides.
hvn::EvpPkeyPtr ReadRsaOrDsaSubjectPublicKey(BIO* source) {
    hvn::PemBlock block;
    if (!block.ReadFrom(source) || std::strcmp(block.name, PEM_STRING_PUBLIC) != 0 || block.HasHeaderLines())
        return nullptr;
    const unsigned char* der = block.body;
    hvn::EvpPkeyPtr key(EVP_PKEY_new());
    switch (SubjectPublicKeyAlgorithm(block.body, block.length)) {
    case NID_rsaEncryption: {
        hvn::RsaPtr rsa(d2i_RSA_PUBKEY(nullptr, &der, block.length));
        const hvn::RsaFields f = rsa ? hvn::GetRsaFields(rsa.get()) : hvn::RsaFields{};
        // Negative numbers, which OpenSSL's general reader refuses, are left to it.
        if (!rsa || BN_is_negative(f.n) || BN_is_negative(f.e) || !key || !EVP_PKEY_assign_RSA(key.get(), rsa.get()))
            return nullptr;
        rsa.release();  // now owned by key
        return key;
    }
    case NID_dsa: {
        hvn::DsaPtr dsa(d2i_DSA_PUBKEY(nullptr, &der, block.length));
        const hvn::DsaFields f = dsa ? hvn::GetDsaFields(dsa.get()) : hvn::DsaFields{};
        if (!dsa || !f.p || !f.q || !f.g || !f.y || BN_is_negative(f.p) || BN_is_negative(f.q) || BN_is_negative(f.g) ||
            BN_is_negative(f.y) || !key || !EVP_PKEY_assign_DSA(key.get(), dsa.get()))
            return nullptr;
        dsa.release();
        return key;
    }
    default:
        return nullptr;
    }
}

// OpenSSL's public key reader also reads private key blocks, decrypting an ENCRYPTED PRIVATE KEY
// with the empty passphrase and a KDF cost of the file's choosing. It is given the text without
// every line that holds a private block's BEGIN or END marker: the body left is no block.
std::string WithoutPrivateKeyMarkers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        if (line.find("PRIVATE KEY-----") == std::string_view::npos) out.append(line);
        text.remove_prefix(line.size());
    }
    return out;
}

// The PEM public key in the bytes, which are the file's or, when no file opened, the name's text.
hvn::EvpPkeyPtr ReadPemPublicKey(const uint8_t* bytes, uint32_t length) {
    const std::string_view all(reinterpret_cast<const char*>(bytes), length);
    std::string filtered;
    if (all.find("PRIVATE KEY-----") != std::string_view::npos) {
        filtered = WithoutPrivateKeyMarkers(all);
        bytes = reinterpret_cast<const uint8_t*>(filtered.data());
        length = static_cast<uint32_t>(filtered.size());
    }
    hvn::BioPtr source(length <= INT32_MAX ? BIO_new_mem_buf(bytes, static_cast<int>(length)) : nullptr);
    hvn::EvpPkeyPtr key;
    if (source && MayHoldPem(source.get())) {
        key = ReadRsaOrDsaSubjectPublicKey(source.get());
        if (!key && BIO_seek(source.get(), 0) == 0)
            key.reset(PEM_read_bio_PUBKEY(source.get(), nullptr, nullptr, const_cast<char*>("")));
    }
    // A failed read leaves errors behind that must not surface in a later call.
    hvn::FailOpenSsl();
    return key;
}

}  // namespace

HRESULT CKeys::PublicKeyLoad(BSTR Filename) {
    return GuardedMember([&] {
        if (!Filename || SysStringLen(Filename) == 0) return ReportError(kErrOpenKeyFile);
        const AnsiText name = AnsiText::FromArgument(Filename);
        // The source is read once; a name with a character the code page cannot hold names no file.
        CSshBuffer data;
        const KeyFileRead read = name.lossy() ? KeyFileRead::NotOpened : ReadKeyFile(name.c_str(), data);
        if (read == KeyFileRead::Refused) return ReportError(kErrImportKey);
        const bool fromFile = read == KeyFileRead::Read;
        const auto* text = reinterpret_cast<const uint8_t*>(name.c_str());

        if (hvn::EvpPkeyPtr key = fromFile ? ReadPemPublicKey(data.Ptr(), data.Length())
                                           : ReadPemPublicKey(text, static_cast<uint32_t>(name.size()))) {
            const hvn::KeyTypeInfo* info = hvn::FindKeyTypeOfPkey(key.get());
            if (!info || !AdmittedTypes().Has(info->type)) return ReportError(kErrUnknownKeyFormat);
            hvn::SshKey publicKey = hvn::SshKey::FromPkey(std::move(key));
            if (!publicKey) return hvn::FailOpenSsl(), ReportError(kErrImportKey);
            if (const DSA* dsa = publicKey.Dsa()) {
                // RFC 3279 lets a key inherit p, q and g from elsewhere; alone it is no usable key.
                const hvn::DsaFields f = hvn::GetDsaFields(dsa);
                if (!f.p || !f.q || !f.g || !f.y) return ReportError(kErrImportKey);
            }
            // Negative numbers are OpenSSL's to read but no SSH peer's.
            if (!hvn::KeyAcceptable(publicKey)) return ReportError(kErrImportKey);
            StoreSlot(std::move(publicKey));
            return S_OK;
        }

        // The OpenSSH line is read from a file only.
        if (!fromFile) return ReportError(kErrImportKey);
        // RFC 4716 files and files of key lines (authorized_keys, known_hosts) are read by the
        // objects of the newer key types only (class Keys2): class Keys answers them as it
        // always did, from a key line at the very start.
        hvn::SshKey publicKey;
        if (AdmittedTypes().Has(hvn::KeyType::Ed25519) &&
            (ReadRfc4716PublicKey(data.Ptr(), data.Length(), AdmittedTypes(), publicKey) ||
             ReadFirstOpenSshPublicKey(data.Ptr(), data.Length(), AdmittedTypes(), publicKey))) {
            if (!hvn::KeyAcceptable(publicKey)) return ReportError(kErrImportKey);
            StoreSlot(std::move(publicKey));
            return S_OK;
        }
        if (ReadOpenSshPublicKey(data, AdmittedTypes(), publicKey)) {
            // Sizes no SSH key has, and numbers no peer takes, change no slot.
            if (!hvn::KeyAcceptable(publicKey)) return ReportError(kErrImportKey);
            StoreSlot(std::move(publicKey));
            return S_OK;
        }
        hvn::FailOpenSsl();
        return ReportError(kErrImportKey);
    });
}
