/*
 * Checks reading keys from XML in four ways: text written by ToXmlString is read back, a table of
 * hand-built texts is either loaded or refused, a null string is passed, and an oversized DSA key
 * is read in a child. The texts are assembled from the Base64 numbers of the shared generated
 * keys, so the expected results come from those same numbers. The shared object has to stay
 * unchanged, therefore each load goes into a copy or a new object. The round trip and the table
 * also compare the slot that the text does not address, which shows that a load touches one slot
 * only.
 */
#include "xml_test_util.h"
#include "tests/privkey/privkey_test_util.h"

#include <functional>

using namespace hvntest;
using namespace xmltest;

namespace {

// Everything except RSAkey maps to RSAkey, so the result means something only for the two real key
// types.
SSHKeyTypes Other(SSHKeyTypes type) { return type == RSAkey ? DSAkey : RSAkey; }

// The getter hands the SAFEARRAY over to its caller, so the bytes are copied out first and the
// array is destroyed afterwards.
std::vector<uint8_t> PrivateBlob(IKeys* keys, SSHKeyTypes type) {
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(keys->get_PrivateKeyData(type, &array), S_OK);
    std::vector<uint8_t> bytes = ReadArray(array).bytes;
    SafeArrayDestroy(array);
    return bytes;
}

}  // namespace

// Two key types, with and without private numbers, each loaded into two targets, make eight loads.
// The copy starts with a full key pair, so the public-only loads also show that the old private
// half does not survive next to the new public numbers.
TEST(FromXmlString, OwnOutputRoundTrips) {
    for (SSHKeyTypes type : {RSAkey, DSAkey}) {
        for (VARIANT_BOOL includePrivate : {VARIANT_FALSE, VARIANT_TRUE}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << " includePrivate " << includePrivate);
            const std::string xml = ToXml(GeneratedKeys(), type, includePrivate);
            ComPtr<IKeys> keys = CopyOfGeneratedKeys();
            ComPtr<IKeys> fresh = NewKeys();
            // Over a key pair of the other type's slot, and into an empty object.
            for (IKeys* target : {keys.get(), fresh.get()}) {
                // Taken before the load, so that the comparison afterwards covers both situations:
                // a filled other slot in the copy and an empty one in the new object.
                const SlotState other = StateOf(target, Other(type));
                Bstr text(xml);
                // Fatal on failure, because the comparisons below would otherwise look at the key
                // that was there before.
                ASSERT_EQ(target->FromXmlString(text.get()), S_OK);
                EXPECT_EQ(StateOf(target, Other(type)), other);
                EXPECT_EQ(PublicKeyData(target, type), PublicKeyData(GeneratedKeys(), type));
                EXPECT_EQ(FingerPrintData(target, type, 0), FingerPrintData(GeneratedKeys(), type, 0));
                if (includePrivate) {
                    // Writing the loaded key again must give the identical text, which covers each
                    // private element by itself; the blob comparison below checks the same key
                    // through a second output format.
                    EXPECT_EQ(ToXml(target, type, VARIANT_TRUE), xml);
                    EXPECT_EQ(PrivateBlob(target, type), PrivateBlob(GeneratedKeys(), type));
                } else {
                    Bstr out;
                    // A slot with only the public half refuses ToXmlString even when no private
                    // numbers are asked for, so VARIANT_FALSE gives the same error as
                    // get_PrivateKey.
                    EXPECT_KEYS_ERROR(target->ToXmlString(type, VARIANT_FALSE, out.put()), kErrPublicKeyOnly);
                    EXPECT_KEYS_ERROR(target->get_PrivateKey(type, out.put()), kErrPublicKeyOnly);
                }
            }
        }
    }
}

