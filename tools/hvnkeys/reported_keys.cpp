#include "tools/hvnkeys/reported_keys.h"

// First: the key model settles how OpenSSL's older key interfaces are declared.
#include "keymodel/ssh_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "signing/certificate.h"
#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/memory_file.h"
#include "tools/hvnkeys/terminal_text.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// A key line is a few kilobytes (16384-bit RSA with long options); a longer line holds no key.
constexpr size_t kMaxLine = 1u << 20;
constexpr size_t kNotKeysShown = 10;

// Types beside the component's that key lines carry: their label and size, as ssh-keygen shows
// them, so that they are fingerprinted too.
struct OtherType {
    const char* name;
    const char* label;
    int bits;
};
constexpr OtherType kOtherTypes[] = {
    {"sk-ssh-ed25519@openssh.com", "ED25519-SK", 256},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "ECDSA-SK", 256},
};

const OtherType* FindOther(const std::string& name) {
    for (const OtherType& t : kOtherTypes)
        if (name == t.name) return &t;
    return nullptr;
}

bool ComponentHolds(const std::string& type) { return hvn::FindKeyTypeByName(type) != nullptr; }

// Keys the component holds go to it as OpenSSH lines, from memory: one object and one memory
// file for every line of a file, each line replacing the one before.
class LineLoader {
public:
    LineLoader() : m_path(m_line.path()) {}
    LoadedKey Load(const PublicText& text, const std::string& where) {
        if (!m_keys) m_keys = NewKeys();
        if (!m_line.Replace(OpenSshLineOf(text) + "\n"))
            throw ToolError(where + ": cannot hold a copy: " + std::strerror(errno));
        Check(m_keys->PublicKeyLoad(m_path.get()), where);
        LoadedKey key{m_keys.Share(), static_cast<SSHKeyTypes>(hvn::FindKeyTypeByName(text.type)->type), where};
        key.comment = text.comment;
        return key;
    }

private:
    ComPtr<IKeys2> m_keys;
    MemoryFile m_line;
    Bstr m_path;
};

class Visit {
public:
    Visit(OperandReport& report, const KeyVisitor& visit) : m_report(report), m_visit(visit) {}

    void NotKey(size_t line) {
        ++m_report.notKeyCount;
        if (m_report.notKeys.size() < kNotKeysShown) m_report.notKeys.push_back(line);
    }

    // A key read by the tool: handed to the component when it holds the type.
    void Text(PublicText& text, LineLoader& loader) {
        // A certificate stands for the key it certifies, as ssh-keygen -l reads one.
        bool certificate = false;
        if (hvn::sig::FindCertType(text.type)) {
            hvn::sig::Certificate cert;
            if (!hvn::sig::ParseCertificateBlob(text.blob, cert)) {
                NotKey(text.line);
                return;
            }
            text.type = cert.type->name;
            text.blob = std::move(cert.key.blob);
            certificate = true;
        }
        if (!ComponentHolds(text.type) && !FindOther(text.type)) {
            NotKey(text.line);
            return;
        }
        ReportedKey r;
        r.where = text.line ? m_report.name + ":" + std::to_string(text.line) : m_report.name;
        try {
            if (ComponentHolds(text.type)) r.key = loader.Load(text, r.where);
        } catch (const ToolError& e) {
            Failed(e);
            return;
        }
        r.typeName = std::move(text.type);
        r.blob = std::move(text.blob);
        r.comment = std::move(text.comment);
        r.line = text.line;
        r.certificate = certificate;
        Key(r);
    }

    void Key(const ReportedKey& r) {
        ++m_report.keys;
        try {
            m_visit(r);
        } catch (const ToolError& e) {
            Failed(e);
        }
    }

private:
    void Failed(const ToolError& e) {
        m_report.failures.push_back(e.what());
        if (!e.detail().empty()) m_report.failures.push_back(e.detail());
    }
    OperandReport& m_report;
    const KeyVisitor& m_visit;
};

// Reads the rest of a file of lines; false when no line of it holds a key.
bool StreamLines(LineReader& reader, Visit& visit, LineLoader& loader, const std::string& name) {
    std::string_view line;
    bool cut = false;
    bool any = false;
    while (reader.Next(line, kMaxLine, cut)) {
        PublicText text;
        LineKind kind = cut ? LineKind::NotKey : ReadKeyLine(line, text);
        if (kind == LineKind::NotKey) visit.NotKey(reader.LineNumber());
        if (kind != LineKind::Key) continue;
        if (!any) reader.Forget();
        any = true;
        text.line = reader.LineNumber();
        visit.Text(text, loader);
    }
    if (reader.Failed()) throw ToolError(name + ": cannot read: " + std::strerror(errno));
    return any;
}

}  // namespace

std::optional<std::string> CommentBeside(const std::string& path, const std::vector<uint8_t>& blob) {
    FileDescriptor fd(open((path + ".pub").c_str(), O_RDONLY | O_CLOEXEC));
    Secret content;
    if (fd.get() < 0 || !ReadAll(fd.get(), content, kMaxKeyFile)) return std::nullopt;
    std::optional<PublicTexts> texts = ReadPublicTexts(content.view());
    if (!texts || texts->keys.size() != 1 || texts->keys[0].blob != blob) return std::nullopt;
    return texts->keys[0].comment;
}

