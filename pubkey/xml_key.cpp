// ToXmlString and FromXmlString: a slot's key as RSAKeyValue or DSAKeyValue XML, and back.
// In this component's vocabulary the DSA element X carries the public value y and Y the private
// value x, the reverse of .NET's; stored XML relies on that, so it is written so, and the reader
// tells the two apart by the key itself.
#include "component/keys.h"

#include <strings.h>

#include "component/conventions.h"
#include "component/errors.h"
#include "encoding/key_fields.h"
#include "encoding/ssh_buffer.h"
#include "privkey/key_check.h"
#include "pubkey/xml_scanner.h"

namespace {

struct XmlNumber {
    const char* name;        // as written
    const BIGNUM* value;
    bool isPrivate;
};

bool WriteKeyValue(CSshBuffer& out, const char* root, std::initializer_list<XmlNumber> numbers,
                   bool includePrivate) {
    out.AppendCString("<");
    out.AppendCString(root);
    out.AppendCString(">");
    for (const XmlNumber& number : numbers)
        if (includePrivate || !number.isPrivate) AppendXmlNumber(out, number.name, number.value);
    out.AppendCString("</");
    out.AppendCString(root);
    out.AppendCString(">");
    return out.Ok();
}

template <class Numbers>
struct ReadingName {
    const char* name;  // compared without regard to case
    hvn::BignumPtr Numbers::*number;
};

constexpr ReadingName<hvn::RsaNumbers> kRsaNames[] = {
    {"modulus", &hvn::RsaNumbers::n}, {"exponent", &hvn::RsaNumbers::e}, {"p", &hvn::RsaNumbers::p},
    {"q", &hvn::RsaNumbers::q},       {"dp", &hvn::RsaNumbers::dmp1},    {"dq", &hvn::RsaNumbers::dmq1},
    {"d", &hvn::RsaNumbers::d},       {"inverseq", &hvn::RsaNumbers::iqmp},
};

// The DSA elements as read, before X and Y are told apart.
struct DsaElements {
    hvn::BignumPtr p, q, g, x, y;
};

constexpr ReadingName<DsaElements> kDsaNames[] = {
    {"p", &DsaElements::p}, {"q", &DsaElements::q}, {"g", &DsaElements::g},
    {"x", &DsaElements::x}, {"y", &DsaElements::y},
};

// True when g^exponent mod p is value; the exponent may be the private value.
bool IsPublicValueOf(const DsaElements& e, const BIGNUM* exponent, const BIGNUM* value, bool& failed) {
    hvn::BignumPtr secret(BN_dup(exponent));
    hvn::BignumPtr result(BN_new());
    hvn::BnCtxPtr ctx(BN_CTX_new());
    if (!secret || !result || !ctx) return !(failed = true);
    BN_set_flags(secret.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp(result.get(), e.g.get(), secret.get(), e.p.get(), ctx.get())) return !(failed = true);
    return BN_cmp(result.get(), value) == 0;
}

enum class DsaRead { Key, NoKey, OutOfMemory };

// A value that can be the private x: 0 < x < q.
bool CanBePrivate(const BIGNUM* v, const BIGNUM* q) { return !BN_is_negative(v) && !BN_is_zero(v) && BN_cmp(v, q) < 0; }

// With both X and Y, the one whose power of g is the other is the private value x (this
// component writes y in X, .NET writes x in X); with only one, it is the public value y. Sizes
// come first, so no power is taken with a prime no SSH key has, and only a value shorter than q
// is tried as the exponent: one short exponentiation instead of a full-size one.
DsaRead ToDsaNumbers(DsaElements e, hvn::DsaNumbers& out) {
    if (!e.p || !e.q || !e.g || (!e.x && !e.y)) return DsaRead::NoKey;
    if (!hvn::DsaSizesAcceptable(e.p.get(), e.q.get(), e.g.get(), e.x ? e.x.get() : e.y.get())) return DsaRead::NoKey;
    hvn::BignumPtr publicValue, privateValue;
    if (e.x && e.y) {
        bool failed = false;
        if (CanBePrivate(e.y.get(), e.q.get()) && IsPublicValueOf(e, e.y.get(), e.x.get(), failed)) {
            publicValue = std::move(e.x);
            privateValue = std::move(e.y);
        } else if (!failed && CanBePrivate(e.x.get(), e.q.get()) && IsPublicValueOf(e, e.x.get(), e.y.get(), failed)) {
            publicValue = std::move(e.y);
            privateValue = std::move(e.x);
        } else {
            return failed ? DsaRead::OutOfMemory : DsaRead::NoKey;
        }
    } else {
        publicValue = e.x ? std::move(e.x) : std::move(e.y);
    }
    out = hvn::DsaNumbers{std::move(e.p), std::move(e.q), std::move(e.g), std::move(publicValue),
                          std::move(privateValue)};
    return DsaRead::Key;
}

const char* NameOf(const XmlElement& element) { return reinterpret_cast<const char*>(element.name.Ptr()); }

// Reads the root's children until the scan finds no further element; unknown names are skipped.
template <class Numbers, size_t N>
void ReadChildren(CSshBuffer& content, const ReadingName<Numbers> (&names)[N], Numbers& numbers) {
    while (std::unique_ptr<XmlElement> child = ExtractXmlElement(content)) {
        for (const ReadingName<Numbers>& known : names) {
            if (strcasecmp(NameOf(*child), known.name) == 0) {
                ParseXmlNumber(reinterpret_cast<char*>(child->content.MutablePtr()), numbers.*known.number);
                break;
            }
        }
    }
}

}  // namespace