namespace {

// The parts of the generated keys' texts the cases are built from.
struct Parts {
    std::string n, e, d, p, q, dmp1, dmq1, iqmp;  // RSA
    // The leading d stands for the DSA key: dp and dq are its P and Q, dy is the public value and
    // dx the private one. They are not the RSA exponents for P and Q, which are dmp1 and dmq1
    // above.
    std::string dp, dq, dg, dy, dx;               // DSA
};

// Built on the first call and shared from then on. The initializers are matched to the members by
// position and all members are strings, so a changed order in Parts would still compile and
// silently mix up the numbers.
const Parts& P() {
    static const Parts parts = [] {
        const hvn::RsaFields r = GeneratedRsa();
        const hvn::DsaFields d = GeneratedDsa();
        return Parts{Base64Of(r.n), Base64Of(r.e),  Base64Of(r.d),  Base64Of(r.p),    Base64Of(r.q),
                     Base64Of(r.dmp1), Base64Of(r.dmq1), Base64Of(r.iqmp), Base64Of(d.p), Base64Of(d.q),
                     Base64Of(d.g), Base64Of(d.y),  Base64Of(d.x)};
    }();
    return parts;
}

std::string Rsa(const std::string& children) { return "<RSAKeyValue>" + children + "</RSAKeyValue>"; }
std::string Dsa(const std::string& children) { return "<DSAKeyValue>" + children + "</DSAKeyValue>"; }
std::string RsaPublic() { return Element("Modulus", P().n) + Element("Exponent", P().e); }
// The public value goes into X, the way ToXmlString writes it. A case that adds the private value
// in this vocabulary puts it into Y.
std::string DsaPublic() {
    return Element("P", P().dp) + Element("Q", P().dq) + Element("G", P().dg) + Element("X", P().dy);
}

// n of the RSA slot in Base64, and whether the key has d.
std::string ModulusOf(IKeys* keys) { return Base64Of(hvn::GetRsaFields(Impl(keys)->RsaSlot()).n); }

// The bytes are fixed, not random: byte i is (i * 131 + 7) modulo 256, so byte 1 is 138. A case
// can therefore build its expected value by a second call. The first byte becomes 0xC5, whose top
// bit is set, so n bytes make a number of exactly 8 * n bits. n must be at least 1.
std::vector<uint8_t> RandomBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    bytes[0] = 0xC5;
    return bytes;
}

// The Base64 of a number plus delta.
std::string Changed(const BIGNUM* number, long delta) {
    // Works on a duplicate, since the number belongs to the shared key. The sign of delta selects
    // the function because OpenSSL's word arithmetic takes an unsigned word; a delta of -1 turns
    // the odd prime P into an even number.
    hvn::BignumPtr b(BN_dup(number));
    if (delta < 0) {
        BN_sub_word(b.get(), static_cast<BN_ULONG>(-delta));
    } else {
        BN_add_word(b.get(), static_cast<BN_ULONG>(delta));
    }
    return Base64Of(b.get());
}

// As a modulus: odd.
std::vector<uint8_t> OddBytes(size_t n) {
    std::vector<uint8_t> bytes = RandomBytes(n);
    // The last byte is the lowest one in big-endian order, so setting its low bit makes the number
    // odd. With n = 2048 it changes from 0x84 to 0x85; the bit length stays the same.
    bytes.back() |= 1;
    return bytes;
}

// The texts and views are functions, so that the static table does not generate keys while the
// program is still initializing; they run when the test reaches their case. A refused case gives
// only name, xml and code, and the test does not look at its other members.
struct ReadCase {
    const char* name;
    std::function<std::string()> xml;
    int32_t code;  // 0: loads
    SSHKeyTypes type;
    bool hasPrivate;
    std::function<std::string(IKeys*)> loaded;  // a view of the loaded key ...
    std::function<std::string()> expected;      // ... and what it must be
};

std::string PublicRsaView(IKeys* keys) { return ModulusOf(keys) + " " + Base64Of(hvn::GetRsaFields(Impl(keys)->RsaSlot()).e); }
std::string ExpectedRsaView() { return P().n + " " + P().e; }
// A missing x prints as nothing, so the view of a public key ends in "x=". The labels keep y and x
// apart, which matters because the XML may carry them in either order.
std::string DsaView(IKeys* keys) {
    const hvn::DsaFields d = hvn::GetDsaFields(Impl(keys)->DsaSlot());
    return Base64Of(d.p) + Base64Of(d.q) + Base64Of(d.g) + " y=" + Base64Of(d.y) + " x=" + (d.x ? Base64Of(d.x) : "");
}

