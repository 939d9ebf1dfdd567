#include "tools/hvnkeys/private_writers.h"

// First: the key codecs' headers settle how OpenSSL's older key interfaces are declared.
#include "encoding/ssh_buffer.h"
#include "keyfile/openssh_key.h"
#include "keyfile/pkcs8_writer.h"
#include "keyfile/private_blob.h"
#include "keyfile/putty_writer.h"

#include <openssl/crypto.h>
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

constexpr size_t kMinPassphrase = 4;

Secret Xml(const LoadedKey& key, bool includePrivate) {
    Bstr text;
    Check(key.keys->ToXmlString(key.type, includePrivate ? VARIANT_TRUE : VARIANT_FALSE, text.put()), key.name);
    return text.TakeSecret();
}

void WriteXml(const LoadedKey& key, bool includePrivate, OutputFile& out) {
    Secret xml = Xml(key, includePrivate);
    out.Write(xml.view());
    out.Write("\n");
}

std::span<const uint8_t> PassphraseBytes(const PrivateOutput& how) {
    if (!how.passphrase) return {};
    return {reinterpret_cast<const uint8_t*>(how.passphrase->data()), how.passphrase->size()};
}

hvn::BlobKey KeyNumbers(const LoadedKey& key, const OutputFile& out) {
    Secret blob = PrivateKeyBlob(key);
    hvn::BlobKey numbers;
    if (!hvn::ParsePrivateKeyBlob(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()),
                                  numbers))
        throw ToolError(OutputSubject(key, out) + ": the key lacks numbers this format needs");
    return numbers;
}

void WriteBuffer(const CSshBuffer& text, OutputFile& out) {
    out.Write(std::string_view(reinterpret_cast<const char*>(text.Ptr()), text.Length()));
}

// The tool's own writers: the passphrase rule, the key numbers from the component, the codec.
template <class Encode>
void WriteFromNumbers(const LoadedKey& key, const PrivateOutput& how, OutputFile& out, const char* what,
                      Encode encode) {
    RequirePassphraseLength(key, how, out);
    hvn::BlobKey numbers = KeyNumbers(key, out);
    CSshBuffer text;
    if (!encode(numbers, text)) throw ToolError(OutputSubject(key, out) + ": cannot write the " + what);
    WriteBuffer(text, out);
}

}  // namespace

std::string OutputSubject(const LoadedKey& key, const OutputFile& out) {
    return out.ToStdout() ? key.name : out.target();
}

Secret PrivateKeyBlob(const LoadedKey& key) {
    SAFEARRAY* array = nullptr;
    Check(key.keys->get_PrivateKeyData(key.type, &array), key.name);
    std::vector<uint8_t> bytes = TakeArrayBytes(array);
    Secret blob(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return blob;
}

void RequirePassphraseLength(const LoadedKey& key, const PrivateOutput& how, const OutputFile& out) {
    if (how.passphrase && how.passphrase->size() < kMinPassphrase)
        throw ToolError(OutputSubject(key, out) + ": Password too short. It should be at least 4 bytes. (30000)");
}

void WritePem(const LoadedKey& key, const PrivateOutput& how, OutputFile& out) {
    Bstr path(out.TemporaryPath());
    PasswordArgument password(how.passphrase);
    Check(key.keys->Save(key.type, path.get(), password.get()), OutputSubject(key, out));
}

void WriteXmlPrivate(const LoadedKey& key, const PrivateOutput&, OutputFile& out) { WriteXml(key, true, out); }

void WriteXmlPublic(const LoadedKey& key, const PrivateOutput&, OutputFile& out) { WriteXml(key, false, out); }

void WritePkcs8(const LoadedKey& key, const PrivateOutput& how, OutputFile& out) {
    WriteFromNumbers(key, how, out, "PKCS#8 key", [&](const hvn::BlobKey& numbers, CSshBuffer& text) {
        return hvn::AppendPkcs8Pem(numbers, PassphraseBytes(how), text);
    });
}

void WritePpk(const LoadedKey& key, const PrivateOutput& how, OutputFile& out) {
    WriteFromNumbers(key, how, out, "PuTTY key file", [&](const hvn::BlobKey& numbers, CSshBuffer& text) {
        return hvn::AppendPuttyPrivateKey(numbers, how.comment, PassphraseBytes(how), how.ppkVersion, nullptr, text);
    });
}

// ssh-keygen's choices: aes256-ctr under 16 bcrypt rounds and a 16-byte salt.
void WriteOpenSsh(const LoadedKey& key, const PrivateOutput& how, OutputFile& out) {
    WriteFromNumbers(key, how, out, "OpenSSH key", [&](const hvn::BlobKey& numbers, CSshBuffer& text) {
        return hvn::openssh::WritePrivateKey(numbers, how.comment, PassphraseBytes(how), hvn::openssh::WriteOptions{},
                                             text);
    });
}

}  // namespace hvntool
