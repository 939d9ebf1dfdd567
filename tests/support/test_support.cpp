/*
 * Gives the tests owning wrappers for the COM types, helpers that read keys out of the component,
 * and file and process utilities. Calls into the component return a status and may leave an error
 * object on the thread; the matchers here check the two together, and the slot probe clears the
 * object so that it cannot leak into a later check. Keys are compared through snapshots of their
 * slots and copied between objects by rebuilding or sharing them. The shell runner carries the
 * external tools as well as reruns of the test program itself.
 */
#include "tests/support/test_support.h"
#include "component/keys.h"  // first OpenSSL include: silences the key interface deprecations

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "component/keys.h"
#include "encoding/key_fields.h"
#include "platform/linux/codepage.h"

namespace hvntest {

ComPtr<IKeys> NewKeys() {
    ComPtr<IKeys> keys;
    HRESULT hr = CKeys::CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(keys.put()));
    EXPECT_EQ(hr, S_OK);
    return keys;
}

// Same class object as above, created in its Keys2 form, which the last argument selects.
ComPtr<IKeys2> NewKeys2() {
    ComPtr<IKeys2> keys;
    HRESULT hr = CKeys::CreateInstance(nullptr, IID_IKeys2, reinterpret_cast<void**>(keys.put()), KeysClass::Keys2);
    EXPECT_EQ(hr, S_OK);
    return keys;
}

Bstr::Bstr(const std::string& text) {
    // The first call measures and the second converts into the allocated string. Empty text skips
    // both, since a zero length is an error to the conversion call, and becomes an allocated
    // string of length 0, not a null one.
    int n = text.empty() ? 0 : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    m_s = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (n) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), m_s, n);
}

// Takes UTF-16 units as they are, with no code page in between, so a test can pass text that the
// narrow constructor could not express.
Bstr Bstr::FromUnits(const std::u16string& units) {
    Bstr b;
    b.m_s = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
    return b;
}

Bstr::~Bstr() { SysFreeString(m_s); }

// Frees the old string before handing out the address, because a callee overwrites an out
// parameter without releasing what was there.
BSTR* Bstr::put() {
    SysFreeString(m_s);
    m_s = nullptr;
    return &m_s;
}

// Works from the stored length and not from a terminator, so embedded zeros survive. A null string
// and an empty one both come back as empty text.
std::string Bstr::Text() const {
    UINT len = SysStringLen(m_s);
    if (!len) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, m_s, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, m_s, static_cast<int>(len), out.data(), n, nullptr, nullptr);
    return out;
}

// VT_ERROR with this code is how Automation marks an optional argument the caller left out.
Variant Variant::Missing() {
    Variant v;
    v.m_v.vt = VT_ERROR;
    v.m_v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}
Variant Variant::I2(SHORT x) {
    Variant v;
    v.m_v.vt = VT_I2;
    v.m_v.iVal = x;
    return v;
}
Variant Variant::I4(LONG x) {
    Variant v;
    v.m_v.vt = VT_I4;
    v.m_v.lVal = x;
    return v;
}
Variant Variant::R8(double x) {
    Variant v;
    v.m_v.vt = VT_R8;
    v.m_v.dblVal = x;
    return v;
}
Variant Variant::Bool(bool x) {
    Variant v;
    v.m_v.vt = VT_BOOL;
    // An Automation true is -1, not 1, so the C++ bool is mapped and not assigned.
    v.m_v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
Variant Variant::Str(const std::string& text) {
    Variant v;
    Bstr b(text);
    v.m_v.vt = VT_BSTR;
    // The variant gets its own copy, because b frees its string when this function returns.
    v.m_v.bstrVal = SysAllocStringLen(b.get(), b.Length());
    return v;
}

// Copies the bytes and leaves the array with the caller, who still has to destroy it. A null array
// gives the default result.
ArrayBytes ReadArray(SAFEARRAY* array) {
    ArrayBytes result;
    if (!array) return result;
    // These starting values describe an empty range, so the length is 0 if the bounds cannot be
    // read.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    result.lowerBound = lower;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        auto* p = static_cast<const uint8_t*>(data);
        // Bounds are inclusive: 1 to 4 gives 4 bytes, and an empty array, whose upper bound is one
        // below the lower, gives 0.
        result.bytes.assign(p, p + (upper - lower + 1));
        SafeArrayUnaccessData(array);
    }
    return result;
}

