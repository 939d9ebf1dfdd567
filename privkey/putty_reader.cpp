// PuTTY key files. Versions 1 and 2 of RSA and DSA keys are read in their fixed line order
// without checking the private MAC: a wrong passphrase shows as a private part whose numbers
// cannot be read. The other key types, which version 2 files carry too, are read only when the
// algorithm line is the public blob's type, with the MAC checked. In version 3 the MAC is the
// check of the passphrase, and the type of the public blob decides the key type before any work
// is done.
#include "keyfile/key_kind.h"
#include "keyfile/putty_crypto.h"
#include "keyfile/putty_layout.h"
#include "privkey/reader_support.h"
#include "privkey/readers.h"
#include "signing/certificate.h"

#include <cstring>

namespace {

bool ReadRsa(CSshBuffer& pub, CSshBuffer& priv, hvn::SshKey& out) {
    hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return false;
    hvn::CReadString keyType(pub);  // versions 1 and 2: line 1 decides the algorithm
    if (!hvn::GetNonEmptyBignums(pub, {k.e.get(), k.n.get()}) ||
        !hvn::GetNonEmptyBignums(priv, {k.d.get(), k.p.get(), k.q.get(), k.iqmp.get()}) || !hvn::CompleteRsaCrt(k)) {
        return false;
    }
    out = hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(k)));
    return static_cast<bool>(out);
}

bool ReadDsa(CSshBuffer& pub, CSshBuffer& priv, hvn::SshKey& out) {
    hvn::DsaNumbers k = hvn::DsaNumbers::Zeroed();
    if (!k.p || !k.q || !k.g || !k.y || !k.x) return false;
    hvn::CReadString keyType(pub);
    if (!hvn::GetNonEmptyBignums(pub, {k.p.get(), k.q.get(), k.g.get(), k.y.get()}) ||
        !hvn::GetNonEmptyBignums(priv, {k.x.get()})) {
        return false;
    }
    out = hvn::SshKey::FromDsa(hvn::MakeDsa(std::move(k)));
    return static_cast<bool>(out);
}

// Any type through the key model: the private part against the public blob.
bool ReadModelled(const hvn::PuttyKeyFile& file, hvn::SshKey& out) {
    return hvn::ParsePuttyPrivate({file.publicPart.Ptr(), file.publicPart.Length()},
                                  {file.privatePart.Ptr(), file.privatePart.Length()}, out) == hvn::KeyParse::Ok;
}

bool ReadKey(const hvn::KeyTypeInfo& info, hvn::PuttyKeyFile& file, hvn::SshKey& out) {
    hvn::SshKey key;
    bool read = false;
    if (info.type == hvn::KeyType::Rsa)
        read = ReadRsa(file.publicPart, file.privatePart, key);
    else if (info.type == hvn::KeyType::Dsa)
        read = ReadDsa(file.publicPart, file.privatePart, key);
    else
        read = ReadModelled(file, key);
    if (!read) return false;
    key.SetComment(file.comment);
    out = std::move(key);
    return true;
}

// The key type string at the start of the public blob, read from a copy.
std::string BlobKeyType(const CSshBuffer& publicPart) {
    CSshBuffer copy;
    if (!copy.Append(publicPart.Ptr(), publicPart.Length())) return {};
    hvn::CReadString type(copy);
    return type ? std::string(type.Text(), type.Length()) : std::string();
}

}  // namespace

bool ReadPuttyPrivateKey(CSshBuffer& data, const char* password, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    hvn::PuttyKeyFile file;
    if (!hvn::ParsePuttyKeyFile(data, file) || file.version > 2) return false;
    const hvn::KeyTypeInfo* info = nullptr;
    if (hvn::StartsWith(file.algorithm.c_str(), "ssh-rsa")) {
        info = hvn::FindKeyTypeBySlot(hvn::KeyType::Rsa);
    } else if (hvn::StartsWith(file.algorithm.c_str(), "ssh-dss")) {
        info = hvn::FindKeyTypeBySlot(hvn::KeyType::Dsa);
    } else {
        info = hvn::FindKeyTypeByName(file.algorithm);
        if (!info || !admits.Has(info->type) || file.version != 2 || BlobKeyType(file.publicPart) != file.algorithm)
            return false;
    }
    hvn::PuttySecrets secrets;
    const bool checkMac = info->type != hvn::KeyType::Rsa && info->type != hvn::KeyType::Dsa;
    if (file.Encrypted() || checkMac) {
        if (!hvn::DerivePuttySecrets(file, hvn::TextBytes(password), secrets)) return false;
        if (file.Encrypted() && !hvn::PuttyDecrypt(file.privatePart, secrets)) return false;
        if (checkMac && !hvn::PuttyMacMatches(file, file.privatePart, secrets)) return false;
    }
    return ReadKey(*info, file, out);
}

ReaderOutcome ReadPuttyV3PrivateKey(CSshBuffer& data, const char* password, hvn::KeyTypeSet admits,
                                    hvn::SshKey& out) {
    hvn::PuttyKeyFile file;
    if (!hvn::ParsePuttyKeyFile(data, file) || file.version != 3) return ReaderOutcome::NotRead;
    const std::string type = BlobKeyType(file.publicPart);
    // The algorithm line names the blob's type; both are under the MAC.
    if (type != file.algorithm) return ReaderOutcome::NotRead;
    const hvn::KeyTypeInfo* info = hvn::FindKeyTypeByName(type);
    // A file carrying a certificate (puttygen --certificate) holds the private part of the key the
    // certificate certifies; the objects of the newer key types read that key.
    hvn::sig::Certificate cert;
    const bool certified = admits.Has(hvn::KeyType::Ed25519) && hvn::sig::FindCertType(type);
    if (certified) {
        if (!hvn::sig::ParseCertificateBlob({file.publicPart.Ptr(), file.publicPart.Length()}, cert))
            return ReaderOutcome::NotRead;
        info = hvn::FindKeyTypeByName(cert.type->name);
    }
    if (!info || !admits.Has(info->type)) {
        if (hvn::KindOfKeyType(type) != hvn::SshKeyKind::Unknown) return ReaderOutcome::OtherKeyType;
        return ReaderOutcome::NotRead;
    }

    hvn::PuttySecrets secrets;
    if (!hvn::DerivePuttySecrets(file, hvn::TextBytes(password), secrets)) return ReaderOutcome::NotRead;
    if (file.Encrypted() && !hvn::PuttyDecrypt(file.privatePart, secrets)) return ReaderOutcome::NotRead;
    // The MAC covers the file as written, certificate included.
    if (!hvn::PuttyMacMatches(file, file.privatePart, secrets)) return ReaderOutcome::NotRead;
    if (certified) {
        file.publicPart.Clear();
        if (!file.publicPart.Append(cert.key.blob.data(), static_cast<uint32_t>(cert.key.blob.size())))
            return ReaderOutcome::NotRead;
    }
    return ReadKey(*info, file, out) ? ReaderOutcome::Read : ReaderOutcome::NotRead;
}
