// The component's error codes, their messages, and the one failure path of every member.
#pragma once

#include "platform/com_api.h"

enum KeysErrorCode : int32_t {
    kErrNoError = 0,
    kErrPasswordTooShort = 30000,
    kErrCreateFile = 30001,
    kErrInvalidKeyType = 30002,
    kErrWriteKey = 30003,
    kErrGenerateKey = 30004,
    kErrOpenKeyFile = 30005,
    kErrImportKey = 30006,
    kErrUnknownKeyFormat = 30007,
    kErrKeysNotLoaded = 30010,
    kErrPublicKeyOnly = 30011,
    kErrImportXml = 30012,
    // Keys2 only, and mends of obvious faults; class Keys keeps its answers.
    kErrNoFormForType = 30013,
    kErrKdfWorkLimit = 30014,
    kErrUnknownOutputFormat = 30015,
    kErrMalformedSignature = 30016,
    kErrSignatureNamespace = 30017,
    kErrSignatureAlgorithm = 30018,
    kErrMalformedCertificate = 30019,
    kErrCertificateRequest = 30020,
    kErrCodePage = 30021,
    kErrArrayNotCreated = 8,  // has no row: reported as "Unrecognized Error."
};

// Never fails; codes the table does not hold give "Unrecognized Error.".
const char* LookupErrorMessage(int32_t code);

// Leaves an error description object on the calling thread and gives 0x800A0000 + code
// (E_OUTOFMEMORY when the message cannot be converted).
HRESULT ReportError(int32_t code);
// As ReportError, with the description "<message without its full stop>: <detail>.".
HRESULT ReportErrorWithDetail(int32_t code, const char* detail);

// The class that reports while it lives on this thread: its CLSID goes into the error object
// and its registered ProgID becomes the source. Without one, the class Keys reports.
class ErrorReportingClass {
public:
    explicit ErrorReportingClass(const CLSID& clsid);
    ~ErrorReportingClass();
    ErrorReportingClass(const ErrorReportingClass&) = delete;
    ErrorReportingClass& operator=(const ErrorReportingClass&) = delete;

private:
    const CLSID* m_previous;
};

constexpr HRESULT KeysErrorStatus(int32_t code) {
    return static_cast<HRESULT>(0x800A0000u + static_cast<uint32_t>(code));
}
