/*
 * Drives the keys component for the fuzz targets and aborts the process when one of its promises
 * is broken. FillSlots loads known keys, ViewSlots records what both slots show, and the Check
 * functions compare a view from before a call with one from after it. ReadEverything runs the
 * reading members with preset out parameters and ends with the same comparison. The scratch file
 * list and path map are process-wide and have no lock, so the helpers that use them must stay on
 * one thread.
 */
#include "fuzz/support/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "component/errors.h"
#include "component/keys.h"
#include "keyfile/openssh_container.h"
#include "platform/linux/codepage.h"
#include "platform/linux/oleauto.h"

namespace hvnfuzz {

namespace {
// A fuzzed bcrypt round count must not keep one input busy for seconds; the seeds use 1 round.
const uint32_t g_defaultRoundLimit = hvn::openssh::SetMaxKdfRoundsForTest(4);
}  // namespace

void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Creation failure aborts, so a constructed Keys holds an object.
Keys::Keys() {
    HRESULT hr = CKeys::CreateInstance(nullptr, IID_IKeys, reinterpret_cast<void**>(&m_p));
    Check(hr == S_OK && m_p, "CreateInstance");
}

Keys::~Keys() {
    if (m_p) m_p->Release();
}

// Converts in two passes: the first call has no target and only measures, the second fills the new
// string. Empty input skips both and gives a BSTR of length 0.
Bstr::Bstr(const std::string& bytes) {
    const int n = bytes.empty() ? 0
                                : MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    m_s = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    Check(m_s != nullptr, "SysAllocStringLen");
    if (n) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), m_s, n);
}

Bstr::~Bstr() { SysFreeString(m_s); }

// Ownership passes to the caller, who frees the string; the destructor is left with null.
BSTR Bstr::release() {
    BSTR s = m_s;
    m_s = nullptr;
    return s;
}

// VT_ERROR with DISP_E_PARAMNOTFOUND is how COM automation marks an optional argument as left out.
// The caller releases the result with VariantClear.
VARIANT PasswordArgument(const std::string& password) {
    VARIANT v;
    VariantInit(&v);
    if (password.empty()) {
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
    } else {
        v.vt = VT_BSTR;
        v.bstrVal = Bstr(password).release();
    }
    return v;
}

namespace {

// Expects one-byte elements. Both bounds are inclusive, so 0 and 2 give three bytes; the presets 0
// and -1 make the result empty if the bounds cannot be read.
std::vector<uint8_t> ArrayBytes(SAFEARRAY* array) {
    std::vector<uint8_t> out;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    if (upper >= lower && SafeArrayAccessData(array, &data) == S_OK) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        out.assign(bytes, bytes + (upper - lower + 1));
        SafeArrayUnaccessData(array);
    }
    return out;
}

// Indexed by the SSHKeyTypes value, so RSAkey and DSAkey must be 0 and 1.
struct FixedKeys {
    std::vector<uint8_t> blob[2];
};

// Generates the keys on the first call and keeps their private blobs, so later fills only import
// bytes and do not pay for key generation.
const FixedKeys& MadeKeys() {
    static const FixedKeys keys = [] {
        FixedKeys k;
        Keys maker;
        for (SSHKeyTypes type : {RSAkey, DSAkey}) {
            VARIANT bits;
            VariantInit(&bits);
            bits.vt = VT_I4;
            bits.lVal = 1024;
            Check(maker->Generate(type, bits) == S_OK, "Generate of the fixed keys");
            SAFEARRAY* array = nullptr;
            Check(maker->get_PrivateKeyData(type, &array) == S_OK, "PrivateKeyData of the fixed keys");
            k.blob[type] = ArrayBytes(array);
            SafeArrayDestroy(array);
        }
        return k;
    }();
    return keys;
}

// A pointer no member may produce: out parameters start here.
template <class T>
T* Sentinel() {
    // Only the address matters, as a mark to compare with; nothing is stored here.
    alignas(16) static unsigned char place[64];
    return reinterpret_cast<T*>(place);
}

// Success demands a written out parameter and failure an unwritten one; the caller decides what
// counts as written.
void CheckOut(HRESULT hr, bool written, const char* member) {
    Check(KnownStatus(hr), member);
    if (hr == S_OK) {
        Check(written, member);
    } else {
        Check(!written, member);
    }
}

}  // namespace