HRESULT CKeys::ToXmlString(SSHKeyTypes KeyType, VARIANT_BOOL IncludePrivate, BSTR* ret) {
    return GuardedMember([&] {
        const bool includePrivate = IncludePrivate != 0;
        CSshBuffer out;
        bool written = false;
        if (KeyType == RSAkey) {
            if (!RsaSlot()) return ReportError(kErrKeysNotLoaded);
            const hvn::RsaFields k = hvn::GetRsaFields(RsaSlot());
            if (!k.d) return ReportError(kErrPublicKeyOnly);
            // RSAKeyValue holds two primes; the extra ones would be lost without a word.
            if (includePrivate && hvn::RsaHasExtraPrimes(RsaSlot())) return ReportError(kErrWriteKey);
            written = WriteKeyValue(out, "RSAKeyValue",
                                    {{"Modulus", k.n, false},
                                     {"Exponent", k.e, false},
                                     {"P", k.p, true},
                                     {"Q", k.q, true},
                                     {"DP", k.dmp1, true},
                                     {"DQ", k.dmq1, true},
                                     {"InverseQ", k.iqmp, true},
                                     {"D", k.d, true}},
                                    includePrivate);
        } else if (KeyType == DSAkey) {
            if (!DsaSlot()) return ReportError(kErrKeysNotLoaded);
            const hvn::DsaFields k = hvn::GetDsaFields(DsaSlot());
            if (!k.x) return ReportError(kErrPublicKeyOnly);
            written = WriteKeyValue(
                out, "DSAKeyValue",
                {{"P", k.p, false}, {"Q", k.q, false}, {"G", k.g, false}, {"X", k.y, false}, {"Y", k.x, true}},
                includePrivate);
        } else {
            // Keys2's Ed25519 and ECDSA keys: RSAKeyValue and DSAKeyValue cannot describe them.
            return ReportError(AdmitsType(KeyType) ? kErrNoFormForType : kErrInvalidKeyType);
        }
        if (!written) return E_OUTOFMEMORY;
        return StoreTextResult(reinterpret_cast<const char*>(out.Ptr()), ret);
    });
}

HRESULT CKeys::FromXmlString(BSTR XmlKey) {
    return GuardedMember([&] {
        const AnsiText xml = AnsiText::FromArgument(XmlKey);
        // White space, control characters and bytes above 0x7F are dropped wherever they stand.
        // The whole length is reserved once: growing per byte would copy the text again and again.
        CSshBuffer text;
        if (xml.size() >= UINT32_MAX - 1 || !text.Reserve(static_cast<uint32_t>(xml.size() + 1))) return E_OUTOFMEMORY;
        for (size_t i = 0; i < xml.size(); ++i) {
            const uint8_t c = xml.bytes()[i];
            if (c >= 0x21 && c <= 0x7F) text.Append(&c, 1);
        }
        if (!text.Ok()) return E_OUTOFMEMORY;

        std::unique_ptr<XmlElement> root = ExtractXmlElement(text);
        if (!root) return ReportError(kErrImportXml);

        if (strcasecmp(NameOf(*root), "rsakeyvalue") == 0) {
            hvn::RsaNumbers numbers;
            ReadChildren(root->content, kRsaNames, numbers);
            if (!numbers.n || !numbers.e) return ReportError(kErrImportXml);
            // Sizes before anything is computed with the numbers.
            if (!hvn::RsaSizesAcceptable(numbers.n.get(), numbers.e.get())) return ReportError(kErrImportXml);
            hvn::SshKey key = hvn::SshKey::FromRsa(hvn::MakeRsa(std::move(numbers)));
            if (!key || !hvn::KeyAcceptable(key)) return ReportError(kErrImportXml);
            StoreSlot(std::move(key));
            return S_OK;
        }
        if (strcasecmp(NameOf(*root), "dsakeyvalue") == 0) {
            DsaElements elements;
            ReadChildren(root->content, kDsaNames, elements);
            hvn::DsaNumbers numbers;
            const DsaRead read = ToDsaNumbers(std::move(elements), numbers);
            if (read == DsaRead::OutOfMemory) return E_OUTOFMEMORY;
            if (read != DsaRead::Key) return ReportError(kErrImportXml);
            hvn::SshKey key = hvn::SshKey::FromDsa(hvn::MakeDsa(std::move(numbers)));
            // y = g^x is known by now: only the rest of the check is left to pay.
            if (!key || !hvn::DsaKeyAcceptable(key.Dsa(), hvn::DsaPower::Known)) return ReportError(kErrImportXml);
            StoreSlot(std::move(key));
            return S_OK;
        }
        return ReportError(kErrInvalidKeyType);
    });
}