// Builds a one-dimensional byte array with a chosen lower bound; the caller owns it and must
// destroy it.
SAFEARRAY* NewArray(const std::vector<uint8_t>& bytes, LONG lowerBound) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), lowerBound};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    void* data = nullptr;
    if (array && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    return array;
}

ErrorObject TakeErrorObject() {
    ErrorObject result;
    IErrorInfo* info = nullptr;
    // Fetching the error object also removes it from the thread, so a second call finds nothing
    // until another failure sets one.
    if (GetErrorInfo(0, &info) != S_OK || !info) return result;
    result.present = true;
    info->GetGUID(&result.guid);
    Bstr description, source;
    info->GetDescription(description.put());
    info->GetSource(source.put());
    result.description = description.Text();
    // Keeps a null source apart from an empty one, since the text is the same for both.
    result.hasSource = source.get() != nullptr;
    result.source = source.Text();
    info->Release();
    return result;
}

namespace {

::testing::AssertionResult IsClassError(HRESULT hr, int32_t code, const CLSID& clsid, const char* className) {
    // The status is compared first, and on a mismatch the error object is left on the thread.
    // After a match the object is taken, and its GUID and description must both belong to the same
    // code and class.
    if (hr != KeysErrorStatus(code))
        return ::testing::AssertionFailure() << "status 0x" << std::hex << static_cast<uint32_t>(hr) << ", expected 0x"
                                             << static_cast<uint32_t>(KeysErrorStatus(code)) << std::dec << " ("
                                             << code << ")";
    ErrorObject error = TakeErrorObject();
    if (!error.present) return ::testing::AssertionFailure() << "no error object for " << code;
    if (!IsEqualGUID(error.guid, clsid)) return ::testing::AssertionFailure() << "error GUID is not " << className;
    if (error.description != LookupErrorMessage(code))
        return ::testing::AssertionFailure() << "description \"" << error.description << "\"";
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult IsKeysError(HRESULT hr, int32_t code) { return IsClassError(hr, code, CLSID_Keys, "CLSID_Keys"); }

::testing::AssertionResult IsKeys2Error(HRESULT hr, int32_t code) {
    return IsClassError(hr, code, CLSID_Keys2, "CLSID_Keys2");
}

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the final
    // name is read from there.
    std::string pattern = (std::filesystem::temp_directory_path() / "hvnkeys-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    m_path = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // program.
    std::filesystem::remove_all(m_path, ec);
}

// A file that cannot be opened reads as empty text with no error, so a caller sees a missing file
// as a failed comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Captures standard output alone; a command that wants its errors captured redirects them itself.
// The pipe is read to its end before pclose, or a child with much output would block on a full
// pipe.
CommandResult Run(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = pclose(pipe);
    // The exit code, or -1 when the shell did not exit normally, such as after a signal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool ToolAvailable(const std::string& tool) { return Run("command -v " + tool + " >/dev/null 2>&1").status == 0; }

void RunInFreshProcess(const std::string& suite, int count) {
    // Uses this process's pid because /proc/self/exe would be resolved in the shell's process and
    // name the shell. The environment variable lets the child tell that it is the rerun.
    CommandResult child = Run("HVN_FRESH_PROCESS=1 /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" + suite +
                              ".* 2>&1");
    EXPECT_EQ(child.status, 0) << child.output;
    // The count is checked as well as the status, so a filter that matches too few tests does not
    // pass unnoticed. The text follows gtest's own wording: "1 test." but "2 tests.".
    const std::string passed = "[  PASSED  ] " + std::to_string(count) + (count == 1 ? " test." : " tests.");
    EXPECT_NE(child.output.find(passed), std::string::npos) << child.output;
}

std::string SourcePath(const std::string& relative) { return std::string(HVN_SOURCE_DIR) + "/" + relative; }

std::string PublicKeyOpenSSH(IKeys* keys, SSHKeyTypes type) {
    Bstr line;
    EXPECT_EQ(keys->get_PublicKeyOpenSSH(type, line.put()), S_OK);
    return line.Text();
}

std::vector<uint8_t> PublicKeyData(IKeys* keys, SSHKeyTypes type) {
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(keys->get_PublicKeyData(type, &array), S_OK);
    std::vector<uint8_t> bytes = ReadArray(array).bytes;
    // The getter hands over the array, so it is destroyed once its bytes are copied.
    SafeArrayDestroy(array);
    return bytes;
}

std::vector<uint8_t> FingerPrintData(IKeys* keys, SSHKeyTypes type, LONG digest) {
    Variant selector = Variant::I4(digest);
    Variant out;
    EXPECT_EQ(keys->get_FingerPrintData(type, selector.get(), &out), S_OK);
    // Anything other than a byte array comes back as an empty vector, which a comparison with a
    // real digest will not match.
    return out.get().vt == (VT_ARRAY | VT_UI1) ? ReadArray(out.get().parray).bytes : std::vector<uint8_t>{};
}

std::string Hex(const std::vector<uint8_t>& bytes, const char* separator) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += separator;
        // High half first, then low: 0x2f gives "2" and "f". The separator goes between bytes, not
        // after the last.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // terminating zero. For 4 bytes that is 4 * 2 + 1 = 9, and the resize to the returned 8 drops
    // the zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Base64NoPad(const std::vector<uint8_t>& bytes) {
    std::string out = Base64(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

bool SlotFilled(IKeys* keys, SSHKeyTypes type) {
    SHORT bits = 0;
    bool filled = keys->get_BitCount(type, &bits) == S_OK;
    // Asking about an empty slot can leave an error object, which would confuse the next check of
    // one.
    TakeErrorObject();
    return filled;
}

// gtest finds this by name when it prints a failed comparison. The blob is cut to 40 bytes, 80 hex
// digits, to keep the message readable.
void PrintTo(const SlotState& s, std::ostream* os) {
    *os << (s.filled ? "filled" : "empty") << (s.hasPrivate ? ", key pair" : ", public only") << ", blob "
        << Hex(std::vector<uint8_t>(s.blob.begin(), s.blob.begin() + std::min<size_t>(s.blob.size(), 40))) << "...";
}

SlotState StateOf(IKeys* keys, SSHKeyTypes type) {
    SlotState state;
    state.filled = SlotFilled(keys, type);
    // Stops here because PublicKeyData expects success and would fail the test on an empty slot.
    if (!state.filled) return state;
    state.blob = PublicKeyData(keys, type);
    // Whether a private half exists is read from the implementation class, so keys must really be
    // a CKeys object.
    CKeys* object = static_cast<CKeys*>(keys);
    state.hasPrivate = object->Slot(type) && object->Slot(type)->HasPrivate();
    return state;
}

namespace {

// Null stays null, so a component the source key lacks is also absent in the copy.
hvn::BignumPtr Dup(const BIGNUM* bn) { return hvn::BignumPtr(bn ? BN_dup(bn) : nullptr); }

}  // namespace

// RSA and DSA keys are rebuilt from duplicated numbers, so the target shares nothing with the
// source. Other types are passed on as a key object, shared whole or reduced to its public half.
void CopyKey(IKeys* from, IKeys* to, SSHKeyTypes type, KeyCopy part) {
    CKeys* source = static_cast<CKeys*>(from);
    CKeys* target = static_cast<CKeys*>(to);
    const bool whole = part == KeyCopy::Whole;
    if (type == RSAkey) {
        const hvn::RsaFields f = hvn::GetRsaFields(source->RsaSlot());
        hvn::RsaNumbers k;
        k.n = Dup(f.n);
        k.e = Dup(f.e);
        // Without this block just n and e are set, which makes a public key.
        if (whole) {
            k.d = Dup(f.d);
            k.p = Dup(f.p);
            k.q = Dup(f.q);
            k.dmp1 = Dup(f.dmp1);
            k.dmq1 = Dup(f.dmq1);
            k.iqmp = Dup(f.iqmp);
        }
        EXPECT_TRUE(target->StoreSlot(hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(k)))));
    } else if (type == DSAkey) {
        const hvn::DsaFields f = hvn::GetDsaFields(source->DsaSlot());
        hvn::DsaNumbers k;
        k.p = Dup(f.p);
        k.q = Dup(f.q);
        k.g = Dup(f.g);
        k.y = Dup(f.y);
        if (whole) k.x = Dup(f.x);
        EXPECT_TRUE(target->StoreSlot(hvn::SshKey::FromDsa(hvn::MakeDsa(std::move(k)))));
    } else {
        const hvn::SshKey* key = source->Slot(type);
        // Returns from the function if the slot is empty, before key is used below.
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(target->StoreSlot(whole ? key->Share() : key->PublicOnly()));
    }
}

}  // namespace hvntest
