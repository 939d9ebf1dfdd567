#include "signing/certificate.h"
#include "signing/validity.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/output_file.h"
#include "tools/hvnkeys/passphrase.h"
#include "tools/hvnkeys/signing_keys.h"
#include "tools/hvnkeys/tool_error.h"

namespace hvntool {
namespace {

std::string CertificatePath(const std::string& keyFile) {
    std::string base = keyFile;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".pub") == 0) base.resize(base.size() - 4);
    return base + "-cert.pub";
}

uint64_t ParseSerial(const std::string& text, const char* name) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno == ERANGE)
        throw UsageError(name, "invalid serial number '" + text + "'");
    return v;
}

}  // namespace

int RunCertify(int argc, char** argv) {
    using namespace hvn::sig;
    const char* name = "certify";
    // -h is taken by the host flag, as in ssh-keygen; --help stays (see the command table).
    ParsedArgs args = ParseArgs(name, OptionsOf(name), argc, argv);
    if (HelpRequested(args, name)) return 0;
    if (!args.Has("ca")) throw UsageError(name, "a CA key (-s) is required");
    if (!args.Has("identity")) throw UsageError(name, "a key identity (-I) is required");
    if (args.Operands().empty()) throw UsageError(name, "expected KEY.pub");

    CertRequest request;
    if (args.Has("host")) MakeHostRequest(request);
    request.keyId = *args.Value("identity");
    if (!ValidKeyId(request.keyId)) throw UsageError(name, "the identity holds control characters");
    if (!ParsePrincipals(args.Value("principals").value_or(""), request.principals))
        throw UsageError(name, "invalid principal list (empty names or control characters)");
    if (auto validity = args.Value("validity")) {
        if (!ParseValidityInterval(*validity, std::time(nullptr), request.validAfter, request.validBefore))
            throw UsageError(name, "invalid validity interval '" + *validity + "'");
    }
    if (auto serial = args.Value("serial")) request.serial = ParseSerial(*serial, name);
    for (const auto& option : args.All("O")) {
        if (request.kind == kHostCert) throw UsageError(name, "options (-O) are for user certificates");
        if (!ApplyCertOption(option, request)) throw UsageError(name, "invalid certificate option '" + option + "'");
    }
    for (const auto& file : args.Operands()) RefuseOverwrite(CertificatePath(file), args.Has("force"));

    LoadedKey ca = LoadKeyInput(*args.Value("ca"), InputPassphrase(args, name));
    hvn::EvpPkeyPtr caKey = SigningKeyOf(ca);
    for (const auto& file : args.Operands()) {
        std::string comment;
        const PublicKey subject = ReadPublicKeyFile(file, std::nullopt, &comment);
        Bytes blob;
        Certificate cert;
        if (!BuildCertificate(caKey.get(), subject, request, blob) || !ParseCertificateBlob(blob, cert))
            throw ToolError(file + ": cannot certify with " + ca.name);
        const std::string target = CertificatePath(file);
        OutputFile out(target, FileKind::Public, args.Has("force"));
        out.Write(CertificateLine(cert, comment) + "\n");
        out.Commit();
        if (!args.Has("quiet")) {
            std::string principals;
            for (const auto& p : request.principals) principals += (principals.empty() ? "" : ",") + p;
            std::fprintf(stderr, "Signed %s key %s: id \"%s\" serial %llu%s%s valid %s\n",
                         request.kind == kHostCert ? "host" : "user", target.c_str(), request.keyId.c_str(),
                         static_cast<unsigned long long>(request.serial), principals.empty() ? "" : " for ",
                         principals.c_str(), DescribeValidity(request.validAfter, request.validBefore).c_str());
        }
    }
    return 0;
}

}  // namespace hvntool
