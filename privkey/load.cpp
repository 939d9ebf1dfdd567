// Load: one private key into the slot of its type, from the first format that yields it.
#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "encoding/ssh_buffer.h"
#include "privkey/key_source.h"
#include "privkey/readers.h"

namespace {

// Each reader gets its own copy: readers may consume and change what they read.
bool CopyOf(const CSshBuffer& data, CSshBuffer& copy) { return copy.Append(data.Ptr(), data.Length()); }

// The own readers in their fixed order. On success exactly one of the two keys is set.
bool ReadOwnFormats(const CSshBuffer& data, const char* password, hvn::RsaPtr& rsa, hvn::DsaPtr& dsa) {
    {
        CSshBuffer copy;
        if (!CopyOf(data, copy)) return false;
        rsa = ReadSsh1PrivateKey(copy, password);
        if (rsa) return true;
    }
    using Reader = bool (*)(CSshBuffer&, const char*, hvn::RsaPtr&, hvn::DsaPtr&);
    for (Reader reader : {Reader(ReadPuttyPrivateKey), Reader(ReadVanDykePrivateKey),
                          Reader(ReadSsh2EncryptedPrivateKey)}) {
        CSshBuffer copy;
        if (!CopyOf(data, copy)) return false;
        hvn::RsaPtr readRsa;
        hvn::DsaPtr readDsa;
        if (!reader(copy, password, readRsa, readDsa)) continue;
        // A reader that claims success without a key is taken as not recognising its input.
        if (readRsa) {
            rsa = std::move(readRsa);
            return true;
        }
        if (readDsa) {
            dsa = std::move(readDsa);
            return true;
        }
    }
    return false;
}

}  // namespace

HRESULT CKeys::Load(BSTR Filename, VARIANT Password) {
    return GuardedMember([&] {
        const AnsiText password = AnsiText::FromPassword(Password);
        if (!Filename || SysStringLen(Filename) == 0) return ReportError(kErrOpenKeyFile);
        const AnsiText name = AnsiText::FromArgument(Filename);

        hvn::EvpPkeyPtr key = ReadOpenSslKey(name.c_str(), password.c_str());
        CSshBuffer data;
        const bool haveData = ReadKeyData(name.c_str(), data);

        hvn::RsaPtr rsa;
        hvn::DsaPtr dsa;
        if (key) {
            switch (EVP_PKEY_get_base_id(key.get())) {
            case EVP_PKEY_RSA:
                rsa.reset(EVP_PKEY_get1_RSA(key.get()));
                break;
            case EVP_PKEY_DSA:
                dsa.reset(EVP_PKEY_get1_DSA(key.get()));
                break;
            default:
                return ReportError(kErrUnknownKeyFormat);
            }
            hvn::FailOpenSsl();
        } else if (!haveData || !ReadOwnFormats(data, password.c_str(), rsa, dsa)) {
            return ReportError(kErrImportKey);
        }

        // The slot's old key goes only now that the new one is in hand.
        if (rsa) {
            StoreRsa(std::move(rsa));
            return S_OK;
        }
        if (dsa) {
            StoreDsa(std::move(dsa));
            return S_OK;
        }
        return ReportError(kErrImportKey);
    });
}
