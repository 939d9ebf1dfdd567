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

template <bool (*Read)(CSshBuffer&, const char*, hvn::RsaPtr&, hvn::DsaPtr&)>
ReaderOutcome AsOutcome(CSshBuffer& data, const char* password, hvn::RsaPtr& rsa, hvn::DsaPtr& dsa) {
    return Read(data, password, rsa, dsa) ? ReaderOutcome::Read : ReaderOutcome::NotRead;
}

// The own readers in their fixed order. When a key is read exactly one of the two is set.
ReaderOutcome ReadOwnFormats(const CSshBuffer& data, const char* password, hvn::RsaPtr& rsa, hvn::DsaPtr& dsa) {
    {
        CSshBuffer copy;
        if (!CopyOf(data, copy)) return ReaderOutcome::NotRead;
        rsa = ReadSsh1PrivateKey(copy, password);
        if (rsa) return ReaderOutcome::Read;
    }
    using Reader = ReaderOutcome (*)(CSshBuffer&, const char*, hvn::RsaPtr&, hvn::DsaPtr&);
    for (Reader reader : {Reader(AsOutcome<ReadPuttyPrivateKey>), Reader(AsOutcome<ReadVanDykePrivateKey>),
                          Reader(AsOutcome<ReadSsh2EncryptedPrivateKey>), Reader(ReadPuttyV3PrivateKey),
                          Reader(ReadOpenSshPrivateKey)}) {
        CSshBuffer copy;
        if (!CopyOf(data, copy)) return ReaderOutcome::NotRead;
        hvn::RsaPtr readRsa;
        hvn::DsaPtr readDsa;
        const ReaderOutcome outcome = reader(copy, password, readRsa, readDsa);
        if (outcome == ReaderOutcome::OtherKeyType) return outcome;
        if (outcome != ReaderOutcome::Read) continue;
        // A reader that claims success without a key is taken as not recognising its input.
        if (readRsa) {
            rsa = std::move(readRsa);
            return outcome;
        }
        if (readDsa) {
            dsa = std::move(readDsa);
            return outcome;
        }
    }
    return ReaderOutcome::NotRead;
}

}  // namespace

HRESULT CKeys::Load(BSTR Filename, VARIANT Password) {
    return GuardedMember([&] {
        const AnsiText password = AnsiText::FromPassword(Password);
        if (!Filename || SysStringLen(Filename) == 0) return ReportError(kErrOpenKeyFile);
        const AnsiText name = AnsiText::FromArgument(Filename);

        // A name with a character the code page cannot hold names no file; it is tried as text.
        CSshBuffer data;
        uint32_t openSslLength = 0;
        if (!ReadKeyData(name.c_str(), !name.lossy(), data, &openSslLength)) return ReportError(kErrImportKey);
        hvn::EvpPkeyPtr key = ReadOpenSslKey(data.Ptr(), openSslLength, password.c_str());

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
        } else {
            const ReaderOutcome outcome = ReadOwnFormats(data, password.c_str(), rsa, dsa);
            if (outcome == ReaderOutcome::OtherKeyType) return ReportError(kErrUnknownKeyFormat);
            if (outcome != ReaderOutcome::Read) return ReportError(kErrImportKey);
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
