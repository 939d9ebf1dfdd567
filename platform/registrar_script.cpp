/*
 * Turns the text of a registration script into an ordered list of steps, without touching a
 * registry. ParseScript cuts the text into lines, and ParseLine reads each one through a
 * LineReader, which yields bare words and quoted strings. Paths, names and data pass through
 * Substitute only once they are cut out as tokens. The first bad line ends the parse with false,
 * and steps from earlier lines are then already in the caller's vector.
 */
#include "platform/registrar_script.h"

namespace hvn::registrar {

namespace {

// Keeps a reference to the line, so the string must outlive the reader.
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
    // Neither skips space nor checks the end: call it after Peek returned true, which leaves m_pos
    // on the matched character.
    void Skip() { ++m_pos; }

    // A bare word (up to white space or '=') or a quoted string.
    bool Token(std::string& out) {
        SkipSpace();
        out.clear();
        if (m_pos >= m_line.size()) return false;
        // A quoted token may be empty and still succeed, while an empty bare word fails below.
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
            // Inside quotes a backslash must be doubled, so "a\\b" gives a\b; a bare word takes
            // its backslashes as they are.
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
        // The name lies between two percent signs, and an empty one, from "%%", gives a literal
        // sign. Inserted values are not scanned again.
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
    // Checked after substitution: an empty path or one of backslashes alone would name the root
    // itself.
    if (step.path.find_first_not_of('\\') == std::string::npos) return false;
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

}  // namespace

bool ParseScript(const char* script, const RegistrarReplacement* replacements, UINT count, std::vector<Step>& steps) {
    std::string text(script);
    size_t start = 0;
    // With "a\nb" the ends are 1 and 3, so start goes 0, 2, 4 and passes the size of 3, which
    // stops the loop.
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

}  // namespace hvn::registrar
