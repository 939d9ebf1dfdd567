/* The floor for any program that uses libcrypto: link it, hash one byte with SHA-256, exit.
   Whole-process figures of the tool are given as ratios to this program. */
#include <openssl/evp.h>

int main(void) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const unsigned char byte = 0;
    return EVP_Digest(&byte, 1, digest, &length, EVP_sha256(), NULL) ? 0 : 1;
}
