// Load: one private key into the slot of its type, from the first format that yields it.
#include "component/conventions.h"
#include "component/errors.h"
#include "component/keys.h"
#include "encoding/ssh_buffer.h"
#include "privkey/key_check.h"
#include "privkey/key_source.h"
#include "privkey/load.h"
#include "privkey/readers.h"

#include <string>

namespace {

HRESULT ReportKdfOverLimit(const hvn::CKdfBudget& budget) {
    const std::string detail = std::to_string(budget.AskedRounds()) + " rounds, limit " +
                               std::to_string(budget.LimitRounds());
    return ReportErrorWithDetail(kErrKdfWorkLimit, detail.c_str());
}

// Each reader gets its own copy: readers may consume and change what they read.
bool CopyOf(const CSshBuffer& data, CSshBuffer& copy) { return copy.Append(data.Ptr(), data.Length()); }

// The line formats whose peers read a last line without its line end (puttygen, ssh-keygen) get
// one, as key text passed in place of a name has: data ends in the zero byte.
bool CopyWithLastLineEnded(const CSshBuffer& data, CSshBuffer& copy) {
    const uint32_t n = data.Length();
    if (n < 2 || data.Ptr()[n - 2] == '\n') return CopyOf(data, copy);
    const uint8_t end[2] = {'\n', 0};
    return copy.Append(data.Ptr(), n - 1) && copy.Append(end, sizeof end);
}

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
    struct Step {
        Reader reader;
        bool endLastLine;
    };
    for (const Step& step : {Step{AsOutcome<ReadSsh1PrivateKey>, false}, Step{PuttyV1V2, true},
                             Step{AsOutcome<ReadVanDykePrivateKey>, false},
                             Step{AsOutcome<ReadSsh2EncryptedPrivateKey>, false}, Step{ReadPuttyV3PrivateKey, true},
                             Step{ReadOpenSshPrivateKey, true}}) {
        CSshBuffer copy;
        if (!(step.endLastLine ? CopyWithLastLineEnded(data, copy) : CopyOf(data, copy))) return ReaderOutcome::NotRead;
        hvn::SshKey key;
        const ReaderOutcome outcome = step.reader(copy, password, admits, key);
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
    return GuardedMember([&] { return LoadPrivateKey(*this, Filename, Password, ObjectLoadLimits()); });
}

HRESULT LoadPrivateKey(CKeys& keys, BSTR Filename, VARIANT Password, const LoadLimits& limits, SSHKeyTypes* filled) {
    hvn::CKdfBudget budget(limits.kdfLimitRounds);
    const hvn::CKdfBudgetScope scope(budget);
    const AnsiText password = AnsiText::FromPassword(Password);
    if (!Filename || SysStringLen(Filename) == 0) return ReportError(kErrOpenKeyFile);
    const AnsiText name = AnsiText::FromArgument(Filename);

    // A name with a character the code page cannot hold names no file; it is tried as text.
    CSshBuffer data;
    uint32_t openSslLength = 0;
    if (!ReadKeyData(name.c_str(), !name.lossy(), data, &openSslLength)) return ReportError(kErrImportKey);
    hvn::EvpPkeyPtr openSslKey =
        ReadOpenSslKey(data.Ptr(), openSslLength, password.c_str(), keys.Class() == KeysClass::Keys2);

    hvn::SshKey key;
    if (openSslKey) {
        // Keys SSH has no name for, and types without a slot here, are an unknown format.
        const hvn::KeyTypeInfo* info = hvn::FindKeyTypeOfPkey(openSslKey.get());
        if (!info || !keys.AdmittedTypes().Has(info->type)) return hvn::FailOpenSsl(), ReportError(kErrUnknownKeyFormat);
        key = hvn::SshKey::FromPkey(std::move(openSslKey));
        hvn::FailOpenSsl();
        if (!key) return ReportError(kErrImportKey);
    } else {
        const ReaderOutcome outcome = ReadOwnFormats(data, password.c_str(), keys.AdmittedTypes(), key);
        if (outcome == ReaderOutcome::OtherKeyType) return ReportError(kErrUnknownKeyFormat);
        if (outcome != ReaderOutcome::Read) {
            if (budget.Exceeded() && limits.reportOverLimit) return ReportKdfOverLimit(budget);
            return ReportError(kErrImportKey);
        }
    }

    // A key no SSH peer would take, or one damaged on the way, changes no slot.
    if (!hvn::KeyAcceptable(key)) return ReportError(kErrImportKey);

    // The slot's old key goes only now that the new one is in hand.
    const auto type = static_cast<SSHKeyTypes>(key.Type());
    if (!keys.StoreSlot(std::move(key))) return ReportError(kErrImportKey);
    if (filled) *filled = type;
    return S_OK;
}
