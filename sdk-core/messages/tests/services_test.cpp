// The smaller services: status topics, notifications, sync, launcher, update,
// analytics, media folders, share and the transcoder.
#include <gtest/gtest.h>

#include "sdk-core/messages/analytics.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/messages/push_notification.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/messages/sync.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/messages/transcoder.h"
#include "sdk-core/messages/update_service.h"
#include "testsupport/failing_allocations.h"

using namespace KXMessageBus;

namespace {

// Builds each service message, serializes it and compares the exact text or looks for a fragment
// of it, which pins key order, tabs and which unset fields are left out. Round trips read the text
// into a second, fresh object, so a value found there can only have come from the wire. Each test
// makes its own messages; the one piece of state outside them is the allocation threshold in
// kztest, which its test sets back to 0.
TEST(SystemStatus, StatusTopicFollowsTheService) {
    KXMsgStatus status("transcoder");
    EXPECT_EQ(status.getDefaultTopic(), "kavex/transcoder/status/info");
    status.setService("media");
    EXPECT_EQ(status.getDefaultTopic(), "kavex/media/status/info");
    // a presence text has no type name and reads without error
    KXMsgStatus presence("exporter");
    ASSERT_TRUE(presence.deserialize("{\"status\": \"online\"}"));
    // The text carries no service name, so the one given to the constructor must survive the read.
    EXPECT_EQ(presence.getService(), "exporter");
}

TEST(PushNotification, BodyPriorityAndReadDefaults) {
    PushNotificationMsgs::KXMsgMediaNotification n;
    EXPECT_EQ(n.serialize(),
              "{\n\t\"msgGUID\":\t\"NotificationService::KXMsgMediaNotification\",\n\t\"read\":\tfalse,\n\t\"priority\":"
              "\t4\n}");
    n.setPriority(1);
    n.setId("n-1");
    const std::string text = n.serialize();
    // The first and last hit agree only when the key is not written twice: the message has its own
    // default of 4 besides the header's priority. The next check rules out a key that is missing
    // altogether.
    EXPECT_EQ(text.find("\"priority\""), text.rfind("\"priority\""));
    EXPECT_NE(text.find("\"priority\":\t1,\n\t\"id\":\t\"n-1\""), std::string::npos) << text;
    PushNotificationMsgs::KXMsgMediaNotification back;
    // A text without "msgGUID" is accepted, and the keys it lacks leave priority at 4 and read at
    // false.
    ASSERT_TRUE(back.deserialize("{\"zemi\": \"z\"}"));
    EXPECT_EQ(back.getPriority(), 4);
    EXPECT_FALSE(back.isRead());
    EXPECT_EQ(back.getSubResource(), "");
}

TEST(Sync, DownloadUrlTravelsUnderTheEmptyKey) {
    SyncMsgs::KXMsgMediaDownloadURLReq answer;
    answer.setZemi("z");
    answer.setUrl("https://x.test/a");
    const std::string text = answer.serialize();
    // The newline and single tab before the key tie the match to a top-level member.
    EXPECT_NE(text.find("\n\t\"\":\t\"https://x.test/a\""), std::string::npos);
    SyncMsgs::KXMsgMediaDownloadURLReq back;
    ASSERT_TRUE(back.deserialize(text));
    EXPECT_EQ(back.getUrl(), "https://x.test/a");
    SyncMsgs::KXMsgGetMediaDownloadURLReq ask;
    ask.setZemi("z");
    EXPECT_EQ(ask.serialize().find("\"\":"), std::string::npos);
    SyncMsgs::KXMsgDownloadCloudMedia none;
    // A list set to no elements is still written, as []; setting it is what counts, not its
    // length.
    none.setZemis({});
    EXPECT_NE(none.serialize().find("\"zemis\":\t[]"), std::string::npos);
}

// A text that memory cannot hold is the empty text, as from the tree's
// serialize, rather than an exception thrown at the publisher.
TEST(Sync, ATextThatCannotBeHadIsEmpty) {
    SyncMsgs::KXMsgMediaSyncUpdate update;
    update.setZemi("z");
    update.setPath(std::string(1 << 20, 'p'));
    // The path is stored before the threshold is armed, so only serialize meets it. The value is
    // 1048576 path bytes plus 2, the length of the path with its quotes.
    kztest::failingAllocationsFrom = (1 << 20) + 2;
    const std::string text = update.serialize();
    // Reset before the checks, since the second serialize below needs the large text and must show
    // that the failure left the message intact.
    kztest::failingAllocationsFrom = 0;
    EXPECT_EQ("", text);
    EXPECT_NE(std::string::npos, update.serialize().find("\"zemi\":\t\"z\""));
}

TEST(Launcher, ServicesInOrderAndAFailedAnswer) {
    Launcher::KXMsgLaunchServices req;
    EXPECT_EQ(req.serialize().find("\"Services\""), std::string::npos);
    for (const char* s : {"media", "share", "identity"}) req.addService(s);
    // Elements keep the order of the addService calls and share one line, parted by a comma and a
    // space.
    EXPECT_NE(req.serialize().find("[\"media\", \"share\", \"identity\"]"), std::string::npos);
    Launcher::KXMsgLaunchServicesResp resp;
    ASSERT_TRUE(resp.deserialize(
        "{\"Service\": \"share\", \"ReturnCode\": {\"Code\": -1, \"DebugMessage\": \"Failed to launch service\"}}"));
    EXPECT_EQ(resp.getReturnCode().getCode(), -1);
    EXPECT_EQ(resp.getReturnCode().getDebugMessage(), "Failed to launch service");
}

TEST(UpdateService, TtlAbove32BitsRoundTrips) {
    UpdateService::KXMsgFetchRemoteSettingsResponse r;
    // 2^40 is 1099511627776 and its low 32 bits are all zero, so a cut to 32 bits anywhere on the
    // way would read back as 0.
    r.setTTL(int64_t(1) << 40);
    UpdateService::KXMsgFetchRemoteSettingsResponse back;
    ASSERT_TRUE(back.deserialize(r.serialize()));
    EXPECT_EQ(back.getTTL(), int64_t(1) << 40);
}

TEST(Analytics, ThreeBytesBecomeFourBase64Characters) {
    ZMR::KXMsgCameraAnalyticsEvent e;
    // The 24 bits regroup into the six-bit values 62, 63, 60 and 0, which base64 writes as +, /, 8
    // and A. The last byte is zero, so the length must come from the argument and not from a
    // terminator.
    const unsigned char bytes[] = {0xfb, 0xff, 0x00};
    e.setPayloadBytes(bytes, 3);
    const std::string text = e.serialize();
    EXPECT_NE(text.find("\"payload\":\t\"+/8A\""), std::string::npos) << text;
    ZMR::KXMsgCameraAnalyticsEvent back;
    ASSERT_TRUE(back.deserialize(text));
    EXPECT_EQ(back.getPayload(), std::vector<uint8_t>(bytes, bytes + 3));
    std::string twoColons = ZMR::KXMsgRequestAppQuit().serialize();
    // This request's GUID has a single colon while the response below has two. Reading needs an
    // exact match, so one added colon is enough for a refusal.
    twoColons.replace(twoColons.find("ZMR:K"), 5, "ZMR::K");
    EXPECT_FALSE(ZMR::KXMsgRequestAppQuit().deserialize(twoColons));
    EXPECT_EQ(ZMR::KXMsgAnalyticsResponse().serialize(), "{\n\t\"msgGUID\":\t\"ZMR::KXMsgAnalyticsResponse\"\n}");
}

TEST(MediaFolder, WatchListAndFileReferences) {
    MediaFolderService::KXWatchFolderListResponseMsg list;
    // Unlike the zemis list of the sync message, an empty folder list is left out even after it
    // was set.
    list.setFolders({});
    EXPECT_EQ(list.serialize().find("folders"), std::string::npos);
    list.setFolders({{"/a", 3, true}, {"/b", 4, false}});
    MediaFolderService::KXWatchFolderListResponseMsg back;
    ASSERT_TRUE(back.deserialize(list.serialize()));
    auto folders = back.getFolderList();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].getWatchReference(), 3);
    EXPECT_TRUE(folders[0].getWatchConnected());
    EXPECT_LT(list.serialize().find("WatchReference"), list.serialize().find("WatchPath"));

    MediaFolderService::KXIndexFolderMsg index;
    // The flag is written as false without being set, while the folder stays out until it has a
    // reference.
    EXPECT_NE(index.serialize().find("\"preventZeroAlert\":\tfalse"), std::string::npos);
    EXPECT_EQ(index.serialize().find("\"folder\""), std::string::npos);
    index.setFolder(makeFileURI("/media/offload"));
    EXPECT_NE(index.serialize().find("\"folder\":\t{\n\t\t\"FileURI\":\t\"/media/offload\"\n\t}"), std::string::npos);
    EXPECT_EQ(index.getFolder()->getAbsolutePath(), "/media/offload");
    index.setFolder(nullptr);  // an empty reference changes nothing
    EXPECT_EQ(index.getFolder()->getAbsolutePath(), "/media/offload");
    MediaFolderService::KXIndexFolderMsg bare;
    // A relative name comes back with a directory in front. The checks avoid naming that
    // directory, so they hold wherever the test runs.
    bare.setFolder(makeFileURI("clip.mp4"));
    EXPECT_NE(bare.getFolder()->getAbsolutePath(), "clip.mp4");
    EXPECT_NE(bare.getFolder()->getAbsolutePath().find("/clip.mp4"), std::string::npos);
}

