// Standard input, where outputs go, JSON output, show, help and version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/tool/tool_harness.h"

namespace tooltest {
namespace {

TEST(ToolInput, DashReadsEveryKindOfKeyFromStandardInput) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    std::string xml = dir.File("k.xml");
    ASSERT_EQ(RunTool("convert -f xml -o " + Quote(xml) + " " + Quote(keys.Path("rsa.pem"))).status, 0);
    // The fingerprint; the comment depends on the form the key came in.
    std::string expected = Fields(RunTool("fingerprint " + Quote(keys.Path("rsa.pem"))).out).at(1);
    const std::string passFile = "--passphrase-file " + Quote(keys.Path("pass.txt")) + " ";
    struct Case {
        std::string file, options;
    } cases[] = {{keys.Path("rsa.pem"), ""},    {keys.Path("rsa_enc.ppk"), passFile}, {keys.Path("rsa.p12"), passFile},
                 {keys.Path("rsa.pem.pub"), ""}, {keys.Path("rsa.pub.pem"), ""},       {xml, ""}};
    for (const Case& c : cases) {
        ToolRun r = RunTool("fingerprint " + c.options + "-", Quote(c.file));
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(Fields(r.out).at(1), expected) << c.file;
    }
    // A pipe named as a file (as <(...) gives one) can be read once only, and still loads.
    hvntest::CommandResult piped = Shell("cat " + Quote(keys.Path("rsa.ppk")) + " | " + Quote(HVN_TOOL_PATH) +
                                         " fingerprint /dev/stdin");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(Fields(piped.output).at(1), expected);
    ToolRun bad = RunTool("show -", "/dev/null");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "hvnkeys: (stdin): Failed to import key from file. (30006)\nhvnkeys: (stdin): it is empty\n");
}

TEST(ToolInput, PassphraseFileUsesItsFirstLineOnly) {
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    struct Case {
        std::string content;
        int status;
    } cases[] = {{std::string(kPassphrase) + "\n", 0},           {std::string(kPassphrase), 0},
                 {std::string(kPassphrase) + "\r\nmore\n", 0},   {std::string(kPassphrase) + " \n", 1},
                 {"\n" + std::string(kPassphrase) + "\n", 1}};
    int n = 0;
    for (const Case& c : cases) {
        std::string file = dir.File("p" + std::to_string(n++));
        hvntest::WriteFile(file, c.content);
        ToolRun r = RunTool("fingerprint --passphrase-file " + Quote(file) + " " + Quote(keys.Path("rsa_enc.pem")));
        EXPECT_EQ(r.status, c.status) << n << ": " << r.err;
    }
    // "-" as the passphrase file reads the passphrase from standard input.
    ToolRun piped = RunTool("fingerprint --passphrase-file - " + Quote(keys.Path("dsa_enc.pem")),
                            Quote(keys.Path("pass.txt")));
    EXPECT_EQ(piped.status, 0) << piped.err;
}

