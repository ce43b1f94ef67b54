/*
 * Checks the chains that makeReturnCode builds, where a code can hold a message and an inner code
 * as its cause. A code of 0 drops the cause it is given, and toString prints a chain from the
 * outer code inwards.
 */
#include <gtest/gtest.h>

#include "sdk-core/platform/return_code.h"

TEST(ReturnCode, SuccessNeverCarriesACauseOrText) {
    KXReturnCode ok = makeReturnCode(0, "all fine", makeReturnCode(5, "cause"));
    EXPECT_EQ(ok->GetCode(), 0);
    EXPECT_EQ(ok->GetMessage(), "all fine");
    EXPECT_EQ(ok->GetInner(), nullptr);
    EXPECT_EQ(ok->toString(), "");
}

// An empty message leaves out the MESSAGE part, and a blank line separates one link from the next.
TEST(ReturnCode, ChainsPrintOutermostFirst) {
    struct Case {
        const char* name;
        KXReturnCode chain;
        const char* text;
    } cases[] = {
        {"code only", makeReturnCode(7), "ERROR CODE: 7\n"},
        {"negative code", makeReturnCode(-42, "bad"), "ERROR CODE: -42\nMESSAGE:\nbad\n"},
        {"outer with message around bare inner", makeReturnCode(10012, "open failed", makeReturnCode(1)),
         "ERROR CODE: 10012\nMESSAGE:\nopen failed\n\nERROR CODE: 1\n"},
        {"only the middle of three has a message",
         makeReturnCode(3, "", makeReturnCode(2, "middle", makeReturnCode(1))),
         "ERROR CODE: 3\n\nERROR CODE: 2\nMESSAGE:\nmiddle\n\nERROR CODE: 1\n"},
        // An inner success is still printed: the outer error chose to carry it.
        {"inner success is printed", makeReturnCode(4, "", makeReturnCode(0, "x")),
         "ERROR CODE: 4\n\nERROR CODE: 0\nMESSAGE:\nx\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.chain->toString(), c.text) << c.name;
}
