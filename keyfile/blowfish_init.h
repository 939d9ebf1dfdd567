// Blowfish's state before any key is mixed in: the P-array and the four S-boxes.
#pragma once

#include <cstdint>

namespace hvn {

struct BlowfishState {
    uint32_t p[18];
    uint32_t s[4][256];
};

extern const BlowfishState kBlowfishInitialState;

}  // namespace hvn
