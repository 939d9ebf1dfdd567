#include "tools/hvnkeys/passphrase.h"

#include <bsd/readpassphrase.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// Stops at the first line end; a CR before it belongs to the line end too.
Secret FirstLine(std::string_view text) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    if (end > 0 && text[end - 1] == '\r') --end;
    return Secret(text.substr(0, end));
}

std::optional<Secret> Pick(const ParsedArgs& args, const std::string& command, const char* inline_,
                           const char* file) {
    const Secret* given = args.SecretValue(inline_);
    std::optional<std::string> path = args.Value(file);
    if (given && path) throw UsageError(command, std::string("-") + inline_ + " and --" + file + " exclude each other");
    if (given) return Secret(given->view());
    if (path) return ReadPassphraseFile(*path);
    return std::nullopt;
}

}  // namespace

std::optional<Secret> InputPassphrase(const ParsedArgs& args, const std::string& command) {
    // Every command that reads a key takes its passphrase here, before any key is read: the
    // limit on the work of deriving a key from it is taken with it.
    if (auto limit = args.Value("kdf-limit")) {
        char* end = nullptr;
        errno = 0;
        const long rounds = std::strtol(limit->c_str(), &end, 10);
        if (limit->empty() || *end != '\0' || errno != 0 || rounds < 0 || rounds > INT32_MAX)
            throw UsageError(command, "--kdf-limit takes a number of rounds (0 or more)");
        SetKdfWorkLimit(static_cast<LONG>(rounds));
    }
    return Pick(args, command, "P", "passphrase-file");
}

std::optional<Secret> OutputPassphrase(const ParsedArgs& args, const std::string& command) {
    return Pick(args, command, "N", "new-passphrase-file");
}

Secret ReadPassphraseFile(const std::string& path) {
    FileDescriptor fd(path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw ToolError(path + ": cannot read passphrase file: " + std::strerror(errno));
    Secret content;
    char chunk[512];
    for (;;) {
        ssize_t n = read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            explicit_bzero(chunk, sizeof chunk);
            throw ToolError(path + ": cannot read passphrase file: " + std::strerror(error));
        }
        if (n == 0) break;
        content.Append(chunk, static_cast<size_t>(n));
        // The first line is all that is used; stop before reading secrets that follow it.
        if (std::memchr(chunk, '\n', static_cast<size_t>(n))) break;
    }
    explicit_bzero(chunk, sizeof chunk);
    return FirstLine(content.view());
}

bool CanPrompt() { return isatty(STDIN_FILENO) == 1; }

namespace {

// libbsd (and the libmd it loads) is opened at the first prompt, not at start-up: most runs never
// prompt, and loading it cost every run about a tenth of its time.
using ReadPassphrase = decltype(&readpassphrase);
ReadPassphrase LoadReadPassphrase() {
    static const ReadPassphrase loaded = []() -> ReadPassphrase {
        void* library = dlopen(HVN_BSD_SONAME, RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<ReadPassphrase>(dlsym(library, "readpassphrase")) : nullptr;
    }();
    if (!loaded) throw ToolError("cannot prompt for a passphrase: " HVN_BSD_SONAME " (libbsd) is not usable");
    return loaded;
}

}  // namespace

std::optional<Secret> PromptPassphrase(const std::string& prompt) {
    // readpassphrase restores the terminal on every signal, passes the signal on, and asks
    // again after a stop (Ctrl-Z).
    char buffer[1024];
    char* line = LoadReadPassphrase()(prompt.c_str(), buffer, sizeof buffer, RPP_ECHO_OFF | RPP_REQUIRE_TTY);
    std::optional<Secret> out;
    if (line) out.emplace(std::string_view(line));
    OPENSSL_cleanse(buffer, sizeof buffer);
    return out;
}

std::optional<Secret> AskNewPassphrase() {
    constexpr int kTries = 3;
    for (int i = 0; i < kTries; ++i) {
        std::optional<Secret> first = PromptPassphrase("Enter passphrase (empty for no passphrase): ");
        if (!first) throw ToolError("cannot read a passphrase from the terminal");
        if (!first->empty() && first->size() < kMinPassphrase) {
            std::fputs("Passphrase too short: at least 4 characters, or empty for none.\n", stderr);
            continue;
        }
        std::optional<Secret> again = PromptPassphrase("Enter same passphrase again: ");
        if (!again) throw ToolError("cannot read a passphrase from the terminal");
        if (first->view() == again->view()) return first;
        std::fputs("Passphrases do not match.  Try again.\n", stderr);
    }
    throw ToolError("no passphrase agreed on after 3 tries");
}

}  // namespace hvntool
