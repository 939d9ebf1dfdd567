#include "tools/hvnkeys/reported_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/memory_file.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

constexpr size_t kMaxInput = 16u << 20;  // far above any key file; stops a runaway pipe

// Types beside RSA and DSA that key lines carry: their label and size, as ssh-keygen shows them.
struct OtherType {
    const char* name;
    const char* label;
    int bits;
};
constexpr OtherType kOtherTypes[] = {
    {"ssh-ed25519", "ED25519", 256},
    {"ecdsa-sha2-nistp256", "ECDSA", 256},
    {"ecdsa-sha2-nistp384", "ECDSA", 384},
    {"ecdsa-sha2-nistp521", "ECDSA", 521},
    {"sk-ssh-ed25519@openssh.com", "ED25519-SK", 256},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK", 256},
};

const OtherType* FindOther(const std::string& name) {
    for (const OtherType& t : kOtherTypes)
        if (name == t.name) return &t;
    return nullptr;
}

// RSA and DSA keys go to the component as OpenSSH lines, from memory.
LoadedKey PublicKeyOf(const PublicText& text, const std::string& name) {
    MemoryFile line;
    if (!line.Write(OpenSshLineOf(text) + "\n")) throw ToolError(name + ": cannot hold a copy: " + std::strerror(errno));
    LoadedKey key{NewKeys(), text.type == "ssh-dss" ? DSAkey : RSAkey, name};
    Bstr path(line.path());
    Check(key.keys->PublicKeyLoad(path.get()), name);
    return key;
}

}  // namespace

std::optional<std::string> CommentBeside(const std::string& path, const std::vector<uint8_t>& blob) {
    FileDescriptor fd(open((path + ".pub").c_str(), O_RDONLY | O_CLOEXEC));
    Secret content;
    if (fd.get() < 0 || !ReadAll(fd.get(), content, kMaxInput)) return std::nullopt;
    std::optional<PublicTexts> texts = ReadPublicTexts(content.view());
    if (!texts || texts->keys.size() != 1 || texts->keys[0].blob != blob) return std::nullopt;
    return texts->keys[0].comment;
}

namespace {

}  // namespace

OperandKeys LoadReportedKeys(const std::string& operand, const std::optional<Secret>& passphrase,
                             PrivateFile privateFile) {
    OperandKeys out;
    out.name = operand == "-" ? "(stdin)" : operand;
    FileDescriptor fd(operand == "-" ? dup(STDIN_FILENO) : open(operand.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw ToolError(out.name + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0) throw ToolError(out.name + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ToolError(out.name + ": is a directory");
    Secret content;
    if (!ReadAll(fd.get(), content, kMaxInput)) throw ToolError(out.name + ": cannot read: " + std::strerror(errno));

    if (std::optional<PublicTexts> texts = ReadPublicTexts(content.view())) {
        out.notKeys = std::move(texts->notKeys);
        for (PublicText& text : texts->keys) {
            ReportedKey r;
            bool rsaOrDsa = text.type == "ssh-rsa" || text.type == "ssh-dss";
            if (!rsaOrDsa && !FindOther(text.type)) {
                out.notKeys.push_back(text.line);
                continue;
            }
            std::string where = text.line ? out.name + ":" + std::to_string(text.line) : out.name;
            if (rsaOrDsa) r.key = PublicKeyOf(text, where);
            r.typeName = text.type;
            r.blob = std::move(text.blob);
            r.comment = std::move(text.comment);
            r.line = text.line;
            // An encrypted key file's comment is in its encrypted part: the .pub beside may say it.
            if (!r.comment && !text.line && operand != "-" && S_ISREG(st.st_mode)) r.comment = CommentBeside(operand, r.blob);
            out.keys.push_back(std::move(r));
        }
        if (!out.keys.empty()) return out;
    }
    // One key, private or public, through the component.
    if (privateFile == PrivateFile::PublicBeside && !passphrase && operand != "-" && S_ISREG(st.st_mode)) {
        try {
            LoadKeyInput(operand, std::nullopt, LoadNeed::NoPrompt);
        } catch (const ToolError&) {
            FileDescriptor beside(open((operand + ".pub").c_str(), O_RDONLY | O_CLOEXEC));
            Secret text;
            std::optional<PublicTexts> pub;
            if (beside.get() >= 0 && ReadAll(beside.get(), text, kMaxInput)) pub = ReadPublicTexts(text.view());
            if (pub && pub->keys.size() == 1 && pub->keys[0].line) return LoadReportedKeys(operand + ".pub", std::nullopt);
        }
    }
    ReportedKey r;
    r.key = operand == "-" || !S_ISREG(st.st_mode) ? LoadKeyContent(out.name, content, passphrase)
                                                   : LoadKeyInput(operand, passphrase);
    r.typeName = r.key->type == DSAkey ? "ssh-dss" : "ssh-rsa";
    r.blob = PublicBlob(*r.key);
    r.comment = r.key->comment;
    if (!r.comment && operand != "-" && S_ISREG(st.st_mode)) r.comment = CommentBeside(operand, r.blob);
    out.keys.push_back(std::move(r));
    return out;
}

int BitsOf(const ReportedKey& key) {
    if (key.key) return Bits(*key.key);
    const OtherType* t = FindOther(key.typeName);
    return t ? t->bits : 0;
}

std::string LabelOf(const ReportedKey& key) {
    if (key.key) return TypeName(key.key->type);
    const OtherType* t = FindOther(key.typeName);
    return t ? t->label : key.typeName;
}

std::vector<uint8_t> DigestOf(const ReportedKey& key, Digest digest) {
    if (key.key && digest != Digest::Sha256) return FingerprintBytes(*key.key, digest);
    return Digested(key.blob, digest);
}

std::string FingerprintLine(const ReportedKey& key, Digest digest) {
    std::string comment = key.comment && !key.comment->empty() ? *key.comment : "no comment";
    return std::to_string(BitsOf(key)) + " " + FormatFingerprint(digest, DigestOf(key, digest)) + " " + comment + " (" +
           LabelOf(key) + ")\n";
}

void ReportNotKeys(const OperandKeys& keys) {
    if (keys.notKeys.empty()) return;
    std::string lines;
    for (size_t i = 0; i < keys.notKeys.size() && i < 10; ++i) lines += (i ? ", " : "") + std::to_string(keys.notKeys[i]);
    if (keys.notKeys.size() > 10) lines += ", ...";
    std::fprintf(stderr, "hvnkeys: %s: %zu line%s without a key the tool reads (line%s %s)\n", keys.name.c_str(),
                 keys.notKeys.size(), keys.notKeys.size() == 1 ? "" : "s", keys.notKeys.size() == 1 ? "" : "s",
                 lines.c_str());
}

}  // namespace hvntool
