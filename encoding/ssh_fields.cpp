/*
 * Fills the numbers in turn; those before a failure keep their new values.
 */
#include "encoding/ssh_fields.h"

namespace hvn {

bool GetNonEmptyBignums(CSshBuffer& from, std::initializer_list<BIGNUM*> numbers) {
    for (BIGNUM* bn : numbers) {
        if (from.GetBignum(bn) == 0) return false;
    }
    return true;
}

}  // namespace hvn
