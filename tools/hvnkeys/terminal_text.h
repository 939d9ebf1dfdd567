// Text from a key file on its way to a terminal: a comment in an authorized_keys line is
// anyone's, and an escape sequence in it would drive the reader's terminal.
#pragma once

#include <string>
#include <string_view>

namespace hvntool {

// bytes with every control byte (C0, DEL, and C1 as UTF-8), and every byte that is not part of
// well-formed UTF-8, written as a backslash and three octal digits ("\033"), as ssh-keygen shows
// them. TAB stays as it is. A carriage return is escaped too, where ssh-keygen passes it: it
// could overwrite the fingerprint before it on the screen.
std::string TerminalText(std::string_view bytes);

}  // namespace hvntool
