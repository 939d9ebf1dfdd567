// IKeys across apartments: an object of the main thread's apartment called from a thread of the
// multithreaded apartment, and an MTA thread creating the Apartment-model class (COM makes it in
// its host apartment). Both take the typelib marshaller, which finds the registered library
// under the neutral locale.
#include "tests/windows/client_support.h"

namespace client {
namespace {

struct MtaWork {
    IStream* stream = nullptr;
    HRESULT unmarshal = E_FAIL, version = E_FAIL, blob = E_FAIL, create = E_FAIL, generate = E_FAIL, bits = E_FAIL;
    std::wstring versionText;
    std::vector<BYTE> blobBytes;
    SHORT bitCount = 0;
};

DWORD WINAPI MtaThread(void* parameter) {
    auto& work = *static_cast<MtaWork*>(parameter);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IKeys* keys = nullptr;
    work.unmarshal = CoGetInterfaceAndReleaseStream(work.stream, IID_IKeys, reinterpret_cast<void**>(&keys));
    if (keys) {
        Bstr version;
        work.version = keys->get_Version(&version.p);
        if (version.p) work.versionText = version.p;
        SAFEARRAY* blob = nullptr;
        work.blob = keys->get_PublicKeyData(RSAkey, &blob);
        LONG lower = 0;
        work.blobBytes = Bytes(blob, &lower);
        SafeArrayDestroy(blob);
        keys->Release();
    }
    IKeys* created = nullptr;
    work.create = CoCreateInstance(CLSID_Keys, nullptr, CLSCTX_INPROC_SERVER, IID_IKeys, reinterpret_cast<void**>(&created));
    if (created) {
        work.generate = created->Generate(DSAkey, I4(1024));
        work.bits = created->get_BitCount(DSAkey, &work.bitCount);
        created->Release();
    }
    CoUninitialize();
    return 0;
}

}  // namespace

void Apartments() {
    Ref<IKeys> keys;
    NewKeys(&keys.p);
    if (!keys.p) return;
    CheckHr(LoadFile(keys.p, L"rsa.pem"), S_OK, "Load rsa.pem");
    MtaWork work;
    CheckHr(CoMarshalInterThreadInterfaceInStream(IID_IKeys, keys.p, &work.stream), S_OK, "IKeys marshals");
    HANDLE thread = CreateThread(nullptr, 0, MtaThread, &work, 0, nullptr);
    if (!thread) return;
    // Calls from the other apartment arrive as messages: this thread pumps them until it ends.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    CloseHandle(thread);
    CheckHr(work.unmarshal, S_OK, "an MTA thread unmarshals IKeys");
    CheckHr(work.version, S_OK, "Version through the proxy");
    Check(work.versionText == L"1.3.0.16", "the proxy's Version is the object's");
    CheckHr(work.blob, S_OK, "PublicKeyData through the proxy");
    Check(work.blobBytes == ReadFile(L"expect\\rsa.bin"), "the proxy's PublicKeyData is the object's key");
    CheckHr(work.create, S_OK, "an MTA thread creates the Apartment class");
    CheckHr(work.generate, S_OK, "Generate on the object of the host apartment");
    CheckHr(work.bits, S_OK, "BitCount on the object of the host apartment");
    Check(work.bitCount == 1024, "the host apartment's object holds the key it made");
}

}  // namespace client
