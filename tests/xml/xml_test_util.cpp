/*
 * Supplies the XML tests with one shared object of generated keys, with copies they may change,
 * and with a slot's XML text.
 */
#include "xml_test_util.h"

namespace xmltest {

IKeys* GeneratedKeys() {
    // Generated on the first call and kept until the process ends. The returned pointer is
    // borrowed, so callers must not release it.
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
    for (SSHKeyTypes type : {RSAkey, DSAkey}) hvntest::CopyKey(GeneratedKeys(), copy.get(), type);
    return copy;
}

std::string ToXml(IKeys* keys, SSHKeyTypes type, VARIANT_BOOL includePrivate) {
    hvntest::Bstr text;
    EXPECT_EQ(keys->ToXmlString(type, includePrivate, text.put()), S_OK);
    return text.Text();
}


}  // namespace xmltest
