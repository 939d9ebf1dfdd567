// The key derivation work one Load may run, over every derivation it runs (bcrypt, Argon2,
// PBKDF2, the PKCS#12 KDF, scrypt). Work is counted in "rounds": one round is one bcrypt round of
// ssh-keygen's default file (aes256-ctr: two bcrypt blocks), about 8 ms of one core; the other
// KDFs are converted by their cost measured on the same machine, rounded up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hvn {

// Internal work units: about a nanosecond each, so the conversions stay integers.
inline constexpr uint64_t kKdfWorkPerRound = 8'000'000;

// About one second: eight times ssh-keygen's 16 rounds (its -a 100 fits), puttygen's 8 MiB at
// up to a hundred passes, PBKDF2 counts up to about 900,000.
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr uint32_t kDefaultKdfLimitRounds = 128;
#else
// A fuzzed file must not reach the fuzzer's time limit through its costs alone.
inline constexpr uint32_t kDefaultKdfLimitRounds = 2;
#endif

// The cost of one derivation in work units; they saturate instead of wrapping.
uint64_t BcryptWork(uint64_t rounds, size_t outLength);
uint64_t Argon2Work(uint64_t memoryKiB, uint64_t passes);
uint64_t Pbkdf2Work(uint64_t iterations);
uint64_t Pkcs12KdfWork(uint64_t iterations);
uint64_t ScryptWork(uint64_t n, uint64_t r, uint64_t p);

// One Load's budget. Charge before each derivation: false (nothing charged) when the work
// would pass the limit; the budget then remembers what was asked, for the message.
class CKdfBudget {
public:
    explicit CKdfBudget(uint64_t limitRounds = kDefaultKdfLimitRounds);
    bool Charge(uint64_t work);
    bool Exceeded() const { return m_exceeded; }
    uint64_t LimitRounds() const { return m_limitRounds; }
    // The rounds spent plus those of the refused derivation, rounded up; 0 until refused.
    uint64_t AskedRounds() const;
    // The rounds charged so far, rounded up.
    uint64_t SpentRounds() const;

private:
    uint64_t m_limitRounds;
    uint64_t m_limit;
    uint64_t m_spent = 0;
    uint64_t m_asked = 0;
    bool m_exceeded = false;
};

// Makes a budget the current one of this thread for the scope's life (scopes nest; the inner
// one counts). Readers charge the current budget through ChargeKdfWork; with none in scope each
// derivation is held to the default limit on its own.
class CKdfBudgetScope {
public:
    explicit CKdfBudgetScope(CKdfBudget& budget);
    ~CKdfBudgetScope();
    CKdfBudgetScope(const CKdfBudgetScope&) = delete;
    CKdfBudgetScope& operator=(const CKdfBudgetScope&) = delete;

private:
    CKdfBudget* m_previous;
};

bool ChargeKdfWork(uint64_t work);

}  // namespace hvn
