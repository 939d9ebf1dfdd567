// A certificate we sign lets ssh log in to sshd on loopback, and a host certificate we sign
// is what ssh trusts the server by: sshd and ssh are the judges of both.
#include "tests/signing/signing_fixture.h"

#include "signing/certificate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace signtest {
namespace {

using namespace hvn::sig;
using hvntest::ReadFile;
using hvntest::TempDir;
using hvntest::WriteFile;

constexpr const char* kSshd = "/usr/sbin/sshd";

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed so that sshd can bind the number itself. Returns 0 on failure, which the test
// checks for.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Probes by making a real connection and dropping it at once, so sshd sees a client that leaves
// without logging in.
bool Accepting(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// sshd in the foreground, stopped when the value goes.
class Sshd {
public:
    Sshd(const std::string& config, const std::string& log) {
        // If fork fails, m_pid is -1, and both Running and the destructor treat that as no server.
        m_pid = fork();
        if (m_pid == 0) {
            // With -D sshd does not detach, so m_pid stays the pid of the server itself and can be
            // signalled and waited for. The cast matters because execl takes variable arguments
            // and needs a real null pointer as terminator.
            execl(kSshd, kSshd, "-D", "-f", config.c_str(), "-E", log.c_str(), static_cast<char*>(nullptr));
            // Reached when exec fails. _exit skips the exit handlers and stream buffers the child
            // copied from the test program, which would otherwise run or print twice.
            _exit(127);
        }
    }
    ~Sshd() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // Waits for the end, so no zombie remains and sshd has gone before the temporary
            // directory declared ahead of it is removed.
            waitpid(m_pid, nullptr, 0);
        }
    }
    // waitpid with WNOHANG gives 0 while the child runs, and its pid or -1 once it has ended; both
    // of those read as not running.
    bool Running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// Signs the key in publicLine for one principal and returns the certificate as a line for a file.
// The blob is parsed back before it is written, so our own parser has to accept it before ssh or
// sshd sees it.
std::string Certify(EVP_PKEY* ca, const std::string& publicLine, uint32_t kind, const std::string& principal) {
    PublicKey subject;
    EXPECT_TRUE(ParsePublicLine(publicLine, subject));
    CertRequest request;
    // Comes before the assignments below, so whatever it presets, the key id, principal and
    // validity set here win.
    if (kind == kHostCert) MakeHostRequest(request);
    request.keyId = "loopback test";
    request.principals = {principal};
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    // The window opens five minutes back, so the certificate is already valid when used, and
    // closes an hour ahead.
    request.validAfter = now - 300;
    request.validBefore = now + 3600;
    Bytes blob;
    Certificate cert;
    EXPECT_TRUE(BuildCertificate(ca, subject, request, blob));
    EXPECT_TRUE(ParseCertificateBlob(blob, cert));
    return CertificateLine(cert) + "\n";
}

TEST(SshdLogin, CertifiedUserLogsInToCertifiedHost) {
    ASSERT_TRUE(access(kSshd, X_OK) == 0) << "peer missing: " << kSshd << " (Debian package openssh-server)";
    REQUIRE_TOOL("ssh");
    // sshd run by root insists on its privilege separation directory, which the package's
    // service would make at boot.
    if (geteuid() == 0) mkdir("/run/sshd", 0755);

    TempDir dir;
    // The login is for the account running the test, since an sshd without root rights cannot
    // switch to another user.
    const std::string user = getpwuid(getuid())->pw_name;
    for (const char* name : {"host", "user"})
        ASSERT_EQ(Sh("ssh-keygen -q -N '' -t ed25519 -f " + dir.File(name)).status, 0);
    EVP_PKEY* ca = TestKey(KeyAlg::Rsa);
    WriteFile(dir.File("ca.pub"), PublicLineOf(ca, "test CA") + "\n");
    // The principal has to be the host name ssh is given, here the literal address 127.0.0.1.
    WriteFile(dir.File("host-cert.pub"), Certify(ca, ReadFile(dir.File("host.pub")), kHostCert, "127.0.0.1"));
    WriteFile(dir.File("user-cert.pub"), Certify(ca, ReadFile(dir.File("user.pub")), kUserCert, user));
    WriteFile(dir.File("other-cert.pub"), Certify(ca, ReadFile(dir.File("user.pub")), kUserCert, user + "-not"));
    // This is the sole known_hosts entry and holds the CA, not the host's own key, so with strict
    // checking the server is accepted through its certificate or not at all.
    WriteFile(dir.File("known_hosts"), "@cert-authority * " + PublicLineOf(ca) + "\n");

    const int port = FreePort();
    ASSERT_GT(port, 0);
    // No authorized keys file and no password methods leave the CA in TrustedUserCAKeys as the way
    // in. StrictModes is off so the ownership and modes of the temporary directory do not matter,
    // and root may log in by key in case the test runs as root.
    WriteFile(dir.File("sshd_config"),
              "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + dir.File("host") +
                  "\nHostCertificate " + dir.File("host-cert.pub") + "\nPidFile " + dir.File("sshd.pid") +
                  "\nTrustedUserCAKeys " + dir.File("ca.pub") +
                  "\nAuthorizedKeysFile none\nPubkeyAuthentication yes\nPasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\n");
    Sshd sshd(dir.File("sshd_config"), dir.File("sshd.log"));
    // Waits up to about 5 seconds (100 tries of 50 ms) and stops early if sshd exits, for instance
    // over a bad configuration; the assertion then shows its log.
    for (int i = 0; i < 100 && sshd.Running() && !Accepting(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Accepting(port)) << ReadFile(dir.File("sshd.log"));

    // Cuts ssh off from the user's own setup: no configuration file, no agent identities beyond
    // the given key, no global known hosts. BatchMode turns a prompt into a failure, so the test
    // cannot hang waiting for input.
    auto login = [&](const std::string& cert) {
        return Sh("ssh -F /dev/null -p " + std::to_string(port) + " -i " + dir.File("user") +
                  " -o CertificateFile=" + dir.File(cert) +
                  " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" +
                  dir.File("known_hosts") + " -o GlobalKnownHostsFile=/dev/null -o ConnectTimeout=10 " + user +
                  "@127.0.0.1 echo certified-login");
    };
    const auto ok = login("user-cert.pub");
    EXPECT_EQ(ok.status, 0) << ok.output << ReadFile(dir.File("sshd.log"));
    // The echoed word proves that the remote command ran, which the exit status alone would not
    // show.
    EXPECT_NE(ok.output.find("certified-login"), std::string::npos) << ok.output;
    // The same key certified for another principal is turned away: the certificate decides.
    const auto refused = login("other-cert.pub");
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_EQ(refused.output.find("certified-login"), std::string::npos);
}

}  // namespace
}  // namespace signtest
