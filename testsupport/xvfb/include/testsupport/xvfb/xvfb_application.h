#pragma once
// The Qt application of a test or benchmark program that shows real native
// windows: Qt's xcb platform on an Xvfb server of its own, with Mesa's software
// renderer for X11 EGL (LIBGL_ALWAYS_SOFTWARE=1: under Xvfb the hardware path
// now and then fails to start, the software one never does).
//
// A process has one Qt application and one X11 connection, so the first
// caller makes both and the server lives as long as the process (it ends
// with it). CTest runs each GoogleTest suite in a process of its own, so a
// suite that needs windows owns its process's application. When another
// suite of the same process made an application of another platform first
// (a whole test program run by hand), the suite cannot run there: it gets
// null with the reason and skips (on CI, where nothing may skip silently, the
// test also fails), as for a missing Xvfb.
//
//     void SetUp() override {
//         std::string why;
//         if (!kztest::xvfbApplication(&why)) GTEST_SKIP() << why;
//     }
//
// Windows made afterwards are real X11 windows on display xvfbDisplay() (one
// 1920x1080 24-bit screen, no window manager: a top-level window stays where
// it is moved), which outside tools (xwininfo, import) reach through
// xvfbCommand. Main thread only.
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

class QApplication;

namespace kztest {

// The application on the xcb platform; null when there can be none (why tells).
QApplication* xvfbApplication(std::string* why = nullptr);
// ":N" of the X server the application draws on (DISPLAY when an X11
// application was there before); empty without one.
std::string xvfbDisplay();
// Runs an outside X11 client (xwininfo, import) on that display.
CommandResult xvfbCommand(const std::vector<std::string>& argv);

}  // namespace kztest
