// The bash completion script, made from the command table, so that it offers exactly the
// options each command parses and the values each option takes.
#include <string>

#include "tools/hvnkeys/commands.h"

namespace hvntool {
namespace {

// Makes a shell case pattern that matches either spelling: short name f and long name file give
// "-f|--file".
std::string Words(const OptionSpec& o) {
    std::string words;
    if (o.shortName) words += std::string("-") + o.shortName;
    if (o.longName) words += std::string(words.empty() ? "" : "|") + "--" + o.longName;
    return words;
}

// The words are pasted between double quotes in the script, so they must be separated by spaces
// and contain nothing the shell would interpret there.
std::string Reply(const std::string& words) { return "COMPREPLY=($(compgen -W \"" + words + "\" -- \"$cur\"))"; }

// Builds one command's branch. The previous word is checked first, for an option that wants a
// value; then a word starting with a dash gets the flags; anything else gets file names or
// nothing.
std::string CommandCase(const Command& c) {
    std::string text = "        " + std::string(c.name) + ")\n            case $prev in\n";
    std::string flags;
    for (const OptionSpec& o : c.options) {
        if (o.shortName) flags += std::string(flags.empty() ? "" : " ") + "-" + o.shortName;
        if (o.longName) flags += std::string(flags.empty() ? "" : " ") + "--" + o.longName;
        if (!o.takesValue) continue;
        std::string values = o.values ? o.values() : "";
        // An option without a list of values offers nothing, rather than falling through to the
        // file names of the command. The return in each branch ends the completion there.
        std::string action = values == kFileValue() ? "COMPREPLY=($(compgen -f -- \"$cur\"))"
                             : values.empty()       ? "COMPREPLY=()"
                                                    : Reply(values);
        text += "                " + Words(o) + ") " + action + "; return ;;\n";
    }
    text += "            esac\n";
    text += "            if [[ $cur == -* ]]; then " + Reply(flags) + "; return; fi\n";
    text += std::string("            ") + (c.takesFiles ? "COMPREPLY=($(compgen -f -- \"$cur\"))" : "COMPREPLY=()") +
            " ;;\n";
    return text;
}

}  // namespace

std::string BashCompletion() {
    std::string names;
    for (const Command& c : Commands()) names += (names.empty() ? "" : " ") + std::string(c.name);
    std::string text =
        "# bash completion for hvnkeys, made from its command table by \"hvnkeys --bash-completion\"\n"
        "_hvnkeys() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    if [ \"$COMP_CWORD\" -eq 1 ]; then " + Reply(names + " help --help --version") + "; return; fi\n"
        "    case ${COMP_WORDS[1]} in\n"
        "        help) if [ \"$COMP_CWORD\" -eq 2 ]; then " + Reply(names) + "; else COMPREPLY=(); fi ;;\n";
    // The command branches must come before the catch-all pattern, since the shell takes the first
    // match.
    for (const Command& c : Commands()) text += CommandCase(c);
    text +=
        "        *) COMPREPLY=() ;;\n"
        "    esac\n"
        "}\n"
        "complete -o filenames -F _hvnkeys hvnkeys\n";
    return text;
}

}  // namespace hvntool
