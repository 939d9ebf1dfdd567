// Keys2's Sign, Verify, Certify, CertificateInfo and CertificateCheck, judged by ssh-keygen,
// and their errors: a clear code, and the slots as they were.
#include "tests/signing/signing_fixture.h"

#include "signing/certificate.h"
#include "signing/sshsig.h"

namespace signtest {
namespace {

using hvntest::Bstr;
using hvntest::ComPtr;
using hvntest::ReadFile;
using hvntest::TempDir;
using hvntest::Variant;
using hvntest::WriteFile;

// Signed both as a string and as a byte array, and written to the msg file for ssh-keygen. The
// newline is part of what is signed.
const std::string kMessage = "member data\n";

// A Keys2 object whose slot holds an ssh-keygen key (loaded through Load, as any caller would).
struct Slot {
    ComPtr<IKeys2> keys;
    // Names the slot inside the object that the key belongs to. Sign and StateOf take it to pick
    // the slot.
    SSHKeyTypes type;
    std::string keyFile;  // the private key; keyFile + ".pub" its line
};

// Load is given just the path, so the caller must pass a type that fits keygenType, or later calls
// would address a different slot. The type's number names the file, and an existing file is
// reused: a second call for the same type and directory loads the same key.
Slot LoadedSlot(const TempDir& dir, const std::string& keygenType, SSHKeyTypes type) {
    Slot s{hvntest::NewKeys2(), type, dir.File("key_" + std::to_string(type))};
    if (!std::filesystem::exists(s.keyFile)) {
        // The empty passphrase is why Load below can be called with its second argument missing.
        EXPECT_EQ(Sh("ssh-keygen -q -N '' -C slot -t " + keygenType + " -f " + s.keyFile).status, 0);
    }
    Bstr path(s.keyFile);
    EXPECT_EQ(s.keys->Load(path.get(), Variant::Missing().get()), S_OK) << keygenType;
    return s;
}

// For calls that must succeed. A failure is recorded but does not stop the test, so tests of
// errors call Sign directly and look at the HRESULT.
std::string SignText(IKeys2* keys, SSHKeyTypes type, VARIANT data, const std::string& ns, VARIANT hash) {
    Bstr out;
    Bstr n(ns);
    EXPECT_EQ(keys->Sign(type, data, n.get(), hash, out.put()), S_OK);
    return out.Text();
}

bool VerifyText(IKeys2* keys, const std::string& sig, VARIANT data, const std::string& ns, VARIANT pub) {
    Bstr s(sig), n(ns);
    // Starts as false so that a failed call cannot pass for a verified signature. A signature that
    // does not match is still S_OK, with false as the answer.
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(keys->Verify(s.get(), data, n.get(), pub, &ok), S_OK);
    return ok == VARIANT_TRUE;
}

// Wraps the text as a one-dimensional array of bytes, the other form in which Sign and Verify take
// data. The array is handed over to the returned Variant.
Variant Bytes(const std::string& text) {
    Variant v;
    v.get().vt = VT_ARRAY | VT_UI1;
    v.get().parray = hvntest::NewArray(std::vector<uint8_t>(text.begin(), text.end()), 0);
    return v;
}

TEST(Keys2Signing, SignaturesOfEverySlotType) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    WriteFile(dir.File("msg"), kMessage);
    const struct {
        const char* keygenType;
        SSHKeyTypes type;
    } cases[] = {{"rsa", RSAkey}, {"dsa", DSAkey}, {"ed25519", ED25519key}, {"ecdsa -b 384", ECDSAkey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keygenType);
        Slot slot = LoadedSlot(dir, c.keygenType, c.type);
        // Taken before any signing, and compared at the end of the round to show that neither Sign
        // nor Verify changes the slot.
        const auto before = hvntest::StateOf(slot.keys.get(), c.type);
        for (bool asBytes : {false, true}) {
            // The first pass signs a string with the default hash, the second a byte array with
            // sha256. Both signatures are checked against the same msg file, so both forms must
            // come down to the same bytes.
            Variant data = asBytes ? Bytes(kMessage) : Variant::Str(kMessage);
            Variant hash = asBytes ? Variant::Str("sha256") : Variant::Missing();
            const std::string armored = SignText(slot.keys.get(), c.type, data.get(), "file", hash.get());
            WriteFile(dir.File("msg.sig"), armored);
            // check-novalidate tests the signature and namespace without an allowed signers file
            // or an identity, so nothing but the signature itself is judged.
            const auto keygen = Sh("ssh-keygen -Y check-novalidate -n file -s " + dir.File("msg.sig") + " < " +
                                   dir.File("msg"));
            EXPECT_EQ(keygen.status, 0) << keygen.output;
            // Against the slot, against the key's line, and the other data: the answer, never an error.
            Variant line = Variant::Str(ReadFile(slot.keyFile + ".pub"));
            EXPECT_TRUE(VerifyText(slot.keys.get(), armored, data.get(), "file", Variant::Missing().get()));
            // The data is a string here in both passes, so a signature made over a byte array must
            // also verify against the equal string.
            EXPECT_TRUE(VerifyText(slot.keys.get(), armored, Variant::Str(kMessage).get(), "file", line.get()));
            // One added character must turn the answer to false while the call still returns S_OK,
            // which VerifyText checks.
            EXPECT_FALSE(VerifyText(slot.keys.get(), armored, Variant::Str(kMessage + ".").get(), "file",
                                    Variant::Missing().get()));
        }
        // ssh-keygen's own signature verifies against the slot.
        std::filesystem::remove(dir.File("msg.sig"));
        // ssh-keygen writes to msg.sig, the name our own signature was stored under. With the old
        // file removed, what is read next can only be ssh-keygen's. The namespace is "git" this
        // time, so "file" is not the only one tried.
        ASSERT_EQ(Sh("ssh-keygen -q -Y sign -f " + slot.keyFile + " -n git " + dir.File("msg")).status, 0);
        EXPECT_TRUE(VerifyText(slot.keys.get(), ReadFile(dir.File("msg.sig")), Variant::Str(kMessage).get(), "git",
                               Variant::Missing().get()));
        EXPECT_EQ(hvntest::StateOf(slot.keys.get(), c.type), before);
    }
}

TEST(Keys2Signing, SignAndVerifyErrors) {
    TempDir dir;
    Slot slot = LoadedSlot(dir, "ed25519", ED25519key);
    const std::string armored = SignText(slot.keys.get(), ED25519key, Variant::Str(kMessage).get(), "file",
                                         Variant::Missing().get());
    IKeys2* k = slot.keys.get();
    Bstr out, ns("file"), empty(""), sig(armored), cut(armored.substr(0, armored.size() / 2));
    // Starts as true so that a failing Verify that wrote false would be noticed below.
    VARIANT_BOOL ok = VARIANT_TRUE;
    Variant data = Variant::Str(kMessage);
    EXPECT_TRUE(hvntest::IsKeys2Error(k->Sign(ED25519key, data.get(), ns.get(), Variant::Str("sha1").get(), out.put()), 30018));
    // Only an Ed25519 key was loaded, so the RSA slot is empty. That has a different code from the
    // next call, where 7 is not a slot type at all.
    EXPECT_TRUE(hvntest::IsKeys2Error(k->Sign(RSAkey, data.get(), ns.get(), Variant::Missing().get(), out.put()), 30010));
    EXPECT_TRUE(hvntest::IsKeys2Error(k->Sign(static_cast<SSHKeyTypes>(7), data.get(), ns.get(), Variant::Missing().get(), out.put()), 30002));
    // An empty namespace and data that is neither text nor bytes are faults in the arguments, so
    // they give E_INVALIDARG and not one of the numbered Keys2 errors.
    EXPECT_EQ(k->Sign(ED25519key, data.get(), empty.get(), Variant::Missing().get(), out.put()), E_INVALIDARG);
    EXPECT_EQ(k->Sign(ED25519key, Variant::I4(5).get(), ns.get(), Variant::Missing().get(), out.put()), E_INVALIDARG);
    // Half of the armored text cannot be read as a signature, which is an error and not the answer
    // false.
    EXPECT_TRUE(hvntest::IsKeys2Error(k->Verify(cut.get(), data.get(), ns.get(), Variant::Missing().get(), &ok), 30016));
    Bstr git("git");
    // A namespace other than the signed one is reported as an error of its own, unlike changed
    // data, which gives S_OK and false.
    EXPECT_TRUE(hvntest::IsKeys2Error(k->Verify(sig.get(), data.get(), git.get(), Variant::Missing().get(), &ok), 30017));
    EXPECT_TRUE(hvntest::IsKeys2Error(k->Verify(sig.get(), data.get(), ns.get(), Variant::Str("not a key").get(), &ok), 30006));
    EXPECT_EQ(ok, VARIANT_TRUE);  // left alone on failure
    // The same string was passed to every failing Sign above, so none of them produced output.
    EXPECT_TRUE(out.Text().empty());

    // A slot with only the public half cannot sign; a text the code page cannot carry is refused.
    ComPtr<IKeys2> pub = hvntest::NewKeys2();
    // The copy has the same public key without the private half, so the slot is filled but cannot
    // sign. The code therefore differs from that of an empty slot.
    hvntest::CopyKey(slot.keys.get(), pub.get(), ED25519key, hvntest::KeyCopy::PublicHalf);
    EXPECT_TRUE(hvntest::IsKeys2Error(pub->Sign(ED25519key, data.get(), ns.get(), Variant::Missing().get(), out.put()), 30011));
    Bstr wide = Bstr::FromUnits(u"\u4e2d");
    Variant wideData;
    wideData.get().vt = VT_BSTR;
    // The Variant gets its own copy, because wide keeps ownership of the string that get returns.
    wideData.get().bstrVal = SysAllocString(wide.get());
    EXPECT_TRUE(hvntest::IsKeys2Error(k->Sign(ED25519key, wideData.get(), ns.get(), Variant::Missing().get(), out.put()), 30021));
}

TEST(Keys2Signing, CertificatesListedAndChecked) {
    REQUIRE_TOOL("ssh-keygen");
    TempDir dir;
    Slot ca = LoadedSlot(dir, "rsa", RSAkey);
    ASSERT_EQ(Sh("ssh-keygen -q -N '' -C subject -t ed25519 -f " + dir.File("user")).status, 0);
    Bstr line(ReadFile(dir.File("user.pub"))), id("member id"), principals("alice,bob"), after("20250101Z"),
        before("+52w"), kind("user"), out;
    // This is 2^64 - 1, the largest serial. It is passed as text because it does not fit a signed
    // 64-bit integer.
    Variant serial = Variant::Str("18446744073709551615");
    // One option to a line, since values may hold spaces and commas. The text mixes CRLF and LF
    // and ends with a newline, all of which must be accepted without leaving a stray character in
    // a value.
    Variant options = Variant::Str("force-command=/bin/echo hi\r\nsource-address=10.0.0.0/8,::1\nno-pty\n");
    // The CA is the object's RSA slot. The subject is given only as its public line, so its
    // private key is never needed.
    ASSERT_EQ(ca.keys->Certify(RSAkey, line.get(), id.get(), principals.get(), after.get(), before.get(), kind.get(),
                               serial.get(), options.get(), out.put()),
              S_OK);
    const std::string cert = out.Text();
    WriteFile(dir.File("user-cert.pub"), cert + "\n");
    const std::string listed = Sh("ssh-keygen -L -f " + dir.File("user-cert.pub")).output;
    EXPECT_NE(listed.find("Serial: 18446744073709551615"), std::string::npos) << listed;
    EXPECT_NE(listed.find("force-command /bin/echo hi"), std::string::npos) << listed;
    // no-pty takes away a permission that a user certificate otherwise gets by default, so its
    // absence is what shows that the option was applied.
    EXPECT_EQ(listed.find("permit-pty"), std::string::npos) << listed;
    // The comment is carried over from the subject's public line, where ssh-keygen put "subject".
    // It also ends the text, so Certify adds no newline and the file write above supplies one.
    EXPECT_EQ(cert.substr(cert.rfind(' ') + 1), "subject");

    Bstr certLine(cert), info;
    ASSERT_EQ(ca.keys->CertificateInfo(certLine.get(), info.put()), S_OK);
    // CertificateInfo sees a line and not a file, so the leading file name is added here before
    // the texts are compared.
    EXPECT_EQ(dir.File("user-cert.pub") + ":\n" + info.Text(), listed);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(ca.keys->CertificateCheck(certLine.get(), Variant::Missing().get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(ca.keys->CertificateCheck(certLine.get(), Variant::Str(ReadFile(ca.keyFile + ".pub")).get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    // The subject's key did not sign the certificate. The call succeeds and answers false, because
    // only a certificate that cannot be read is an error.
    EXPECT_EQ(ca.keys->CertificateCheck(certLine.get(), Variant::Str(ReadFile(dir.File("user.pub"))).get(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);

    // ssh-keygen's certificate of the same key, read by CertificateInfo as ssh-keygen lists it.
    ASSERT_EQ(Sh("ssh-keygen -q -s " + ca.keyFile + " -I theirs -h -n h.example " + dir.File("user.pub")).status, 0);
    // ssh-keygen has written its host certificate over the one saved from Certify, so this reads
    // the new one, and the listing is run again below instead of reusing the earlier text.
    Bstr theirs(ReadFile(dir.File("user-cert.pub")));
    ASSERT_EQ(ca.keys->CertificateInfo(theirs.get(), info.put()), S_OK);
    EXPECT_EQ(dir.File("user-cert.pub") + ":\n" + info.Text(), Sh("ssh-keygen -L -f " + dir.File("user-cert.pub")).output);

    // Bad requests and bad certificates: clear codes, nothing made.
    auto certify = [&](const std::string& p, const std::string& a, const std::string& b, const std::string& t,
                       VARIANT s, VARIANT o) {
        // The CA slot, subject and ID stay fixed and good, so a refusal comes from the arguments
        // that vary. The result is new for each call, so the check that it is empty speaks for
        // that call alone.
        Bstr pb(p), ab(a), bb(b), tb(t), result;
        const HRESULT hr = ca.keys->Certify(RSAkey, line.get(), id.get(), pb.get(), ab.get(), bb.get(), tb.get(), s, o,
                                            result.put());
        EXPECT_TRUE(result.Text().empty());
        return hr;
    };
    Variant none = Variant::Missing();
    Variant badOption = Variant::Str("no-such-option");
    Variant negative = Variant::I4(-1);
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("al\tice", "", "", "user", none.get(), none.get()), 30020));
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a,,b", "", "", "user", none.get(), none.get()), 30020));
    // This start lies before 1970, where Unix time begins, and the end in the next call lies past
    // February 2106, where an unsigned 32-bit count of seconds runs out.
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a", "19691231Z", "", "user", none.get(), none.get()), 30020));
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a", "", "21070101Z", "user", none.get(), none.get()), 30020));
    // Each time is acceptable alone, but together they end the interval two days before it starts.
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a", "+1d", "-1d", "user", none.get(), none.get()), 30020));
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a", "", "", "group", none.get(), none.get()), 30020));
    // Converted to unsigned 64 bits, -1 would become the very serial accepted above, so the sign
    // has to be checked before any conversion.
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a", "", "", "user", negative.get(), none.get()), 30020));
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a", "", "", "user", none.get(), badOption.get()), 30020));
    // These same options were accepted for a user certificate above. It is asking for a host
    // certificate that makes them a bad request.
    EXPECT_TRUE(hvntest::IsKeys2Error(certify("a", "", "", "host", none.get(), options.get()), 30020));
    Bstr damaged(cert.substr(0, cert.size() / 2)), result;
    EXPECT_TRUE(hvntest::IsKeys2Error(ca.keys->CertificateInfo(damaged.get(), result.put()), 30019));
    // A damaged certificate gives an error from the check as well, so a caller can tell it from a
    // readable one signed by another key, where the answer is false.
    EXPECT_TRUE(hvntest::IsKeys2Error(ca.keys->CertificateCheck(damaged.get(), none.get(), &ok), 30019));
}

}  // namespace
}  // namespace signtest
