/*
 * Checks that media records write to JSON just the keys that were set, in a fixed order, that
 * reading the text back gives the same record, and that input of the wrong shape or type is
 * refused.
 */
#include <gtest/gtest.h>

#include "app-desktop/mediaservice/media_records.h"

namespace {

using namespace KXMessageBus;

TEST(MediaRecords, JsonCarriesOnlySetKeysAndRoundTrips) {
    KXSerializableMedia m;
    EXPECT_EQ("{}", m.toJson());
    m.localId.set(7);
    m.size.set(u64Text(UINT64_MAX));
    // A key set to false still counts as set, so it must appear in the JSON.
    m.hideMedia.set(false);
    m.lumitags.edit().push_back(1000);
    KXSerializableThumbnail t;
    t.url.set("/t.jpg");
    t.position.set(0.5);
    m.thumbnails.edit().push_back(t);
    m.thumbnail.set(t);
    const std::string json = m.toJson();
    EXPECT_EQ("{\"LocalID\":7,\"Size\":\"18446744073709551615\",\"HideMedia\":false,"
              "\"Thumbnails\":[{\"Url\":\"/t.jpg\",\"Position\":0.5}],\"Thumbnail\":{\"Url\":\"/t.jpg\",\"Position\":0.5},"
              "\"Lumitags\":[1000]}",
              json);
    KXSerializableMedia back;
    ASSERT_TRUE(back.fromJson(json));
    EXPECT_EQ(json, back.toJson());
    EXPECT_EQ(UINT64_MAX, back.sizeValue());
    EXPECT_FALSE(back.url.isSet());
}

TEST(MediaRecords, BadInputIsRefused) {
    KXMsgMediaFilter f;
    EXPECT_FALSE(f.fromJson("not json"));
    // This is valid JSON, but not an object.
    EXPECT_FALSE(f.fromJson("[1]"));
    EXPECT_FALSE(f.fromJson("{\"collectionID\":\"3\"}"));  // wrong type
    ASSERT_TRUE(f.fromJson("{\"drivePath\":\"/m\",\"ignoreParent\":true,\"sizeLow\":\"12abc\"}"));
    EXPECT_EQ("/m", f.drivePath.get());
    EXPECT_TRUE(f.ignoreParent.get());
    // Number texts are read up to the first character that is no digit: "12abc" gives 12, and
    // "abc" gives 0 without an error.
    EXPECT_EQ(12u, parseU64Text(f.sizeLow.get()));
    EXPECT_EQ(0u, parseU64Text("abc"));
}

}  // namespace
