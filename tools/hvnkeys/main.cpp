// hvnkeys: the command-line client of the component.
#include <cstdio>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "tools/hvnkeys/com_text.h"
#include "tools/hvnkeys/commands.h"
#include "tools/hvnkeys/keys_session.h"
#include "tools/hvnkeys/tool_error.h"

#ifndef HVN_TOOL_VERSION
#define HVN_TOOL_VERSION "1.4.3.25"
#endif

namespace hvntool {
namespace {

// The padding count is unsigned, so a command name must not exceed 14 characters; "generate" (8)
// gets 6 spaces.
std::string Overview() {
    std::string text =
        "usage: hvnkeys COMMAND [OPTIONS] [FILE...]\n"
        "\n"
        "Generates, inspects and converts SSH RSA and DSA keys.\n"
        "\n"
        "Commands:\n";
    for (const Command& c : Commands()) {
        std::string name = c.name;
        text += "  " + name + std::string(14 - name.size(), ' ') + c.summary + "\n";
    }
    text +=
        "\n"
        "Run 'hvnkeys COMMAND --help' for the options of a command.\n"
        "  --help        this text\n"
        "  --version     the tool's and the component's versions\n";
    return text;
}

// Needs a loadable component: a ToolError from NewKeys or Check ends the run with kExitFailure.
int PrintVersion() {
    Print("hvnkeys " HVN_TOOL_VERSION "\n");
    ComPtr<IKeys2> keys = NewKeys();
    Bstr version;
    Check(keys->get_Version(version.put()), "component");
    Print("component " + version.Bytes() + "\n");
    return 0;
}

int Main(int argc, char** argv) {
    // A bare call is a usage error, so the text goes to stderr with kExitUsage; an explicit --help
    // prints the same text as normal output and returns 0.
    if (argc < 2) {
        std::fputs(Overview().c_str(), stderr);
        return kExitUsage;
    }
    std::string word = argv[1];
    if (word == "--help" || word == "-h" || word == "help") {
        if (word == "help" && argc > 2) {
            for (const Command& c : Commands())
                if (c.name == std::string(argv[2])) {
                    // The command's own help is reached by running it with a made-up argument
                    // list. run takes char**, so the argument is a writable array and not a string
                    // literal.
                    char help[] = "--help";
                    char* helpArgv[] = {help};
                    return c.run(1, helpArgv);
                }
            throw UsageError("", std::string("unknown command '") + argv[2] + "'");
        }
        Print(Overview());
        return 0;
    }
    if (word == "--version" || word == "-V") return PrintVersion();
    if (word == "--bash-completion") {
        Print(BashCompletion());
        return 0;
    }
    // Commands receive only their own arguments: "hvnkeys convert -f ppk key" has argc 5, so run
    // gets 3 arguments starting at "-f".
    for (const Command& c : Commands())
        if (word == c.name) return c.run(argc - 2, argv + 2);
    // The empty command name makes main print the general "Try 'hvnkeys --help'" hint instead of a
    // command's.
    throw UsageError("", "unknown command '" + word + "'");
}

}  // namespace
}  // namespace hvntool

int main(int argc, char** argv) {
    using namespace hvntool;
    // OpenSSL loads all its error texts when a thread first touches its error queue (0.2-0.3 ms
    // of every run); the tool prints the component's messages and never OpenSSL's texts.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr);
    // FlushOutput sits inside the try, so an exception thrown while flushing also ends in an error
    // message and status.
    try {
        int status = Main(argc, argv);
        FlushOutput();
        return status;
    } catch (const UsageError& e) {
        // Pushes out what stdio still holds for stdout, so it comes before the message on stderr.
        std::fflush(stdout);
        if (e.command().empty()) {
            std::fprintf(stderr, "hvnkeys: %s\nTry 'hvnkeys --help'.\n", e.what());
        } else {
            std::fprintf(stderr, "hvnkeys %s: %s\nTry 'hvnkeys %s --help'.\n", e.command().c_str(), e.what(),
                         e.command().c_str());
        }
        return kExitUsage;
    } catch (const ToolError& e) {
        PrintError(e);
        return kExitFailure;
    } catch (const std::exception& e) {
        // Reached by standard exceptions the handlers above do not match, such as std::bad_alloc.
        std::fflush(stdout);
        std::fprintf(stderr, "hvnkeys: %s\n", e.what());
        return kExitFailure;
    }
}
