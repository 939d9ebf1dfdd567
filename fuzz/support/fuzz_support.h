// Shared pieces of the fuzz targets: a Keys object, BSTRs from bytes, scratch files, and the
// checks every target makes on the component's promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "component/hvnkeys.h"

namespace hvnfuzz {

// Aborts with the message: the fuzzer reports it as a crash with the input that caused it.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

// The passphrase the corpus' encrypted files are made with.
inline constexpr const char* kPassphrase = "fuzzpass";

// A Keys object, owned.
class Keys {
public:
    Keys();
    ~Keys();
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    IKeys* operator->() const { return m_p; }
    IKeys* get() const { return m_p; }

private:
    IKeys* m_p = nullptr;
};

// BSTR owner; bytes are converted through the ANSI code page, one character each.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::string& bytes);
    ~Bstr();
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return m_s; }
    BSTR release();

private:
    BSTR m_s = nullptr;
};

// VARIANT holding the passphrase text, or left out when empty.
VARIANT PasswordArgument(const std::string& password);

// Fills both slots with fixed keys made once per process (RSA 1024, DSA 1024).
void FillSlots(IKeys* keys);

// What a caller can see of both slots: each public blob and bit count, with their status.
struct SlotView {
    HRESULT blobStatus[2];
    std::vector<uint8_t> blob[2];
    HRESULT bitsStatus[2];
    SHORT bits[2];
    bool Same(const SlotView& o, int slot) const;
};
SlotView ViewSlots(IKeys* keys);

// After a failed call that may not touch the slots.
void CheckUnchanged(const SlotView& before, const SlotView& after, const char* member);
// After any call that may change at most one slot.
void CheckAtMostOneChanged(const SlotView& before, const SlotView& after, const char* member);

// Every reading member on both slots, with out parameters preset to a sentinel: a success must
// write the out parameter, a failure must leave it. None may change a slot.
void ReadEverything(IKeys* keys);

// A scratch file of this process (one per tag), rewritten with the bytes.
const std::string& WriteScratch(const char* tag, const uint8_t* data, size_t size);
std::string ScratchPath(const char* tag);

// Whether the status is one the members may return: S_OK, E_FAIL, E_INVALIDARG, E_POINTER,
// E_OUTOFMEMORY, or 0x800A0000 + 30000..30012.
bool KnownStatus(HRESULT hr);

// A member that puts at most one key into a slot and changes nothing when it fails: runs it on a
// new object (both slots filled first when asked), checks that rule, then every reading member.
template <class Call>
int RunSlotFillingCall(bool fillFirst, const std::string& member, Call&& call) {
    Keys keys;
    if (fillFirst) FillSlots(keys.get());
    const SlotView before = ViewSlots(keys.get());
    const HRESULT hr = call(keys.get());
    Check(KnownStatus(hr), (member + " status").c_str());
    const SlotView after = ViewSlots(keys.get());
    if (hr != S_OK) {
        CheckUnchanged(before, after, ("a failed " + member + " changed a slot").c_str());
        return 0;
    }
    CheckAtMostOneChanged(before, after, (member + " changed both slots").c_str());
    ReadEverything(keys.get());
    return 0;
}

}  // namespace hvnfuzz
