// Load of the 2048-bit RSA key from the formats the other tables leave out: OpenSSH's own format
// (ssh-keygen's default) and PuTTY version 3, plain, each alone against the 50 us limit and paired
// against OpenSSL's PEM reader on the same key's PEM file (the raw call for reading a key).
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"
#include "encoding/openssl_owners.h"

#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace hvnbench {
namespace {

void Shell(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) Fatal(command);
}

// The fixture key written by ssh-keygen in its own format and by puttygen as version 3.
struct Made {
    std::string openssh, ppk3;
    Made() {
        const std::string& dir = Files().dir;
        openssh = dir + "/load-formats.openssh";
        ppk3 = dir + "/load-formats.v3.ppk";
        Shell("cp " + Files().pem + " " + openssh + " && chmod 600 " + openssh);
        Shell("ssh-keygen -q -p -N '' -f " + openssh);  // rewrites it in OpenSSH's format
        Shell("puttygen -q " + Files().pem + " -O private --ppk-param version=3 --new-passphrase /dev/null -o " + ppk3);
    }
};
const Made& Formats() {
    static Made made;
    return made;
}

Block Load(std::string Made::*file) {
    return [file](int64_t n) {
        IKeys* keys = NewKeys();
        const Bstr name(Formats().*file);
        Variant none = Variant::Missing();
        for (int64_t i = 0; i < n; ++i) Check(keys->Load(name.get(), none.get()), "Load");
        keys->Release();
    };
}

void PemRead(int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        hvn::BioPtr bio(BIO_new_file(Files().pem.c_str(), "r"));
        hvn::EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        if (!key) Fatal("PEM_read_bio_PrivateKey");
    }
}

}  // namespace

void RegisterLoadFormatBenchmarks() {
    Paired("Load/RSA2048 OpenSSH format / PEM_read_bio_PrivateKey", Load(&Made::openssh), PemRead);
    Paired("Load/RSA2048 PuTTY v3 / PEM_read_bio_PrivateKey", Load(&Made::ppk3), PemRead);
    Single("Load/RSA2048 OpenSSH format", Load(&Made::openssh), 50e3);
    Single("Load/RSA2048 PuTTY v3", Load(&Made::ppk3), 50e3);
}

}  // namespace hvnbench
