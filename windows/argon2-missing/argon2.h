/* The part of libargon2's interface the key file code calls, for a Windows build made without
 * the library (its Debian source could not be fetched): every call fails, so encrypted PuTTY
 * files of version 3 fail to load with the component's usual error instead of breaking the
 * build. scripts/build-windows uses the real library whenever it can. */
#ifndef HVN_ARGON2_MISSING_H
#define HVN_ARGON2_MISSING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum Argon2_type { Argon2_d = 0, Argon2_i = 1, Argon2_id = 2 } argon2_type;

enum { ARGON2_OK = 0, ARGON2_VERSION_13 = 0x13 };
enum { ARGON2_UNAVAILABLE = -35 };

typedef int (*allocate_fptr)(uint8_t** memory, size_t bytes_to_allocate);
typedef void (*deallocate_fptr)(uint8_t* memory, size_t bytes_to_allocate);

typedef struct Argon2_Context {
    uint8_t* out;
    uint32_t outlen;
    uint8_t* pwd;
    uint32_t pwdlen;
    uint8_t* salt;
    uint32_t saltlen;
    uint8_t* secret;
    uint32_t secretlen;
    uint8_t* ad;
    uint32_t adlen;
    uint32_t t_cost;
    uint32_t m_cost;
    uint32_t lanes;
    uint32_t threads;
    uint32_t version;
    allocate_fptr allocate_cbk;
    deallocate_fptr free_cbk;
    uint32_t flags;
} argon2_context;

static inline int argon2_ctx(argon2_context* context, argon2_type type) {
    (void)context;
    (void)type;
    return ARGON2_UNAVAILABLE;
}

static inline int argon2id_hash_raw(const uint32_t t_cost, const uint32_t m_cost, const uint32_t parallelism,
                                    const void* pwd, const size_t pwdlen, const void* salt, const size_t saltlen,
                                    void* hash, const size_t hashlen) {
    (void)t_cost, (void)m_cost, (void)parallelism, (void)pwd, (void)pwdlen, (void)salt, (void)saltlen,
        (void)hash, (void)hashlen;
    return ARGON2_UNAVAILABLE;
}

#ifdef __cplusplus
}
#endif

#endif
