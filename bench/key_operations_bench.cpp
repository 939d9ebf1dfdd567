// Load + PublicKeyOpenSSH per file format, the other members on a loaded 2048-bit key, and
// OpenSSL's own reading of the files it knows.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"
#include "encoding/key_fields.h"
#include "encoding/openssl_owners.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace hvnbench {
namespace {

using Pkcs12Ptr = std::unique_ptr<PKCS12, hvn::OpenSslDeleter<PKCS12_free>>;

// file points to a member, not to a path, so one entry serves each key size: Files(rsa,
// bits).*file picks the path from the set in question. name is both the label and the message of a
// failed Load.
struct Format {
    const char* name;
    std::string Fixtures::*file;
    bool encrypted;
};
// RegisterBoundPairs takes entries 2 and 3 by index, so inserting or moving a row before them
// changes what those pairs measure. Blocks keep references to these entries, which works because
// the array has static storage.
const Format kFormats[] = {
    {"PEM", &Fixtures::pem, false},         {"PEM encrypted", &Fixtures::pemEncrypted, true},
    {"PKCS8", &Fixtures::pkcs8, false},     {"PKCS8 encrypted", &Fixtures::pkcs8Encrypted, true},
    {"PKCS12", &Fixtures::pkcs12, true},
    {"PuTTY", &Fixtures::ppk, false},       {"PuTTY encrypted", &Fixtures::ppkEncrypted, true},
    {"SSH2 encrypted", &Fixtures::ssh2Encrypted, true}, {"VanDyke", &Fixtures::vanDyke, false},
    {"SSH1", &Fixtures::ssh1, false},
};

void LoadAndExport(benchmark::State& state, const Format& format) {
    IKeys* keys = NewKeys();
    // The fixtures, the name and the password are prepared before the loop and stay out of the
    // time.
    const Bstr name(Files().*format.file);
    Variant password = format.encrypted ? Variant::Str(kPassphrase) : Variant::Missing();
    for (auto _ : state) {
        Check(keys->Load(name.get(), password.get()), format.name);
        // Declared inside the loop so that each exported string is freed before the next one; the
        // freeing is part of the measured time.
        Bstr line;
        Check(keys->get_PublicKeyOpenSSH(RSAkey, line.put()), "PublicKeyOpenSSH");
        benchmark::DoNotOptimize(line.get());
    }
    keys->Release();
}

// The same files through OpenSSL alone: reading the key and writing nothing.
void OpenSslPemReadOnce(const std::string& path, bool encrypted) {
    // With no callback, OpenSSL takes the last argument as the passphrase itself. The empty string
    // for plain files keeps it from falling back to a prompt on the terminal.
    char* password = const_cast<char*>(encrypted ? kPassphrase : "");
    hvn::BioPtr bio(BIO_new_file(path.c_str(), "r"));
    hvn::EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, password));
    if (!key) Fatal("OpenSSL reading " + path);
    benchmark::DoNotOptimize(key.get());
}

void OpenSslPkcs12ReadOnce(const std::string& path) {
    hvn::BioPtr bio(BIO_new_file(path.c_str(), "rb"));
    Pkcs12Ptr p12(d2i_PKCS12_bio(bio.get(), nullptr));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // The fixture is exported with -nocerts, so cert stays null, which X509_free accepts. The
    // parse can succeed without finding a key, hence the separate test of key.
    if (!p12 || !PKCS12_parse(p12.get(), kPassphrase, &key, &cert, nullptr) || !key) Fatal("PKCS12_parse");
    EVP_PKEY_free(key);
    X509_free(cert);
}

void OpenSslPemRead(benchmark::State& state, const Format& format) {
    for (auto _ : state) OpenSslPemReadOnce(Files().*format.file, format.encrypted);
}

void OpenSslPkcs12Read(benchmark::State& state) {
    for (auto _ : state) OpenSslPkcs12ReadOnce(Files().pkcs12);
}

// Compares the member pointers rather than the labels, so renaming a format doesn't change which
// OpenSSL reader it is set against.
bool IsPemFormat(const Format& f) {
    return f.file == &Fixtures::pem || f.file == &Fixtures::pemEncrypted || f.file == &Fixtures::pkcs8 ||
           f.file == &Fixtures::pkcs8Encrypted;
}

