// ToXmlString and FromXmlString: a slot's key as RSAKeyValue or DSAKeyValue XML, and back.
// In this vocabulary the DSA element X carries the public value y and Y the private value x;
// stored XML relies on that.
#include "component/keys.h"

#include <strings.h>

#include "component/conventions.h"
#include "component/errors.h"
#include "encoding/key_fields.h"
#include "encoding/ssh_buffer.h"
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

constexpr ReadingName<hvn::DsaNumbers> kDsaNames[] = {
    {"p", &hvn::DsaNumbers::p}, {"q", &hvn::DsaNumbers::q}, {"g", &hvn::DsaNumbers::g},
    {"x", &hvn::DsaNumbers::y}, {"y", &hvn::DsaNumbers::x},
};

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
            return ReportError(kErrInvalidKeyType);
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
            hvn::RsaPtr key = hvn::MakeRsa(std::move(numbers));
            if (!key) return ReportError(kErrImportXml);
            StoreRsa(std::move(key));
            return S_OK;
        }
        if (strcasecmp(NameOf(*root), "dsakeyvalue") == 0) {
            hvn::DsaNumbers numbers;
            ReadChildren(root->content, kDsaNames, numbers);
            if (!numbers.p || !numbers.q || !numbers.g || !numbers.y) return ReportError(kErrImportXml);
            hvn::DsaPtr key = hvn::MakeDsa(std::move(numbers));
            if (!key) return ReportError(kErrImportXml);
            StoreDsa(std::move(key));
            return S_OK;
        }
        return ReportError(kErrInvalidKeyType);
    });
}
