// ecdsa-sha2-nistp256/384/521 (RFC 5656): public string curve, string Q; private string curve,
// string Q, mpint d; PuTTY's private part mpint d. Q is the uncompressed point; the curve name
// must be the one of the key type, and the point must lie on the curve.

#include <cstring>
#include <vector>

#include "keymodel/key_type_ops.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

namespace hvn::keymodel {
namespace {

using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD_free>>;
// d is a secure number, so its copy in the parameters is secure memory, cleared when freed.
using ParamsPtr = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslDeleter<EVP_PKEY_CTX_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, OpenSslDeleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, OpenSslDeleter<EC_POINT_free>>;

constexpr uint8_t kUncompressed = 0x04;
constexpr size_t kMaxPointBytes = 1 + 2 * 66;

size_t PointBytes(const KeyTypeInfo& info) { return 1 + 2 * ((static_cast<size_t>(info.fixedBits) + 7) / 8); }

const KeyTypeInfo* InfoOf(const EVP_PKEY* key) {
    const KeyTypeInfo* info = FindKeyTypeOfPkey(key);
    return info && info->type == KeyType::Ecdsa ? info : nullptr;
}

// The public point, uncompressed whatever form the key keeps it in.
bool PublicPoint(const EVP_PKEY* key, std::vector<uint8_t>& out) {
    uint8_t point[kMaxPointBytes];
    size_t n = 0;
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &n) || n == 0)
        return FailOpenSsl();
    if (point[0] == kUncompressed) {
        out.assign(point, point + n);
        return true;
    }
    const KeyTypeInfo* info = InfoOf(key);
    GroupPtr group(info ? EC_GROUP_new_by_curve_name(EC_curve_nist2nid(info->groupName)) : nullptr);
    PointPtr p(group ? EC_POINT_new(group.get()) : nullptr);
    if (!p || !EC_POINT_oct2point(group.get(), p.get(), point, n, nullptr)) return FailOpenSsl();
    out.resize(kMaxPointBytes);
    n = EC_POINT_point2oct(group.get(), p.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), nullptr);
    if (n == 0) return FailOpenSsl();
    out.resize(n);
    return true;
}

BignumPtr PrivateNumber(const EVP_PKEY* key) {
    BIGNUM* d = nullptr;
    if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d)) return FailOpenSsl(), nullptr;
    return BignumPtr(d);
}

// The key of a point (and private number), refused unless the point lies on the curve and,
// with a private number, the two agree.
EvpPkeyPtr FromParts(const KeyTypeInfo& info, std::span<const uint8_t> point, const BIGNUM* d) {
    if (point.size() != PointBytes(info) || point[0] != kUncompressed) return nullptr;
    ParamBuildPtr build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, info.groupName, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) ||
        (d && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d))) {
        return nullptr;
    }
    ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &made, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    EvpPkeyPtr key(made);
    PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check) return nullptr;
    // The NIST curves have cofactor 1: a point on the curve other than infinity is of the
    // group's order, so the quick check is the whole check for a public key. The pairwise check
    // adds d in range and d G = Q.
    if ((d ? EVP_PKEY_pairwise_check(check.get()) : EVP_PKEY_public_check_quick(check.get())) != 1) return nullptr;
    return key;
}

bool ReadCurve(const KeyTypeInfo& info, CSshBuffer& in, std::span<const uint8_t>& point) {
    std::span<const uint8_t> curve;
    return GetStringView(in, curve) && curve.size() == std::strlen(info.curveName) &&
           std::memcmp(curve.data(), info.curveName, curve.size()) == 0 && GetStringView(in, point);
}

bool AppendPublic(const EVP_PKEY* key, CSshBuffer& out) {
    const KeyTypeInfo* info = InfoOf(key);
    std::vector<uint8_t> point;
    return info && PublicPoint(key, point) && out.PutCString(info->curveName) &&
           out.PutString(point.data(), static_cast<uint32_t>(point.size()));
}

EvpPkeyPtr ParsePublic(const KeyTypeInfo& info, CSshBuffer& in) {
    std::span<const uint8_t> point;
    return ReadCurve(info, in, point) ? FromParts(info, point, nullptr) : nullptr;
}

bool AppendPrivate(const EVP_PKEY* key, CSshBuffer& out) {
    const BignumPtr d = PrivateNumber(key);
    return d && AppendPublic(key, out) && out.PutBignum(d.get());
}

EvpPkeyPtr ParsePrivate(const KeyTypeInfo& info, CSshBuffer& in) {
    std::span<const uint8_t> point;
    BignumPtr d(BN_secure_new());
    if (!d || !ReadCurve(info, in, point) || !GetPositiveNumbers(in, {d.get()})) return nullptr;
    return FromParts(info, point, d.get());
}

bool AppendPutty(const EVP_PKEY* key, CSshBuffer& out) {
    const BignumPtr d = PrivateNumber(key);
    return d && out.PutBignum(d.get());
}

EvpPkeyPtr ParsePutty(const EVP_PKEY* publicHalf, CSshBuffer& in) {
    const KeyTypeInfo* info = InfoOf(publicHalf);
    std::vector<uint8_t> point;
    BignumPtr d(BN_secure_new());
    if (!info || !d || !PublicPoint(publicHalf, point) || !GetPositiveNumbers(in, {d.get()})) return nullptr;
    return FromParts(*info, point, d.get());
}

int Bits(const EVP_PKEY* key) { return EVP_PKEY_get_bits(key); }

bool HasPrivate(const EVP_PKEY* key) { return PrivateNumber(key) != nullptr; }

bool CheckPrivate(const EVP_PKEY* key) {
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(key), nullptr));
    if (!ctx || EVP_PKEY_pairwise_check(ctx.get()) != 1) return FailOpenSsl();
    return true;
}

EvpPkeyPtr Generate(const KeyTypeInfo& info, int) {
    return EvpPkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", info.groupName));
}

}  // namespace

const KeyTypeOps kEcdsaOps = {AppendPublic, ParsePublic, AppendPrivate, ParsePrivate, AppendPutty,
                              ParsePutty,   Bits,        HasPrivate,    CheckPrivate, Generate};

}  // namespace hvn::keymodel