// Loading cases come first, refused ones after them. Text that ends the scan early is no error in
// itself: what was read until then counts, so a bad tag after Modulus and Exponent still loads a
// public key, while one before them is refused. A properly closed root with another name gives
// kErrInvalidKeyType, the other refusals kErrImportXml. An attribute on the root belongs to its
// name, so the plain closing tag does not match it. The size limit is tested from both sides:
// 16384 bits load, 16392 do not.
const ReadCase kReadCases[] = {
    {"indentation, line breaks and TABs, value broken over lines",
     [] {
         std::string modulus;
         // The 1024-bit modulus has 172 Base64 characters, which makes five pieces, four of 40 and
         // one of 12, each behind a line break and indentation.
         for (size_t i = 0; i < P().n.size(); i += 40) modulus += "\r\n      " + P().n.substr(i, 40);
         return "<RSAKeyValue>\r\n  <Modulus>" + modulus + "\r\n  </Modulus>\n\t<Exponent> " + P().e +
                " </Exponent>\n</RSAKeyValue>\n";
     },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"white space inside the tags",
     [] { return "< RSAKeyValue >< Modulus >" + P().n + "</ Modulus ><Exponent>" + P().e + "</Exponent ></RSAKeyValue>"; },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"bytes above 0x7F and control characters dropped",
     [] {
         // The foreign bytes stand in front of the value and again after its tenth character, so
         // dropping them must also join the two pieces into one valid Base64 text.
         return Rsa("<Modulus>\xA0" + P().n.substr(0, 10) + "\xE9\x01" + P().n.substr(10) + "</Modulus>" +
                    Element("Exponent", P().e));
     },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"lower-case names",
     [] { return "<rsakeyvalue><modulus>" + P().n + "</modulus><exponent>" + P().e + "</exponent></rsakeyvalue>"; },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"mixed-case names",
     [] { return "<rsaKEYvalue><MODULUS>" + P().n + "</MODULUS><eXponent>" + P().e + "</eXponent></rsaKEYvalue>"; },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"unknown elements skipped",
     [] { return Rsa(Element("Foo", "bar") + Element("Modulus", P().n) + Element("J", "AQAB") + Element("Exponent", P().e)); },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"two Modulus elements: the second counts",
     [] { return Rsa(Element("Modulus", "AQAB") + Element("Exponent", P().e) + Element("Modulus", P().n)); },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"leading zero bytes add nothing",
     [] {
         std::vector<uint8_t> padded = BytesOf(GeneratedRsa().n);
         // Makes 130 bytes out of 128 with the same numeric value; the view encodes the loaded
         // modulus without leading zeros, so it must equal the unpadded text.
         padded.insert(padded.begin(), 2, 0);
         return Rsa(Element("Modulus", Base64Of(padded)) + Element("Exponent", P().e));
     },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"value between angle brackets", [] { return Rsa("<Modulus><" + P().n + "></Modulus>" + Element("Exponent", P().e)); },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"mismatched closing tag ends the scan: later D is not read",
     [] { return Rsa(RsaPublic() + "<P>" + P().p + "</p>" + Element("D", P().d)); },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"D without the other private numbers",
     [] { return Rsa(RsaPublic() + Element("D", P().d)); },
     0, RSAkey, true, [](IKeys* k) { return ToXml(k, RSAkey, VARIANT_TRUE); },
     [] { return Rsa(RsaPublic() + Element("D", P().d)); }},
    {"P, Q and DP without D",
     [] { return Rsa(RsaPublic() + Element("P", P().p) + Element("Q", P().q) + Element("DP", P().dmp1)); },
     0, RSAkey, false, PublicRsaView, ExpectedRsaView},
    {"modulus of 16384 bits, the largest an SSH key has",
     [] { return Rsa(Element("Modulus", Base64Of(OddBytes(2048))) + Element("Exponent", P().e)); },
     0, RSAkey, false, ModulusOf, [] { return Base64Of(OddBytes(2048)); }},
    {"DSA: public value in X, private value in Y",
     [] { return Dsa(DsaPublic() + Element("Y", P().dx)); },
     0, DSAkey, true, DsaView, [] { return P().dp + P().dq + P().dg + " y=" + P().dy + " x=" + P().dx; }},
    {"DSA in .NET's vocabulary: private value in X, public value in Y",
     [] { return Dsa(Element("P", P().dp) + Element("Q", P().dq) + Element("G", P().dg) + Element("X", P().dx) +
                     Element("Y", P().dy)); },
     0, DSAkey, true, DsaView, [] { return P().dp + P().dq + P().dg + " y=" + P().dy + " x=" + P().dx; }},
    {"DSA with one value only, in Y as .NET writes it: the public value",
     [] { return Dsa(Element("P", P().dp) + Element("Q", P().dq) + Element("G", P().dg) + Element("Y", P().dy)); },
     0, DSAkey, false, DsaView, [] { return P().dp + P().dq + P().dg + " y=" + P().dy + " x="; }},
    {"DSA: lower-case names, J, Seed and PgenCounter skipped",
     [] {
         // With only one of X and Y present, that value is taken as the public one, here from X.
         // The skipped elements carry valid Base64, so reading one of them by mistake would not be
         // noticed as a decoding error but as a wrong key.
         return "<dsakeyvalue><p>" + P().dp + "</p><q>" + P().dq + "</q><g>" + P().dg + "</g>" + Element("J", "AQAB") +
                "<x>" + P().dy + "</x>" + Element("Seed", "AQAB") + Element("PgenCounter", "Ag==") + "</dsakeyvalue>";
     },
     0, DSAkey, false, DsaView, [] { return P().dp + P().dq + P().dg + " y=" + P().dy + " x="; }},

    {"empty text", [] { return std::string(); }, kErrImportXml},
    {"white space only", [] { return std::string(" \r\n\t "); }, kErrImportXml},
    {"no angle brackets", [] { return P().n; }, kErrImportXml},
    {"XML declaration in front",
     [] { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + Rsa(RsaPublic()); }, kErrImportXml},
    {"comment in front", [] { return "<!-- key -->" + Rsa(RsaPublic()); }, kErrImportXml},
    {"attribute on the root",
     [] { return "<RSAKeyValue xmlns=\"http://www.w3.org/2000/09/xmldsig#\">" + RsaPublic() + "</RSAKeyValue>"; },
     kErrImportXml},
    {"root without its closing tag", [] { return "<RSAKeyValue>" + RsaPublic(); }, kErrImportXml},
    {"empty root", [] { return Rsa(""); }, kErrImportXml},
    {"root wrapped in KeyValue", [] { return "<KeyValue>" + Rsa(RsaPublic()) + "</KeyValue>"; }, kErrInvalidKeyType},
    {"unknown root", [] { return Element("ECKeyValue", RsaPublic()); }, kErrInvalidKeyType},
    {"Modulus only", [] { return Rsa(Element("Modulus", P().n)); }, kErrImportXml},
    {"Exponent only", [] { return Rsa(Element("Exponent", P().e)); }, kErrImportXml},
    {"Modulus that is no Base64", [] { return Rsa(Element("Modulus", P().n + "*") + Element("Exponent", P().e)); },
     kErrImportXml},
    {"mismatched closing tag before a required number",
     [] { return Rsa("<Modulus>" + P().n + "</modulus>" + Element("Exponent", P().e)); }, kErrImportXml},
    {"empty child ends the scan", [] { return Rsa("<P></P>" + RsaPublic()); }, kErrImportXml},
    {"modulus of 16392 bits", [] { return Rsa(Element("Modulus", Base64Of(OddBytes(2049))) + Element("Exponent", P().e)); },
     kErrImportXml},
    {"number beyond the 8192-byte decoding area",
     [] { return Rsa(Element("Modulus", Base64Of(RandomBytes(8193))) + Element("Exponent", P().e)); }, kErrImportXml},
    {"DSA with X and Y that are no key pair either way",
     [] { return Dsa(DsaPublic() + Element("Y", P().dy)); }, kErrImportXml},
    {"DSA with a zero P", [] { return Dsa(Element("P", "AA==") + Element("Q", P().dq) + Element("G", P().dg) +
                                          Element("X", P().dy) + Element("Y", P().dx)); }, kErrImportXml},
    {"DSA with an even P", [] { return Dsa(Element("P", Changed(GeneratedDsa().p, -1)) + Element("Q", P().dq) +
                                           Element("G", P().dg) + Element("X", P().dy) + Element("Y", P().dx)); },
     kErrImportXml},
    {"DSA whose Q does not divide P - 1", [] { return Dsa(Element("P", P().dp) + Element("Q", Changed(GeneratedDsa().q, 2)) +
                                                          Element("G", P().dg) + Element("X", P().dy) + Element("Y", P().dx)); },
     kErrImportXml},
    {"RSA with a damaged D", [] { return Rsa(RsaPublic() + Element("P", P().p) + Element("Q", P().q) +
                                             Element("DP", P().dmp1) + Element("DQ", P().dmq1) +
                                             Element("InverseQ", P().iqmp) + Element("D", Changed(GeneratedRsa().d, 2))); },
     kErrImportXml},
    {"DSA without G",
     [] { return Dsa(Element("P", P().dp) + Element("Q", P().dq) + Element("X", P().dy)); }, kErrImportXml},
    {"DSA with an empty G ending the scan",
     [] { return Dsa(Element("P", P().dp) + Element("Q", P().dq) + "<G></G>" + Element("G", P().dg) + Element("X", P().dy)); },
     kErrImportXml},
};

}  // namespace

