#include "platform/registrar.h"

#include <string>
#include <vector>

#include "platform/linux/registry_store.h"
#include "platform/registrar_script.h"

namespace {

using hvn::reg::Node;
using hvn::registrar::Op;
using hvn::registrar::Step;

void Apply(Node& root, const Step& step) {
    switch (step.op) {
    case Op::Replace:
        hvn::reg::Remove(root, step.path);
        [[fallthrough]];
    case Op::Key: {
        Node* node = hvn::reg::Create(root, step.path);
        if (step.hasData) hvn::reg::SetValue(*node, "", step.data);
        break;
    }
    case Op::Keep:
        hvn::reg::Create(root, step.path);
        break;
    case Op::Value:
        hvn::reg::SetValue(*hvn::reg::Create(root, step.path), step.name, step.data);
        break;
    }
}

// A value goes only while it holds what the script wrote there.
void EraseWritten(Node& node, const std::string& name, const std::string& data) {
    const std::string* current = hvn::reg::GetValue(node, name);
    if (current && *current == data) node.values.erase(hvn::reg::Fold(name));
}

// Removes what a step wrote. A key the script only wrote into goes once nothing else is in it:
// another program's subkey or value keeps it, with that content. A replaced key is wholly the
// script's, as registration rebuilds it, and goes with everything below it.
void Revert(Node& root, const Step& step) {
    Node* node = hvn::reg::Find(root, step.path);
    if (!node) return;
    switch (step.op) {
    case Op::Replace:
        hvn::reg::Remove(root, step.path);
        break;
    case Op::Key:
        if (step.hasData) EraseWritten(*node, "", step.data);
        if (node->values.empty() && node->children.empty()) hvn::reg::Remove(root, step.path);
        break;
    case Op::Keep:
        break;
    case Op::Value:
        EraseWritten(*node, step.name, step.data);
        break;
    }
}

}  // namespace

HRESULT RegistrarRunScript(const char* script, const RegistrarReplacement* replacements, UINT count,
                           BOOL doRegister) {
    if (!script || (count && !replacements)) return E_INVALIDARG;
    std::vector<Step> steps;
    try {
        if (!hvn::registrar::ParseScript(script, replacements, count, steps)) return E_INVALIDARG;
        LONG status = hvn::reg::Update([&](Node& root) {
            if (doRegister) {
                for (const Step& step : steps) Apply(root, step);
            } else {
                for (auto it = steps.rbegin(); it != steps.rend(); ++it) Revert(root, *it);
            }
            return ERROR_SUCCESS;
        });
        return HRESULT_FROM_WIN32(status);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