// One object for all paired Load blocks: each Load replaces the slot's key.
IKeys* SharedKeys() {
    // Made by the first Load block that runs and kept until the process ends.
    static IKeys* keys = NewKeys();
    return keys;
}

// Load alone, the member the ratio targets are on.
Block LoadBlock(const Format& format, bool rsa, int bits) {
    // Files is called inside the block, not at registration, so a set is made when a block first
    // needs it. format is held by reference and must outlive the block, as the entries of kFormats
    // do; the name and password are built once per block, outside the loop.
    return [&format, rsa, bits](int64_t n) {
        const Bstr name(Files(rsa, bits).*format.file);
        Variant password = format.encrypted ? Variant::Str(kPassphrase) : Variant::Missing();
        for (int64_t i = 0; i < n; ++i) Check(SharedKeys()->Load(name.get(), password.get()), format.name);
    };
}

// What no reading of these files can skip: the PBKDF2 of an encrypted PKCS#8 body (OpenSSL's
// default, HMAC-SHA256 with 2048 iterations) and, for a DSA PKCS#8 key, y = g^x mod p.
void Pbkdf2Once() {
    // 32 bytes is exactly one SHA-256 output, so the derivation is a single chain of 2048
    // iterations. Asking for 33 would start a second chain and double the work.
    unsigned char key[32];
    const unsigned char salt[16] = {};
    // A length of -1 makes OpenSSL measure the passphrase with strlen.
    if (!PKCS5_PBKDF2_HMAC(kPassphrase, -1, salt, sizeof salt, 2048, EVP_sha256(), sizeof key, key))
        Fatal("PKCS5_PBKDF2_HMAC");
}

void DsaPublicValueOnce(const DSA* dsa) {
    const hvn::DsaFields f = hvn::GetDsaFields(dsa);
    // x is copied because the flag set below needs a BIGNUM that can be changed, and the key's own
    // is const.
    hvn::BignumPtr x(BN_dup(f.x)), y(BN_new());
    hvn::BnCtxPtr ctx(BN_CTX_new());
    // The flag sends BN_mod_exp down its constant-time path, the one meant for a secret exponent,
    // which costs more than the ordinary one.
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    if (!x || !y || !ctx || !BN_mod_exp(y.get(), f.g, x.get(), f.p, ctx.get())) Fatal("BN_mod_exp");
}

void RegisterBoundPairs() {
    Paired("Load/RSA2048/PKCS8 encrypted vs PBKDF2 alone", LoadBlock(kFormats[3], true, 2048),
           [](int64_t n) {
               for (int64_t i = 0; i < n; ++i) Pbkdf2Once();
           });
    // The key is read once per block and its cost spread over the n exponentiations. It comes from
    // the traditional PEM file of the same DSA set, which holds the same p, g and x as the PKCS#8
    // file on the other side.
    Paired("Load/DSA2048/PKCS8 vs g^x mod p alone", LoadBlock(kFormats[2], false, 2048), [](int64_t n) {
        hvn::BioPtr bio(BIO_new_file(Files(false, 2048).pem.c_str(), "r"));
        hvn::DsaPtr dsa(bio ? PEM_read_bio_DSAPrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!dsa) Fatal("reading the DSA key");
        for (int64_t i = 0; i < n; ++i) DsaPublicValueOnce(dsa.get());
    });
}

