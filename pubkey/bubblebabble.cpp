#include "pubkey/bubblebabble.h"

#include "component/conventions.h"
#include "component/keys.h"

namespace {

constexpr char kVowels[] = "aeiouy";
constexpr char kConsonants[] = "bcdfghklmnprstvzx";

}  // namespace

std::string BubbleBabbleEncode(const uint8_t* data, size_t n) {
    const size_t tuples = n / 2 + 1;
    std::string out;
    out.reserve(tuples * 6);
    unsigned seed = 1;
    out += 'x';
    for (size_t t = 0; t < tuples; ++t) {
        const bool last = t + 1 == tuples;
        if (last && n % 2 == 0) {
            out += kVowels[seed % 6];
            out += 'x';
            out += kVowels[seed / 6];
            break;
        }
        const unsigned a = data[2 * t];
        out += kVowels[((a >> 6) + seed) % 6];
        out += kConsonants[(a >> 2) & 15];
        out += kVowels[((a & 3) + seed / 6) % 6];
        if (last) break;
        const unsigned b = data[2 * t + 1];
        out += kConsonants[b >> 4];
        out += '-';
        out += kConsonants[b & 15];
        seed = (seed * 5 + a * 7 + b) % 36;
    }
    out += 'x';
    return out;
}

HRESULT CKeys::get_BubbleBabble(SSHKeyTypes KeyType, BSTR* pVal) {
    return GuardedMember([&] {
        // Always SHA-1 of the blob: the fingerprint computation with the SHA-1 selector, which also
        // gives the empty-slot and key-type errors in the same order.
        VARIANT sha1;
        VariantInit(&sha1);
        sha1.vt = VT_I4;
        sha1.lVal = 1;
        uint8_t digest[20] = {};
        LONG selector = 0;
        HRESULT hr = ComputeFingerprint(KeyType, sha1, digest, &selector);
        if (FAILED(hr)) return hr;
        return StoreTextResult(BubbleBabbleEncode(digest, sizeof digest).c_str(), pVal);
    });
}
