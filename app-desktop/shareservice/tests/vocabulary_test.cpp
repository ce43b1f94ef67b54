// The share vocabulary's name tables and the share requests.
#include <gtest/gtest.h>

#include <set>

#include "app-desktop/shareservice/share_requests.h"
#include "app-desktop/shareservice/share_vocabulary.h"

using namespace kxshare;

namespace {

// Walks each table row by row and then looks up values outside it. The single lookups at the end
// pin exact numbers to names, which the loop can't do because it reads both from the same row.
TEST(ShareVocabulary, EveryTableNamesItsValuesAndFallsBack) {
    struct Table {
        const NameTable& table;
        const char* prefix;
        // One above the highest value the table may name. A new value at the end needs this number
        // raised, or the range check in the loop fails.
        int firstUnnamed;
        const char* fallback;
    } tables[] = {
        {kMediaFileStateNames, "kMediaFileState_", 9, "unknown_MediaFileState_update_table"},
        {kUploadStatusNames, "kUploadStatus_", 5, "unknown_ItemState_update_table"},
        {kMediaTypeNames, "kMediaType_", 11, "unknown_MediaType_update_table"},
        {kDerivativeTypeNames, "kDerivativeType_", 2, "unknown_DerivativeType_update_table"},
        {kUploadErrorNames, "kUploadError_", 35, "kUploadError_Unknown"},
    };
    for (const Table& t : tables) {
        std::set<int> values;
        std::set<std::string> names;
        for (size_t i = 0; i < t.table.count; ++i) {
            const NamedValue& row = t.table.rows[i];
            // rfind with position 0 matches at the start alone, so a result of 0 means that the
            // name begins with the prefix.
            EXPECT_EQ(0u, std::string(row.name).rfind(t.prefix, 0)) << row.name;
            EXPECT_STREQ(row.name, nameOf(t.table, row.value));
            // insert reports false for a value seen before, so two rows with the same number fail
            // here.
            EXPECT_TRUE(values.insert(row.value).second) << row.name;
            names.insert(row.name);
            EXPECT_LT(row.value, t.firstUnnamed);
        }
        // The values are already known to be distinct, so a smaller set of names means that two
        // values share one name.
        EXPECT_EQ(values.size(), names.size()) << t.prefix;
        EXPECT_STREQ(t.fallback, nameOf(t.table, t.firstUnnamed));
        EXPECT_STREQ(t.fallback, nameOf(t.table, -1));
    }
    EXPECT_STREQ("kUploadError_ProcessingTimeout", uploadErrorName(34));
    // 26 lies inside the range but has no row, so the lookup must go by value and not use the
    // number as a row index.
    for (int unnamed : {35, 1000, -1, 26})
        EXPECT_STREQ("kUploadError_Unknown", uploadErrorName(unnamed)) << unnamed;
    EXPECT_STREQ("kUploadError_TryItemLater", uploadErrorName(27));
    EXPECT_STREQ("kMediaType_PhotoInVideoPhoto", mediaTypeName(10));
    EXPECT_STREQ("unknown_MediaType_update_table", mediaTypeName(11));
    EXPECT_STREQ("unknown_ItemState_update_table", uploadStatusName(5));
    EXPECT_STREQ("unknown_MediaFileState_update_table", mediaFileStateName(9));
    EXPECT_STREQ("FACEBOOK", destinationLogName(2));
}

TEST(ShareRequests, ACollectionAlwaysHasPriorityFiftyAndNoCollectionId) {
    GlobalCallerCallType_double_string progress;
    UploadCallbacks callbacks;
    callbacks.transcodeProgress = &progress;
    // The last argument is a collection id, yet getCollectionId returns an empty string below. The
    // priority of 50 is likewise not among the arguments.
    CollectionShareRequest collection(2, {ShareMediaRecord({"/m/a.mp4"}, 1)}, "title", 1, "job-1", callbacks,
                                      "description", "activities", "collection-9");
    EXPECT_TRUE(collection.isCollection());
    EXPECT_EQ(50, collection.getPriority());
    EXPECT_EQ("", collection.getCollectionId());
    EXPECT_EQ("job-1", collection.getJobId());
    ASSERT_EQ(1u, collection.getMediaRecords().size());
    // The request keeps its own copy of the callbacks.
    EXPECT_NE(nullptr, collection.getCallbacks().transcodeProgress);
    // A different address shows that the callback object itself was copied and not merely the
    // pointer to the caller's local variable.
    EXPECT_NE(&progress, collection.getCallbacks().transcodeProgress);

    // A single item, in contrast, reports the priority and the collection id exactly as they were
    // passed in.
    SingleItemShareRequest single(1, ShareMediaRecord({"/m/b.mp4"}, 1), "t", "d", "a", "here", "board", 2, 100,
                                  "job-2", callbacks, "collection-3");
    EXPECT_FALSE(single.isCollection());
    EXPECT_EQ(100, single.getPriority());
    EXPECT_EQ("collection-3", single.getCollectionId());
    EXPECT_EQ("board", single.getEquipment());
}

}  // namespace
