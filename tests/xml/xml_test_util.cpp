#include "xml_test_util.h"

namespace xmltest {

IKeys* GeneratedKeys() {
    static const hvntest::ComPtr<IKeys> keys = [] {
        hvntest::ComPtr<IKeys> k = hvntest::NewKeys();
        for (SSHKeyTypes type : {RSAkey, DSAkey}) {
            hvntest::Variant bits = hvntest::Variant::I2(1024);
            EXPECT_EQ(k->Generate(type, bits.get()), S_OK);
        }
        return k;
    }();
    return keys.get();
}

hvntest::ComPtr<IKeys> CopyOfGeneratedKeys() {
    hvntest::ComPtr<IKeys> copy = hvntest::NewKeys();
    Impl(copy.get())->StoreRsa(hvn::RsaPtr(RSAPrivateKey_dup(Impl(GeneratedKeys())->RsaSlot())));
    const hvn::DsaFields dsa = GeneratedDsa();
    hvn::DsaNumbers numbers;
    numbers.p.reset(BN_dup(dsa.p));
    numbers.q.reset(BN_dup(dsa.q));
    numbers.g.reset(BN_dup(dsa.g));
    numbers.y.reset(BN_dup(dsa.y));
    numbers.x.reset(BN_dup(dsa.x));
    Impl(copy.get())->StoreDsa(hvn::MakeDsa(std::move(numbers)));
    return copy;
}

std::string ToXml(IKeys* keys, SSHKeyTypes type, VARIANT_BOOL includePrivate) {
    hvntest::Bstr text;
    EXPECT_EQ(keys->ToXmlString(type, includePrivate, text.put()), S_OK);
    return text.Text();
}


}  // namespace xmltest
