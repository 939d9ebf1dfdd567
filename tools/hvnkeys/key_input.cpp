#include "tools/hvnkeys/key_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/input_diagnosis.h"
#include "tools/hvnkeys/key_comment.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/memory_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

constexpr int kErrImportKey = 30006;
constexpr int kErrUnknownKeyFormat = 30007;

enum class Shape { Xml, PublicText, Other };

std::string_view SkipBlank(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n'))
        text.remove_prefix(1);
    return text;
}

Shape ShapeOf(std::string_view head) {
    std::string_view text = SkipBlank(head);
    if (!text.empty() && text[0] == '<') return Shape::Xml;
    for (std::string_view prefix : {"ssh-rsa ", "ssh-dss ", "-----BEGIN PUBLIC KEY-----",
                                    "-----BEGIN RSA PUBLIC KEY-----", "---- BEGIN SSH2 PUBLIC KEY ----"})
        if (text.substr(0, prefix.size()) == prefix) return Shape::PublicText;
    return Shape::Other;
}

// The slot a fresh object got filled.
SSHKeyTypes FilledSlot(IKeys* keys, const std::string& name) {
    for (SSHKeyTypes type : {RSAkey, DSAkey, ED25519key, ECDSAkey}) {
        SHORT bits = 0;
        if (keys->get_BitCount(type, &bits) == S_OK) return type;
        DiscardFailure();
    }
    throw ToolError(name + ": the key loaded but no slot holds it");
}

struct Attempt {
    HRESULT hr = S_OK;
    std::string failure;
    ComPtr<IKeys2> keys;
    std::optional<Secret> passphrase;  // the one it opened with
    bool asked = false;                // a passphrase was asked for on the terminal
};

Attempt TryLoad(const std::string& path, const Secret* passphrase) {
    Attempt a;
    a.keys = NewKeys();
    Bstr name(path);
    PasswordArgument password(passphrase);
    a.hr = a.keys->Load(name.get(), password.get());
    if (FAILED(a.hr)) a.failure = DescribeFailure(a.hr);
    else if (passphrase) a.passphrase.emplace(passphrase->view());
    return a;
}

Attempt TryPublicLoad(const std::string& path) {
    Attempt a;
    a.keys = NewKeys();
    Bstr name(path);
    a.hr = a.keys->PublicKeyLoad(name.get());
    if (FAILED(a.hr)) a.failure = DescribeFailure(a.hr);
    return a;
}

Attempt TryXml(std::string_view text) {
    Attempt a;
    a.keys = NewKeys();
    // Only the element itself: no byte order mark, no trailing line end.
    text = SkipBlank(text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    Bstr xml(text);
    a.hr = a.keys->FromXmlString(xml.get());
    if (FAILED(a.hr)) a.failure = DescribeFailure(a.hr);
    return a;
}

// A key whose file says it is encrypted is derived with a passphrase only: the one given, else
// the one asked for on a terminal; without either the tool says so without a derivation.
Attempt LoadByName(const std::string& path, Shape shape, const std::optional<Secret>& passphrase,
                   const std::string& shownName, LoadNeed need, std::string_view content) {
    const Secret* given = passphrase ? &*passphrase : nullptr;
    Sealing sealing = SealingOf(content);
    bool mayAsk = need != LoadNeed::NoPrompt && CanPrompt();
    if (!given && sealing == Sealing::Encrypted) {
        std::optional<Secret> asked;
        if (mayAsk) asked = PromptPassphrase("Enter passphrase for " + shownName + ": ");
        if (!asked) throw ToolError(shownName + ": " + WhatTheToolSees(content, false));
        Attempt again = TryLoad(path, &*asked);
        again.asked = true;
        return again;
    }
    // Whether a key given a passphrase needs it: the file says, else a try without.
    if (given && need == LoadNeed::KnowIfEncrypted && shape != Shape::PublicText && sealing != Sealing::Encrypted) {
        Attempt bare = TryLoad(path, nullptr);
        if (SUCCEEDED(bare.hr) || sealing == Sealing::Plain) return bare;
    }
    if (shape == Shape::PublicText) {
        Attempt first = TryPublicLoad(path);
        if (SUCCEEDED(first.hr)) return first;
        Attempt second = TryLoad(path, given);
        return SUCCEEDED(second.hr) ? std::move(second) : std::move(first);
    }
    Attempt first = TryLoad(path, given);
    if (SUCCEEDED(first.hr) || sealing != Sealing::Unknown) return first;
    Attempt second = TryPublicLoad(path);
    if (SUCCEEDED(second.hr)) return second;
    // A key that is there but does not import may just want its passphrase.
    if (!passphrase && mayAsk && ComponentCode(first.hr) == kErrImportKey) {
        std::optional<Secret> asked = PromptPassphrase("Enter passphrase for " + shownName + ": ");
        if (asked) {
            Attempt again = TryLoad(path, &*asked);
            again.asked = true;
            return again;
        }
    }
    return first;
}

LoadedKey Finish(LoadedKey key, Attempt attempt, std::string_view content, bool passphraseGiven);
// The comment of a key file that keeps it encrypted (OpenSSH), from the component's Load.
LoadedKey WithInnerComment(LoadedKey key, std::string_view content);

}  // namespace