void RegisterPairedLoads() {
    RegisterBoundPairs();
    struct Size {
        bool rsa;
        int bits;
    };
    const Size sizes[] = {{true, 1024}, {true, 2048}, {true, 4096}, {true, 8192},
                          {false, 1024}, {false, 2048}, {false, 3072}};
    for (const Size& size : sizes) {
        const std::string key = std::string(size.rsa ? "RSA" : "DSA") + std::to_string(size.bits);
        for (const Format& f : kFormats) {
            // A DSA set leaves these two paths empty, so there is no file to load.
            if (!size.rsa && (f.file == &Fixtures::vanDyke || f.file == &Fixtures::ssh1)) continue;
            const std::string name = "Load/" + key + "/" + f.name;
            // Copied because the blocks run after this function has returned, when the local sizes
            // array is gone. f can be captured by reference, since kFormats outlives the run.
            const bool rsa = size.rsa;
            const int bits = size.bits;
            if (IsPemFormat(f)) {
                Paired(name + " vs PEM_read_bio_PrivateKey", LoadBlock(f, rsa, bits),
                       [&f, rsa, bits](int64_t n) {
                           const std::string path = Files(rsa, bits).*f.file;
                           for (int64_t i = 0; i < n; ++i) OpenSslPemReadOnce(path, f.encrypted);
                       },
                       {.maxRatio = 0.15});
            } else if (f.file == &Fixtures::pkcs12) {
                Paired(name + " vs PKCS12_parse", LoadBlock(f, rsa, bits),
                       [rsa, bits](int64_t n) {
                           const std::string path = Files(rsa, bits).pkcs12;
                           for (int64_t i = 0; i < n; ++i) OpenSslPkcs12ReadOnce(path);
                       },
                       {.maxRatio = 0.6});
            } else {
                // OpenSSL has no reader for the PuTTY, SSH2, VanDyke and SSH1 files, so these
                // loads are timed without a counterpart. The last argument is nonzero for 2048-bit
                // keys alone.
                Single(name, LoadBlock(f, rsa, bits), size.bits == 2048 ? 100e3 : 0);
            }
        }
    }
}

// One object holding the PEM key, for the members that work on a loaded key.
class LoadedKey {
public:
    // Holds one COM reference, given back in the destructor. Operations share the object through a
    // shared_ptr instead of copying it, so Release runs once.
    LoadedKey() : m_keys(NewKeys()) {
        const Bstr name(Files().pem);
        // The temporary variant lives until the end of the full expression, so the reference from
        // get() is valid for the whole Load call.
        Check(m_keys->Load(name.get(), Variant::Missing().get()), "Load");
    }
    ~LoadedKey() { m_keys->Release(); }
    IKeys* operator->() const { return m_keys; }
    IKeys* get() const { return m_keys; }

private:
    IKeys* m_keys;
};

// A member call on a loaded 2048-bit key, its set-up done once when the operation is made.
using Op = std::function<void()>;

template <typename Call>
Op OnLoadedKey(Call call) {
    // Each operation gets an object of its own, loaded here and not in the call. std::function
    // requires something copyable, so the copies share the object and the last one to go releases
    // it.
    auto keys = std::make_shared<LoadedKey>();
    return [keys, call] { call(keys->get()); };
}

// get is a plain function pointer, so a caller can pass a lambda only if it captures nothing;
// those lambdas fix the key type. what is stored as a pointer and must outlive the operation, as a
// string literal does.
Op BstrMember(HRESULT (*get)(IKeys*, BSTR*), const char* what) {
    return OnLoadedKey([get, what](IKeys* keys) {
        Bstr text;
        Check(get(keys, text.put()), what);
    });
}

Op FingerPrint() {
    return OnLoadedKey([](IKeys* keys) {
        Bstr text;
        Check(keys->get_FingerPrint(RSAkey, Variant::Missing().get(), text.put()), "FingerPrint");
    });
}

Op FingerPrintData() {
    return OnLoadedKey([](IKeys* keys) {
        // The variant's destructor clears the returned data after each call, so long runs don't
        // accumulate it.
        Variant data;
        Check(keys->get_FingerPrintData(RSAkey, Variant::Missing().get(), &data.get()), "FingerPrintData");
    });
}

Op PublicKeyData() {
    return OnLoadedKey([](IKeys* keys) {
        SAFEARRAY* data = nullptr;
        Check(keys->get_PublicKeyData(RSAkey, &data), "PublicKeyData");
        // The returned array belongs to the caller. Destroying it per call keeps memory flat over
        // many iterations and makes the freeing part of the measured time.
        SafeArrayDestroy(data);
    });
}

Op PrivateKeyDataGet() {
    return OnLoadedKey([](IKeys* keys) {
        SAFEARRAY* data = nullptr;
        Check(keys->get_PrivateKeyData(RSAkey, &data), "PrivateKeyData get");
        SafeArrayDestroy(data);
    });
}

Op BitCount() {
    return OnLoadedKey([](IKeys* keys) {
        SHORT bits = 0;
        Check(keys->get_BitCount(RSAkey, &bits), "BitCount");
    });
}

