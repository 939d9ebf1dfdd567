/*
 * Walks the text one UTF-8 sequence at a time, copying printable sequences whole and escaping the
 * rest byte by byte.
 */
#include "tools/hvnkeys/terminal_text.h"

#include "tools/hvnkeys/json_text.h"

namespace hvntool {

std::string TerminalText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        unsigned char c = static_cast<unsigned char>(bytes[0]);
        size_t n = Utf8SequenceLength(bytes);
        // U+0080..U+009F, the C1 controls, are 0xC2 0x80..0x9F in UTF-8.
        bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0;
        if (n == 0 || c1 || (c < 0x20 && c != '\t') || c == 0x7F) {
            // A malformed byte is consumed alone, so decoding resumes at the very next byte and
            // the loop always advances.
            size_t count = n == 0 ? 1 : n;
            for (size_t i = 0; i < count; ++i) {
                unsigned char b = static_cast<unsigned char>(bytes[i]);
                out += '\\';
                // Top two bits, then three and three: 0x1B gives 0, 3, 3, and the pair 0xC2 0x9B
                // becomes \302\233.
                out += static_cast<char>('0' + (b >> 6));
                out += static_cast<char>('0' + ((b >> 3) & 7));
                out += static_cast<char>('0' + (b & 7));
            }
            bytes.remove_prefix(count);
            continue;
        }
        out.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return out;
}

}  // namespace hvntool
