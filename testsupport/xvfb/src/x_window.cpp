/*
 * Runs xwininfo on the test display and picks the window's place, size and map state out of its
 * text.
 */
#include "testsupport/xvfb/x_window.h"

#include <cstdlib>
#include <regex>

#include "testsupport/xvfb/xvfb_application.h"

namespace kztest {

std::ostream& operator<<(std::ostream& out, const XWindow& w) {
    return out << w.x << "," << w.y << " " << w.width << "x" << w.height << " " << w.mapState;
}

XWindow xwininfo(uintptr_t id) {
    XWindow w;
    const CommandResult r = xvfbCommand({"xwininfo", "-id", std::to_string(id)});
    if (r.exitCode != 0) return w;
    // Takes the first word or signed number after the name and a colon, so "Width: 320" gives
    // "320"; a name not found gives an empty string, which atoi turns into 0.
    auto field = [&](const char* name) {
        std::smatch m;
        return std::regex_search(r.output, m, std::regex(std::string(name) + ":\\s*(-?\\w+)")) ? m[1].str()
                                                                                              : std::string();
    };
    w.x = std::atoi(field("Relative upper-left X").c_str());
    w.y = std::atoi(field("Relative upper-left Y").c_str());
    w.width = std::atoi(field("Width").c_str());
    w.height = std::atoi(field("Height").c_str());
    w.mapState = field("Map State");
    return w;
}

}  // namespace kztest