// A member that fills a slot of a second object from what the loaded key gave.
Op FromXml() {
    // source is needed just to produce the XML and is released when this function returns; the
    // operation keeps the text and the second object.
    LoadedKey source;
    auto xml = std::make_shared<Bstr>();
    Check(source->ToXmlString(RSAkey, VARIANT_TRUE, xml->put()), "ToXmlString");
    // The deleter calls Release, so the COM reference goes with the last copy of the operation.
    std::shared_ptr<IKeys> keys(NewKeys(), [](IKeys* k) { k->Release(); });
    return [keys, xml] { Check(keys->FromXmlString(xml->get()), "FromXmlString"); };
}

Op PrivateKeyPut() {
    LoadedKey source;
    // The blob is exported once during set-up, so the operation times the import alone.
    auto blob = std::make_shared<Bstr>();
    Check(source->get_PrivateKey(RSAkey, blob->put()), "PrivateKey get");
    std::shared_ptr<IKeys> keys(NewKeys(), [](IKeys* k) { k->Release(); });
    return [keys, blob] { Check(keys->put_PrivateKey(RSAkey, blob->get()), "PrivateKey put"); };
}

Op PrivateKeyDataPut() {
    LoadedKey source;
    SAFEARRAY* data = nullptr;
    Check(source->get_PrivateKeyData(RSAkey, &data), "PrivateKeyData get");
    std::shared_ptr<SAFEARRAY> owned(data, [](SAFEARRAY* a) { SafeArrayDestroy(a); });
    std::shared_ptr<IKeys> keys(NewKeys(), [](IKeys* k) { k->Release(); });
    return [keys, owned] {
        // The member takes the address of an array pointer. A local copy supplies one, while owned
        // keeps the array alive for the next call and destroys it at the end.
        SAFEARRAY* in = owned.get();
        Check(keys->put_PrivateKeyData(RSAkey, &in), "PrivateKeyData put");
    };
}

Op PublicKeyLoad(bool pem) {
    // The name is all that is kept: each call opens and parses the file again.
    auto name = std::make_shared<Bstr>(pem ? Files().publicPem : Files().publicKey);
    std::shared_ptr<IKeys> keys(NewKeys(), [](IKeys* k) { k->Release(); });
    return [keys, name] { Check(keys->PublicKeyLoad(name->get()), "PublicKeyLoad"); };
}

// Save and PublicKeySave write a file in dir each call: the fixture directory (its file system
// syncs the file and the directory, which the writer does for each save) or a memory file
// system, where the sync costs nothing and what is left is the member's own work.
Op SaveTo(const std::string& dir, bool encrypted, bool publicOnly) {
    // The name is the same in each call, so from the second save on the target file already
    // exists.
    auto name = std::make_shared<Bstr>(dir + (publicOnly ? "/hvn-bench-saved.pub" : "/hvn-bench-saved.pem"));
    return OnLoadedKey([name, encrypted, publicOnly](IKeys* keys) {
        if (publicOnly) {
            Check(keys->PublicKeySave(RSAkey, name->get()), "PublicKeySave");
        } else {
            // Built inside the operation, so its small cost is part of each Save.
            Variant password = encrypted ? Variant::Str(kPassphrase) : Variant::Missing();
            Check(keys->Save(RSAkey, name->get(), password.get()), "Save");
        }
    });
}

// Blocks of an operation whose set-up runs on the first block, so fixtures are made only for
// what the run's filter picks.
Block MadeOnFirstUse(std::function<Op()> make) {
    // An empty function means not made yet. It sits behind a shared pointer so that copies of the
    // block share one operation and make runs once among them.
    auto op = std::make_shared<Op>();
    return [make, op](int64_t n) {
        // The set-up happens inside the first call of the block, ahead of its loop, so whoever
        // times that call times the set-up with it.
        if (!*op) *op = make();
        for (int64_t i = 0; i < n; ++i) (*op)();
    };
}

// The memory file system for the saves, removed at exit.
const std::string& MemoryDir() {
    static struct Dir {
        std::string path;
        Dir() {
            char pattern[] = "/dev/shm/hvn-bench-XXXXXX";
            // On failure path stays empty, which the destructor and the return below both test.
            if (mkdtemp(pattern)) path = pattern;
        }
        ~Dir() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    } dir;
    // Without a memory file system the saves go to the fixture directory, and the figures labelled
    // as memory file system then include its syncs.
    return dir.path.empty() ? Files().dir : dir.path;
}

}  // namespace

