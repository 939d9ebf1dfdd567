// Reading a key file once, into memory, with a size no key file comes near.
#pragma once

#include <cstdint>

class CSshBuffer;

// Key files are a few KiB (a 16384-bit RSA key in PEM is 12 KiB, a PKCS#12 file with a
// certificate chain some tens of KiB); a source longer than this is no key file, and reading
// /dev/zero or an endless pipe must end.
constexpr uint32_t kMaxKeyFileSize = 4u << 20;

enum class KeyFileRead {
    Read,       // the file's bytes were appended, up to its end or its first read error
    NotOpened,  // no file of that name opens for reading
    Refused,    // longer than kMaxKeyFileSize, or memory ran out
};

// Appends the bytes of the file to out, followed by a zero byte that is not content. A regular
// file's size is reserved once; other sources grow the buffer by doubling.
KeyFileRead ReadKeyFile(const char* path, CSshBuffer& out);
