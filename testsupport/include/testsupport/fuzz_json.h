#pragma once
// For the libFuzzer targets of code that reads JSON with Qt 5.15's reader
// (QJsonDocument::fromJson), which loses part of its tree when an object
// names a member twice and the first value is an array or an object: the
// library's own leak. Such inputs are skipped by name instead of skipping
// every allocation made inside QtCore, which would also hide the leaks of our
// slots, called through QtCore's frames.
#include <set>
#include <string>
#include <vector>

namespace kztest {

// True when the text holds an object naming a member twice, at any depth and
// also inside a string value that is itself a document. Tolerant of text that
// is not JSON, and wide where unsure: a member name with an escape (which may
// spell another name) counts as repeated, and so does a document in a string
// value that has \u escapes.
inline bool repeatsJsonMemberName(const std::string& text, int depth = 0) {
    if (depth > 8) return true;
    std::vector<bool> isObject;
    std::vector<std::set<std::string>> names;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            isObject.push_back(c == '{');
            names.emplace_back();
            ++i;
            continue;
        }
        if (c == '}' || c == ']') {
            if (!isObject.empty()) {
                isObject.pop_back();
                names.pop_back();
            }
            ++i;
            continue;
        }
        if (c != '"') {
            ++i;
            continue;
        }
        std::string s;
        bool escaped = false, unicode = false;
        size_t j = i + 1;
        for (; j < text.size() && text[j] != '"'; ++j) {
            if (text[j] != '\\') {
                s += text[j];
                continue;
            }
            escaped = true;
            if (++j >= text.size()) break;
            switch (text[j]) {
                case 'n': s += '\n'; break;
                case 't': s += '\t'; break;
                case 'r': s += '\r'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'u': unicode = true; break;
                default: s += text[j];
            }
        }
        i = j + 1;
        size_t k = i;
        while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
        const bool isName = !isObject.empty() && isObject.back() && k < text.size() && text[k] == ':';
        if (isName) {
            if (escaped || !names.back().insert(s).second) return true;
        } else if (s.find_first_of("{[") != std::string::npos) {
            if (unicode || repeatsJsonMemberName(s, depth + 1)) return true;
        }
    }
    return false;
}

}  // namespace kztest
