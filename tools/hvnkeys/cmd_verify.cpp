/*
 * Checks an SSH signature over standard input, either against one given key or against an allowed
 * signers list. The signature file is parsed first because it names the hash that the message must
 * be digested with. The digest is then verified, and in list mode the signing key must also belong
 * to the claimed identity. Each failure is thrown as an error, so reaching a "Good" line means
 * that all checks passed.
 */
#include "signing/allowed_signers.h"
#include "signing/sshsig.h"

#include <cstdio>
#include <ctime>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/message_input.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/signing_keys.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {

int RunVerify(int argc, char** argv) {
    using namespace hvn::sig;
    const char* name = "verify";
    ParsedArgs args = ParseArgs(name, OptionsOf(name), argc, argv);
    if (HelpRequested(args, name)) return 0;
    const std::string ns = args.Value("namespace").value_or("");
    if (ns.empty()) throw UsageError(name, "a namespace (-n) is required");
    if (!args.Has("signature")) throw UsageError(name, "a signature file (-s) is required");
    const bool byKey = args.Has("key");
    // The first test rejects both modes at once (-f with -I gives true == true) and neither (false
    // == false). The second rejects half of the list mode, such as -I without -a.
    if (byKey == (args.Has("identity") || args.Has("allowed-signers")) ||
        (!byKey && !(args.Has("identity") && args.Has("allowed-signers"))))
        throw UsageError(name, "give either -f KEY.pub or both -I IDENTITY and -a ALLOWED_SIGNERS");
    if (!args.Operands().empty()) throw UsageError(name, "the message is read from standard input");

    const std::string sigFile = *args.Value("signature");
    Bytes blob;
    Sshsig sig;
    if (!DecodeArmor(ReadSmallFile(sigFile), blob) || ParseSshsig(blob, sig) != SshsigStatus::Valid)
        throw ToolError(sigFile + ": malformed signature");
    if (sig.ns != ns)
        throw ToolError(sigFile + ": signature namespace \"" + sig.ns + "\" is not \"" + ns + "\"");
    HashAlg alg;
    if (!HashAlgOf(sig, alg)) throw ToolError(sigFile + ": unsupported hash algorithm " + sig.hashAlgName);

    std::optional<PublicKey> expected;
    std::vector<AllowedSigner> signers;
    if (byKey) {
        expected = ReadPublicKeyFile(*args.Value("key"), InputPassphrase(args, name));
    } else {
        const std::string file = *args.Value("allowed-signers");
        std::vector<size_t> bad;
        signers = ParseAllowedSigners(ReadSmallFile(file), &bad);
        // A malformed entry is reported with its line number but does not stop the run; the
        // remaining entries can still match.
        for (size_t line : bad) std::fprintf(stderr, "hvnkeys: %s:%zu: not an allowed signer entry\n", file.c_str(), line);
    }

    const Bytes digest = DigestOfFile("-", alg);
    // In list mode there is no expected key, so a null pointer is passed and Valid says nothing
    // yet about who signed. FindAllowedSigner settles that below, and must run before success is
    // printed.
    switch (VerifySshsig(sig, ns, digest, expected ? &*expected : nullptr)) {
    case SshsigStatus::Valid:
        break;
    case SshsigStatus::UnsupportedAlgorithm:
        throw ToolError(sigFile + ": unsupported signature algorithm");
    case SshsigStatus::Malformed:
        throw ToolError(sigFile + ": malformed signature");
    default:
        throw ToolError(sigFile + ": the signature does not verify");
    }
    if (byKey) {
        Print("Good \"" + ns + "\" signature with " + KeyLabel(sig.signer) + "\n");
        return 0;
    }
    const std::string identity = *args.Value("identity");
    // The current time is passed along with the signature.
    if (!FindAllowedSigner(signers, identity, sig, std::time(nullptr)))
        throw ToolError(sigFile + ": " + identity + " is not an allowed signer of this signature");
    Print("Good \"" + ns + "\" signature for " + identity + " with " + KeyLabel(sig.signer) + "\n");
    return 0;
}

}  // namespace hvntool
