#pragma once
// An X server of the test's own (Xvfb) for tests and benchmarks of native
// windows: started on a display number it picks itself (-displayfd), local
// connections only (-nolisten tcp), one 24-bit screen. It ends with this
// object, or with the process that started it, whatever ends it.
//
// For Qt, use testsupport/xvfb/xvfb_application.h: a Qt process can open its
// X11 connection once, so its server must outlive every window.
// Not thread-safe; start it from the thread that lives longest (main()).
#include <string>

#include "testsupport/testsupport.h"

namespace kztest {

class XvfbServer {
public:
    explicit XvfbServer(int width = 1280, int height = 800);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return m_pid > 0; }
    // ":N" while running, else empty.
    const std::string& display() const { return m_display; }
    // Why it is not running (the program missing, or what it wrote when it failed).
    const std::string& error() const { return m_error; }

private:
    TempDir m_dir;
    std::string m_display;
    std::string m_error;
    int m_pid = -1;
};

}  // namespace kztest
