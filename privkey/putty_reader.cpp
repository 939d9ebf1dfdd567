// PuTTY key files. Versions 1 and 2 are read in their fixed line order without checking the
// private MAC: a wrong passphrase shows as a private part whose numbers cannot be read. In
// version 3 the MAC is the check of the passphrase, and the type of the public blob decides
// the key type before any work is done.
#include "keyfile/key_kind.h"
#include "keyfile/putty_crypto.h"
#include "keyfile/putty_layout.h"
#include "privkey/reader_support.h"
#include "privkey/readers.h"

#include <cstring>

namespace {

bool ReadRsa(CSshBuffer& pub, CSshBuffer& priv, hvn::RsaPtr& outRsa) {
    hvn::RsaNumbers k = hvn::RsaNumbers::Zeroed();
    if (!k.n || !k.e || !k.d || !k.p || !k.q || !k.dmp1 || !k.dmq1 || !k.iqmp) return false;
    hvn::CReadString keyType(pub);  // versions 1 and 2: line 1 decides the algorithm
    if (!hvn::GetNonEmptyBignums(pub, {k.e.get(), k.n.get()}) ||
        !hvn::GetNonEmptyBignums(priv, {k.d.get(), k.p.get(), k.q.get(), k.iqmp.get()}) || !hvn::CompleteRsaCrt(k)) {
        return false;
    }
    outRsa = hvn::MakeRsa(std::move(k));
    return outRsa != nullptr;
}

bool ReadDsa(CSshBuffer& pub, CSshBuffer& priv, hvn::DsaPtr& outDsa) {
    hvn::DsaNumbers k = hvn::DsaNumbers::Zeroed();
    if (!k.p || !k.q || !k.g || !k.y || !k.x) return false;
    hvn::CReadString keyType(pub);
    if (!hvn::GetNonEmptyBignums(pub, {k.p.get(), k.q.get(), k.g.get(), k.y.get()}) ||
        !hvn::GetNonEmptyBignums(priv, {k.x.get()})) {
        return false;
    }
    outDsa = hvn::MakeDsa(std::move(k));
    return outDsa != nullptr;
}

bool ReadKey(bool isRsa, hvn::PuttyKeyFile& file, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa) {
    return isRsa ? ReadRsa(file.publicPart, file.privatePart, outRsa)
                 : ReadDsa(file.publicPart, file.privatePart, outDsa);
}

// The key type string at the start of the public blob, read from a copy.
std::string BlobKeyType(const CSshBuffer& publicPart) {
    CSshBuffer copy;
    if (!copy.Append(publicPart.Ptr(), publicPart.Length())) return {};
    hvn::CReadString type(copy);
    return type ? std::string(type.Text(), type.Length()) : std::string();
}

}  // namespace

bool ReadPuttyPrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa, hvn::DsaPtr& outDsa) {
    hvn::PuttyKeyFile file;
    if (!hvn::ParsePuttyKeyFile(data, file) || file.version > 2) return false;
    bool isRsa;
    if (hvn::StartsWith(file.algorithm.c_str(), "ssh-rsa")) {
        isRsa = true;
    } else if (hvn::StartsWith(file.algorithm.c_str(), "ssh-dss")) {
        isRsa = false;
    } else {
        return false;
    }
    if (file.Encrypted()) {
        hvn::PuttySecrets secrets;
        if (!hvn::DerivePuttySecrets(file, hvn::TextBytes(password), secrets) ||
            !hvn::PuttyDecrypt(file.privatePart, secrets)) {
            return false;
        }
    }
    return ReadKey(isRsa, file, outRsa, outDsa);
}

ReaderOutcome ReadPuttyV3PrivateKey(CSshBuffer& data, const char* password, hvn::RsaPtr& outRsa,
                                    hvn::DsaPtr& outDsa) {
    hvn::PuttyKeyFile file;
    if (!hvn::ParsePuttyKeyFile(data, file) || file.version != 3) return ReaderOutcome::NotRead;
    const std::string type = BlobKeyType(file.publicPart);
    // The algorithm line names the blob's type; both are under the MAC.
    if (type != file.algorithm) return ReaderOutcome::NotRead;
    const hvn::SshKeyKind kind = hvn::KindOfKeyType(type);
    if (kind == hvn::SshKeyKind::Other) return ReaderOutcome::OtherKeyType;
    if (kind == hvn::SshKeyKind::Unknown) return ReaderOutcome::NotRead;

    hvn::PuttySecrets secrets;
    if (!hvn::DerivePuttySecrets(file, hvn::TextBytes(password), secrets)) return ReaderOutcome::NotRead;
    if (file.Encrypted() && !hvn::PuttyDecrypt(file.privatePart, secrets)) return ReaderOutcome::NotRead;
    if (!hvn::PuttyMacMatches(file, file.privatePart, secrets)) return ReaderOutcome::NotRead;
    return ReadKey(kind == hvn::SshKeyKind::Rsa, file, outRsa, outDsa) ? ReaderOutcome::Read
                                                                        : ReaderOutcome::NotRead;
}
