#pragma once
// A native window as the X server of xvfbApplication() sees it, read by the
// outside tool xwininfo: where the page's output or a dialog really lies.
#include <cstdint>
#include <ostream>
#include <string>

namespace kztest {

struct XWindow {
    int x = -1, y = -1, width = -1, height = -1;  // position in its parent window
    std::string mapState;                          // "IsViewable", "IsUnMapped", "IsUnviewable"
    bool operator==(const XWindow& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height && mapState == o.mapState;
    }
};

std::ostream& operator<<(std::ostream& out, const XWindow& w);

// The window with that X id; all fields -1 and an empty map state when xwininfo fails.
XWindow xwininfo(uintptr_t id);

}  // namespace kztest
