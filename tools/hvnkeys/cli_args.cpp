#include "tools/hvnkeys/cli_args.h"

#include <openssl/crypto.h>

#include <cstring>

#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

std::string NameOf(const OptionSpec& option) { return option.longName ? option.longName : std::string(1, option.shortName); }

const OptionSpec* FindShort(const std::vector<OptionSpec>& options, char letter) {
    for (const OptionSpec& option : options)
        if (option.shortName == letter) return &option;
    return nullptr;
}

const OptionSpec* FindLong(const std::vector<OptionSpec>& options, const std::string& name) {
    for (const OptionSpec& option : options)
        if (option.longName && name == option.longName) return &option;
    return nullptr;
}

}  // namespace

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> ParsedArgs::All(const std::string& name) const {
    auto it = m_lists.find(name);
    return it == m_lists.end() ? std::vector<std::string>() : it->second;
}

const Secret* ParsedArgs::SecretValue(const std::string& name) const {
    auto it = m_secrets.find(name);
    return it == m_secrets.end() ? nullptr : &it->second;
}

ParsedArgs ParseArgs(const std::string& command, const std::vector<OptionSpec>& options, int argc, char** argv) {
    ParsedArgs args;
    // value points into argv, so a secret can be wiped where it stood.
    auto store = [&](const OptionSpec& option, char* value) {
        std::string name = NameOf(option);
        if (option.secret) {
            args.m_secrets[name] = Secret(value, std::strlen(value));
            OPENSSL_cleanse(value, std::strlen(value));
        } else {
            args.m_values[name] = value;
            args.m_lists[name].emplace_back(value);
        }
    };
    bool optionsDone = false;
    for (int i = 0; i < argc; ++i) {
        char* arg = argv[i];
        if (optionsDone || arg[0] != '-' || arg[1] == '\0') {
            args.m_operands.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsDone = true;
            continue;
        }
        if (arg[1] == '-') {
            char* equals = std::strchr(arg, '=');
            std::string name = equals ? std::string(arg + 2, equals) : std::string(arg + 2);
            const OptionSpec* option = FindLong(options, name);
            if (!option) throw UsageError(command, "unknown option --" + name);
            if (!option->takesValue) {
                if (equals) throw UsageError(command, "option --" + name + " takes no value");
                args.m_flags[NameOf(*option)]++;
            } else if (equals) {
                store(*option, equals + 1);
            } else if (i + 1 < argc) {
                store(*option, argv[++i]);
            } else {
                throw UsageError(command, "option --" + name + " needs a value");
            }
            continue;
        }
        // A cluster of short options; the first that takes a value takes the rest of the word.
        for (char* p = arg + 1; *p; ++p) {
            const OptionSpec* option = FindShort(options, *p);
            if (!option) throw UsageError(command, std::string("unknown option -") + *p);
            if (!option->takesValue) {
                args.m_flags[NameOf(*option)]++;
                continue;
            }
            if (p[1]) {
                store(*option, p + 1);
            } else if (i + 1 < argc) {
                store(*option, argv[++i]);
            } else {
                throw UsageError(command, std::string("option -") + *p + " needs a value");
            }
            break;
        }
    }
    return args;
}

}  // namespace hvntool