void FillSlots(IKeys* keys) {
    const FixedKeys& made = MadeKeys();
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 1, static_cast<ULONG>(made.blob[type].size()));
        Check(array != nullptr, "SafeArrayCreateVector");
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::memcpy(data, made.blob[type].data(), made.blob[type].size());
        SafeArrayUnaccessData(array);
        // The array still belongs to this function after the put, hence the destroy below.
        Check(keys->put_PrivateKeyData(type, &array) == S_OK, "put PrivateKeyData of a fixed key");
        SafeArrayDestroy(array);
    }
}

// The statuses count as well as the data, so a slot whose getter starts or stops failing is seen
// as changed.
bool SlotView::Same(const SlotView& o, int slot) const {
    return blobStatus[slot] == o.blobStatus[slot] && blob[slot] == o.blob[slot] &&
           bitsStatus[slot] == o.bitsStatus[slot] && bits[slot] == o.bits[slot];
}

// A getter that fails without writing leaves an empty blob or a count of 0, so two views of the
// same empty slot compare equal.
SlotView ViewSlots(IKeys* keys) {
    SlotView v{};
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        SAFEARRAY* array = nullptr;
        v.blobStatus[type] = keys->get_PublicKeyData(type, &array);
        if (v.blobStatus[type] == S_OK) {
            v.blob[type] = ArrayBytes(array);
            SafeArrayDestroy(array);
        }
        v.bits[type] = 0;
        v.bitsStatus[type] = keys->get_BitCount(type, &v.bits[type]);
    }
    return v;
}

void CheckUnchanged(const SlotView& before, const SlotView& after, const char* member) {
    Check(before.Same(after, RSAkey) && before.Same(after, DSAkey), member);
}

// Also passes when neither slot changed.
void CheckAtMostOneChanged(const SlotView& before, const SlotView& after, const char* member) {
    Check(before.Same(after, RSAkey) || before.Same(after, DSAkey), member);
}

void ReadEverything(IKeys* keys) {
    const SlotView before = ViewSlots(keys);
    // 2 names neither slot: the members must answer it with a known status too, and leave the out
    // parameter alone if they fail.
    for (int raw : {0, 1, 2}) {
        const auto type = static_cast<SSHKeyTypes>(raw);
        auto text = [&](const char* member, auto&& call) {
            BSTR out = Sentinel<OLECHAR>();
            HRESULT hr = call(&out);
            // A null counts as unwritten, so a success may not return it while a failure may.
            // CheckOut aborts if a success left the sentinel, which keeps it from reaching
            // SysFreeString.
            CheckOut(hr, out != Sentinel<OLECHAR>() && out != nullptr, member);
            if (hr == S_OK) SysFreeString(out);
        };
        auto array = [&](const char* member, auto&& call) {
            SAFEARRAY* out = Sentinel<SAFEARRAY>();
            HRESULT hr = call(&out);
            CheckOut(hr, out != Sentinel<SAFEARRAY>() && out != nullptr, member);
            if (hr == S_OK) SafeArrayDestroy(out);
        };
        // md5 stays an empty VARIANT, so the first fingerprint call runs with its algorithm
        // argument unset.
        VARIANT md5, sha1;
        VariantInit(&md5);
        VariantInit(&sha1);
        sha1.vt = VT_I4;
        sha1.lVal = 1;
        text("FingerPrint", [&](BSTR* out) { return keys->get_FingerPrint(type, md5, out); });
        text("FingerPrint SHA-1", [&](BSTR* out) { return keys->get_FingerPrint(type, sha1, out); });
        text("PrivateKey", [&](BSTR* out) { return keys->get_PrivateKey(type, out); });
        text("PublicKey", [&](BSTR* out) { return keys->get_PublicKey(type, out); });
        text("PublicKeyOpenSSH", [&](BSTR* out) { return keys->get_PublicKeyOpenSSH(type, out); });
        text("PublicKeySSH", [&](BSTR* out) { return keys->get_PublicKeySSH(type, out); });
        text("BubbleBabble", [&](BSTR* out) { return keys->get_BubbleBabble(type, out); });
        text("ToXmlString public", [&](BSTR* out) { return keys->ToXmlString(type, VARIANT_FALSE, out); });
        text("ToXmlString private", [&](BSTR* out) { return keys->ToXmlString(type, VARIANT_TRUE, out); });
        array("PrivateKeyData", [&](SAFEARRAY** out) { return keys->get_PrivateKeyData(type, out); });
        array("PublicKeyData", [&](SAFEARRAY** out) { return keys->get_PublicKeyData(type, out); });

        // A preset no real bit count can equal, as a count is not negative.
        SHORT bits = -30000;
        HRESULT hr = keys->get_BitCount(type, &bits);
        CheckOut(hr, bits != -30000, "BitCount");

        VARIANT data;
        VariantInit(&data);
        data.vt = VT_ERROR;
        // Type and scode together are the mark here; a change in either one counts as written.
        data.scode = 0x0BADF00D;
        hr = keys->get_FingerPrintData(type, sha1, &data);
        CheckOut(hr, !(data.vt == VT_ERROR && data.scode == 0x0BADF00D), "FingerPrintData");
        if (hr == S_OK) VariantClear(&data);

        // The writers go to scratch files: a key read from outside bytes must not crash them.
        Bstr file(ScratchPath("save"));
        // Only DSAkey is saved with a passphrase, so one run takes Save through both forms of the
        // argument.
        VARIANT password = PasswordArgument(raw == DSAkey ? kPassphrase : "");
        hr = keys->Save(type, file.get(), password);
        Check(KnownStatus(hr), "Save");
        VariantClear(&password);
        hr = keys->PublicKeySave(type, file.get());
        Check(KnownStatus(hr), "PublicKeySave");
    }
    // Outside the loop because this member takes no key type.
    BSTR out = Sentinel<OLECHAR>();
    HRESULT hr = keys->get_PublicKeyRSA1(&out);
    CheckOut(hr, out != Sentinel<OLECHAR>() && out != nullptr, "PublicKeyRSA1");
    if (hr == S_OK) SysFreeString(out);
    CheckUnchanged(before, ViewSlots(keys), "a reading member changed a slot");
}

