#include "tools/hvnkeys/key_comment.h"

#include "encoding/ssh_buffer.h"
#include "keyfile/openssh_key.h"
#include "keyfile/putty_layout.h"

namespace hvntool {
namespace {

bool IsOpenSsh(std::string_view head) { return head.starts_with(hvn::openssh::kBeginLine); }

// Only a file in the clear has its comment in the clear; an encrypted one's comes from the Load.
std::optional<std::string> OpenSshComment(std::string_view content) {
    CSshBuffer file;
    hvn::openssh::PublicPart part;
    if (content.size() > UINT32_MAX - 1 || !file.Append(content.data(), static_cast<uint32_t>(content.size())) ||
        hvn::openssh::ReadPublicPart(file, part, hvn::KeyTypeSet::All()) != hvn::openssh::ReadStatus::Ok || !part.hasComment)
        return std::nullopt;
    return part.comment;
}

}  // namespace

bool MayCarryComment(std::string_view head) { return head.substr(0, 20) == "PuTTY-User-Key-File-" || IsOpenSsh(head); }

std::optional<std::string> CommentOfKeyFile(std::string_view content) {
    if (IsOpenSsh(content)) return OpenSshComment(content);
    if (!MayCarryComment(content)) return std::nullopt;
    CSshBuffer blob;
    std::string comment;
    if (!hvn::ReadPuttyPublicPart(reinterpret_cast<const uint8_t*>(content.data()), content.size(), blob, comment))
        return std::nullopt;
    return comment;
}

}  // namespace hvntool
