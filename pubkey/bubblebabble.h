// Bubble Babble: a pronounceable text for comparing digests by reading them aloud.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Encodes n bytes; the text has (n / 2 + 1) * 6 - 1 characters, starts and ends with 'x'.
std::string BubbleBabbleEncode(const uint8_t* data, size_t n);
