/*
 * Describes the tool's commands in one static table and answers questions from it. An entry joins
 * a command's name to its handler, help text and options, so parsing and help draw on the same
 * data. A handler passes its own name to OptionsOf to get the options for parsing, then to
 * HelpRequested, which finds the entry again and prints its help. Text for standard output goes
 * through Print, which may leave it in the stdio buffer, and FlushOutput pushes it out; both turn
 * a failed write into a ToolError.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/private_formats.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

// -P and -N stand in the process's argument list until the tool has read them.
const char* const kVisibleSecrets =
    "\nPassphrases given with -P or -N can be seen by other users of this machine (in ps and\n"
    "/proc) while the tool starts. Prefer the prompt (run on a terminal) or --passphrase-file\n"
    "and --new-passphrase-file.\n";

// Command::moreHelp is a plain pointer to a function without parameters, so these two wrappers fix
// the argument of FormatHelp. The table stores the pointer and HelpRequested calls it, so the
// format list is built only when help is printed.
std::string GenerateFormatHelp() { return FormatHelp(true); }
// Passes false where generate passes true, so the two commands can list different formats. The
// result continues the "Formats" heading that ends convert's help text.
std::string ConvertFormatHelp() { return FormatHelp(false); }

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// entries and to their option lists stay valid. Building it copies shared constants such as
// kHelpOption and kForceOption, which are themselves initialised at program start; do not call
// this from another static initialiser, where they may not be ready. To add a command, add an
// entry here whose name equals the string its handler passes to OptionsOf and HelpRequested. The
// names must stay unique, because OptionsOf stops at the first match while HelpRequested prints
// every match.
const std::vector<Command>& Commands() {
    // An option starts with its letter, or 0 for none, and its long name, or nullptr for none.
    // Handlers look values up by the long name, or by the letter when there is no long name, as
    // RunSign does with "key" and "O"; renaming one here means changing the handler too. The third
    // field is true for options that take a value. The functions at the end return value lists
    // separated by spaces. Such a list need not be complete: the one for bits leaves out 1024,
    // which the help text allows for RSA and DSA.
    static const std::vector<Command> table{
        {"generate", "make a new key pair",
         "usage: hvnkeys generate [-t ed25519|ecdsa|rsa|dsa] [-b BITS] [-f FORMAT] [-C COMMENT] -o FILE\n"
         "                        [-N PASS | --new-passphrase-file F] [--force]\n"
         "\n"
         "Generates a key pair, saves the private key to FILE (0600, encrypted when a passphrase\n"
         "is given) and the OpenSSH public key line to FILE.pub (0644 less the umask), then prints\n"
         "the key's fingerprint and BubbleBabble. Without -N, a terminal is asked for the\n"
         "passphrase twice (empty for none); without a terminal the key is not encrypted.\n"
         "\n"
         "  -t ed25519|ecdsa|rsa|dsa   key type (default ed25519, as ssh-keygen)\n"
         "  -b BITS                    key size: ECDSA 256, 384 or 521 (the curve, default 256),\n"
         "                             RSA 1024 to 16384 (default 3072), DSA 1024 (Ed25519: unused)\n"
         "  -o FILE                    where to save the private key\n"
         "  -C COMMENT                 comment of the key, also on the public key line (default\n"
         "                             USER@HOST as ssh-keygen; for -f ppk TYPE-key-YYYYMMDD)\n"
         "  --ppk-version 2|3          PuTTY key file version for -f ppk (default 3)\n"
         "  -N PASS                    passphrase for the private key (at least 4 characters)\n"
         "  --new-passphrase-file F    read that passphrase from the first line of F\n"
         "  --force                    overwrite FILE and FILE.pub if they exist\n"
         "\n"
         "Formats of FILE:\n",
         RunGenerate,
         {kHelpOption, {'t', "type", true, false, [] { return std::string("ed25519 ecdsa rsa dsa"); }},
          {'b', "bits", true, false, [] { return std::string("256 384 521 2048 3072 4096"); }}, kGenerateFormatOption,
          kCommentOption, kPpkVersionOption, kOutputOption, kNewPassOption, kNewPassFileOption, kForceOption},
         GenerateFormatHelp, false},
        {"show", "describe a key",
         "usage: hvnkeys show [--json] [-P PASS | --passphrase-file F] FILE\n"
         "\n"
         "Prints the key's type, size, whether the private half is present, its MD5, SHA-1 and\n"
         "SHA-256 fingerprints, its BubbleBabble and its OpenSSH public key line; for a file of\n"
         "several keys, each of them.\n"
         "\n"
         "  --json                     print one JSON object instead\n",
         RunShow,
         {kHelpOption, {0, "json", false}, kInputPassOption, kInputPassFileOption, kKdfLimitOption}},
        {"fingerprint", "print key fingerprints as ssh-keygen -l does",
         "usage: hvnkeys fingerprint [-E md5|sha1|sha256] [-v] [-P PASS | --passphrase-file F] FILE...\n"
         "\n"
         "Prints one line per key, BITS FINGERPRINT COMMENT (TYPE), for every key of every FILE:\n"
         "authorized_keys, known_hosts and files of several keys give a line per key.\n"
         "\n"
         "  -E md5|sha1|sha256         digest (default sha256)\n"
         "  -v                         also draw the key's randomart picture, as ssh-keygen -lv\n",
         RunFingerprint,
         {kHelpOption, {'E', nullptr, true, false, [] { return std::string("md5 sha1 sha256"); }},
          {'v', "visual", false}, kInputPassOption, kInputPassFileOption, kKdfLimitOption}},
        {"bubblebabble", "print BubbleBabble digests as ssh-keygen -B does",
         "usage: hvnkeys bubblebabble [-P PASS | --passphrase-file F] FILE...\n"
         "\n"
         "Prints one line per key, BITS BUBBLEBABBLE COMMENT (TYPE), for every key of every FILE.\n",
         RunBubbleBabble,
         {kHelpOption, kInputPassOption, kInputPassFileOption, kKdfLimitOption}},
        {"public", "write the public key",
         "usage: hvnkeys public [-f openssh|rfc4716|ssh1|pem] [-C COMMENT] [-o OUT] [--force]\n"
         "                      [-P PASS | --passphrase-file F] FILE\n"
         "\n"
         "Writes the public key of FILE (every key, for a file of several) to OUT (default standard\n"
         "output). Encrypted PuTTY and OpenSSH-format key files need no passphrase for it.\n"
         "\n"
         "  -f openssh                 one OpenSSH line (default)\n"
         "  -f rfc4716                 an SSH2 public key block, its comment in a Comment header\n"
         "  -f ssh1                    an SSH1 line: bits, exponent, modulus (RSA only)\n"
         "  -f pem                     a PEM PUBLIC KEY block\n"
         "  -C COMMENT                 the comment to write (default: the key's own)\n"
         "  -o OUT                     output file; \"-\" is standard output\n"
         "  --force                    overwrite OUT if it exists\n",
         RunPublic,
         {kHelpOption, {'f', "format", true, false, [] { return std::string("openssh rfc4716 ssh1 pem"); }},
          kCommentOption, kOutputOption, kForceOption, kInputPassOption, kInputPassFileOption, kKdfLimitOption}},
        {"convert", "write the private key in another form",
         "usage: hvnkeys convert [-f FORMAT] [-C COMMENT] [-o OUT] [--force] [-P PASS | --passphrase-file F]\n"
         "                       [-N PASS | --new-passphrase-file F] FILE\n"
         "\n"
         "Writes the key of FILE to OUT (default standard output). Private outputs are 0600. An\n"
         "encrypted key keeps its passphrase unless -N gives another ('' for none).\n"
         "\n"
         "  -N PASS                    new passphrase, to encrypt the output (at least 4 characters)\n"
         "  --new-passphrase-file F    read that passphrase from the first line of F\n"
         "  -C COMMENT                 comment for formats that keep one (default: the comment\n"
         "                             of FILE, else TYPE-key-YYYYMMDD as puttygen)\n"
         "  --ppk-version 2|3          PuTTY key file version for -f ppk (default 3)\n"
         "  -o OUT                     output file; \"-\" is standard output\n"
         "  --force                    overwrite OUT if it exists\n"
         "\n"
         "Formats (Ed25519 keys have none in pem and xml, ECDSA keys none in xml):\n",
         RunConvert,
         {kHelpOption, kFormatOption, kCommentOption, kPpkVersionOption, kOutputOption, kForceOption, kInputPassOption,
          kInputPassFileOption, kKdfLimitOption, kNewPassOption, kNewPassFileOption},
         ConvertFormatHelp},
        {"passphrase", "change a key file's passphrase in place",
         "usage: hvnkeys passphrase [-P OLD | --passphrase-file F] [-N NEW | --new-passphrase-file F] FILE\n"
         "\n"
         "Rewrites FILE with a new passphrase (-N '' for none), keeping its format, as ssh-keygen -p\n"
         "does. On a terminal the old passphrase is asked when needed, and the new one twice.\n"
         "\n"
         "  -N NEW                     the new passphrase (at least 4 characters; '' for none)\n"
         "  --new-passphrase-file F    read it from the first line of F\n",
         RunPassphrase,
         {kHelpOption, kInputPassOption, kInputPassFileOption, kKdfLimitOption, kNewPassOption, kNewPassFileOption}},
        {"sign", "sign files as ssh-keygen -Y sign does",
         "usage: hvnkeys sign -n NAMESPACE -f KEY [-O hashalg=sha256|sha512] [--force] [-P PASS | --passphrase-file F]\n"
         "                    [FILE...]\n"
         "\n"
         "Writes an SSH signature of each FILE to FILE.sig (of standard input to standard output\n"
         "when there is no FILE or it is \"-\"). Files are read in pieces: any size takes little memory.\n"
         "\n"
         "  -n NAMESPACE               what the signature is for (\"file\", \"git\", ...)\n"
         "  -f KEY                     the private key that signs (RSA signs with rsa-sha2-512)\n"
         "  -O hashalg=sha256|sha512   digest of the data (default sha512)\n"
         "  --force                    overwrite FILE.sig if it exists\n",
         RunSign,
         {kHelpOption, {'n', "namespace", true}, {'f', "key", true, false, kFileValue},
          {'O', nullptr, true, false, [] { return std::string("hashalg=sha256 hashalg=sha512"); }}, kForceOption,
          kInputPassOption, kInputPassFileOption, kKdfLimitOption}},
        {"verify", "check a signature as ssh-keygen -Y verify does",
         "usage: hvnkeys verify -n NAMESPACE -s FILE.sig (-f KEY.pub | -I IDENTITY -a ALLOWED_SIGNERS) < FILE\n"
         "\n"
         "Checks the SSH signature in FILE.sig over standard input. Exits 0 and prints the signer\n"
         "when it verifies; exits 1 saying why when it does not.\n"
         "\n"
         "  -n NAMESPACE               the namespace the signature must have been made for\n"
         "  -s FILE.sig                the signature\n"
         "  -f KEY.pub                 the key that must have made it (a key line, a certificate\n"
         "                             line or any key file)\n"
         "  -I IDENTITY                the signer's identity, looked up in ALLOWED_SIGNERS\n"
         "  -a ALLOWED_SIGNERS         an allowed_signers file as ssh-keygen(1) describes it\n",
         RunVerify,
         {kHelpOption, {'n', "namespace", true}, {'s', "signature", true, false, kFileValue},
          {'f', "key", true, false, kFileValue}, {'I', "identity", true},
          {'a', "allowed-signers", true, false, kFileValue}, kInputPassOption, kInputPassFileOption, kKdfLimitOption}},
        {"certify", "sign an OpenSSH certificate as ssh-keygen -s does",
         "usage: hvnkeys certify -s CA_KEY -I ID [-n PRINCIPALS] [-V INTERVAL] [-h] [-z SERIAL] [-O OPTION]...\n"
         "                       [-q] [--force] [-P PASS | --passphrase-file F] KEY.pub...\n"
         "\n"
         "Writes a certificate of each KEY.pub, signed by CA_KEY, to KEY-cert.pub.\n"
         "\n"
         "  -s CA_KEY                  the CA's private key (RSA CAs sign with rsa-sha2-512)\n"
         "  -I ID                      the key identity\n"
         "  -n PRINCIPALS              user or host names, comma separated (none: any)\n"
         "  -V INTERVAL                FROM:TO or +TIME; times YYYYMMDD[HHMM[SS]][Z], [+-]1w2d3h4m5s,\n"
         "                             always, forever (default always:forever)\n"
         "  -h                         a host certificate (default: user)\n"
         "  -z SERIAL                  serial number (default 0)\n"
         "  -O OPTION                  clear, force-command=CMD, source-address=LIST, verify-required,\n"
         "                             no-pty, permit-pty and the other no-/permit- flags,\n"
         "                             critical:NAME[=V], extension:NAME[=V] (user certificates)\n"
         "  -q                         no summary line\n"
         "  --force                    overwrite KEY-cert.pub if it exists\n",
         RunCertify,
         // -h is the host flag, as in ssh-keygen; --help stays.
         {{0, "help", false}, {'s', "ca", true, false, kFileValue}, {'I', "identity", true}, {'n', "principals", true},
          {'V', "validity", true}, {'h', "host", false}, {'z', "serial", true}, {'O', nullptr, true},
          {'q', "quiet", false}, kForceOption, kInputPassOption, kInputPassFileOption, kKdfLimitOption}},
    };
    // Letters mean different things in different entries: -f is a format in convert but a key in
    // sign, -n is a namespace in verify but principals in certify, and -h is help everywhere
    // except in certify. Check the entry itself before reusing a letter. The help strings are
    // written by hand beside the option lists, so a changed option needs both edited.
    return table;
}

// Finds the entry by a linear search and returns a reference into the static table, so nothing is
// copied and the caller need not keep anything alive. For "sign" the result includes the options
// named "namespace", "key" and "force", which RunSign then queries on the parsed arguments.
const std::vector<OptionSpec>& OptionsOf(const char* command) {
    // The names are C strings, so strcmp compares their text; == would compare addresses, and
    // equal literals in different source files need not share one.
    for (const Command& c : Commands())
        if (std::strcmp(c.name, command) == 0) return c.options;
    // Fallback for a name that is not in the table: just the help option is known. It is static
    // because the function returns a reference, which would dangle if the vector were an ordinary
    // local.
    static const std::vector<OptionSpec> none{kHelpOption};
    return none;
}

// Handlers call this straight after parsing and return 0 when it gives true. It has to come before
// their checks for required options, or "sign --help" would fail for want of a namespace.
bool HelpRequested(const ParsedArgs& args, const char* command) {
    // Looks for the long name, so any help option in the table must be called "help". The certify
    // entry relies on this: it gives -h to "host" and still reaches this point through --help.
    if (!args.Has("help")) return false;
    // The same lookup by name as in OptionsOf, but without a fallback: a name that is not in the
    // table prints nothing, and the function still returns true.
    for (const Command& c : Commands())
        if (std::strcmp(c.name, command) == 0) {
            // The pieces are printed in a fixed order: usage and options, then the generated
            // format list, then the notes on FILE, then the warning about visible passphrases. For
            // convert all four appear, for sign all but the format list, and for generate all but
            // the notes on FILE.
            Print(c.help);
            // Null unless the entry sets it, which generate and convert do. Their help ends with a
            // heading for the list, so nothing may be printed between the two calls.
            if (c.moreHelp) Print(c.moreHelp());
            // The generate command creates its key and has no input FILE, and its -o FILE means
            // the output, so the paragraph on readable key formats and input passphrases would
            // mislead there.
            if (std::strcmp(c.name, "generate") != 0)
                Print(
                "\nFILE is a private key (OpenSSH's own format, PEM, PKCS#12, PKCS#8, PuTTY, SSH1, SSH2\n"
                "encrypted, VanDyke), a public key (OpenSSH lines, authorized_keys, known_hosts, RFC 4716,\n"
                "SSH1, PEM) or an XML key; \"-\" reads standard input. Keys are Ed25519, ECDSA (nistp256,\n"
                "nistp384, nistp521), RSA or DSA.\n"
                "  -P PASS                    passphrase of FILE (asked on a terminal when needed)\n"
                "  --passphrase-file F        read it from the first line of F\n"
                "  --kdf-limit ROUNDS         allow a file that much key derivation work, in bcrypt rounds\n"
                "                             (default 128, about a second; 0 for none)\n");
            // Printed for every command, since each entry accepts a passphrase on the command
            // line: generate through -N and the others through -P.
            Print(kVisibleSecrets);
        }
    // Reports that help was asked for, not that text was found, so the caller stops in either case
    // and does no work.
    return true;
}

// Takes the length from the string, so embedded zero bytes are written too. Empty text asks for 0
// bytes, gets 0 and succeeds.
void Print(const std::string& text) {
    // With an element size of 1, fwrite returns a count of bytes, so a short write shows as a
    // smaller number: 12 accepted out of 20 throws. Success may mean only that the bytes reached
    // the stdio buffer, not the file or pipe behind it.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw ToolError(std::string("(stdout): cannot write: ") + std::strerror(errno));
}

// A full disk or similar error may first show up here, because Print can succeed on buffered text
// alone. Output whose loss must be reported as a ToolError needs this call after the last Print.
void FlushOutput() {
    if (std::fflush(stdout) != 0) throw ToolError(std::string("(stdout): cannot write: ") + std::strerror(errno));
}

}  // namespace hvntool
