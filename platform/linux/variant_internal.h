// Pieces shared by the VARIANT files of the platform.
#pragma once

#include "platform/linux/oleauto.h"

namespace hvn::platform {

// A type word VariantClear and VariantCopy accept.
bool IsValidType(VARTYPE vt);

// The value a VARIANT holds, with one level of reference followed: the result borrows what the
// source owns or points at, so it must not be cleared.
HRESULT BorrowReferenced(const VARIANT* src, VARIANT* out);

}  // namespace hvn::platform
