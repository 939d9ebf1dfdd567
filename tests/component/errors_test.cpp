#include "component/errors.h"

#include "component/keys.h"
#include "platform/linux/registry.h"
#include "tests/support/test_support.h"

using namespace hvntest;

TEST(ErrorTable, MessagesAndStatuses) {
    struct Row {
        int32_t code;
        const char* message;
        uint32_t status;
    };
    const Row rows[] = {
        {30000, "Password too short. It should be at least 4 bytes.", 0x800A7530},
        {30001, "Failed to create file on disk.", 0x800A7531},
        {30002, "Invalid key type.", 0x800A7532},
        {30003, "Failed to write key.", 0x800A7533},
        {30004, "Failed to generate new key.", 0x800A7534},
        {30005, "Failed to open key file.", 0x800A7535},
        {30006, "Failed to import key from file.", 0x800A7536},
        {30007, "Unknown key format.", 0x800A7537},
        {30010, "Keys not loaded or generated.", 0x800A753A},
        {30011, "Only public key is available.", 0x800A753B},
        {30012, "Failed to import key from XML data.", 0x800A753C},
        {30013, "The key type has no form in this format.", 0x800A753D},
        {30014, "The file asks for more key derivation work than allowed.", 0x800A753E},
        {30015, "Unknown output format.", 0x800A753F},
        {30016, "Malformed signature.", 0x800A7540},
        {30017, "Signature namespace mismatch.", 0x800A7541},
        {30018, "Unsupported signature algorithm.", 0x800A7542},
        {30019, "Malformed certificate.", 0x800A7543},
        {30020, "Invalid certificate request.", 0x800A7544},
        {30021, "The text cannot be carried by the code page.", 0x800A7545},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(LookupErrorMessage(row.code), row.message) << row.code;
        EXPECT_EQ(static_cast<uint32_t>(ReportError(row.code)), row.status) << row.code;
        ErrorObject error = TakeErrorObject();
        EXPECT_EQ(error.description, row.message);
    }
    EXPECT_STREQ(LookupErrorMessage(0), "No error.");
    EXPECT_EQ(KeysErrorStatus(30002), -2146798286);
    EXPECT_EQ(KeysErrorStatus(8), -2146828280);
}

TEST(ErrorTable, UnknownCodesAreUnrecognized) {
    for (int32_t code : {8, -1, 30008, 30009, 29999, 30022, 1}) {
        EXPECT_STREQ(LookupErrorMessage(code), "Unrecognized Error.") << code;
    }
    EXPECT_EQ(static_cast<uint32_t>(ReportError(8)), 0x800A0008u);
    EXPECT_EQ(TakeErrorObject().description, "Unrecognized Error.");
}

TEST(ErrorReporting, ErrorObjectCarriesClassIdAndNoSourceWhenUnregistered) {
    // An empty registry of our own, whatever the machine-wide one holds.
    TempDir dir;
    PlatformSetRegistryPath(dir.File("registry").c_str());
    ComPtr<IKeys> keys = NewKeys();
    SHORT bits = 1234;
    EXPECT_EQ(static_cast<uint32_t>(keys->get_BitCount(RSAkey, &bits)), 0x800A7532u);
    EXPECT_EQ(bits, 1234) << "out parameter written on failure";
    ErrorObject error = TakeErrorObject();
    ASSERT_TRUE(error.present);
    EXPECT_TRUE(IsEqualGUID(error.guid, CLSID_Keys));
    EXPECT_FALSE(IsEqualGUID(error.guid, IID_IKeys));
    EXPECT_EQ(error.description, "Invalid key type.");
    EXPECT_FALSE(error.hasSource);
    PlatformSetRegistryPath(nullptr);
}

TEST(ErrorReporting, DetailFollowsTheMessage) {
    EXPECT_EQ(static_cast<uint32_t>(ReportErrorWithDetail(30014, "900 rounds, limit 128")), 0x800A753Eu);
    EXPECT_EQ(TakeErrorObject().description,
              "The file asks for more key derivation work than allowed: 900 rounds, limit 128.");
}

// A Keys2 object reports as its own class; Keys objects keep reporting as Keys, also on a
// thread where a Keys2 member reported before.
TEST(ErrorReporting, ErrorObjectNamesTheObjectsClass) {
    TempDir dir;
    PlatformSetRegistryPath(dir.File("registry").c_str());
    ComPtr<IKeys2> keys2 = NewKeys2();
    ComPtr<IKeys> keys = NewKeys();
    SHORT bits = 0;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(IsKeys2Error(keys2->get_BitCount(RSAkey, &bits), 30002));
        EXPECT_TRUE(IsKeysError(keys->get_BitCount(RSAkey, &bits), 30002));
    }
    PlatformSetRegistryPath(nullptr);
}

TEST(ErrorReporting, SuccessLeavesTheEarlierErrorObject) {
    ComPtr<IKeys> keys = NewKeys();
    SHORT bits = 0;
    ASSERT_NE(keys->get_BitCount(DSAkey, &bits), S_OK);
    Bstr version;
    ASSERT_EQ(keys->get_Version(version.put()), S_OK);
    EXPECT_EQ(TakeErrorObject().description, "Invalid key type.");
}
