// The two ways a command fails: a run-time error (exit 1) and a usage error (exit 2).
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace hvntool {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed as "hvnkeys: <message>"; the message names the file when there is one. A detail,
// when there is one, is a second line under the same prefix: what the tool itself can see.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message, std::string detail = "")
        : std::runtime_error(message), m_detail(std::move(detail)) {}
    const std::string& detail() const { return m_detail; }

private:
    std::string m_detail;
};

// Both lines on standard error, after what standard output holds so far.
inline void PrintError(const ToolError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "hvnkeys: %s\n", e.what());
    if (!e.detail().empty()) std::fprintf(stderr, "hvnkeys: %s\n", e.detail().c_str());
}

// Printed with a hint to --help.
class UsageError : public std::runtime_error {
public:
    UsageError(const std::string& command, const std::string& message)
        : std::runtime_error(message), m_command(command) {}
    const std::string& command() const { return m_command; }

private:
    std::string m_command;
};

}  // namespace hvntool
