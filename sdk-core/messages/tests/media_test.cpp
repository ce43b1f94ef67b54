// Media records and media-service messages: is-set rules, decimal-text sizes,
// the "priority" shared with the header, record arrays read from odd input.
#include <gtest/gtest.h>

#include <cstdint>

#include "sdk-core/messages/media_service.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

namespace {

KXSerializableThumbnail thumb(const char* url) {
    KXSerializableThumbnail t;
    if (url) t.setUrl(url);
    t.setPosition(0.5);
    return t;
}

TEST(MediaRecords, MediaWithoutUrlIsLeftOut) {
    KXMsgMediaInfo info;
    KXSerializableMedia noUrl;
    noUrl.setTitle("no url");
    noUrl.setSizeNumber(5);
    KXSerializableMedia withUrl;
    withUrl.setUrl("/m/a.mp4");
    info.addMedia(noUrl);
    info.addMedia(withUrl);
    const std::string text = info.serialize();
    EXPECT_EQ(text.find("no url"), std::string::npos);
    EXPECT_NE(text.find("\"Media\":\t[{\n\t\t\t\"Url\":\t\"/m/a.mp4\"\n\t\t}]"), std::string::npos) << text;

    KXMsgMediaAdded added;
    added.setMedia(noUrl);
    EXPECT_EQ(added.serialize(), "{\n\t\"msgGUID\":\t\"MediaService::MediaAdded\"\n}");
}

TEST(MediaRecords, ThumbnailWithoutUrlIsLeftOutOfTheListAndTheCover) {
    KXSerializableMedia m;
    m.setUrl("/m/a.mp4");
    m.setThumbnail(thumb(nullptr));
    m.addThumbnail(thumb("/t/1.jpg"));
    m.addThumbnail(thumb(nullptr));
    m.addThumbnail(thumb("/t/3.jpg"));
    KXMsgMediaAdded msg;
    msg.setMedia(m);
    const std::string text = msg.serialize();
    EXPECT_EQ(text.find("\"Thumbnail\""), std::string::npos);
    KXMsgMediaAdded back;
    ASSERT_TRUE(back.deserialize(text));
    const auto thumbs = back.getMedia().getThumbnails();
    ASSERT_EQ(thumbs.size(), 2u);
    EXPECT_EQ(thumbs[0].getUrl(), "/t/1.jpg");
    EXPECT_EQ(thumbs[1].getUrl(), "/t/3.jpg");
    EXPECT_FALSE(back.getMedia().hasThumbnail());
}

TEST(MediaRecords, SetButEmptyListIsWrittenUnsetIsNot) {
    KXSerializableMedia m;
    m.setUrl("u");
    KXMsgMediaAdded msg;
    msg.setMedia(m);
    EXPECT_EQ(msg.serialize().find("Thumbnails"), std::string::npos);
    m.setThumbnails({});
    msg.setMedia(m);
    EXPECT_NE(msg.serialize().find("\"Thumbnails\":\t[]"), std::string::npos);
}

TEST(MediaRecords, DecimalTextAccessors) {
    struct Case {
        const char* text;
        uint64_t value;
    };
    const Case cases[] = {{"42", 42},
                          {"42x", 42},
                          {"x", 0},
                          {"", 0},
                          {"  7", 7},
                          {"-5", 0},
                          {"18446744073709551615", UINT64_MAX},
                          {"123456789012345678901", UINT64_MAX}};
    for (const Case& c : cases) {
        KXSerializableMedia m;
        m.setDuration(c.text);
        m.setSize(c.text);
        m.setTotalSize(c.text);
        m.setBitRateBitsPerSecondKey(c.text);
        EXPECT_EQ(m.getDurationNumber(), c.value) << c.text;
        EXPECT_EQ(m.getSizeNumber(), c.value) << c.text;
        EXPECT_EQ(m.getTotalSizeNumber(), c.value) << c.text;
        EXPECT_EQ(m.getBitRateNumber(), c.value) << c.text;
    }
    KXSerializableMedia m;
    m.setSizeNumber(UINT64_MAX);
    EXPECT_EQ(m.getSize(), "18446744073709551615");
    KXMsgMediaFilter f;
    f.setSizeHigh("nope");
    EXPECT_EQ(f.getSizeHighNumber(), 0u);
}

TEST(MediaRecords, ArrayReadingAppendsAndOddChildrenBecomeEmptyRecords) {
    const std::string text =
        "{\"msgGUID\": \"MediaService::MediaUpdated\", \"Media\": [{\"Url\": \"a\"}, {\"url\": \"b\"}, \"str\"]}";
    KXMsgMediaUpdated msg;
    ASSERT_TRUE(msg.deserialize(text));
    auto media = msg.getMedia();
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[1].getUrl(), "b");  // keys match without regard to case
    EXPECT_FALSE(media[2].hasUrl());
    ASSERT_TRUE(msg.deserialize(text));
    EXPECT_EQ(msg.getMedia().size(), 6u);  // reading never clears first

