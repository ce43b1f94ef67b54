/*
 * Checks a twelve-character name position by position, so the later substr and compare calls stay
 * in range, then swaps its chapter digits according to the two-letter prefix.
 */
#include "app-desktop/mediaservice/zemi/camera_names.h"

#include <cctype>

namespace {

// The cast is needed: toupper is undefined for a negative char other than EOF.
char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string firstChapterName(const std::string& name) {
    // PPCCNNNN.MP4
    if (name.size() != 12 || name[8] != '.') return {};
    for (size_t i = 9; i < 12; ++i)
        if (upper(name[i]) != "MP4"[i - 9]) return {};
    for (size_t i = 2; i < 8; ++i)
        if (!digit(name[i])) return {};
    const bool lower = std::islower(static_cast<unsigned char>(name[0])) != 0;
    const std::string prefix{upper(name[0]), upper(name[1])};
    if (prefix == "KX") return (lower ? "kavx" : "KAVX") + name.substr(4);
    if ((prefix == "KY" || prefix == "KH" || prefix == "KM") && name.compare(2, 2, "01") != 0)
        return name.substr(0, 2) + "01" + name.substr(4);
    return {};
}
