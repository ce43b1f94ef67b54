#include "engine/story/numbered_path.h"

namespace kz::story {

uint32_t nextNumberedPath(const std::string& path, std::string* next) {
    if (!next) return 2;
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t end = path.rfind('.');
    // The digits end at or before the last "." and lie in the file name: a last "." in a folder name
    // leaves no place for them.
    if (end != std::string::npos && end < nameStart) return 2;
    if (end == std::string::npos) end = path.size();
    // Skip back to the last digit at or before `end`, staying in the name.
    size_t last = end;
    while (last > nameStart && !(path[last - 1] >= '0' && path[last - 1] <= '9')) --last;
    if (last == nameStart) return 2;
    size_t first = last;
    while (first > nameStart && path[first - 1] >= '0' && path[first - 1] <= '9') --first;

    // Add one by carrying through the digits, so any width works.
    std::string digits = path.substr(first, last - first);
    size_t i = digits.size();
    while (i > 0) {
        --i;
        if (digits[i] != '9') {
            ++digits[i];
            break;
        }
        digits[i] = '0';
        if (i == 0) digits.insert(digits.begin(), '1');
    }
    *next = path.substr(0, first) + digits + path.substr(last);
    return 0;
}

}  // namespace kz::story
