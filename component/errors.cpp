/*
 * Maps the component's error codes to messages and publishes them as the thread's COM error
 * object, returning the status KeysErrorStatus gives for the code. An ErrorReportingClass in scope
 * decides which class the error is attributed to; without one it is CLSID_Keys. Both public
 * reporting functions look up the message and then go through Report.
 */
#include "component/errors.h"

#include <string>
#include <vector>

#include "component/hvnkeys.h"
#include "platform/com_api.h"

namespace {

struct ErrorRow {
    int32_t code;
    const char* message;
};

// The -1 row ends the search and supplies the text for unknown codes, so it must stay last: a row
// after it would never be reached.
constexpr ErrorRow kErrorTable[] = {
    {kErrNoError, "No error."},
    {kErrPasswordTooShort, "Password too short. It should be at least 4 bytes."},
    {kErrCreateFile, "Failed to create file on disk."},
    {kErrInvalidKeyType, "Invalid key type."},
    {kErrWriteKey, "Failed to write key."},
    {kErrGenerateKey, "Failed to generate new key."},
    {kErrOpenKeyFile, "Failed to open key file."},
    {kErrImportKey, "Failed to import key from file."},
    {kErrUnknownKeyFormat, "Unknown key format."},
    {kErrKeysNotLoaded, "Keys not loaded or generated."},
    {kErrPublicKeyOnly, "Only public key is available."},
    {kErrImportXml, "Failed to import key from XML data."},
    {kErrNoFormForType, "The key type has no form in this format."},
    {kErrKdfWorkLimit, "The file asks for more key derivation work than allowed."},
    {kErrUnknownOutputFormat, "Unknown output format."},
    {kErrMalformedSignature, "Malformed signature."},
    {kErrSignatureNamespace, "Signature namespace mismatch."},
    {kErrSignatureAlgorithm, "Unsupported signature algorithm."},
    {kErrMalformedCertificate, "Malformed certificate."},
    {kErrCertificateRequest, "Invalid certificate request."},
    {kErrCodePage, "The text cannot be carried by the code page."},
    {-1, "Unrecognized Error."},
};

template <class T>
struct ReleaseOnExit {
    T* p = nullptr;
    ~ReleaseOnExit() {
        if (p) p->Release();
    }
};

// Holds the address of the caller's CLSID, not a copy, so that CLSID must outlive the
// ErrorReportingClass that set it.
thread_local const CLSID* t_reportingClass = nullptr;

}  // namespace

// Saves the previous class for the destructor to restore, so scopes may nest but must end in
// reverse order on the same thread.
ErrorReportingClass::ErrorReportingClass(const CLSID& clsid) : m_previous(t_reportingClass) {
    t_reportingClass = &clsid;
}

ErrorReportingClass::~ErrorReportingClass() { t_reportingClass = m_previous; }

const char* LookupErrorMessage(int32_t code) {
    const ErrorRow* row = kErrorTable;
    while (row->code != -1 && row->code != code) ++row;
    return row->message;
}

namespace {

// Failing to build or set the error object is tolerated: the caller still gets the status for the
// code, only without a description. A message that cannot be converted gives E_OUTOFMEMORY
// instead.
HRESULT Report(int32_t code, const char* message) {
    const CLSID& clsid = t_reportingClass ? *t_reportingClass : CLSID_Keys;
    int units = MultiByteToWideChar(CP_THREAD_ACP, 0, message, -1, nullptr, 0);
    if (units <= 0) return E_OUTOFMEMORY;
    std::vector<OLECHAR> description(static_cast<size_t>(units));
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, message, -1, description.data(), units) <= 0) return E_OUTOFMEMORY;

    ReleaseOnExit<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create.p)) && create.p) {
        create.p->SetGUID(clsid);
        LPOLESTR progId = nullptr;
        // A class without a registered ProgID is reported with no source; the returned string is
        // ours to free.
        if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId)) && progId) {
            create.p->SetSource(progId);
            CoTaskMemFree(progId);
        }
        create.p->SetDescription(description.data());
        ReleaseOnExit<IErrorInfo> info;
        if (SUCCEEDED(create.p->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info.p))) && info.p)
            SetErrorInfo(0, info.p);
    }
    return KeysErrorStatus(code);
}

}  // namespace

HRESULT ReportError(int32_t code) { return Report(code, LookupErrorMessage(code)); }

HRESULT ReportErrorWithDetail(int32_t code, const char* detail) {
    std::string message = LookupErrorMessage(code);
    // Drops the table's full stop so the detail can follow a colon: "Unknown key format." with
    // detail "x" becomes "Unknown key format: x."
    if (!message.empty() && message.back() == '.') message.pop_back();
    message.append(": ").append(detail).append(".");
    return Report(code, message.c_str());
}
