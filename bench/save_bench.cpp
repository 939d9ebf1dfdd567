// Save and PublicKeySave against OpenSSL's PEM writer writing the same key to a file, on a memory
// file system (where a sync costs nothing, so what is left is the write itself), and the sync the
// component pays on a disk reported apart: the same Save on the fixture directory's disk against
// the memory file system.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"
#include "encoding/openssl_owners.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace hvnbench {
namespace {

const std::string& MemoryDir() {
    static struct Dir {
        std::string path;
        Dir() {
            char pattern[] = "/dev/shm/hvn-save-bench-XXXXXX";
            if (!mkdtemp(pattern)) Fatal("mkdtemp in /dev/shm");
            path = pattern;
        }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } dir;
    return dir.path;
}

// The 2048-bit RSA fixture, loaded into an object and into an EVP_PKEY, on first use.
struct Key {
    std::shared_ptr<IKeys> keys;
    hvn::EvpPkeyPtr pkey;
    Key() : keys(NewKeys(), [](IKeys* k) { k->Release(); }) {
        const Bstr name(Files().pem);
        Variant none = Variant::Missing();
        Check(keys->Load(name.get(), none.get()), "Load");
        hvn::BioPtr bio(BIO_new_file(Files().pem.c_str(), "r"));
        pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        if (!pkey) Fatal("PEM_read_bio_PrivateKey");
    }
};
Key& TheKey() {
    static Key key;
    return key;
}

enum class What { Plain, Encrypted, Public };

Block ComponentSave(What what, bool memory) {
    return [what, memory](int64_t n) {
        static const char* const kNames[] = {"saved.pem", "saved-enc.pem", "saved.pub"};
        const std::string dir = memory ? MemoryDir() : Files().dir;
        const Bstr name(dir + "/" + kNames[static_cast<int>(what)]);
        IKeys* keys = TheKey().keys.get();
        Variant password = what == What::Encrypted ? Variant::Str(kPassphrase) : Variant::Missing();
        for (int64_t i = 0; i < n; ++i) {
            if (what == What::Public) {
                Check(keys->PublicKeySave(RSAkey, name.get()), "PublicKeySave");
            } else {
                Check(keys->Save(RSAkey, name.get(), password.get()), "Save");
            }
        }
    };
}

// OpenSSL's writer into a file of the memory file system: the traditional form Save writes
// (DES-EDE3-CBC when encrypted), and the SubjectPublicKeyInfo PEM for the public key.
Block OpenSslWrite(What what) {
    return [what](int64_t n) {
        const std::string path = MemoryDir() + "/openssl-" + std::to_string(static_cast<int>(what)) + ".pem";
        EVP_PKEY* pkey = TheKey().pkey.get();
        for (int64_t i = 0; i < n; ++i) {
            hvn::BioPtr bio(BIO_new_file(path.c_str(), "w"));
            int ok = 0;
            if (what == What::Public) {
                ok = PEM_write_bio_PUBKEY(bio.get(), pkey);
            } else if (what == What::Encrypted) {
                ok = PEM_write_bio_PrivateKey_traditional(bio.get(), pkey, EVP_des_ede3_cbc(), nullptr, 0, nullptr,
                                                         const_cast<char*>(kPassphrase));
            } else {
                ok = PEM_write_bio_PrivateKey_traditional(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr);
            }
            if (!ok || BIO_flush(bio.get()) != 1) Fatal("OpenSSL PEM writer");
        }
    };
}

}  // namespace

void RegisterSaveBenchmarks() {
    const PairedOptions options{21, 0.004, 0};
    Paired("Save/RSA2048 plain, memory fs / OpenSSL PEM writer", ComponentSave(What::Plain, true),
           OpenSslWrite(What::Plain), options);
    Paired("Save/RSA2048 encrypted, memory fs / OpenSSL PEM writer", ComponentSave(What::Encrypted, true),
           OpenSslWrite(What::Encrypted), options);
    Paired("Save/RSA2048 PublicKeySave, memory fs / OpenSSL PEM writer", ComponentSave(What::Public, true),
           OpenSslWrite(What::Public), options);
    // The syncs apart: the same member on the disk against the memory file system.
    const PairedOptions synced{11, 0.05, 0};
    Paired("Save/RSA2048 plain, disk / memory fs (the syncs)", ComponentSave(What::Plain, false),
           ComponentSave(What::Plain, true), synced);
    Paired("Save/RSA2048 encrypted, disk / memory fs (the syncs)", ComponentSave(What::Encrypted, false),
           ComponentSave(What::Encrypted, true), synced);
    Single("Save/RSA2048 encrypted, memory fs", ComponentSave(What::Encrypted, true), 100e3);
    Single("Save/RSA2048 encrypted, disk", ComponentSave(What::Encrypted, false), 0, synced);
}

}  // namespace hvnbench
