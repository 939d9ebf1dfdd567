#include "tools/hvnkeys/json_text.h"

#include <cstdio>

#include "tools/hvnkeys/com_text.h"

namespace hvntool {

std::string JsonString(std::string_view bytes) {
    Bstr units(bytes);
    std::string out = "\"";
    for (UINT i = 0; i < SysStringLen(units.get()); ++i) {
        char16_t c = units.get()[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace hvntool