void RegisterKeyOperationBenchmarks() {
    // Each format gets a figure for the component; PKCS12 and the four PEM files also get one for
    // OpenSSL reading the same file.
    for (const Format& f : kFormats) {
        const std::string name = std::string("Load+PublicKeyOpenSSH/") + f.name;
        Register(name, [&f](benchmark::State& s) { LoadAndExport(s, f); });
        if (f.file == &Fixtures::pkcs12) {
            Register("OpenSSL/read/PKCS12", OpenSslPkcs12Read);
        } else if (IsPemFormat(f)) {
            Register(std::string("OpenSSL/read/") + f.name, [&f](benchmark::State& s) { OpenSslPemRead(s, f); });
        }
    }
    RegisterPairedLoads();
    // The table holds functions that make operations, not operations, so building it loads no key
    // and creates no file. The array is local, so the lambdas below copy make out of it.
    const std::pair<const char*, std::function<Op()>> members[] = {
        {"FingerPrint", FingerPrint},
        {"FingerPrintData", FingerPrintData},
        {"BubbleBabble", [] { return BstrMember([](IKeys* k, BSTR* t) { return k->get_BubbleBabble(RSAkey, t); }, "BubbleBabble"); }},
        {"PublicKeyOpenSSH", [] { return BstrMember([](IKeys* k, BSTR* t) { return k->get_PublicKeyOpenSSH(RSAkey, t); }, "PublicKeyOpenSSH"); }},
        {"PublicKeySSH", [] { return BstrMember([](IKeys* k, BSTR* t) { return k->get_PublicKeySSH(RSAkey, t); }, "PublicKeySSH"); }},
        {"PublicKey", [] { return BstrMember([](IKeys* k, BSTR* t) { return k->get_PublicKey(RSAkey, t); }, "PublicKey"); }},
        {"PublicKeyData", PublicKeyData},
        {"PrivateKey/get", [] { return BstrMember([](IKeys* k, BSTR* t) { return k->get_PrivateKey(RSAkey, t); }, "PrivateKey"); }},
        {"PrivateKey/put", PrivateKeyPut},
        {"PrivateKeyData/get", PrivateKeyDataGet},
        {"PrivateKeyData/put", PrivateKeyDataPut},
        {"ToXmlString", [] { return BstrMember([](IKeys* k, BSTR* t) { return k->ToXmlString(RSAkey, VARIANT_TRUE, t); }, "ToXmlString"); }},
        {"FromXmlString", FromXml},
        {"BitCount", BitCount},
        {"Version", [] { return BstrMember([](IKeys* k, BSTR* t) { return k->get_Version(t); }, "Version"); }},
        {"PublicKeyLoad", [] { return PublicKeyLoad(false); }},
        {"PublicKeyLoad/PEM", [] { return PublicKeyLoad(true); }},
        {"Save/memory file system", [] { return SaveTo(MemoryDir(), false, false); }},
        {"Save/encrypted/memory file system", [] { return SaveTo(MemoryDir(), true, false); }},
        {"PublicKeySave/memory file system", [] { return SaveTo(MemoryDir(), false, true); }},
    };
    // These depend on the disk under the fixture directory, so they are registered in the paired
    // run without the bound the other members get, and have no Google Benchmark entry.
    const std::pair<const char*, std::function<Op()>> synced[] = {
        {"Save/synced to disk", [] { return SaveTo(Files().dir, false, false); }},
        {"PublicKeySave/synced to disk", [] { return SaveTo(Files().dir, false, true); }},
    };
    for (const auto& [name, make] : synced) Single(std::string("RSA2048/") + name, MadeOnFirstUse(make));
    for (const auto& [name, make] : members) {
        Register(name, [make](benchmark::State& s) {
            // Google Benchmark may call this function several times while it settles on an
            // iteration count. Each call makes a fresh operation, before the loop and so outside
            // the time.
            const Op op = make();
            for (auto _ : s) op();
        });
        Single(std::string("RSA2048/") + name, MadeOnFirstUse(make), 100e3);
    }
}

}  // namespace hvnbench
