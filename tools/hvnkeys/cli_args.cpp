#include "tools/hvnkeys/cli_args.h"

#include <getopt.h>
#include <openssl/crypto.h>

#include <cstring>

#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

std::string NameOf(const OptionSpec& option) { return option.longName ? option.longName : std::string(1, option.shortName); }

// Options without a letter are told apart by values past any letter.
constexpr int kLongOnly = 256;

}  // namespace

std::string kFileValueWords() { return "@file"; }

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
    // ':' first: a missing value is told from an unknown option.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionSpec& o = options[i];
        int val = o.shortName ? o.shortName : kLongOnly + static_cast<int>(i);
        if (o.shortName) shortOptions += std::string(1, o.shortName) + (o.takesValue ? ":" : "");
        if (o.longName) longOptions.push_back({o.longName, o.takesValue ? required_argument : no_argument, nullptr, val});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // getopt reorders its vector: a copy, whose strings are argv's own (so a secret is wiped
    // where it stood).
    std::string name = command.empty() ? "hvnkeys" : command;
    std::vector<char*> words{name.data()};
    words.insert(words.end(), argv, argv + argc);
    words.push_back(nullptr);
    opterr = 0;
    optind = 0;  // glibc: start afresh
    auto find = [&](int val) -> const OptionSpec* {
        if (val >= kLongOnly) return &options[static_cast<size_t>(val - kLongOnly)];
        for (const OptionSpec& o : options)
            if (o.shortName == val) return &o;
        return nullptr;
    };
    for (;;) {
        int c = getopt_long(argc + 1, words.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        const char* word = words[static_cast<size_t>(optind) - 1];
        bool isLong = word && std::strncmp(word, "--", 2) == 0;
        if (c == '?' || c == ':') {
            std::string shown = isLong ? std::string(word).substr(0, std::string(word).find('=')) : std::string("-") + static_cast<char>(optopt);
            if (c == ':') throw UsageError(command, "option " + shown + " needs a value");
            if (isLong && optopt) throw UsageError(command, "option " + shown + " takes no value");
            throw UsageError(command, "unknown option " + shown);
        }
        const OptionSpec* o = find(c);
        if (!o) throw UsageError(command, "unknown option");
        std::string key = NameOf(*o);
        if (!o->takesValue) {
            args.m_flags[key]++;
        } else if (o->secret) {
            args.m_secrets[key] = Secret(optarg, std::strlen(optarg));
            OPENSSL_cleanse(optarg, std::strlen(optarg));
        } else {
            args.m_values[key] = optarg;
            args.m_lists[key].emplace_back(optarg);
        }
    }
    for (int i = optind; i < argc + 1; ++i) args.m_operands.emplace_back(words[static_cast<size_t>(i)]);
    return args;
}

}  // namespace hvntool
