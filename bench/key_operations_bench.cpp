// Load + PublicKeyOpenSSH per file format, the other members on a loaded 2048-bit key, and
// OpenSSL's own reading of the files it knows.
#include "bench/bench_registry.h"
#include "bench/bench_support.h"
#include "encoding/openssl_owners.h"

#include <benchmark/benchmark.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

namespace hvnbench {
namespace {

using Pkcs12Ptr = std::unique_ptr<PKCS12, hvn::OpenSslDeleter<PKCS12_free>>;

struct Format {
    const char* name;
    std::string Fixtures::*file;
    bool encrypted;
};
const Format kFormats[] = {
    {"PEM", &Fixtures::pem, false},         {"PEM encrypted", &Fixtures::pemEncrypted, true},
    {"PKCS8", &Fixtures::pkcs8, false},     {"PKCS12", &Fixtures::pkcs12, true},
    {"PuTTY", &Fixtures::ppk, false},       {"PuTTY encrypted", &Fixtures::ppkEncrypted, true},
    {"SSH2 encrypted", &Fixtures::ssh2Encrypted, true}, {"VanDyke", &Fixtures::vanDyke, false},
    {"SSH1", &Fixtures::ssh1, false},
};

void LoadAndExport(benchmark::State& state, const Format& format) {
    IKeys* keys = NewKeys();
    const Bstr name(Files().*format.file);
    Variant password = format.encrypted ? Variant::Str(kPassphrase) : Variant::Missing();
    for (auto _ : state) {
        Check(keys->Load(name.get(), password.get()), format.name);
        Bstr line;
        Check(keys->get_PublicKeyOpenSSH(RSAkey, line.put()), "PublicKeyOpenSSH");
        benchmark::DoNotOptimize(line.get());
    }
    keys->Release();
}

// The same files through OpenSSL alone: reading the key and writing nothing.
void OpenSslPemRead(benchmark::State& state, const Format& format) {
    char* password = const_cast<char*>(format.encrypted ? kPassphrase : "");
    for (auto _ : state) {
        hvn::BioPtr bio(BIO_new_file((Files().*format.file).c_str(), "r"));
        hvn::EvpPkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, password));
        if (!key) Fatal(std::string("OpenSSL reading ") + format.name);
        benchmark::DoNotOptimize(key.get());
    }
}

void OpenSslPkcs12Read(benchmark::State& state) {
    for (auto _ : state) {
        hvn::BioPtr bio(BIO_new_file(Files().pkcs12.c_str(), "rb"));
        Pkcs12Ptr p12(d2i_PKCS12_bio(bio.get(), nullptr));
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        if (!p12 || !PKCS12_parse(p12.get(), kPassphrase, &key, &cert, nullptr) || !key) Fatal("PKCS12_parse");
        EVP_PKEY_free(key);
        X509_free(cert);
    }
}

// One object holding the PEM key, for the members that work on a loaded key.
class LoadedKey {
public:
    LoadedKey() : m_keys(NewKeys()) {
        const Bstr name(Files().pem);
        Check(m_keys->Load(name.get(), Variant::Missing().get()), "Load");
    }
    ~LoadedKey() { m_keys->Release(); }
    IKeys* operator->() const { return m_keys; }
    IKeys* get() const { return m_keys; }

private:
    IKeys* m_keys;
};

void FingerPrint(benchmark::State& state) {
    LoadedKey keys;
    Variant digest = Variant::Missing();
    for (auto _ : state) {
        Bstr text;
        Check(keys->get_FingerPrint(RSAkey, digest.get(), text.put()), "FingerPrint");
    }
}

void BubbleBabble(benchmark::State& state) {
    LoadedKey keys;
    for (auto _ : state) {
        Bstr text;
        Check(keys->get_BubbleBabble(RSAkey, text.put()), "BubbleBabble");
    }
}

void ToXml(benchmark::State& state) {
    LoadedKey keys;
    for (auto _ : state) {
        Bstr text;
        Check(keys->ToXmlString(RSAkey, VARIANT_TRUE, text.put()), "ToXmlString");
    }
}

void FromXml(benchmark::State& state) {
    LoadedKey source;
    Bstr xml;
    Check(source->ToXmlString(RSAkey, VARIANT_TRUE, xml.put()), "ToXmlString");
    IKeys* keys = NewKeys();
    for (auto _ : state) Check(keys->FromXmlString(xml.get()), "FromXmlString");
    keys->Release();
}

void PrivateKeyDataGet(benchmark::State& state) {
    LoadedKey keys;
    for (auto _ : state) {
        SAFEARRAY* data = nullptr;
        Check(keys->get_PrivateKeyData(RSAkey, &data), "PrivateKeyData get");
        SafeArrayDestroy(data);
    }
}

void PrivateKeyDataPut(benchmark::State& state) {
    LoadedKey source;
    SAFEARRAY* data = nullptr;
    Check(source->get_PrivateKeyData(RSAkey, &data), "PrivateKeyData get");
    IKeys* keys = NewKeys();
    for (auto _ : state) Check(keys->put_PrivateKeyData(RSAkey, &data), "PrivateKeyData put");
    keys->Release();
    SafeArrayDestroy(data);
}

}  // namespace

void RegisterKeyOperationBenchmarks() {
    for (const Format& f : kFormats) {
        const std::string name = std::string("Load+PublicKeyOpenSSH/") + f.name;
        Register(name, [&f](benchmark::State& s) { LoadAndExport(s, f); });
        if (f.file == &Fixtures::pkcs12) {
            Register("OpenSSL/read/PKCS12", OpenSslPkcs12Read);
            Compare(name, "OpenSSL/read/PKCS12");
        } else if (f.file == &Fixtures::pem || f.file == &Fixtures::pemEncrypted || f.file == &Fixtures::pkcs8) {
            const std::string peer = std::string("OpenSSL/read/") + f.name;
            Register(peer, [&f](benchmark::State& s) { OpenSslPemRead(s, f); });
            Compare(name, peer);
        }
        Target(name, 1e6);
    }
    const std::pair<const char*, void (*)(benchmark::State&)> members[] = {
        {"FingerPrint", FingerPrint},
        {"BubbleBabble", BubbleBabble},
        {"ToXmlString", ToXml},
        {"FromXmlString", FromXml},
        {"PrivateKeyData/get", PrivateKeyDataGet},
        {"PrivateKeyData/put", PrivateKeyDataPut},
    };
    for (const auto& [name, fn] : members) {
        Register(name, fn);
        Target(name, 1e6);
    }
}

}  // namespace hvnbench
