/*
 * Turns key files into the forms the signing code takes. A private key goes from the loaded key
 * through a wiped blob to an OpenSSL key; a public key is sought in the file's first line, and
 * failing that through the component's loader. Both routes report failure by throwing ToolError.
 */
#include "tools/hvnkeys/signing_keys.h"

// First: the key codecs' headers settle how OpenSSL's older key interfaces are declared.
#include "keyfile/private_blob.h"
#include "signing/certificate.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/private_writers.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// 16 MiB, the limit ReadSmallFile hands to ReadAll.
constexpr size_t kMaxTextFile = 16u << 20;

}  // namespace

hvn::EvpPkeyPtr SigningKeyOf(const LoadedKey& key) {
    Secret blob = PrivateKeyBlob(key);
    hvn::BlobKey numbers;
    if (!hvn::ParsePrivateKeyBlob(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()),
                                  numbers))
        throw ToolError(key.name + ": the private key is incomplete");
    // The signing code takes its own reference; the key value goes with this call.
    if (!EVP_PKEY_up_ref(numbers.Pkey())) throw ToolError(key.name + ": cannot use the key for signing");
    // Adopts the reference just added, so the key outlives numbers, and the owner releases it
    // exactly once.
    hvn::EvpPkeyPtr pkey(numbers.Pkey());
    return pkey;
}

std::string ReadSmallFile(const std::string& path) {
    FileDescriptor fd(path == "-" ? dup(0) : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Secret content;
    // EFBIG supplies the reason when the read fails with errno at zero, as no system call has then
    // failed.
    if (fd.get() < 0 || !ReadAll(fd.get(), content, kMaxTextFile))
        throw ToolError(path + ": cannot read: " + std::strerror(errno ? errno : EFBIG));
    return std::string(content.view());
}

hvn::sig::PublicKey ReadPublicKeyFile(const std::string& path, const std::optional<Secret>& passphrase,
                                      std::string* comment) {
    const std::string text = ReadSmallFile(path);
    // Without a newline, find gives npos and substr takes the whole text.
    const std::string_view first = std::string_view(text).substr(0, text.find('\n'));
    hvn::sig::PublicKey key;
    if (hvn::sig::ParsePublicLine(first, key, comment)) return key;
    hvn::sig::Certificate cert;
    if (hvn::sig::ParseCertificateLine(first, cert, comment)) {
        std::fprintf(stderr, "hvnkeys: %s: a certificate; the key it certifies is used\n", path.c_str());
        // The move is spelled out because a member of a local is not moved implicitly on return.
        return std::move(cert.key);
    }
    // Must follow the certificate parse: a line that looks like a certificate but did not parse
    // stops here instead of reaching the loader, whose error would not mention a certificate.
    if (hvn::sig::IsCertificateLine(first)) throw ToolError(path + ": malformed certificate");
    // Any other key file the component reads: its public blob.
    LoadedKey loaded = LoadKeyInput(path, passphrase);
    SAFEARRAY* array = nullptr;
    Check(loaded.keys->get_PublicKeyData(loaded.type, &array), loaded.name);
    const std::vector<uint8_t> blob = TakeArrayBytes(array);
    if (!hvn::sig::ParsePublicBlob(blob, key)) throw ToolError(path + ": not a public key this tool reads");
    // A key without a comment sets the caller's string to empty, so no earlier value survives.
    if (comment) *comment = loaded.comment.value_or("");
    return key;
}

std::string KeyLabel(const hvn::sig::PublicKey& key) {
    return std::string(key.type->shortName) + " key " + hvn::sig::Sha256Fingerprint(key.blob);
}

}  // namespace hvntool