// Each case starts from a new copy with both slots filled, so no case depends on an earlier one,
// and there is always an old key that a refused text must leave in place.
TEST(FromXmlString, ReaderCases) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        ComPtr<IKeys> keys = CopyOfGeneratedKeys();
        const SlotState rsa = StateOf(keys.get(), RSAkey);
        const SlotState dsa = StateOf(keys.get(), DSAkey);
        Bstr text(c.xml());
        if (c.code != 0) {
            EXPECT_KEYS_ERROR(keys->FromXmlString(text.get()), c.code);
            // A refusal must not leave a half-loaded key behind, so both slots are compared,
            // including the one the text was meant for.
            EXPECT_EQ(StateOf(keys.get(), RSAkey), rsa);
            EXPECT_EQ(StateOf(keys.get(), DSAkey), dsa);
            continue;
        }
        ASSERT_EQ(keys->FromXmlString(text.get()), S_OK);
        EXPECT_EQ(StateOf(keys.get(), Other(c.type)), c.type == RSAkey ? dsa : rsa);
        // The copy had a private key in this slot, so false here means that the load replaced the
        // whole key instead of merging the new numbers into it.
        EXPECT_EQ(StateOf(keys.get(), c.type).hasPrivate, c.hasPrivate);
        EXPECT_EQ(c.loaded(keys.get()), c.expected());
    }
}

