// The body of Load, shared by the classes that offer it: the key of the first format that
// yields one goes into the slot of its type.
#pragma once

#include "component/keys.h"
#include "keyfile/kdf_budget.h"

struct LoadLimits {
    uint64_t kdfLimitRounds = hvn::kDefaultKdfLimitRounds;
    // Keys2 tells a file over the budget apart (30014); Keys keeps its 30006.
    bool reportOverLimit = false;
};

// Runs inside the caller's guarded member: reports its own errors. *filled (when given) receives
// the type of the slot the key went into, on success only.
HRESULT LoadPrivateKey(CKeys& keys, BSTR Filename, VARIANT Password, const LoadLimits& limits,
                       SSHKeyTypes* filled = nullptr);
