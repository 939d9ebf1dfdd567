// Load on key text: a name that is no file is read as the key itself. First byte: bit 0 picks
// the passphrase, bit 1 fills both slots beforehand.
#include "fuzz/support/fuzz_support.h"
#include "platform/linux/oleauto.h"

using namespace hvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // A name with a slash could be a real path; key text never needs one at its start.
    if (text[0] == '/' || text[0] == '.') return 0;
    Bstr name(text);
    return RunSlotFillingCall(mode & 2, "Load", [&](IKeys* keys) {
        VARIANT password = PasswordArgument(mode & 1 ? kPassphrase : "");
        const HRESULT hr = keys->Load(name.get(), password);
        VariantClear(&password);
        return hr;
    });
}
