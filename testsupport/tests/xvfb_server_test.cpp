// The tests' own X server: a display that X clients reach, gone with the object.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"
#include "testsupport/xvfb_server.h"

TEST(XvfbServer, ServesItsScreenUntilItEnds) {
    for (const char* tool : {"Xvfb", "xwininfo"})
        if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    std::string display;
    {
        kztest::XvfbServer first(640, 480);
        kztest::XvfbServer second(320, 200);
        ASSERT_TRUE(first.running()) << first.error();
        ASSERT_TRUE(second.running()) << second.error();
        EXPECT_NE(first.display(), second.display()) << "each picks a free display";
        // The second screen is 320 wide and the first 640, so the reply also proves that the
        // display name leads to the right server.
        const kztest::CommandResult root = kztest::runCommand({"xwininfo", "-root", "-display", second.display()});
        ASSERT_EQ(0, root.exitCode) << root.output;
        EXPECT_NE(std::string::npos, root.output.find("Width: 320")) << root.output;
        EXPECT_NE(std::string::npos, root.output.find("Depth: 24")) << root.output;
        display = second.display();
    }
    // The destructor has waited for the process to end, so the display can be tried at once. Its
    // name was copied because the object is gone by now.
    EXPECT_NE(0, kztest::runCommand({"xwininfo", "-root", "-display", display}).exitCode) << "the server ended";
}