    KXMsgMediaUpdated again;
    ASSERT_TRUE(again.deserialize(msg.serialize()));
    EXPECT_EQ(again.getMedia().size(), 4u);  // the records without "Url" were dropped
}

TEST(MediaRecords, DateTimeNeedsBothFields) {
    KXMsgChangeMediaDateTime msg;
    msg.dateTime().addZemi("z1");
    EXPECT_EQ(msg.serialize().find("\"MediaDateTime\""), std::string::npos);
    msg.dateTime().setChangeDateTime("2024-01-02T03:04:05");
    EXPECT_NE(msg.serialize().find("\"MediaDateTime\":\t{\n\t\t\"ChangeDateTime\""), std::string::npos);
}

// The request's own "priority" is the one member on the wire, whichever way it was set.
TEST(MediaService, AddMediaFamilyCarriesOnePriority) {
    KXMsgUpdateCloudMediaURLReq req;
    req.setZemi("z");
    req.setPriority(1);
    const std::string text = req.serialize();
    EXPECT_EQ(text.find("\"priority\""), text.rfind("\"priority\""));
    EXPECT_NE(text.find("\"priority\":\t1,"), std::string::npos);
    EXPECT_NE(text.find("\"msgtype\":\t\"updateCloudURL\""), std::string::npos);
    EXPECT_NE(text.find("\"sendUIUpdate\":\ttrue"), std::string::npos);

    KXMsgUpdateCloudMediaURLReq back;
    ASSERT_TRUE(back.deserialize(text));
    EXPECT_EQ(back.getPriority(), 1);
    EXPECT_EQ(back.getRequestPriority(), 1);
    EXPECT_EQ(back.serialize(), text);  // forwarded again: still one "priority"
}

TEST(MediaService, LumitagRequestsDifferOnlyInTheTypeName) {
    KXMsgAddLumitagReq add;
    KXMsgDeleteLumitagReq del;
    for (KXMsgAddLumitagReq* r : {&add, static_cast<KXMsgAddLumitagReq*>(&del)}) {
        r->setZemi("z");
        r->setTag(7);
    }
    std::string a = add.serialize(), d = del.serialize();
    EXPECT_NE(a, d);
    a.replace(a.find("KXMsgAddLumitagReq"), 18, "KXMsgDeleteLumitagReq");
    EXPECT_EQ(a, d);
    EXPECT_NE(d.find("\"updateDate\":\ttrue"), std::string::npos);
}

TEST(MediaService, RemovedNeverCarriesForceWebDelete) {
    KXMsgMediaDeleted deleted;
    deleted.setForceWebDelete(true);
    deleted.fieldReturnCode().setCode(0);
    const std::string text = deleted.serialize();
    EXPECT_LT(text.find("ReturnCode"), text.find("forceWebDelete"));
    KXMsgMediaRemoved removed;
    std::string r = text;
    r.replace(r.find("MediaDeleted"), 12, "MediaRemoved");
    ASSERT_TRUE(removed.deserialize(r));
    EXPECT_EQ(removed.serialize().find("forceWebDelete"), std::string::npos);
}

}  // namespace
