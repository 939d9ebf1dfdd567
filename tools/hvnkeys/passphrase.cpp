#include "tools/hvnkeys/passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tools/hvnkeys/fd_io.h"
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

std::optional<Secret> PromptPassphrase(const std::string& prompt) {
    FileDescriptor tty(open("/dev/tty", O_RDWR | O_CLOEXEC));
    if (tty.get() < 0) return std::nullopt;
    termios saved{};
    if (tcgetattr(tty.get(), &saved) != 0) return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    // Ctrl-C while echo is off must not leave the terminal silent: block it until restored.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTSTP);
    sigprocmask(SIG_BLOCK, &block, &old);
    if (!WriteAll(tty.get(), prompt) || tcsetattr(tty.get(), TCSAFLUSH, &quiet) != 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return std::nullopt;
    }
    Secret line;
    char c;
    bool ended = false;
    for (;;) {
        ssize_t n = read(tty.get(), &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (c == '\n' || c == '\r') {
            ended = true;
            break;
        }
        line.Append(&c, 1);
    }
    c = 0;
    tcsetattr(tty.get(), TCSAFLUSH, &saved);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    WriteAll(tty.get(), "\n");
    if (!ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace hvntool