TEST(ToolInput, AsksForAMissingPassphraseOnlyOnATerminalAndOnlyWhenNeeded) {
    REQUIRE_TOOL("python3");
    const PeerKeys& keys = Keys();
    auto answer = [](const std::string& text) {
        return "[{\"expect\": \"passphrase for\", \"send\": \"" + text + "\\n\"}]";
    };
    std::string expected = RunTool("fingerprint " + Quote(keys.Path("rsa.pem"))).out;
    TerminalRun right = OnTerminal(answer(kPassphrase), "show " + Quote(keys.Path("rsa_enc.ppk")));
    EXPECT_EQ(right.verdict, "exit 0") << right.seen;
    EXPECT_NE(right.seen.find("Enter passphrase for " + keys.Path("rsa_enc.ppk") + ": "), std::string::npos)
        << right.seen;
    EXPECT_NE(right.seen.find(Fields(FirstLine(expected)).at(1)), std::string::npos) << right.seen;
    // The public half of a PuTTY key file is in the clear: no passphrase is asked for it.
    TerminalRun publicHalf = OnTerminal("[]", "fingerprint " + Quote(keys.Path("rsa_enc.ppk")));
    EXPECT_EQ(publicHalf.verdict, "exit 0") << publicHalf.seen;
    EXPECT_EQ(publicHalf.seen.find("passphrase"), std::string::npos) << publicHalf.seen;
    EXPECT_EQ(right.seen.find(kPassphrase), std::string::npos) << "the passphrase was echoed";
    TerminalRun wrong = OnTerminal(answer("wrong horse"), "fingerprint " + Quote(keys.Path("rsa_enc.pem")));
    EXPECT_EQ(wrong.verdict, "exit 1") << wrong.seen;
    EXPECT_NE(wrong.seen.find("(30006)"), std::string::npos) << wrong.seen;
    TerminalRun unneeded = OnTerminal("[]", "fingerprint " + Quote(keys.Path("rsa.pem")));
    EXPECT_EQ(unneeded.verdict, "exit 0") << unneeded.seen;
    EXPECT_EQ(unneeded.seen.find("passphrase"), std::string::npos) << "asked for a key that needs none";
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

#define REQUIRE_ROOT() \
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make device nodes and other users' files"

// An output is written where its name leads, by the component's rule: a device, a FIFO or a
// descriptor link in place (without --force: nothing is overwritten), a followed link's file
// replaced, a directory refused.
TEST(ToolOutput, GoesThroughLinksDevicesAndFifosWithoutReplacingThem) {
    REQUIRE_ROOT();
    const PeerKeys& keys = Keys();
    const std::string line = hvntest::ReadFile(keys.Path("rsa.pem.pub")).substr(0, 20);
    struct Case {
        const char* name;
        std::function<std::string(const hvntest::TempDir& dir)> make;  // the -o target
        std::function<void(const std::string& target, const ToolRun& r)> check;
    };
    const Case cases[] = {
        {"a link to /proc/self/fd/1",
         [](const hvntest::TempDir& d) {
             std::filesystem::create_symlink("/proc/self/fd/1", d.File("out"));
             return d.File("out");
         },
         [&](const std::string& t, const ToolRun& r) {
             EXPECT_TRUE(S_ISLNK(StatOf(t).st_mode));
             EXPECT_EQ(r.out.substr(0, 20), line);
         }},
        {"a device",
         [](const hvntest::TempDir& d) {
             EXPECT_EQ(mknod(d.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             return d.File("null");
         },
         [](const std::string& t, const ToolRun&) { EXPECT_TRUE(S_ISCHR(StatOf(t).st_mode)); }},
        {"a link to another directory's file",
         [](const hvntest::TempDir& d) {
             std::filesystem::create_directory(d.File("real"));
             hvntest::WriteFile(d.File("real/authorized_keys"), "old\n");
             std::filesystem::create_symlink(d.File("real/authorized_keys"), d.File("authorized_keys"));
             return d.File("authorized_keys");
         },
         [&](const std::string& t, const ToolRun&) {
             EXPECT_TRUE(S_ISLNK(StatOf(t).st_mode));
             EXPECT_EQ(hvntest::ReadFile(t).substr(0, 20), line) << "the real file was left stale";
         }},
    };
    for (const Case& c : cases) {
        for (bool force : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (force ? " with --force" : " without --force"));
            hvntest::TempDir dir;
            const std::string target = c.make(dir);
            ToolRun r = RunTool(std::string("public ") + (force ? "--force " : "") + "-o " + Quote(target) + " " +
                                Quote(keys.Path("rsa.pem.pub")));
            // Only the followed link leads to a file, which needs --force.
            const bool refused = !force && std::string(c.name).find("another") != std::string::npos;
            EXPECT_EQ(r.status, refused ? 1 : 0) << r.err;
            if (!refused) c.check(target, r);
        }
    }

    // A FIFO gets the output when it has a reader, and fails at once when it has none.
    hvntest::TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ToolRun alone = RunTool("public -o " + Quote(fifo) + " " + Quote(keys.Path("rsa.pem.pub")));
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.err, "hvnkeys: " + fifo + ": cannot create file: No such device or address\n");
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ToolRun read = RunTool("public -o " + Quote(fifo) + " " + Quote(keys.Path("rsa.pem.pub")));
    EXPECT_EQ(read.status, 0) << read.err;
    std::string got(4096, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    close(reader);
    EXPECT_EQ(got.substr(0, n > 0 ? static_cast<size_t>(std::min<ssize_t>(n, 20)) : 0), line);
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));

    // A directory is said to be one, forced or not.
    for (const char* force : {"", "--force "}) {
        ToolRun r = RunTool(std::string("public ") + force + "-o " + Quote(dir.path().string()) + " " +
                            Quote(keys.Path("rsa.pem.pub")));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "hvnkeys: " + dir.path().string() + ": is a directory\n") << force;
    }
}

