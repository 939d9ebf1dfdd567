/*
 * Holds the registry content of two classes as scripts and applies or removes it. Each public
 * function pairs a script with its class and type library identifiers. The shared runner turns
 * these into text and passes them, with the module path, to the registrar, which gets the same
 * script for both directions.
 */
#include "component/registration_script.h"

#include <string>

#include "component/hvnkeys.h"
#include "platform/registrar.h"
#include "platform/com_api.h"
#include "platform/module_api.h"

// %CLSID% and %LIBID% come from the identifiers in hvnkeys.h, so the script cannot disagree
// with them.
extern const char kKeysRegistrationScript[];
HVN_RESOURCE("REGISTRY", 101) const char kKeysRegistrationScript[] = R"RGS(
key     Halvenor.Keys.1 = "Keys Class"
key     Halvenor.Keys.1\CLSID = "%CLSID%"
key     Halvenor.Keys = "Keys Class"
key     Halvenor.Keys\CLSID = "%CLSID%"
key     Halvenor.Keys\CurVer = "Halvenor.Keys.1"
keep    CLSID
replace CLSID\%CLSID% = "Keys Class"
key     CLSID\%CLSID%\ProgID = "Halvenor.Keys.1"
key     CLSID\%CLSID%\VersionIndependentProgID = "Halvenor.Keys"
replace CLSID\%CLSID%\Programmable
key     CLSID\%CLSID%\InprocServer32 = "%MODULE%"
value   CLSID\%CLSID%\InprocServer32 ThreadingModel = "Apartment"
key     CLSID\%CLSID%\TypeLib = "%LIBID%"
)RGS";

// Keys2 beside Keys: its own ProgID and class key. The version-independent ProgID stays Keys's
// (its CurVer is "Halvenor.Keys.1"), so this script neither writes nor removes it.
extern const char kKeys2RegistrationScript[];
HVN_RESOURCE("REGISTRY", 102) const char kKeys2RegistrationScript[] = R"RGS(
key     Halvenor.Keys.2 = "Keys2 Class"
key     Halvenor.Keys.2\CLSID = "%CLSID%"
keep    CLSID
replace CLSID\%CLSID% = "Keys2 Class"
key     CLSID\%CLSID%\ProgID = "Halvenor.Keys.2"
key     CLSID\%CLSID%\VersionIndependentProgID = "Halvenor.Keys"
replace CLSID\%CLSID%\Programmable
key     CLSID\%CLSID%\InprocServer32 = "%MODULE%"
value   CLSID\%CLSID%\InprocServer32 ThreadingModel = "Apartment"
key     CLSID\%CLSID%\TypeLib = "%LIBID%"
)RGS";

namespace {

// StringFromGUID2 counts the terminating zero in its result: 39 for a GUID, of which the loop
// copies the 38 characters from brace to brace. A result of 0 gives an empty string.
std::string GuidText(REFGUID guid) {
    OLECHAR units[40];
    int n = StringFromGUID2(guid, units, 40);
    std::string text;
    for (int i = 0; i + 1 < n; ++i) text += static_cast<char>(units[i]);  // the GUID form is ASCII
    return text;
}

HRESULT RunScript(const char* script, REFCLSID clsidValue, REFGUID libidValue, const char* modulePath,
                  bool doRegister) {
    const std::string clsid = GuidText(clsidValue);
    const std::string libid = GuidText(libidValue);
    // Stops before the registrar runs: with an empty class identifier, a line such as
    // CLSID\%CLSID% would no longer name a key of its own.
    if (clsid.empty() || libid.empty()) return E_UNEXPECTED;
    // The names match the script's placeholders without their percent signs. The entries point
    // into clsid and libid, so both strings must outlive the call below, and the count passed
    // there must match this array.
    const RegistrarReplacement replacements[] = {
        {"MODULE", modulePath},
        {"CLSID", clsid.c_str()},
        {"LIBID", libid.c_str()},
    };
    return RegistrarRunScript(script, replacements, 3, doRegister ? TRUE : FALSE);
}

}  // namespace

HRESULT RunKeysRegistrationScript(const char* modulePath, bool doRegister) {
    return RunScript(kKeysRegistrationScript, CLSID_Keys, LIBID_HVNSSHKeyLib, modulePath, doRegister);
}

// Keys2 has a type library identifier of its own, so its TypeLib value differs from the one Keys
// writes.
HRESULT RunKeys2RegistrationScript(const char* modulePath, bool doRegister) {
    return RunScript(kKeys2RegistrationScript, CLSID_Keys2, LIBID_HVNSSHKeyLib2, modulePath, doRegister);
}
