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
    kErrKdfWorkLimit = 30014,
    kErrArrayNotCreated = 8,  // has no row: reported as "Unrecognized Error."
};

// Never fails; codes the table does not hold give "Unrecognized Error.".
const char* LookupErrorMessage(int32_t code);

// Leaves an error description object on the calling thread and gives 0x800A0000 + code
// (E_OUTOFMEMORY when the message cannot be converted).
HRESULT ReportError(int32_t code);
// As ReportError, with the description "<message without its full stop>: <detail>.".
HRESULT ReportErrorWithDetail(int32_t code, const char* detail);

constexpr HRESULT KeysErrorStatus(int32_t code) {
    return static_cast<HRESULT>(0x800A0000u + static_cast<uint32_t>(code));
}