// By COM convention a null BSTR is an empty string, so the expected error is the one of the empty
// text in the table, not a pointer error.
TEST(FromXmlString, NullStringIsEmptyText) {
    ComPtr<IKeys> keys = NewKeys();
    EXPECT_KEYS_ERROR(keys->FromXmlString(nullptr), kErrImportXml);
    EXPECT_FALSE(SlotFilled(keys.get(), RSAkey));
}

TEST(FromXmlString, SizesNoSshKeyHasAreRefusedBeforeAnyPower) {
    // A 30000-bit DSA key with full-size X and Y: telling the vocabularies apart by powers of
    // that size took minutes.
    hvn::BignumPtr big(BN_new());
    BN_set_bit(big.get(), 30000);
    // Gives 2^30000 + 1, an odd number of 30001 bits. It takes 3751 bytes, well inside the
    // decoding area, so the refusal must come from the size check and not from the Base64 decoder.
    BN_add_word(big.get(), 1);
    const std::string b = Base64Of(big.get());
    const std::string xml = Dsa(Element("P", b) + Element("Q", b) + Element("G", b) + Element("X", b) + Element("Y", b));
    // The lambda creates its own key object inside the child and returns the HRESULT, which is
    // compared with the status for kErrImportXml.
    EXPECT_EQ(privtest::InBoundedChild([&] {
                  ComPtr<IKeys> keys = NewKeys();
                  return keys->FromXmlString(Bstr(xml).get());
              }),
              KeysErrorStatus(kErrImportXml));
}