namespace {

std::vector<std::string>& ScratchFiles() {
    static std::vector<std::string> files;
    return files;
}

void RemoveScratchFiles() {
    for (const std::string& f : ScratchFiles()) {
        unlink(f.c_str());
        unlink((f + ".lock").c_str());  // the registry keeps its lock file beside it
    }
}

}  // namespace

// Prefers /dev/shm, then TMPDIR, then /tmp. The process id keeps parallel fuzzers apart: tag
// "save" in process 1234 gives /dev/shm/hvnfuzz-1234-save. The tag goes into the file name as it
// stands.
std::string ScratchPath(const char* tag) {
    const char* dir = std::getenv("TMPDIR");
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (dir && *dir ? dir : "/tmp");
    std::string path = base + "/hvnfuzz-" + std::to_string(getpid()) + "-" + tag;
    bool known = false;
    for (const std::string& f : ScratchFiles()) known = known || f == path;
    if (!known) {
        // Registered once, after the list has been constructed, so at exit the handler runs before
        // the list is destroyed. An abort from Fail skips exit handlers and leaves the files
        // behind.
        if (ScratchFiles().empty()) std::atexit(RemoveScratchFiles);
        ScratchFiles().push_back(path);
    }
    return path;
}

// The returned reference stays valid as more tags are added, since std::map does not move its
// entries.
const std::string& WriteScratch(const char* tag, const uint8_t* data, size_t size) {
    static std::map<std::string, std::string> paths;
    std::string& path = paths[tag];
    if (path.empty()) path = ScratchPath(tag);
    // Opening with "wb" truncates, so a shorter input keeps no tail of the one before.
    FILE* f = std::fopen(path.c_str(), "wb");
    Check(f != nullptr, "scratch file");
    if (size) Check(std::fwrite(data, 1, size, f) == size, "scratch write");
    std::fclose(f);
    return path;
}

bool KnownStatus(HRESULT hr) {
    if (hr == S_OK || hr == E_FAIL || hr == E_INVALIDARG || hr == E_POINTER || hr == E_OUTOFMEMORY) return true;
    // HRESULT is signed and error codes are negative, so the range is compared unsigned: 30000
    // gives 0x800A7530 and 30012 gives 0x800A753C.
    const auto u = static_cast<uint32_t>(hr);
    return u == 0x800A0000u + kErrArrayNotCreated || (u >= 0x800A0000u + 30000 && u <= 0x800A0000u + 30012);
}

}  // namespace hvnfuzz