// Rewriting a user's key as root leaves it the user's, with the mode it had.
TEST(ToolOutput, ReplacedFileKeepsItsOwnerAndMode) {
    REQUIRE_ROOT();
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    struct Case {
        const char* name;
        std::string args;
        unsigned mode;
    } cases[] = {
        {"passphrase", "passphrase -N 'four four' ", 0640},
        {"convert --force", "convert --force -f pkcs8 -o " + Quote(dir.File("key")) + " ", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = dir.File("key");
        ASSERT_EQ(Shell("cp " + Quote(keys.Path("rsa.pem")) + " " + Quote(key)).status, 0);
        ASSERT_EQ(chown(key.c_str(), 1001, 1002), 0);
        ASSERT_EQ(chmod(key.c_str(), c.mode), 0);
        const std::string before = hvntest::ReadFile(key);
        ToolRun r = RunTool(c.args + Quote(key));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(hvntest::ReadFile(key), before);
        const struct stat st = StatOf(key);
        EXPECT_EQ(st.st_uid, 1001u);
        EXPECT_EQ(st.st_gid, 1002u);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

// generate --force makes both files durable before either replaces anything, and puts the .pub
// in place first: a .pub that cannot be written leaves the old pair.
TEST(ToolOutput, GenerateForceKeepsTheOldPairWhenThePubCannotBeWritten) {
    REQUIRE_ROOT();
    REQUIRE_TOOL("chattr");
    struct Case {
        const char* name;
        std::function<void(const std::string& pub)> make;
        std::function<void(const std::string& pub)> undo;
    };
    const Case cases[] = {
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         [](const std::string&) {}},
        {"an immutable file",
         [](const std::string& p) {
             hvntest::WriteFile(p, "old public key\n");
             ASSERT_EQ(Shell("chattr +i " + Quote(p)).status, 0);
         },
         [](const std::string& p) { Shell("chattr -i " + Quote(p)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hvntest::TempDir dir;
        const std::string key = dir.File("id_rsa");
        hvntest::WriteFile(key, "old private key\n");
        c.make(key + ".pub");
        ToolRun r = RunTool("generate --force -b 1024 -N '' -o " + Quote(key));
        c.undo(key + ".pub");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(hvntest::ReadFile(key), "old private key\n") << "the old key is lost";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "files left behind";
    }
}

TEST(ToolShow, JsonParsesAndAgreesWithThePeers) {
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("ssh-keygen");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    // A file name that is not valid UTF-8 must still give valid JSON.
    std::string odd = dir.File("k\xE9y\"\\.ppk");
    ASSERT_EQ(Shell("cp " + Quote(keys.Path("rsa.ppk")) + " " + Quote(odd)).status, 0);
    const std::string script =
        "import json,sys; k=json.load(sys.stdin); f=k['fingerprints'];"
        "print(k['type'], k['bits'], k['private'], f['md5'], f['sha1'], f['sha256'], k['bubblebabble']);"
        "print(k['openssh']); print(k['file'])";
    struct Case {
        std::string file, pub, type;
        bool hasPrivate;
    } cases[] = {{odd, keys.Path("rsa.pem.pub"), "RSA", true},
                 {keys.Path("dsa.pem.pub"), keys.Path("dsa.pem.pub"), "DSA", false}};
    for (const Case& c : cases) {
        std::string jsonFile = dir.File("out.json");
        ToolRun r = RunTool("show --json " + Quote(c.file));
        ASSERT_EQ(r.status, 0) << r.err;
        hvntest::WriteFile(jsonFile, r.out);
        hvntest::CommandResult parsed = Shell("python3 -c " + Quote(script) + " < " + Quote(jsonFile));
        ASSERT_EQ(parsed.status, 0) << r.out;
        std::vector<std::string> line = Fields(FirstLine(parsed.output));
        ASSERT_EQ(line.size(), 7u) << parsed.output;
        EXPECT_EQ(line[0], c.type);
        EXPECT_EQ(line[1], Fields(SshKeygenDigest("md5", c.pub)).at(0));
        EXPECT_EQ(line[2], c.hasPrivate ? "True" : "False");
        EXPECT_EQ(line[3], Fields(SshKeygenDigest("md5", c.pub)).at(1));
        EXPECT_EQ(line[4], Fields(SshKeygenDigest("sha1", c.pub)).at(1));
        EXPECT_EQ(line[5], Fields(SshKeygenDigest("sha256", c.pub)).at(1));
        EXPECT_EQ(line[6], Fields(SshKeygenDigest("bubblebabble", c.pub)).at(1));
        std::vector<std::string> pub = Fields(hvntest::ReadFile(c.pub));
        EXPECT_NE(parsed.output.find("\n" + pub.at(0) + " " + pub.at(1) + "\n"), std::string::npos);
    }
}

TEST(ToolShow, JsonIsUtf8WithTheCommentAndNamesKeptAsTheyAre) {
    REQUIRE_TOOL("python3");
    const PeerKeys& keys = Keys();
    hvntest::TempDir dir;
    // A UTF-8 name stays UTF-8; a byte that is not UTF-8 becomes U+FFFD; the PuTTY comment is kept.
    struct Case {
        std::string name, shown;
    } cases[] = {{"cl\xC3\xA9 \xE2\x82\xAC.ppk", "cl\xC3\xA9 \xE2\x82\xAC.ppk"}, {"k\xE9y.ppk", "k\xEF\xBF\xBDy.ppk"}};
    for (const Case& c : cases) {
        std::string file = dir.File(c.name);
        ASSERT_EQ(Shell("cp " + Quote(keys.Path("rsa.ppk")) + " " + Quote(file)).status, 0);
        ToolRun r = RunTool("show --json " + Quote(file));
        ASSERT_EQ(r.status, 0) << r.err;
        hvntest::WriteFile(dir.File("out.json"), r.out);
        // Strict UTF-8 decoding of the raw output, then the fields.
        hvntest::CommandResult parsed = Shell(
            "python3 -c " +
            Quote("import json,sys; k=json.loads(open(sys.argv[1],'rb').read().decode('utf-8'));"
                  "sys.stdout.buffer.write((k['file']+'\\n'+str(k['comment'])+'\\n').encode('utf-8'))") +
            " " + Quote(dir.File("out.json")));
        ASSERT_EQ(parsed.status, 0) << r.out;
        EXPECT_EQ(parsed.output, dir.File(c.shown) + "\nimported-openssh-key\n");
    }
}

TEST(ToolShow, TextReportNamesEachProperty) {
    const PeerKeys& keys = Keys();
    ToolRun full = RunTool("show " + Quote(keys.Path("dsa.ppk")));
    ASSERT_EQ(full.status, 0) << full.err;
    std::string fp = Fields(RunTool("fingerprint -E sha1 " + Quote(keys.Path("dsa.ppk"))).out).at(1);
    const std::vector<std::string> lines{"Type:         DSA\n", "Bits:         1024\n", "Private key:  yes\n",
                                         "SHA1:         " + fp + "\n", "OpenSSH:      ssh-dss "};
    for (const std::string& expected : lines)
        EXPECT_NE(full.out.find(expected), std::string::npos) << expected << "\n" << full.out;
    ToolRun pub = RunTool("show " + Quote(keys.Path("rsa.pem.pub")));
    EXPECT_NE(pub.out.find("Private key:  no (public key only)\n"), std::string::npos) << pub.out;
}

TEST(ToolHelp, HelpAndVersion) {
    ToolRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("component 1.3.0.16\n"), std::string::npos) << version.out;
    ToolRun overview = RunTool("--help");
    EXPECT_EQ(overview.status, 0);
    for (const char* command : {"generate", "show", "fingerprint", "bubblebabble", "public", "convert", "passphrase"}) {
        EXPECT_NE(overview.out.find(std::string("  ") + command + " "), std::string::npos) << command;
        for (std::string form : {std::string(command) + " --help", std::string("help ") + command}) {
            ToolRun r = RunTool(form);
            EXPECT_EQ(r.status, 0) << form;
            EXPECT_EQ(r.out.rfind(std::string("usage: hvnkeys ") + command, 0), 0u) << form << ": " << r.out;
            // Passphrases on the command line are visible to others: every command says so.
            EXPECT_NE(r.out.find("can be seen by other users of this machine"), std::string::npos) << form;
        }
    }
}

}  // namespace
}  // namespace tooltest
