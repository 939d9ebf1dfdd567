// Ed25519 and P-256 on a Keys2 object: Load, Generate and every export, each paired against the
// raw OpenSSL calls that give the same bytes (the key's own encoding, Base64, the digest, the
// PEM writer), and each export alone against its 50 us limit.
#include "component/keys.h"  // first OpenSSL include: silences the key interface deprecations

#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "bench/paired.h"
#include "encoding/openssl_owners.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hvnbench {
namespace {

// One key type under test. Its address matters as much as its contents: FilesOf and LoadedOf use
// its offset from kTypes as a cache index, and the registered blocks keep a reference to it until
// they run.
struct Type {
    const char* name;     // in the entry names
    SSHKeyTypes slot;
    const char* genpkey;  // openssl genpkey arguments
    const char* sshKeygen;
};
// Static storage keeps the references held by the registered blocks valid. The caches in FilesOf
// and LoadedOf have two elements to match these two entries, so a third type needs both arrays
// enlarged.
const Type kTypes[] = {
    {"Ed25519", ED25519key, "-algorithm ED25519", "-t ed25519"},
    {"P-256", ECDSAkey, "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "-t ecdsa -b 256"},
};

// Standard input comes from /dev/null, so a tool that reads it gets end of file instead of
// waiting, and discarded output cannot mix with the printed figures. A nonzero status goes to
// Fatal with the command text.
void Shell(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0) Fatal(command);
}

// A PKCS#8 file (and, for P-256, its traditional "EC PRIVATE KEY" form) by openssl, an OpenSSH
// file by ssh-keygen, in a directory removed at exit.
struct TypeFiles {
    // An empty pkcs8 marks a type whose files have not been made yet.
    std::string pkcs8, traditional, openssh;
};
// Makes a type's files on first use and returns the stored paths afterwards. The argument must be
// an element of kTypes, not a copy, because the index is its distance from the start of the array:
// 0 for Ed25519, 1 for P-256.
const TypeFiles& FilesOf(const Type& t) {
    static struct Dir {
        std::string path;
        Dir() {
            // mkdtemp overwrites the X's with a unique suffix, so this must be a writable array
            // and not a pointer to a literal.
            char pattern[] = "/tmp/hvn-key-types-bench-XXXXXX";
            if (!mkdtemp(pattern)) Fatal("mkdtemp");
            path = pattern;
        }
        ~Dir() {
            // This overload reports failure through its argument instead of throwing a
            // filesystem_error, which must not leave a destructor.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } dir;
    static TypeFiles made[2];
    TypeFiles& f = made[&t - kTypes];
    if (f.pkcs8.empty()) {
        const std::string base = dir.path + "/" + t.name;
        f.pkcs8 = base + ".p8.pem";
        Shell(std::string("openssl genpkey ") + t.genpkey + " -out " + f.pkcs8);
        // Ed25519 keeps this path, so the field names a readable file for both types; only P-256
        // goes on to get a separate one.
        f.traditional = f.pkcs8;
        if (t.slot == ECDSAkey) {
            f.traditional = base + ".ec.pem";
            Shell("openssl ec -in " + f.pkcs8 + " -out " + f.traditional);
        }
        f.openssh = base + ".openssh";
        // The empty passphrase leaves the file unencrypted, so Load can be called without a
        // password.
        Shell(std::string("ssh-keygen -q ") + t.sshKeygen + " -N '' -C bench -f " + f.openssh);
    }
    return f;
}

// Creates a separate component object for the caller. The deleter gives the COM reference back
// with Release; a plain delete would bypass the object's own reference count.
std::shared_ptr<IKeys2> NewKeys2() {
    IKeys2* keys = nullptr;
    Check(CKeys::CreateInstance(nullptr, IID_IKeys2, reinterpret_cast<void**>(&keys), KeysClass::Keys2),
          "CreateInstance Keys2");
    return std::shared_ptr<IKeys2>(keys, [](IKeys2* k) { k->Release(); });
}

// The type's key, loaded from its PKCS#8 file into an object and into an EVP_PKEY, with the
// public blob the component gives (the raw side's encodings are checked against it).
struct Loaded {
    std::shared_ptr<IKeys2> keys = NewKeys2();
    hvn::EvpPkeyPtr pkey;
    // Both sides read the same PKCS#8 file, so the two halves of an export pair work on the same
    // key.
    explicit Loaded(const Type& t) {
        const Bstr name(FilesOf(t).pkcs8);
        Variant none = Variant::Missing();
        Check(keys->Load(name.get(), none.get()), "Load");
        hvn::BioPtr bio(BIO_new_file(FilesOf(t).pkcs8.c_str(), "r"));
        pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        if (!pkey) Fatal("PEM_read_bio_PrivateKey");
    }
};
// Built on first use and then kept, so reading the key stays out of the export figures: the
// untimed first call in CallsPerBlock triggers it. As in FilesOf, the argument must be an element
// of kTypes.
Loaded& LoadedOf(const Type& t) {
    static std::unique_ptr<Loaded> made[2];
    auto& slot = made[&t - kTypes];
    if (!slot) slot = std::make_unique<Loaded>(t);
    return *slot;
}

// The raw side: the bytes OpenSSL gives for the public key (Ed25519's 32 bytes, P-256's encoded
// point), and the SSH blob built around them as the component builds it.
std::vector<unsigned char> RawPublic(EVP_PKEY* pkey, bool ed25519) {
    // 65 bytes hold an uncompressed P-256 point: one format byte, then 32 bytes each for x and y.
    std::vector<unsigned char> out(ed25519 ? 32 : 65);
    size_t n = out.size();
    // n is the buffer size on entry and the written length on return for the Ed25519 call; the
    // P-256 call takes the size separately and only writes n.
    const int ok = ed25519 ? EVP_PKEY_get_raw_public_key(pkey, out.data(), &n)
                           : EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(),
                                                             out.size(), &n);
    if (!ok) Fatal("raw public key");
    out.resize(n);
    return out;
}

// Appends an SSH string: a four-byte length, highest byte first, then the bytes themselves. A
// 19-byte name is preceded by 00 00 00 13 in hex. The length field holds 32 bits, so n must fit in
// them.
void PutString(std::vector<unsigned char>& to, const void* data, size_t n) {
    const unsigned char length[4] = {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                     static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    to.insert(to.end(), length, length + 4);
    const auto* p = static_cast<const unsigned char*>(data);
    to.insert(to.end(), p, p + n);
}

// The order of the strings is fixed by the SSH key format: name, then the curve for ECDSA only,
// then the key. Ed25519 gives 4+11+4+32 = 51 bytes, P-256 gives 4+19+4+8+4+65 = 104.
std::vector<unsigned char> RawBlob(EVP_PKEY* pkey, bool ed25519) {
    const std::vector<unsigned char> point = RawPublic(pkey, ed25519);
    std::vector<unsigned char> blob;
    const std::string name = ed25519 ? "ssh-ed25519" : "ecdsa-sha2-nistp256";
    PutString(blob, name.data(), name.size());
    if (!ed25519) PutString(blob, "nistp256", 8);
    PutString(blob, point.data(), point.size());
    return blob;
}

std::string Base64(const std::vector<unsigned char>& data) {
    // Each started group of three bytes becomes four characters, and EVP_EncodeBlock also writes a
    // terminating NUL, hence the extra byte. A 51-byte blob needs 4*17+1 = 69; the resize below
    // then drops the NUL and leaves 68.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// The result is dropped because only the time of hashing matters to the callers.
void Digest(const std::vector<unsigned char>& data, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest(data.data(), data.size(), out, &n, md, nullptr)) Fatal("EVP_Digest");
}

std::string PemOf(EVP_PKEY* pkey, bool traditional) {
    hvn::BioPtr bio(BIO_new(BIO_s_mem()));
    const int ok = traditional
                       ? PEM_write_bio_PrivateKey_traditional(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr);
    if (!ok) Fatal("PEM writer");
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied into the returned
    // string before bio is destroyed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

using Call = std::function<void(IKeys2*, SSHKeyTypes)>;

// Turns a component call into a block. The object is looked up once per block, outside the loop,
// so that cost is spread over n calls. The call is captured by value because the block outlives
// the table it came from.
Block Member(const Type& t, Call call) {
    return [&t, call](int64_t n) {
        IKeys2* keys = LoadedOf(t).keys.get();
        for (int64_t i = 0; i < n; ++i) call(keys, t.slot);
    };
}

// Counterpart of Member for the OpenSSL side, with the same loop and the same std::function
// indirection, so that overhead falls on both halves of a pair.
Block Raw(const Type& t, std::function<void(EVP_PKEY*, bool)> call) {
    return [&t, call](int64_t n) {
        EVP_PKEY* pkey = LoadedOf(t).pkey.get();
        for (int64_t i = 0; i < n; ++i) call(pkey, t.slot == ED25519key);
    };
}

// Takes a plain function pointer, so the lambdas passed in must not capture anything. The text is
// received in a new Bstr on each call, which puts the string's allocation inside the measured
// time.
Call BstrGet(HRESULT (*get)(IKeys2*, SSHKeyTypes, BSTR*), const char* what) {
    return [get, what](IKeys2* keys, SSHKeyTypes slot) {
        Bstr text;
        Check(get(keys, slot, text.put()), what);
    };
}

// Like BstrGet, for getters that return a byte array. The caller owns that array, so destroying it
// here keeps memory from growing over thousands of calls, and its cost is part of the figure.
Call ArrayGet(HRESULT (*get)(IKeys2*, SSHKeyTypes, SAFEARRAY**), const char* what) {
    return [get, what](IKeys2* keys, SSHKeyTypes slot) {
        SAFEARRAY* data = nullptr;
        Check(get(keys, slot, &data), what);
        SafeArrayDestroy(data);
    };
}

// The format doubles as the error label. Only the pointer is captured, so it must be a string that
// lives until the benchmarks run, such as a literal.
Call Text(const char* format) {
    return [format](IKeys2* keys, SSHKeyTypes slot) {
        const Bstr name(format);
        Variant none = Variant::Missing();
        Bstr text;
        Check(keys->get_PrivateKeyText(slot, name.get(), none.get(), text.put()), format);
    };
}

void RegisterType(const Type& t) {
    const std::string p = std::string("KeyTypes/") + t.name + "/";
    // The last value, maxRatio 0, means that the ratios are printed without a target.
    const PairedOptions options{21, 0.004, 0};
    // Key generation gets fewer but much longer blocks, 12 of about 0.2 s, so that more keys are
    // averaged in each.
    const PairedOptions generation{12, 0.2, 0};

    // Loads against OpenSSL's PEM reader of the same file; the OpenSSH file (which OpenSSL does
    // not read) against the PKCS#8 read.
    auto load = [&t](std::string TypeFiles::*file) {
        // One object serves the whole block, so repeated loads replace the key in it and object
        // creation is not charged to each Load.
        return [&t, file](int64_t n) {
            auto keys = NewKeys2();
            const Bstr name(FilesOf(t).*file);
            Variant none = Variant::Missing();
            for (int64_t i = 0; i < n; ++i) Check(keys->Load(name.get(), none.get()), "Load");
        };
    };
    auto pemRead = [&t](std::string TypeFiles::*file) {
        return [&t, file](int64_t n) {
            for (int64_t i = 0; i < n; ++i) {
                hvn::BioPtr bio(BIO_new_file((FilesOf(t).*file).c_str(), "r"));
                hvn::EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
                if (!key) Fatal("PEM_read_bio_PrivateKey");
            }
        };
    };
    Paired(p + "Load PKCS#8 / PEM_read_bio_PrivateKey", load(&TypeFiles::pkcs8), pemRead(&TypeFiles::pkcs8),
           options);
    // For Ed25519 the traditional path equals the PKCS#8 path, so this pair would only repeat the
    // one above.
    if (t.slot == ECDSAkey) {
        Paired(p + "Load EC PRIVATE KEY / PEM_read_bio_PrivateKey", load(&TypeFiles::traditional),
               pemRead(&TypeFiles::traditional), options);
    }
    Paired(p + "Load OpenSSH format / PEM_read_bio_PrivateKey of PKCS#8", load(&TypeFiles::openssh),
           pemRead(&TypeFiles::pkcs8), options);

    Paired(p + "Generate / EVP_PKEY_Q_keygen",
           [&t](int64_t n) {
               auto keys = NewKeys2();
               Variant bits = Variant::Missing();
               for (int64_t i = 0; i < n; ++i) Check(keys->Generate(t.slot, bits.get()), "Generate");
           },
           [&t](int64_t n) {
               for (int64_t i = 0; i < n; ++i) {
                   hvn::EvpPkeyPtr key(t.slot == ED25519key ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                                            : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
                   if (!key) Fatal("EVP_PKEY_Q_keygen");
               }
           },
           generation);

    // One row yields both a pair and a single figure. The name must contain " / ", since the part
    // before it becomes the name of the single figure.
    struct Export {
        const char* name;
        Call member;
        std::function<void(EVP_PKEY*, bool)> raw;
    };
    const Export exports[] = {
        {"PublicKeyData / raw public key + blob",
         ArrayGet([](IKeys2* k, SSHKeyTypes s, SAFEARRAY** a) { return k->get_PublicKeyData(s, a); }, "PublicKeyData"),
         [](EVP_PKEY* k, bool ed) { RawBlob(k, ed); }},
        {"PublicKeyOpenSSH / blob + EVP_EncodeBlock",
         BstrGet([](IKeys2* k, SSHKeyTypes s, BSTR* b) { return k->get_PublicKeyOpenSSH(s, b); }, "PublicKeyOpenSSH"),
         [](EVP_PKEY* k, bool ed) { Base64(RawBlob(k, ed)); }},
        {"PublicKeySSH / blob + EVP_EncodeBlock",
         BstrGet([](IKeys2* k, SSHKeyTypes s, BSTR* b) { return k->get_PublicKeySSH(s, b); }, "PublicKeySSH"),
         [](EVP_PKEY* k, bool ed) { Base64(RawBlob(k, ed)); }},
        {"PublicKey / raw public key + blob",
         BstrGet([](IKeys2* k, SSHKeyTypes s, BSTR* b) { return k->get_PublicKey(s, b); }, "PublicKey"),
         [](EVP_PKEY* k, bool ed) { RawBlob(k, ed); }},
        {"FingerPrint (MD5) / blob + EVP_Digest",
         [](IKeys2* k, SSHKeyTypes s) {
             Variant none = Variant::Missing();
             Bstr text;
             Check(k->get_FingerPrint(s, none.get(), text.put()), "FingerPrint");
         },
         [](EVP_PKEY* k, bool ed) { Digest(RawBlob(k, ed), EVP_md5()); }},
        {"Fingerprint (SHA256) / blob + EVP_Digest + EVP_EncodeBlock",
         [](IKeys2* k, SSHKeyTypes s) {
             Variant none = Variant::Missing();
             Bstr text;
             Check(k->get_Fingerprint(s, none.get(), text.put()), "Fingerprint");
         },
         [](EVP_PKEY* k, bool ed) {
             Digest(RawBlob(k, ed), EVP_sha256());
             // Encoding time depends on the length and not the content, so 32 bytes, the size of a
             // SHA-256 digest, give the right work: 44 characters.
             Base64(std::vector<unsigned char>(32));
         }},
        {"BubbleBabble / blob + EVP_Digest",
         BstrGet([](IKeys2* k, SSHKeyTypes s, BSTR* b) { return k->get_BubbleBabble(s, b); }, "BubbleBabble"),
         [](EVP_PKEY* k, bool ed) { Digest(RawBlob(k, ed), EVP_sha1()); }},
        {"PrivateKeyData / raw private key",
         ArrayGet([](IKeys2* k, SSHKeyTypes s, SAFEARRAY** a) { return k->get_PrivateKeyData(s, a); },
                  "PrivateKeyData"),
         [](EVP_PKEY* k, bool ed) {
             if (ed) {
                 unsigned char out[32];
                 size_t n = sizeof out;
                 if (!EVP_PKEY_get_raw_private_key(k, out, &n)) Fatal("raw private key");
             } else {
                 // Starting from null makes OpenSSL allocate the number, which the caller then
                 // frees; BN_clear_free also wipes the private scalar.
                 BIGNUM* d = nullptr;
                 if (!EVP_PKEY_get_bn_param(k, OSSL_PKEY_PARAM_PRIV_KEY, &d)) Fatal("private scalar");
                 BN_clear_free(d);
             }
         }},
        {"PrivateKeyText pkcs8 / PEM_write_bio_PrivateKey", Text("pkcs8"),
         [](EVP_PKEY* k, bool) { PemOf(k, false); }},
        {"PrivateKeyText openssh / PEM_write_bio_PrivateKey", Text("openssh"),
         [](EVP_PKEY* k, bool) { PemOf(k, false); }},
        {"PrivateKeyText ppk / PEM_write_bio_PrivateKey", Text("ppk"), [](EVP_PKEY* k, bool) { PemOf(k, false); }},
    };
    for (const Export& e : exports) {
        Paired(p + e.name, Member(t, e.member), Raw(t, e.raw), options);
        // Keeps the characters before the separator: "PublicKey / raw public key + blob" gives
        // "PublicKey". The limit below is in nanoseconds, so 50e3 is 50 us.
        const std::string member(e.name, std::string(e.name).find(" / "));
        Single(p + member, Member(t, e.member), 50e3, options);
    }
    // The traditional form is measured for P-256 only, so it stays out of the shared table.
    if (t.slot == ECDSAkey) {
        Paired(p + "PrivateKeyText pem / PEM_write_bio_PrivateKey_traditional", Member(t, Text("pem")),
               Raw(t, [](EVP_PKEY* k, bool) { PemOf(k, true); }), options);
        Single(p + "PrivateKeyText pem", Member(t, Text("pem")), 50e3, options);
    }
}

}  // namespace

void RegisterKeyTypeBenchmarks() {
    for (const Type& t : kTypes) RegisterType(t);
}

}  // namespace hvnbench
