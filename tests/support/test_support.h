// Shared helpers of the test programs: COM smart pointers, strings, variants, arrays, files
// and peer processes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "component/errors.h"
#include "component/hvnkeys.h"
#include "platform/linux/errorinfo.h"

namespace hvntest {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : m_p(p) {}  // takes the reference
    ComPtr(const ComPtr& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr& operator=(ComPtr o) {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~ComPtr() {
        if (m_p) m_p->Release();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T** put() {
        *this = ComPtr();
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// A new Keys object through the class's own construction, as IKeys.
ComPtr<IKeys> NewKeys();
// An object of the class Keys2, asked for IKeys2.
ComPtr<IKeys2> NewKeys2();

// A BSTR owner. Text is converted with the ANSI code page, byte for byte.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::string& text);
    static Bstr FromUnits(const std::u16string& units);
    ~Bstr();
    Bstr(Bstr&& o) noexcept : m_s(o.m_s) { o.m_s = nullptr; }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_s; }
    BSTR* put();
    std::string Text() const;  // back to ANSI bytes, zero characters included
    UINT Length() const { return SysStringLen(m_s); }

private:
    BSTR m_s = nullptr;
};

// Owned VARIANT.
class Variant {
public:
    Variant() { VariantInit(&m_v); }
    ~Variant() { VariantClear(&m_v); }
    Variant(Variant&& o) noexcept : m_v(o.m_v) { VariantInit(&o.m_v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    static Variant Missing();  // VT_ERROR / DISP_E_PARAMNOTFOUND, as late-bound callers pass it
    static Variant I2(SHORT v);
    static Variant I4(LONG v);
    static Variant R8(double v);
    static Variant Bool(bool v);
    static Variant Str(const std::string& text);
    VARIANT& get() { return m_v; }
    VARIANT* operator&() { return &m_v; }

private:
    VARIANT m_v;
};

// Bytes of a one-dimensional VT_UI1 array, with its lower bound.
struct ArrayBytes {
    std::vector<uint8_t> bytes;
    LONG lowerBound = 0;
};
ArrayBytes ReadArray(SAFEARRAY* array);
SAFEARRAY* NewArray(const std::vector<uint8_t>& bytes, LONG lowerBound = 1);

// The thread's current error object, taken (GetErrorInfo clears it).
struct ErrorObject {
    bool present = false;
    GUID guid{};
    std::string description;
    std::string source;
    bool hasSource = false;
};
ErrorObject TakeErrorObject();

// Checks status 0x800A0000 + code and the thread's error description.
::testing::AssertionResult IsKeysError(HRESULT hr, int32_t code);
// The same for a member of a Keys2 object, whose errors carry CLSID_Keys2.
::testing::AssertionResult IsKeys2Error(HRESULT hr, int32_t code);
#define EXPECT_KEYS_ERROR(expr, code) EXPECT_TRUE(::hvntest::IsKeysError((expr), (code)))
#define ASSERT_KEYS_ERROR(expr, code) ASSERT_TRUE(::hvntest::IsKeysError((expr), (code)))

// Files and processes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

struct CommandResult {
    int status = -1;
    std::string output;  // standard output (standard error goes to the test log)
};
// Runs a shell command line; fails the test (not skips) when a peer tool is missing.
CommandResult Run(const std::string& command);
bool ToolAvailable(const std::string& tool);
// Runs the tests of `suite` in a new process of this test program with HVN_FRESH_PROCESS set
// (they skip without it) and checks that exactly `count` of them passed.
void RunInFreshProcess(const std::string& suite, int count = 1);
// Inside such a test: skips unless it is the fresh process.
#define REQUIRE_FRESH_PROCESS()                                                                 \
    if (!std::getenv("HVN_FRESH_PROCESS")) GTEST_SKIP() << "runs in a process of its own"
#define REQUIRE_TOOL(tool) ASSERT_TRUE(::hvntest::ToolAvailable(tool)) << "peer tool missing: " << (tool)

std::string SourcePath(const std::string& relative);  // a path in the source tree

// Convenience calls through IKeys that fail the test on error.
std::string PublicKeyOpenSSH(IKeys* keys, SSHKeyTypes type);
std::vector<uint8_t> PublicKeyData(IKeys* keys, SSHKeyTypes type);
std::vector<uint8_t> FingerPrintData(IKeys* keys, SSHKeyTypes type, LONG digest);
std::string Hex(const std::vector<uint8_t>& bytes, const char* separator = "");
std::string Base64(const std::vector<uint8_t>& bytes);  // padded, one line
std::string Base64NoPad(const std::vector<uint8_t>& bytes);
bool SlotFilled(IKeys* keys, SSHKeyTypes type);  // BitCount succeeds

// What can be seen of a slot: filled, its public blob, and whether it has a private half.
struct SlotState {
    bool filled = false;
    std::vector<uint8_t> blob;
    bool hasPrivate = false;
    bool operator==(const SlotState&) const = default;
};
void PrintTo(const SlotState& s, std::ostream* os);
SlotState StateOf(IKeys* keys, SSHKeyTypes type);

// Puts a copy of one slot's key into the same slot of another object: the whole key, or its
// public half only, as a public key import leaves it.
enum class KeyCopy { Whole, PublicHalf };
void CopyKey(IKeys* from, IKeys* to, SSHKeyTypes type, KeyCopy part = KeyCopy::Whole);

}  // namespace hvntest
