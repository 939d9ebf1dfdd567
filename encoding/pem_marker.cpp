#include "encoding/pem_marker.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string_view>

bool MayHoldPem(BIO* source) {
    // A source that cannot seek back (a pipe) is not probed: the PEM reader gets it untouched.
    if (BIO_tell(source) != 0) return true;
    static constexpr char kMarker[] = "-----BEGIN ";
    constexpr size_t kMarkerLen = sizeof kMarker - 1;
    constexpr int kChunk = 1024;
    unsigned char chunk[kChunk + kMarkerLen];
    size_t kept = 0;
    bool found = false;
    int n = 0;
    // Chunks overlap by one marker length less one, so a marker across two chunks is seen.
    while (!found && (n = BIO_read(source, chunk + kept, kChunk)) > 0) {
        const size_t have = kept + static_cast<size_t>(n);
        found = std::string_view(reinterpret_cast<const char*>(chunk), have).find(kMarker) != std::string_view::npos;
        kept = have < kMarkerLen - 1 ? have : kMarkerLen - 1;
        std::memmove(chunk, chunk + have - kept, kept);
    }
    OPENSSL_cleanse(chunk, sizeof chunk);  // key files pass through here
    return BIO_seek(source, 0) == 0 ? found : true;
}
