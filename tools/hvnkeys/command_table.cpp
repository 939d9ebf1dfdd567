#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/private_formats.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

std::string GenerateFormatHelp() { return FormatHelp(true); }
std::string ConvertFormatHelp() { return FormatHelp(false); }

}  // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> table{
        {"generate", "make a new key pair",
         "usage: hvnkeys generate [-t rsa|dsa] [-b BITS] [-f FORMAT] [-C COMMENT] -o FILE\n"
         "                        [-N PASS | --new-passphrase-file F] [--force]\n"
         "\n"
         "Generates a key pair, saves the private key to FILE (0600, encrypted when a passphrase\n"
         "is given) and the OpenSSH public key line to FILE.pub, then prints the key's\n"
         "fingerprint and BubbleBabble.\n"
         "\n"
         "  -t rsa|dsa                 key type (default rsa)\n"
         "  -b BITS                    key size (default 2048 for RSA, 1024 for DSA)\n"
         "  -o FILE                    where to save the private key\n"
         "  -C COMMENT                 comment of the key, also on the public key line\n"
         "                             (default for formats that keep one: rsa-key-YYYYMMDD)\n"
         "  --ppk-version 2|3          PuTTY key file version for -f ppk (default 3)\n"
         "  -N PASS                    passphrase for the private key (at least 4 characters)\n"
         "  --new-passphrase-file F    read that passphrase from the first line of F\n"
         "  --force                    overwrite FILE and FILE.pub if they exist\n"
         "\n"
         "Formats of FILE:\n",
         RunGenerate, GenerateFormatHelp},
        {"show", "describe a key",
         "usage: hvnkeys show [--json] [-P PASS | --passphrase-file F] FILE\n"
         "\n"
         "Prints the key's type, size, whether the private half is present, its MD5, SHA-1 and\n"
         "SHA-256 fingerprints, its BubbleBabble and its OpenSSH public key line.\n"
         "\n"
         "  --json                     print one JSON object instead\n",
         RunShow},
        {"fingerprint", "print key fingerprints as ssh-keygen -l does",
         "usage: hvnkeys fingerprint [-E md5|sha1|sha256] [-P PASS | --passphrase-file F] FILE...\n"
         "\n"
         "Prints one line per key: BITS FINGERPRINT (RSA) or (DSA).\n"
         "\n"
         "  -E md5|sha1|sha256         digest (default sha256)\n",
         RunFingerprint},
        {"bubblebabble", "print BubbleBabble digests as ssh-keygen -B does",
         "usage: hvnkeys bubblebabble [-P PASS | --passphrase-file F] FILE...\n"
         "\n"
         "Prints one line per key: BITS BUBBLEBABBLE (RSA) or (DSA).\n",
         RunBubbleBabble},
        {"public", "write the public key",
         "usage: hvnkeys public [-f openssh|rfc4716|ssh1|pem] [-o OUT] [--force] [-P PASS | --passphrase-file F] FILE\n"
         "\n"
         "Writes the public key of FILE to OUT (default standard output).\n"
         "\n"
         "  -f openssh                 one OpenSSH line (default)\n"
         "  -f rfc4716                 an SSH2 public key block\n"
         "  -f ssh1                    an SSH1 line: bits, exponent, modulus (RSA only)\n"
         "  -f pem                     a PEM PUBLIC KEY block\n"
         "  -o OUT                     output file; \"-\" is standard output\n"
         "  --force                    overwrite OUT if it exists\n",
         RunPublic},
        {"convert", "write the private key in another form",
         "usage: hvnkeys convert [-f FORMAT] [-C COMMENT] [-o OUT] [--force] [-P PASS | --passphrase-file F]\n"
         "                       [-N PASS | --new-passphrase-file F] FILE\n"
         "\n"
         "Writes the key of FILE to OUT (default standard output). Private outputs are 0600.\n"
         "\n"
         "  -N PASS                    new passphrase, to encrypt the output (at least 4 characters)\n"
         "  --new-passphrase-file F    read that passphrase from the first line of F\n"
         "  -C COMMENT                 comment for formats that keep one (default: the comment\n"
         "                             of FILE, else rsa-key-YYYYMMDD or dsa-key-YYYYMMDD)\n"
         "  --ppk-version 2|3          PuTTY key file version for -f ppk (default 3)\n"
         "\n"
         "Formats:\n",
         RunConvert, ConvertFormatHelp},
    };
    return table;
}

bool HelpRequested(const ParsedArgs& args, const char* command) {
    if (!args.Has("help")) return false;
    for (const Command& c : Commands())
        if (std::strcmp(c.name, command) == 0) {
            Print(c.help);
            if (c.moreHelp) Print(c.moreHelp());
            if (std::strcmp(c.name, "generate") != 0)
                Print(
                "\nFILE is a private key (PEM, PKCS#12, PKCS#8, PuTTY, SSH1, SSH2 encrypted, VanDyke), a\n"
                "public key (OpenSSH line or PEM) or an XML key; \"-\" reads standard input.\n"
                "  -P PASS                    passphrase of FILE (asked on a terminal when needed)\n"
                "  --passphrase-file F        read it from the first line of F\n");
        }
    return true;
}

void Print(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw ToolError(std::string("(stdout): cannot write: ") + std::strerror(errno));
}

}  // namespace hvntool
