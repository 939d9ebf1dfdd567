// The component as the tool reaches it: the module found beside the tool or in the installed
// layout, Keys2 objects created registration-free, and failures turned into one-line errors.
#pragma once

#include <string>
#include <vector>

#include "component/hvnkeys.h"
#include "tools/hvnkeys/com_text.h"

namespace hvntool {

// Candidate module paths, most specific first.
std::vector<std::string> ModuleCandidates();

// A new Keys2 object ("Halvenor.Keys.2": every key type); throws ToolError when the module
// cannot be found or loaded.
ComPtr<IKeys2> NewKeys();
// The key derivation work every object made from now on allows a file (the component's
// default until this is called).
void SetKdfWorkLimit(LONG rounds);

// The component's text for a failed member call: its error description and code, e.g.
// "Failed to import key from file. (30006)". Takes (and so clears) the thread's error object.
std::string DescribeFailure(HRESULT hr);

// Throws ToolError("<subject>: <failure>") when hr failed.
void Check(HRESULT hr, const std::string& subject);

// The component code of a failure (30000...), or 0 when hr is no component error.
int ComponentCode(HRESULT hr);

// Drops the error object of a call whose failure was expected.
void DiscardFailure();

}  // namespace hvntool