const char* TypeName(SSHKeyTypes type) {
    switch (type) {
        case DSAkey: return "DSA";
        case ED25519key: return "ED25519";
        case ECDSAkey: return "ECDSA";
        default: return "RSA";
    }
}

std::string TooLargeMessage() { return "too large to be a key file (limit " + std::to_string(kMaxKeyFile >> 20) + " MiB)"; }

void ReadKeyFile(int fd, const std::string& name, Secret& out) {
    if (ReadAll(fd, out, kMaxKeyFile)) return;
    if (errno == EFBIG) throw ToolError(name + ": " + TooLargeMessage());
    throw ToolError(name + ": cannot read: " + std::strerror(errno));
}

LoadedKey LoadKeyInput(const std::string& operand, const std::optional<Secret>& passphrase, LoadNeed need) {
    LoadedKey key;
    key.name = operand == "-" ? "(stdin)" : operand;
    FileDescriptor fd(operand == "-" ? dup(STDIN_FILENO) : open(operand.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // The component would try a missing file's name as key text and report an import
        // failure; for a command-line path the system's reason says more.
        throw ToolError(key.name + ": " + std::strerror(errno));
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) throw ToolError(key.name + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ToolError(key.name + ": is a directory");
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxKeyFile)
        throw ToolError(key.name + ": " + TooLargeMessage());

    Secret content;
    ReadKeyFile(fd.get(), key.name, content);
    if (!S_ISREG(st.st_mode) || operand == "-") {
        // Standard input, pipes and <(...) can be read once only: the component gets the copy.
        return LoadKeyContent(key.name, content, passphrase, need);
    }
    // A regular file goes to the component by name; its start picks the member.
    Shape shape = ShapeOf(content.view().substr(0, 64));
    key.comment = CommentOfKeyFile(content.view());
    Attempt attempt = shape == Shape::Xml ? TryXml(content.view())
                                          : LoadByName(operand, shape, passphrase, key.name, need, content.view());
    return WithInnerComment(Finish(std::move(key), std::move(attempt), content.view(), passphrase.has_value()),
                            content.view());
}

LoadedKey LoadKeyContent(const std::string& name, const Secret& content, const std::optional<Secret>& passphrase,
                         LoadNeed need) {
    LoadedKey key;
    key.name = name;
    Attempt attempt;
    Shape shape = ShapeOf(content.view().substr(0, 64));
    key.comment = CommentOfKeyFile(content.view());
    if (shape == Shape::Xml) {
        attempt = TryXml(content.view());
    } else {
        // Held in memory, so the component can read it by name and no disk sees it.
        MemoryFile copy;
        if (!copy.Write(content.view())) throw ToolError(key.name + ": cannot hold a copy: " + std::strerror(errno));
        attempt = LoadByName(copy.path(), shape, passphrase, key.name, need, content.view());
    }
    return WithInnerComment(Finish(std::move(key), std::move(attempt), content.view(), passphrase.has_value()),
                            content.view());
}

namespace {

LoadedKey WithInnerComment(LoadedKey key, std::string_view) {
    // The component read it in the one Load (an encrypted OpenSSH file keeps it inside).
    if (!key.comment && key.passphrase) {
        Bstr comment;
        if (SUCCEEDED(key.keys->get_Comment(key.type, comment.put())) && !comment.Bytes().empty()) key.comment = comment.Bytes();
        else DiscardFailure();
    }
    return key;
}

LoadedKey Finish(LoadedKey key, Attempt attempt, std::string_view content, bool passphraseGiven) {
    if (FAILED(attempt.hr)) {
        // The component's line and code stay; a second line says what the tool can see. A
        // passphrase asked for on the terminal counts as given.
        int code = ComponentCode(attempt.hr);
        std::string seen = code == kErrImportKey || code == kErrUnknownKeyFormat
                               ? WhatTheToolSees(content, passphraseGiven || attempt.asked)
                               : "";
        throw ToolError(key.name + ": " + attempt.failure, seen.empty() ? "" : key.name + ": " + seen);
    }
    key.keys = std::move(attempt.keys);
    key.passphrase = std::move(attempt.passphrase);
    key.type = FilledSlot(key.keys.get(), key.name);
    return key;
}

}  // namespace
}  // namespace hvntool
