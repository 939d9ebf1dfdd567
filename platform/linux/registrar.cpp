#include "platform/registrar.h"

#include <string>
#include <vector>

#include "platform/linux/registry_store.h"

namespace {

using hvn::reg::Node;

enum class Op { Key, Replace, Keep, Value };

struct Step {
    Op op;
    std::string path;
    std::string name;  // value name (Value only)
    bool hasData = false;
    std::string data;
};

class LineReader {
public:
    explicit LineReader(const std::string& line) : m_line(line) {}

    bool AtEnd() {
        SkipSpace();
        return m_pos >= m_line.size();
    }
    bool Peek(char c) {
        SkipSpace();
        return m_pos < m_line.size() && m_line[m_pos] == c;
    }
    void Skip() { ++m_pos; }

    // A bare word (up to white space or '=') or a quoted string.
    bool Token(std::string& out) {
        SkipSpace();
        out.clear();
        if (m_pos >= m_line.size()) return false;
        if (m_line[m_pos] == '"') return Quoted(out);
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t' && m_line[m_pos] != '=')
            out += m_line[m_pos++];
        return !out.empty();
    }

    bool Quoted(std::string& out) {
        SkipSpace();
        if (m_pos >= m_line.size() || m_line[m_pos] != '"') return false;
        ++m_pos;
        while (m_pos < m_line.size()) {
            char c = m_line[m_pos++];
            if (c == '"') return true;
            if (c == '\\') {
                if (m_pos >= m_line.size()) return false;
                char e = m_line[m_pos++];
                if (e != '"' && e != '\\') return false;
                c = e;
            }
            out += c;
        }
        return false;  // unterminated
    }

private:
    void SkipSpace() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t' || m_line[m_pos] == '\r'))
            ++m_pos;
    }
    const std::string& m_line;
    size_t m_pos = 0;
};

bool Substitute(const std::string& in, const RegistrarReplacement* replacements, UINT count, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        size_t close = in.find('%', i + 1);
        if (close == std::string::npos) return false;
        std::string name = in.substr(i + 1, close - i - 1);
        i = close;
        if (name.empty()) {
            out += '%';
            continue;
        }
        bool found = false;
        for (UINT r = 0; r < count && !found; ++r) {
            if (replacements[r].name && name == replacements[r].name) {
                out += replacements[r].value ? replacements[r].value : "";
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool ParseLine(const std::string& line, const RegistrarReplacement* replacements, UINT count, Step& step) {
    LineReader reader(line);
    std::string word, path;
    if (!reader.Token(word)) return false;
    if (word == "key") step.op = Op::Key;
    else if (word == "replace") step.op = Op::Replace;
    else if (word == "keep") step.op = Op::Keep;
    else if (word == "value") step.op = Op::Value;
    else return false;
    if (!reader.Token(path) || !Substitute(path, replacements, count, step.path)) return false;
    if (hvn::reg::SplitPath(step.path).empty()) return false;
    if (step.op == Op::Value) {
        std::string name;
        if (!reader.Token(name) || !Substitute(name, replacements, count, step.name)) return false;
    }
    if (reader.Peek('=')) {
        if (step.op == Op::Keep) return false;
        reader.Skip();
        std::string data;
        if (!reader.Quoted(data) || !Substitute(data, replacements, count, step.data)) return false;
        step.hasData = true;
    } else if (step.op == Op::Value) {
        return false;
    }
    return reader.AtEnd();
}

bool ParseScript(const char* script, const RegistrarReplacement* replacements, UINT count, std::vector<Step>& steps) {
    std::string text(script);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        Step step;
        if (!ParseLine(line, replacements, count, step)) return false;
        steps.push_back(std::move(step));
    }
    return true;
}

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
        if (!ParseScript(script, replacements, count, steps)) return E_INVALIDARG;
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
