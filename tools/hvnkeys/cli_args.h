// Command-line options through glibc's getopt_long, in the habits of ssh-keygen: "-b 2048",
// "-b2048", "-lv", "--bits 2048", "--bits=2048", options and operands in any order, "--" ends
// the options and a lone "-" is an operand (standard input).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/hvnkeys/secret.h"

namespace hvntool {

struct OptionSpec {
    char shortName;        // 0 when there is none
    const char* longName;  // without "--"; nullptr when there is none
    bool takesValue;
    bool secret = false;  // the value is a passphrase: kept as a Secret and wiped from argv
    // What the shell completes for the value: words separated by blanks, kFileValue for file
    // names, nullptr for free text.
    std::string (*values)() = nullptr;
};

// The values of an option that names a file.
std::string kFileValueWords();
inline constexpr std::string (*kFileValue)() = kFileValueWords;

class ParsedArgs {
public:
    bool Has(const std::string& name) const { return m_flags.count(name) || m_values.count(name); }
    // The last value given for the option, if any.
    std::optional<std::string> Value(const std::string& name) const;
    const Secret* SecretValue(const std::string& name) const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> All(const std::string& name) const;
    const std::vector<std::string>& Operands() const { return m_operands; }

private:
    friend ParsedArgs ParseArgs(const std::string&, const std::vector<OptionSpec>&, int, char**);
    std::map<std::string, int> m_flags;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::vector<std::string>> m_lists;
    std::map<std::string, Secret> m_secrets;
    std::vector<std::string> m_operands;
};

// Parses argv[first..argc). Options are named by their long name, or by their letter when
// they have none. Throws UsageError for an unknown option or a missing value.
ParsedArgs ParseArgs(const std::string& command, const std::vector<OptionSpec>& options, int argc, char** argv);

}  // namespace hvntool
