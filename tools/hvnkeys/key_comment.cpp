#include "tools/hvnkeys/key_comment.h"

#include "encoding/ssh_buffer.h"
#include "keyfile/openssh_key.h"
#include "keyfile/putty_layout.h"

namespace hvntool {
namespace {

bool IsOpenSsh(std::string_view head) { return head.starts_with(hvn::openssh::kBeginLine); }

std::optional<std::string> OpenSshComment(std::string_view content, const Secret* passphrase) {
    auto data = [&](CSshBuffer& out) { return out.Append(content.data(), static_cast<uint32_t>(content.size())); };
    CSshBuffer file;
    hvn::openssh::PublicPart part;
    if (content.size() > UINT32_MAX - 1 || !data(file) ||
        hvn::openssh::ReadPublicPart(file, part, hvn::KeyTypeSet::All()) != hvn::openssh::ReadStatus::Ok) {
        return std::nullopt;
    }
    if (part.hasComment) return part.comment;
    if (!passphrase) return std::nullopt;
    CSshBuffer again;
    hvn::openssh::PrivateKey key;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(passphrase->data()), passphrase->size());
    if (!data(again) || hvn::openssh::ReadPrivateKey(again, bytes, key, hvn::KeyTypeSet::All()) != hvn::openssh::ReadStatus::Ok) {
        return std::nullopt;
    }
    return key.comment;
}

}  // namespace

bool MayCarryComment(std::string_view head) { return head.substr(0, 20) == "PuTTY-User-Key-File-" || IsOpenSsh(head); }

std::optional<std::string> CommentOfKeyFile(std::string_view content, const Secret* passphrase) {
    if (IsOpenSsh(content)) return OpenSshComment(content, passphrase);
    if (!MayCarryComment(content)) return std::nullopt;
    CSshBuffer blob;
    std::string comment;
    if (!hvn::ReadPuttyPublicPart(reinterpret_cast<const uint8_t*>(content.data()), content.size(), blob, comment))
        return std::nullopt;
    return comment;
}

}  // namespace hvntool