TEST(Share, ShareFileStartsWithPriorityAndAlwaysCarriesMediaInfo) {
    ShareService::KXMsgShareFile share;
    // With nothing set, priority 50 and mediaInfo are still written; an empty object prints its
    // closing brace on a new line without indentation.
    EXPECT_EQ(share.serialize(),
              "{\n\t\"msgGUID\":\t\"ShareService::KXMsgShareFile\",\n\t\"priority\":\t50,\n\t\"mediaInfo\":\t{\n}\n}");
    ShareService::KXMsgUploadStatus status;
    status.setJobId("j1");
    status.setUploadStatus(2);
    ShareService::ShareItemStatus item, empty, onlyTelemetry;
    item.setZemi("z");
    onlyTelemetry.setHasTelemetry(true);
    // Three items go in but one comes out: an item with nothing set, or with only the telemetry
    // flag, is dropped from the printed list.
    for (auto* s : {&item, &empty, &onlyTelemetry}) status.addShareItem(*s);
    std::string text = status.serialize();
    EXPECT_NE(text.find("\"uploadStatus\":\t2,\n\t\"shareItemList\":\t[{\n\t\t\t\"zemi\":\t\"z\"\n\t\t}]\n}"),
              std::string::npos)
        << text;
    // Setting the numerator through the returned reference is what makes the progress record
    // appear; its denominator of 1 comes from the constructor.
    status.fieldProgress().setNumerator(3);
    text = status.serialize();
    EXPECT_NE(text.find("\"progress\":\t{\n\t\t\"numerator\":\t3,\n\t\t\"denominator\":\t1\n\t}"), std::string::npos)
        << text;
    ShareService::KXMsgControlUploads resume;
    resume.setControl(1);
    EXPECT_EQ(resume.serialize().find("immediate"), std::string::npos);
}

TEST(Transcoder, SevenKeysWidthBeforeHeight) {
    TranscoderService::KXMsgCreateMediaDerivative d;
    // Height is set first on purpose of the check: the printed order follows the message's field
    // list, not the order of the setter calls.
    d.setHeight(720);
    d.setWidth(1280);
    const std::string text = d.serialize();
    EXPECT_EQ(text, "{\n\t\"msgGUID\":\t\"TranscoderService::CreateMediaDerivative\",\n\t\"width\":\t1280,\n\t\"height\":"
                    "\t720\n}");
    // The response type refuses the request's text because the "msgGUID" in it names another
    // message.
    EXPECT_FALSE(TranscoderService::KXMsgCreateMediaDerivativeResp().deserialize(text));
}

}  // namespace