OperandReport VisitReportedKeys(const std::string& operand, const std::optional<Secret>& passphrase,
                                PrivateFile privateFile, const KeyVisitor& visitor) {
    OperandReport report;
    report.name = operand == "-" ? "(stdin)" : operand;
    FileDescriptor fd(operand == "-" ? dup(STDIN_FILENO) : open(operand.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw ToolError(report.name + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd.get(), &st) != 0) throw ToolError(report.name + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ToolError(report.name + ": is a directory");
    bool byName = operand != "-" && S_ISREG(st.st_mode);

    Visit visit(report, visitor);
    LineLoader loader;
    LineReader reader(fd.get());
    std::string_view head;
    if (!reader.Peek(4096, head)) throw ToolError(report.name + ": cannot read: " + std::strerror(errno));
    Secret content;
    if (!ReadWhole(head)) {
        // Kept while no key has been seen, so that a file of no key lines still goes to the
        // component (a pipe cannot be read twice).
        reader.Keep(kMaxKeyFile);
        // Once a line held a key the copy is gone: the lines are what the file is, even when none of
        // their keys is of a type the tool reads.
        if (StreamLines(reader, visit, loader, report.name)) {
            if (!report.keys && report.failures.empty())
                throw ToolError(report.name + ": no line of it holds a key of a type the tool reads");
            return report;
        }
        if (!reader.Kept()) throw ToolError(report.name + ": " + TooLargeMessage());
        report.notKeyCount = 0;
        report.notKeys.clear();
        content = Secret(reader.Kept()->view());
    } else {
        content = Secret(head);
        ReadKeyFile(fd.get(), report.name, content);
    }

    bool beside = privateFile != PrivateFile::OwnHalf && byName;
    std::optional<PublicTexts> texts;
    if (privateFile != PrivateFile::Loaded || !IsPrivateKeyFile(content.view())) texts = ReadPublicTexts(content.view());
    if (texts) {
        for (PublicText& text : texts->keys) {
            // An encrypted key file's comment is in its encrypted part: the .pub beside may say it.
            if (!text.comment && !text.line && beside) text.comment = CommentBeside(operand, text.blob);
            visit.Text(text, loader);
        }
        for (size_t line : texts->notKeys) visit.NotKey(line);
        if (report.keys || !report.failures.empty()) return report;
    }
    // One key, private or public, through the component.
    if (privateFile == PrivateFile::PublicBeside && !passphrase && byName) {
        try {
            LoadKeyInput(operand, std::nullopt, LoadNeed::NoPrompt);
        } catch (const ToolError&) {
            FileDescriptor beside(open((operand + ".pub").c_str(), O_RDONLY | O_CLOEXEC));
            Secret text;
            std::optional<PublicTexts> pub;
            if (beside.get() >= 0 && ReadAll(beside.get(), text, kMaxKeyFile)) pub = ReadPublicTexts(text.view());
            if (pub && pub->keys.size() == 1 && pub->keys[0].line)
                return VisitReportedKeys(operand + ".pub", std::nullopt, PrivateFile::OwnHalf, visitor);
        }
    }
    ReportedKey r;
    r.key = byName ? LoadKeyInput(operand, passphrase) : LoadKeyContent(report.name, content, passphrase);
    r.typeName = KeyTypeName(*r.key);
    r.blob = PublicBlob(*r.key);
    r.comment = r.key->comment;
    if (!r.comment && beside) r.comment = CommentBeside(operand, r.blob);
    r.where = report.name;
    visit.Key(r);
    return report;
}

int ReportOperand(const OperandReport& report) {
    if (report.notKeyCount) {
        std::string lines;
        for (size_t i = 0; i < report.notKeys.size(); ++i) lines += (i ? ", " : "") + std::to_string(report.notKeys[i]);
        if (report.notKeyCount > report.notKeys.size()) lines += ", ...";
        bool one = report.notKeyCount == 1;
        std::fprintf(stderr, "hvnkeys: %s: %zu line%s without a key the tool reads (line%s %s)\n", report.name.c_str(),
                     report.notKeyCount, one ? "" : "s", one ? "" : "s", lines.c_str());
    }
    for (const std::string& failure : report.failures) std::fprintf(stderr, "hvnkeys: %s\n", failure.c_str());
    return report.failures.empty() ? 0 : kExitFailure;
}

int BitsOf(const ReportedKey& key) {
    if (key.key) return Bits(*key.key);
    const OtherType* t = FindOther(key.typeName);
    return t ? t->bits : 0;
}

std::string LabelOf(const ReportedKey& key) {
    const OtherType* t = key.key ? nullptr : FindOther(key.typeName);
    const std::string label = key.key ? TypeName(key.key->type) : t ? t->label : key.typeName;
    return key.certificate ? label + "-CERT" : label;
}

std::vector<uint8_t> DigestOf(const ReportedKey& key, Digest digest) {
    if (key.key && digest != Digest::Sha256) return FingerprintBytes(*key.key, digest);
    return Digested(key.blob, digest);
}

std::string FingerprintLine(const ReportedKey& key, Digest digest) {
    std::string comment = key.comment && !key.comment->empty() ? TerminalText(*key.comment) : "no comment";
    return std::to_string(BitsOf(key)) + " " + FormatFingerprint(digest, DigestOf(key, digest)) + " " + comment + " (" +
           LabelOf(key) + ")\n";
}

const LoadedKey& ComponentKey(const ReportedKey& key) {
    if (!key.key) throw ToolError(key.where + ": " + key.typeName + " keys are not read by the component");
    return *key.key;
}

}  // namespace hvntool
