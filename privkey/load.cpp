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

template <bool (*Read)(CSshBuffer&, const char*, hvn::SshKey&)>
ReaderOutcome AsOutcome(CSshBuffer& data, const char* password, hvn::KeyTypeSet, hvn::SshKey& out) {
    return Read(data, password, out) ? ReaderOutcome::Read : ReaderOutcome::NotRead;
}

ReaderOutcome PuttyV1V2(CSshBuffer& data, const char* password, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    return ReadPuttyPrivateKey(data, password, admits, out) ? ReaderOutcome::Read : ReaderOutcome::NotRead;
}

// The own readers in their fixed order.
ReaderOutcome ReadOwnFormats(const CSshBuffer& data, const char* password, hvn::KeyTypeSet admits, hvn::SshKey& out) {
    using Reader = ReaderOutcome (*)(CSshBuffer&, const char*, hvn::KeyTypeSet, hvn::SshKey&);
    for (Reader reader : {Reader(AsOutcome<ReadSsh1PrivateKey>), Reader(PuttyV1V2),
                          Reader(AsOutcome<ReadVanDykePrivateKey>), Reader(AsOutcome<ReadSsh2EncryptedPrivateKey>),
                          Reader(ReadPuttyV3PrivateKey), Reader(ReadOpenSshPrivateKey)}) {
        CSshBuffer copy;
        if (!CopyOf(data, copy)) return ReaderOutcome::NotRead;
        hvn::SshKey key;
        const ReaderOutcome outcome = reader(copy, password, admits, key);
        if (outcome == ReaderOutcome::OtherKeyType) return outcome;
        // A reader that claims success without a key is taken as not recognising its input.
        if (outcome != ReaderOutcome::Read || !key) continue;
        out = std::move(key);
        return outcome;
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
        hvn::EvpPkeyPtr openSslKey = ReadOpenSslKey(data.Ptr(), openSslLength, password.c_str());

        hvn::SshKey key;
        if (openSslKey) {
            // Keys SSH has no name for, and types without a slot here, are an unknown format.
            const hvn::KeyTypeInfo* info = hvn::FindKeyTypeOfPkey(openSslKey.get());
            if (!info || !AdmittedTypes().Has(info->type)) return hvn::FailOpenSsl(), ReportError(kErrUnknownKeyFormat);
            key = hvn::SshKey::FromPkey(std::move(openSslKey));
            hvn::FailOpenSsl();
            if (!key) return ReportError(kErrImportKey);
        } else {
            const ReaderOutcome outcome = ReadOwnFormats(data, password.c_str(), AdmittedTypes(), key);
            if (outcome == ReaderOutcome::OtherKeyType) return ReportError(kErrUnknownKeyFormat);
            if (outcome != ReaderOutcome::Read) return ReportError(kErrImportKey);
        }

        // The slot's old key goes only now that the new one is in hand.
        return StoreSlot(std::move(key)) ? S_OK : ReportError(kErrImportKey);
    });
}
