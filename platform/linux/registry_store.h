// The registry's tree and its file, for the platform's own registry users (the registrar, type
// library registration, ProgID lookups). Not part of the client interface.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/registry.h"

namespace hvn::reg {

struct Node {
    std::string name;
    // Keyed by the lower-case name: key and value names compare case-insensitively.
    std::map<std::string, std::pair<std::string, std::string>> values;  // "" is the default value
    std::map<std::string, std::unique_ptr<Node>> children;
};

std::string Fold(const std::string& name);
// "A\B\C" into its parts; empty parts (doubled or edge backslashes) are dropped.
std::vector<std::string> SplitPath(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);

const Node* Find(const Node& root, const std::string& path);
Node* Find(Node& root, const std::string& path);
Node* Create(Node& root, const std::string& path);
// Removes the key with its subtree; false when it does not exist.
bool Remove(Node& root, const std::string& path);
void SetValue(Node& node, const std::string& name, const std::string& data);
const std::string* GetValue(const Node& node, const std::string& name);

// Runs change on the tree under the exclusive file lock and replaces the file atomically when
// change returns ERROR_SUCCESS. Nothing is written otherwise.
LONG Update(const std::function<LONG(Node& root)>& change);
// Runs look on a consistent snapshot of the tree.
LONG Read(const std::function<LONG(const Node& root)>& look);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as registry keys write GUIDs.
std::string GuidText(const GUID& guid);
bool ParseGuidText(const std::string& text, GUID* guid);
std::string ToUtf8(const char16_t* units);
std::u16string ToUtf16(const std::string& text);

// The text form of the file, exposed for the parser's own checks.
std::string Serialize(const Node& root);
bool Parse(const std::string& text, Node& root);

}  // namespace hvn::reg
