// The in-process share records: callback copies and media records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk-core/messages/share.h"

namespace {

// Copies share records, then destroys or alters the source, so that storage still shared with it
// would show up. The callback holders append to one local vector, which lets a single comparison
// at the end check which holder ran, with what arguments and in what order.
TEST(UploadCallbacks, AssignCopiesThePresentHoldersAndKeepsTheRest) {
    std::vector<std::string> calls;
    UploadCallbacks target;
    GlobalCallerCallType_double_string keptDone([&](double v, const std::string& s) {
        calls.push_back("kept " + std::to_string(static_cast<int>(v)) + s);
    });
    target.transcodeProgress = &keptDone;
    {
        // The inner scope ends the life of this holder and of the source before the copy is
        // called.
        GlobalCallerCallType_uint32_uint32_string counts([&](uint32_t a, uint32_t b, const std::string& s) {
            calls.push_back("count " + std::to_string(a) + "/" + std::to_string(b) + s);
        });
        UploadCallbacks source;
        source.status = &counts;
        target.cloneFrom(source);
        EXPECT_NE(&counts, target.status);  // a copy, not the borrowed holder
    }
    // The copies outlive the source record and its holders.
    ASSERT_NE(nullptr, target.status);
    // Null in both records, so cloning must not create a holder here.
    EXPECT_EQ(nullptr, target.progress);
    // The source has no such holder, so the target keeps the very pointer it had.
    ASSERT_EQ(&keptDone, target.transcodeProgress);
    (*target.status)(2, 5, " a");
    (*target.transcodeProgress)(1, " b");
    UploadCallbacks copied(target);
    (*copied.status)(3, 5, " c");
    EXPECT_EQ((std::vector<std::string>{"count 2/5 a", "kept 1 b", "count 3/5 c"}), calls);
}

TEST(ShareMediaRecord, ACopyIsIndependent) {
    ShareMediaRecord a({"/m/a.mp4", "/m/b.mp4"}, 1, "zemi-a", "parent-a", {"/t/a.mp4"});
    a.rotation = "90";
    a.telemetryJSON = "{}";
    // The copy is taken before the edits below, which replace an element, clear a list and
    // overwrite four strings in the original.
    ShareMediaRecord b = a;
    a.fileNames[0] = "/changed";
    a.preTranscodedFileNames.clear();
    a.zemi = a.parentZemi = a.rotation = a.telemetryJSON = "x";
    EXPECT_EQ((std::vector<std::string>{"/m/a.mp4", "/m/b.mp4"}), b.fileNames);
    EXPECT_EQ((std::vector<std::string>{"/t/a.mp4"}), b.preTranscodedFileNames);
    EXPECT_EQ("zemi-a", b.zemi);
    EXPECT_EQ("parent-a", b.parentZemi);
    EXPECT_EQ("90", b.rotation);
    EXPECT_EQ("{}", b.telemetryJSON);
}

}  // namespace
