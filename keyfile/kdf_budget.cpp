#include "keyfile/kdf_budget.h"

#include <limits>

namespace hvn {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

uint64_t Times(uint64_t a, uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }
uint64_t Plus(uint64_t a, uint64_t b) { return b > kMax - a ? kMax : a + b; }

// Measured per unit of each KDF (one core, OpenSSL 3 and libargon2 of this system), rounded up.
constexpr uint64_t kBcryptBlockRound = kKdfWorkPerRound / 2;  // 32 bytes of output
constexpr uint64_t kArgon2KiBPass = 1200;
constexpr uint64_t kPbkdf2Iteration = 1100;   // HMAC-SHA-1 and -SHA-512; SHA-256 costs half
constexpr uint64_t kPkcs12Iteration = 400;    // SHA-1
constexpr uint64_t kScryptBlock = 400;        // per N x r, each p
constexpr uint64_t kScryptPerP = 4;           // the PBKDF2 around each p, in N x r units

thread_local CKdfBudget* t_current = nullptr;

uint64_t RoundsOf(uint64_t work) { return work / kKdfWorkPerRound + (work % kKdfWorkPerRound != 0 ? 1 : 0); }

}  // namespace

uint64_t BcryptWork(uint64_t rounds, size_t outLength) {
    const uint64_t blocks = (uint64_t{outLength} + 31) / 32;
    return Times(Times(rounds, blocks), kBcryptBlockRound);
}

uint64_t Argon2Work(uint64_t memoryKiB, uint64_t passes) { return Times(Times(memoryKiB, passes), kArgon2KiBPass); }

uint64_t Pbkdf2Work(uint64_t iterations) { return Times(iterations, kPbkdf2Iteration); }

uint64_t Pkcs12KdfWork(uint64_t iterations) { return Times(iterations, kPkcs12Iteration); }

uint64_t ScryptWork(uint64_t n, uint64_t r, uint64_t p) {
    return Times(Times(Plus(Times(n, r), kScryptPerP), p), kScryptBlock);
}

CKdfBudget::CKdfBudget(uint64_t limitRounds)
    : m_limitRounds(limitRounds), m_limit(Times(limitRounds, kKdfWorkPerRound)) {}

bool CKdfBudget::Charge(uint64_t work) {
    const uint64_t total = Plus(m_spent, work);
    if (total > m_limit) {
        if (!m_exceeded || total > m_asked) m_asked = total;
        m_exceeded = true;
        return false;
    }
    m_spent = total;
    return true;
}

uint64_t CKdfBudget::AskedRounds() const { return RoundsOf(m_asked); }

uint64_t CKdfBudget::SpentRounds() const { return RoundsOf(m_spent); }

CKdfBudgetScope::CKdfBudgetScope(CKdfBudget& budget) : m_previous(t_current) { t_current = &budget; }

CKdfBudgetScope::~CKdfBudgetScope() { t_current = m_previous; }

bool ChargeKdfWork(uint64_t work) {
    if (t_current) return t_current->Charge(work);
    CKdfBudget alone;
    return alone.Charge(work);
}

}  // namespace hvn
