// The line layout of PuTTY key files, versions 1 to 3, for reading and writing.
//
//   PuTTY-User-Key-File-<v>: <algorithm>
//   Encryption: none | aes256-cbc
//   Comment: <text>
//   Public-Lines: <n>            n lines of Base64: the public key blob
//   Key-Derivation: Argon2id     (version 3, encrypted only: the next five lines)
//   Argon2-Memory: <KiB>
//   Argon2-Passes: <n>
//   Argon2-Parallelism: <n>
//   Argon2-Salt: <hex>
//   Private-Lines: <m>           m lines of Base64: the private part, encrypted as a whole
//   Private-MAC: <hex>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encoding/ssh_buffer.h"

namespace hvn {

enum class Argon2Flavour { Argon2d, Argon2i, Argon2id };

struct PuttyArgon2 {
    Argon2Flavour flavour = Argon2Flavour::Argon2id;
    uint32_t memoryKiB = 0;
    uint32_t passes = 0;
    uint32_t parallelism = 0;
    std::vector<uint8_t> salt;
};

struct PuttyKeyFile {
    int version = 0;  // 1, 2 or 3
    std::string algorithm;
    std::string encryption;  // as written
    std::string comment;
    PuttyArgon2 argon2;  // version 3 and encrypted only
    CSshBuffer publicPart;
    CSshBuffer privatePart;  // as in the file: encrypted when the file is
    std::string mac;         // the hex text as written

    // The only cipher there is; versions 1 and 2 take any other name as "not encrypted".
    bool Encrypted() const { return encryption == "aes256-cbc"; }
};

// Reads the lines in their fixed order; false at the first that is missing or out of place.
// Versions 1 and 2 are read as they always were (any cipher name, any MAC text); version 3
// only with "none" or "aes256-cbc", its Argon2 lines when encrypted and a hex MAC. data is
// consumed.
bool ParsePuttyKeyFile(CSshBuffer& data, PuttyKeyFile& out);

// Appends the file's lines (version 2 or 3; LF line ends, 64 Base64 characters a line) to out.
bool AppendPuttyKeyFile(const PuttyKeyFile& file, CSshBuffer& out);

// The public key blob and the comment of a PuTTY key file, which no passphrase protects. A
// missing line end after the MAC line is allowed.
bool ReadPuttyPublicPart(const uint8_t* data, size_t length, CSshBuffer& outBlob, std::string& outComment);

// Names of the Argon2 flavours as the Key-Derivation line writes them.
const char* Argon2FlavourName(Argon2Flavour flavour);

}  // namespace hvn
