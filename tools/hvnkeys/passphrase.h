// Where passphrases come from: -P/-N in argv, the first line of a file, or a prompt without
// echo on the terminal. None of them is ever printed.
#pragma once

#include <optional>
#include <string>

#include "tools/hvnkeys/cli_args.h"
#include "tools/hvnkeys/secret.h"

namespace hvntool {

// The passphrase of the input key: -P or --passphrase-file (not both).
std::optional<Secret> InputPassphrase(const ParsedArgs& args, const std::string& command);
// The passphrase for a written private key: -N or --new-passphrase-file (not both).
std::optional<Secret> OutputPassphrase(const ParsedArgs& args, const std::string& command);

// The first line of a file, without its line end. Throws ToolError when it cannot be read.
Secret ReadPassphraseFile(const std::string& path);

// True when standard input is a terminal, the only case in which the tool asks.
bool CanPrompt();
// Asks on the terminal with echo off; nullopt when the terminal cannot be used.
std::optional<Secret> PromptPassphrase(const std::string& prompt);

// The shortest passphrase the component encrypts with.
constexpr size_t kMinPassphrase = 4;

// Asks for a new passphrase twice, as ssh-keygen does, until both agree (three tries); empty
// means none. Throws ToolError when the terminal cannot be read or no answer agrees.
std::optional<Secret> AskNewPassphrase();

}  // namespace hvntool
