#include "tools/hvnkeys/key_comment.h"

#include "encoding/ssh_buffer.h"
#include "keyfile/putty_layout.h"

namespace hvntool {

bool MayCarryComment(std::string_view head) { return head.substr(0, 20) == "PuTTY-User-Key-File-"; }

std::optional<std::string> CommentOfKeyFile(std::string_view content) {
    if (!MayCarryComment(content)) return std::nullopt;
    CSshBuffer blob;
    std::string comment;
    if (!hvn::ReadPuttyPublicPart(reinterpret_cast<const uint8_t*>(content.data()), content.size(), blob, comment))
        return std::nullopt;
    return comment;
}

}  // namespace hvntool
