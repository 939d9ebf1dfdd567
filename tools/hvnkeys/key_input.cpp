#include "tools/hvnkeys/key_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

constexpr size_t kMaxInput = 16u << 20;  // far above any key file; stops a runaway pipe
constexpr int kErrImportKey = 30006;

enum class Shape { Xml, PublicText, PuttyV3, Other };

std::string_view SkipBlank(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\r' || text[0] == '\n'))
        text.remove_prefix(1);
    return text;
}

Shape ShapeOf(std::string_view head) {
    std::string_view text = SkipBlank(head);
    if (!text.empty() && text[0] == '<') return Shape::Xml;
    if (text.substr(0, 22) == "PuTTY-User-Key-File-3:") return Shape::PuttyV3;
    for (std::string_view prefix : {"ssh-rsa ", "ssh-dss ", "-----BEGIN PUBLIC KEY-----",
                                    "-----BEGIN RSA PUBLIC KEY-----", "---- BEGIN SSH2 PUBLIC KEY ----"})
        if (text.substr(0, prefix.size()) == prefix) return Shape::PublicText;
    return Shape::Other;
}

// Reads the whole of fd; the bytes may be a private key, so they live in a Secret.
bool ReadAll(int fd, Secret& out) {
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || out.size() + static_cast<size_t>(n) > kMaxInput) {
            ok = false;
            break;
        }
        if (n == 0) break;
        out.Append(chunk, static_cast<size_t>(n));
    }
    explicit_bzero(chunk, sizeof chunk);
    return ok;
}

// Standard input copied to a private temporary file, so the component can read it by name.
class StdinCopy {
public:
    explicit StdinCopy(const Secret& content) {
        const char* root = std::getenv("TMPDIR");
        std::string dir = std::string(root && *root ? root : "/tmp") + "/hvnkeys-XXXXXX";
        if (!mkdtemp(dir.data())) throw ToolError(std::string("(stdin): cannot make a temporary copy: ") + std::strerror(errno));
        m_dir = dir;
        m_path = dir + "/key";
        int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        if (fd >= 0) close(fd);
        if (!ok) throw ToolError(std::string("(stdin): cannot make a temporary copy: ") + std::strerror(errno));
        m_size = content.size();
    }
    ~StdinCopy() {
        int fd = open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string zeros(m_size, '\0');
            if (write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size())) fsync(fd);
            close(fd);
        }
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    StdinCopy(const StdinCopy&) = delete;
    StdinCopy& operator=(const StdinCopy&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_dir, m_path;
    size_t m_size = 0;
};

// The slot a fresh object got filled.
SSHKeyTypes FilledSlot(IKeys* keys, const std::string& name) {
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        SHORT bits = 0;
        if (keys->get_BitCount(type, &bits) == S_OK) return type;
        DiscardFailure();
    }
    throw ToolError(name + ": the key loaded but neither slot holds it");
}

struct Attempt {
    HRESULT hr = S_OK;
    std::string failure;
    ComPtr<IKeys> keys;
};

Attempt TryLoad(const std::string& path, const Secret* passphrase) {
    Attempt a;
    a.keys = NewKeys();
    Bstr name(path);
    PasswordArgument password(passphrase);
    a.hr = a.keys->Load(name.get(), password.get());
    if (FAILED(a.hr)) a.failure = DescribeFailure(a.hr);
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

Attempt LoadByName(const std::string& path, Shape shape, const std::optional<Secret>& passphrase,
                   const std::string& shownName) {
    const Secret* given = passphrase ? &*passphrase : nullptr;
    if (shape == Shape::PublicText) {
        Attempt first = TryPublicLoad(path);
        if (SUCCEEDED(first.hr)) return first;
        Attempt second = TryLoad(path, given);
        return SUCCEEDED(second.hr) ? std::move(second) : std::move(first);
    }
    Attempt first = TryLoad(path, given);
    if (SUCCEEDED(first.hr)) return first;
    Attempt second = TryPublicLoad(path);
    if (SUCCEEDED(second.hr)) return second;
    // A key that is there but does not import may just want its passphrase.
    if (!passphrase && ComponentCode(first.hr) == kErrImportKey && CanPrompt()) {
        std::optional<Secret> asked = PromptPassphrase("Enter passphrase for " + shownName + ": ");
        if (asked) return TryLoad(path, &*asked);
    }
    return first;
}

}  // namespace

const char* TypeName(SSHKeyTypes type) { return type == DSAkey ? "DSA" : "RSA"; }

LoadedKey LoadKeyInput(const std::string& operand, const std::optional<Secret>& passphrase) {
    LoadedKey key;
    Attempt attempt;
    Shape shape = Shape::Other;
    if (operand == "-") {
        key.name = "(stdin)";
        Secret content;
        if (!ReadAll(STDIN_FILENO, content)) throw ToolError("(stdin): cannot read standard input");
        shape = ShapeOf(content.view().substr(0, 64));
        if (shape == Shape::Xml) {
            attempt = TryXml(content.view());
        } else {
            StdinCopy copy(content);
            attempt = LoadByName(copy.path(), shape, passphrase, key.name);
        }
    } else {
        key.name = operand;
        // Look at the start of the file to pick the reader.
        int fd = open(operand.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char head[64];
            ssize_t n = read(fd, head, sizeof head);
            if (n > 0) shape = ShapeOf(std::string_view(head, static_cast<size_t>(n)));
            explicit_bzero(head, sizeof head);
            if (shape == Shape::Xml) {
                Secret content;
                if (lseek(fd, 0, SEEK_SET) != 0 || !ReadAll(fd, content)) {
                    close(fd);
                    throw ToolError(operand + ": cannot read file: " + std::strerror(errno));
                }
                attempt = TryXml(content.view());
            }
        } else if (fd >= 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            throw ToolError(operand + ": is a directory");
        } else if (fd < 0) {
            // The component would try a missing file's name as key text and report an import
            // failure; for a command-line path the system's reason says more.
            throw ToolError(operand + ": " + std::strerror(errno));
        }
        if (fd >= 0) close(fd);
        if (shape != Shape::Xml) attempt = LoadByName(operand, shape, passphrase, key.name);
    }
    if (FAILED(attempt.hr)) {
        // Today's puttygen writes version 3 unless told otherwise; say how to get a readable file.
        std::string hint = shape == Shape::PuttyV3
                               ? "; PuTTY key files of version 3 are not read: puttygen --ppk-param version=2 writes one that is"
                               : "";
        throw ToolError(key.name + ": " + attempt.failure + hint);
    }
    key.keys = std::move(attempt.keys);
    key.type = FilledSlot(key.keys.get(), key.name);
    return key;
}

}  // namespace hvntool
