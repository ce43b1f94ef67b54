/*
 * Checks that assign() copies the holders a source record has and leaves the target's others
 * alone, and that a copied record can be called as well. Every holder writes to one list, so the
 * final comparison covers both the arguments and the order of the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/proxies/share_proxy.h"

namespace {

TEST(UploadCallbacks, AssignCopiesThePresentHoldersAndKeepsTheRest) {
    std::vector<std::string> calls;
    UploadCallbacks target;
    GlobalCallerCallType_double_string keptDone([&](double v, const std::string& s) {
        calls.push_back("kept " + std::to_string(static_cast<int>(v)) + s);
    });
    target.done = &keptDone;
    {
        GlobalCallerCallType_uint32_uint32_string counts([&](uint32_t a, uint32_t b, const std::string& s) {
            calls.push_back("count " + std::to_string(a) + "/" + std::to_string(b) + s);
        });
        UploadCallbacks source;
        source.countProgress = &counts;
        target.assign(source);
        EXPECT_NE(&counts, target.countProgress);  // a copy, not the borrowed holder
    }
    // The copies outlive the source record and its holders.
    ASSERT_NE(nullptr, target.countProgress);
    EXPECT_EQ(nullptr, target.byteProgress);
    // The source has no done holder, and an absent one overwrites nothing: target still points to
    // keptDone itself, not to a copy.
    ASSERT_EQ(&keptDone, target.done);
    (*target.countProgress)(2, 5, " a");
    (*target.done)(1, " b");
    UploadCallbacks copied(target);
    (*copied.countProgress)(3, 5, " c");
    EXPECT_EQ((std::vector<std::string>{"count 2/5 a", "kept 1 b", "count 3/5 c"}), calls);
}

}  // namespace
