// OpenSSH's own private key files, through the codec the tool's writer shares.
#include "keyfile/openssh_key.h"
#include "privkey/reader_support.h"
#include "privkey/readers.h"

// Maps the codec's status to a reader outcome. OtherKeyType is kept apart because it makes Load
// stop and report an unknown format, while other failures count as not read. out is assigned only
// on success.
ReaderOutcome ReadOpenSshPrivateKey(CSshBuffer& data, const char* password, hvn::KeyTypeSet admits,
                                    hvn::SshKey& out) {
    hvn::openssh::PrivateKey key;
    switch (hvn::openssh::ReadPrivateKey(data, hvn::TextBytes(password), key, admits)) {
        case hvn::openssh::ReadStatus::Ok:
            break;
        case hvn::openssh::ReadStatus::OtherKeyType:
            return ReaderOutcome::OtherKeyType;
        default:
            return ReaderOutcome::NotRead;
    }
    out = std::move(key.key);
    return ReaderOutcome::Read;
}
