// The sync's bus endpoint on a real broker: alerts, share-side messages, the
// busy, power and internet rules, and the local media list obtained from the
// real media service after sign-in.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app-desktop/mediaservice/media_service_process.h"
#include "app-desktop/mediaservice/sync/sync_client.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/push_notification.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/messages/sync.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"
#include "cloudsdk/kxsdk.h"
#include "testsupport/https_fake.h"
#include "testsupport/log_capture.h"
#include "loopback_cloud_video.h"
#include "sync_test_util.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

namespace kxm = KXMessageBus;

// Runs the sync client against a real broker, with the observer as a second connection that both
// sends the messages and records the replies. Nothing is started in SetUp except the broker check
// and the observer; each test calls startSync once its settings and options are ready, because the
// client reads some of them as it starts.
class SyncClientTest : public ::testing::Test {
protected:
    // User settings outlast a single test, and some tests switch automatic upload off, so each one
    // begins by turning it on again.
    void SetUp() override {
        newUserSettings()->SetValueForKey("AutoUploadToCloud", true);
        ASSERT_TRUE(broker.running());
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/alert/#", "kavex/share/command/#", "kavex/media/command/#"});
        ASSERT_TRUE(observer->ok());
    }
    // The order matters: the media service is shut down and the bus disconnected first, so no
    // message arrives while the clients are being destroyed. Both clients hold a plain pointer to
    // the bus, which therefore goes last. The null checks cover tests that stop or skip before
    // startSync.
    void TearDown() override {
        if (media)
            media->shutdown();
        if (bus)
            bus->disconnect();
        client.reset();
        media.reset();
        bus.reset();
        // The certificate bundle is set for the whole process, so it is put back here, or the next
        // test would inherit the path of a fake that no longer runs.
        kxsdk_morvane_set_default_ca_bundle(nullptr);
        newUserSettings()->RemoveValueForKey("OffloadDirectoryURI");
    }
    // With no media options the sync runs alone; with them the real media service shares its bus,
    // and the options are moved from, so the caller must not use them again. A failed ASSERT in
    // this helper leaves only the helper, not the test that called it.
    void startSync(MediaServiceOptions* mediaOptions = nullptr, bool offlineCloud = false) {
        bus = std::make_unique<KXMsgBus>("media", "127.0.0.1", broker.port());
        // As in the media-service process: the media client first, the sync beside it.
        if (mediaOptions)
            media = std::make_unique<MediaServiceMsgBusClient>(bus.get(), std::move(*mediaOptions));
        SyncClientOptions options;
        options.service.timings = synctest::fastTimings();
        options.service.timings.workerStartMs = 60000;  // no upload passes in these tests
        // The client's clock reads unixNow, so a test can make an offline spell of any length pass
        // without waiting.
        options.unixSeconds = [this] { return unixNow.load(); };
        if (offlineCloud)
            options.service.makeCloud = [](CloudSyncCallbackInterface*) { return std::make_unique<OfflineCloudSync>(); };
        client = std::make_unique<SyncServiceMsgBusClient>(bus.get(), options);
        ASSERT_EQ(0, bus->connect());
        // A message published before the client has subscribed would be lost. The broker's own
        // list of subscriptions shows when the internet status filter is in place; tests that
        // depend on another filter wait for that one as well.
        ASSERT_TRUE(kztest::eventually([&] {
            for (const auto& s : broker.subscriptions("media"))
                if (s.filter == "kavex/system/status/internet")
                    return true;
            return false;
        }));
    }
    // Sent over the observer's connection, so it reaches the client through the broker just as a
    // message from another process would.
    void publish(kxm::KXMsgBase& message) {
        ASSERT_TRUE(observer->publish(message.getDefaultTopic(), message.serialize()));
    }
    // The library page asks (limit 0: without one) and its answer has come.
    void askAsTheLibraryPage(int limit = 0) {
        kxm::MediaService::KXMsgMediaRequest library;
        library.setRequestid(SyncServiceMsgBusClient::kMediaModelRequestId);
        library.filter().setFilterID(SyncServiceMsgBusClient::kMediaModelRequestId);
        if (limit > 0)
            library.filter().setLimit(limit);
        // Earlier answers may already be recorded, so the count is taken before the request goes
        // out and the wait is for it to grow, not for it to reach one.
        const size_t before = answersToThePage();
        publish(library);
        ASSERT_TRUE(kztest::eventually([&] { return answersToThePage() > before; }));
    }
    // Searches the raw bytes for the page's request id, which leaves out answers on the same topic
    // that belong to the sync's own request.
    size_t answersToThePage() {
        size_t n = 0;
        for (const auto& m : on("kavex/media/command/mediainfo"))
            n += m.bytes.find(SyncServiceMsgBusClient::kMediaModelRequestId) != std::string::npos;
        return n;
    }
    // The address is on the local machine, so no outside cloud is contacted. The secrets are
    // protected after the last setter, as the receiver expects them in that form.
    void signIn(const std::string& user) {
        kxm::Authentication::KXMsgAuthenticationResp status;
        status.setServerUrl("https://127.0.0.1:9/");
        status.setUserAgent("UA");
        status.setClientId("cid");
        status.setAccessToken("access");
        status.setRefreshToken("refresh");
        status.setKavexUserid(user);
        status.setLoggedIn(true);
        ASSERT_TRUE(kxm::Authentication::protectFields(status));
        publish(status);
    }
    // Keeps the order of arrival, which the notification test relies on when it compares dates.
    std::vector<kztest::ObservedMessage> on(const std::string& topic) {
        std::vector<kztest::ObservedMessage> out;
        for (const auto& m : observer->messages())
            if (m.topic == topic)
                out.push_back(m);
        return out;
    }

    // Declared first, so it is destroyed after everything that connects to it. The subscription
    // log has to be chosen before the broker starts, hence the options are built inside the
    // initializer; the waits on subscriptions() need it.
    kztest::MosquittoBroker broker{[] {
        kztest::BrokerOptions o;
        o.logSubscriptions = true;
        return o;
    }()};
    std::unique_ptr<kztest::MqttObserver> observer;
    std::unique_ptr<KXMsgBus> bus;
    std::unique_ptr<MediaServiceMsgBusClient> media;
    std::unique_ptr<SyncServiceMsgBusClient> client;
    // Atomic because the test changes it while the client may read it from another thread.
    std::atomic<int64_t> unixNow{1700000000};
};

TEST_F(SyncClientTest, ProgressAlertsKeepOneIdAndStorageFullAlertsShareTheirs) {
    startSync();
    // The first number picks the alert: 0 gives SC100, 1 gives SC101, 3 gives SC102 and 2 gives
    // SC104. Going back from 3 to 1 must bring SC101 again under the same id, so that the one
    // alert is updated and not joined by another.
    const SyncProgress steps[] = {{0, 0, 7, 0.f}, {1, 1, 7, 10.f}, {1, 3, 7, 42.9f},
                                  {3, 3, 7, 42.9f}, {1, 4, 7, 60.f}, {2, 7, 9, 100.f}};
    for (const SyncProgress& p : steps)
        client->showSyncProgress(p);
    client->raiseStorageFullAlert();
    client->raiseStorageFullAlert();
    // Six progress alerts and two storage alerts make the eight awaited.
    const auto got = observer->waitFor([](const auto& all) { return all.size() >= 8; });
    std::vector<std::string> codes, ids;
    std::vector<kxm::KXSerializableAlertData> alerts;
    for (const auto& m : got) {
        ASSERT_EQ("kavex/alert/command/alertrequest", m.topic);
        kxm::KXMsgAlertNewRequest r;
        ASSERT_TRUE(r.deserialize(m.bytes));
        alerts.push_back(r.alert());
        codes.push_back(r.alert().getAlertId());
        ids.push_back(r.alert().getIdText());
    }
    EXPECT_EQ((std::vector<std::string>{"SC100", "SC101", "SC101", "SC102", "SC101", "SC104", "SS156", "SS156"}),
              codes);
    // All six progress alerts carry one id and the two storage alerts another, so neither kind
    // replaces the other.
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(ids[0], ids[i]);
    EXPECT_EQ(ids[6], ids[7]);
    EXPECT_NE(ids[0], ids[6]);
    // The third step is 3 of 7 files at 42.9 percent. The fraction is cut off, not rounded, so the
    // bytes parameter is "42" out of "100".
    const auto& p = alerts[2].getAlertParameters();
    EXPECT_EQ("3", p.getParameter("current_file_count"));
    EXPECT_EQ("7", p.getParameter("total_file_count"));
    EXPECT_EQ("42", p.getParameter("progress_bytes_current"));
    EXPECT_EQ("100", p.getParameter("progress_bytes_total"));
    // The last step reports 7 files done out of 9, and the finished alert shows 7 as its total.
    EXPECT_EQ("7", alerts[5].getAlertParameters().getParameter("total_file_count"));
    EXPECT_EQ(3, alerts[0].getAlertStyle());
    EXPECT_EQ("kavex/sync/command/cancel", alerts[0].getCta().at(0).getReplyTopic());
    // A running upload offers pause, a paused one offers resume, and a finished one has no buttons
    // at all.
    EXPECT_EQ("pause", alerts[1].getCta().at(0).getContext());
    EXPECT_EQ("resume", alerts[3].getCta().at(0).getContext());
    EXPECT_TRUE(alerts[5].getCta().empty());
}

TEST_F(SyncClientTest, ABurstRequestSwapsTheThumbnailToItsMiddlePhotoAndPauseShareHasItsTopic) {
    startSync();
    kxm::ShareService::KXMsgShareFile request;
    fillShareRequest(request, synctest::media("b", "/m/1.jpg", "photo", "burst"),
                     {"/m/1.jpg", "/m/2.jpg", "/m/3.jpg", "/m/4.jpg", "/m/5.jpg"}, 2);
    client->shareFile(request);
    client->pauseShare();
    // The pause is sent last, so once it has arrived the messages from shareFile should already be
    // recorded and can be counted without another wait.
    ASSERT_TRUE(observer->waitForTopic("kavex/share/command/pause"));
    const auto swaps = on("kavex/media/command/swapphotothumb");
    ASSERT_EQ(1u, swaps.size());
    kxm::MediaService::KXMsgReplacePhotoThumbnail swap;
    ASSERT_TRUE(swap.deserialize(swaps[0].bytes));
    // The middle of the five paths is the third, index 2 from zero, although the request was made
    // for the first photo.
    EXPECT_EQ("/m/3.jpg", swap.getPath());
    EXPECT_EQ(1u, on("kavex/share/command/shareFile").size());
}

TEST_F(SyncClientTest, OverlappingIndexesAndAnOffloadHoldUploadsUntilTheLastEnds) {
    startSync();
    SyncService* service = client->service();
    kxm::MediaFolderService::KXIndexFolderStartMsg indexStart;
    kxm::MediaFolderService::KXIndexFolderFinishMsg indexEnd;
    kxm::DeviceService::KXOffloadAllMsg offload;
    kxm::DeviceService::KXOffloadCompleteMsg offloadEnd;
    publish(indexStart);
    publish(indexStart);
    // Two starts must count as two. If a second start were merged with the first, the first end
    // would release the uploads too early.
    ASSERT_TRUE(kztest::eventually([&] { return client->busyCount() == 2; }));
    EXPECT_TRUE(service->uploadHeld());
    // The count goes from 2 to 1, up to 2 with the offload, and back to 1. The last index is then
    // over, but the offload still holds the uploads until its own end.
    publish(indexEnd);
    publish(offload);
    publish(indexEnd);
    ASSERT_TRUE(kztest::eventually([&] { return client->busyCount() == 1; }));
    EXPECT_TRUE(service->uploadHeld());
    publish(offloadEnd);
    ASSERT_TRUE(kztest::eventually([&] { return !service->uploadHeld(); }));
    // An end without a start leaves the count at 0.
    publish(offloadEnd);
    // The surplus end has no visible effect to wait for. Messages are handled in order, so once
    // this check request has been counted, the end before it has been handled too and the count
    // can be read.
    kxm::SyncMsgs::KXMsgCheckCloudMedia check;
    publish(check);
    ASSERT_TRUE(kztest::eventually([&] { return service->fullSyncRequests() == 1; }));
    EXPECT_EQ(0, client->busyCount());
}

TEST_F(SyncClientTest, PowerAndSettingsRules) {
    // Set before the client starts, so the rule already applies when the power message arrives.
    newUserSettings()->SetValueForKey("UploadToCloudOnBattery", false);
    startSync();
    SyncService* service = client->service();
    kxm::KXMsgSystemPowerSource battery;
    battery.setPowerSource("BATTERY");
    publish(battery);
    ASSERT_TRUE(kztest::eventually([&] { return service->pauseReasons() == SyncService::kPauseOnBattery; }));
    // The message names only the key, and the client looks the value up itself. The setting must
    // therefore be stored before the message is published, here and in the steps below.
    newUserSettings()->SetValueForKey("AutoUploadToCloud", false);
    kxm::SyncMsgs::KXMsgCloudSettingsChanged changed;
    changed.setSettingsKey("AutoUploadToCloud");
    publish(changed);
    // The reasons are bits that add up: 3 is the battery and the switched-off setting together.
    // Turning automatic upload on again clears its own bit and leaves the battery's.
    ASSERT_TRUE(kztest::eventually([&] { return service->pauseReasons() == 3u; }));
    newUserSettings()->SetValueForKey("AutoUploadToCloud", true);
    publish(changed);
    ASSERT_TRUE(kztest::eventually([&] { return service->pauseReasons() == SyncService::kPauseOnBattery; }));
    // The power source is still the battery; allowing uploads on battery is enough to remove the
    // last reason.
    newUserSettings()->SetValueForKey("UploadToCloudOnBattery", true);
    changed.setSettingsKey("UploadToCloudOnBattery");
    publish(changed);
    ASSERT_TRUE(kztest::eventually([&] { return service->uploadsEnabled(); }));
}

TEST_F(SyncClientTest, OnlyALongOfflineSpellStartsACloudCheck) {
    startSync();
    SyncService* service = client->service();
    kxm::KXMsgInternetConnected up, down;
    up.setInternetConnected(true);
    down.setInternetConnected(false);
    publish(up);  // the first "connected" counts as after a long time offline
    ASSERT_TRUE(kztest::eventually([&] { return service->fullSyncRequests() == 1; }));
    int expected = 1;
    // The limit is strict: 30 and 60 seconds offline start nothing, 61 does. The expected number
    // of checks thus goes from 1 to 1, 2 and 2.
    for (const int seconds : {30, 61, 60}) {
        // The clock is read when a report is handled: wait for each one.
        publish(down);
        ASSERT_TRUE(kztest::eventually([&] { return !client->internetConnected(); }));
        // Moved only after the loss has been handled, or the client would note the later time as
        // the start of the spell and measure it too short.
        unixNow += seconds;
        publish(up);
        ASSERT_TRUE(kztest::eventually([&] { return client->internetConnected(); }));
        expected += seconds > 60 ? 1 : 0;
    }
    // Messages are handled in order: a check request after the reports ends the count.
    kxm::SyncMsgs::KXMsgCheckCloudMedia check;
    publish(check);
    // Waits for at least the expected number and then compares exactly, so one check too many is
    // reported as a wrong count.
    ASSERT_TRUE(kztest::eventually([&] { return service->fullSyncRequests() >= expected + 1; }));
    EXPECT_EQ(expected + 1, service->fullSyncRequests());

    // A wake with the internet up checks once the wake delay is over.
    kxm::KXMsgSleepStateChanged wake;
    wake.setDidWake(true);
    publish(wake);
    ASSERT_TRUE(kztest::eventually([&] { return service->fullSyncRequests() == expected + 2; }));
}

TEST_F(SyncClientTest, TheLibraryReachesTheTableAfterSignInAndASignOutEmptiesIt) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::makeTestMp4(dir.file("clip.mp4"), 0.5, 160, 120, 10, false));
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    options.cacheFolder = dir.file("cache");
    startSync(&options);
    // startSync waits only for a subscription of the sync client. The media service has its own,
    // and the add request would be lost if it came first.
    ASSERT_TRUE(kztest::eventually([&] {
        for (const auto& s : broker.subscriptions("media"))
            if (s.filter == "kavex/media/command/mediaadd")
                return true;
        return false;
    }));
    kxm::MediaService::KXMsgAddMediaReq add;
    add.setPath(dir.file("clip.mp4"));
    add.setType("video");
    publish(add);
    // The new clip reaches the table without any sign-in. It is then cleared, so the single entry
    // seen after signing in can only have come from the library request.
    ASSERT_TRUE(kztest::eventually([&] { return client->service()->tableSnapshot().size() == 1; }, 20000));
    client->service()->clearMedia();

    // The media library asks first; the answer has no user yet, and its request id is one the
    // endpoint knows.
    observer->clear();
    {
        // The capture has to exist before the request is sent, since the line may be logged before
        // the answer is seen here.
        LogCapture log;
        askAsTheLibraryPage();
        EXPECT_TRUE(kztest::eventually([&] {
            return log.contains("Did not set media on sync service because kavexuserid was null and request was  "
                                "recognized");
        }));
    }
    // Drops the traffic from before the sign-in, so the request searched for below must be one
    // that followed it.
    observer->clear();
    signIn("user-7");
    ASSERT_TRUE(kztest::eventually([&] { return client->service()->tableSnapshot().size() == 1; }, 20000));
    EXPECT_TRUE(client->mediaRequested());
    // The observer's copy of the request may arrive after the whole round trip.
    EXPECT_TRUE(kztest::eventually([&] {
        // Matches on the sync's own request id; the library page uses a different one on the same
        // topic.
        for (const auto& m : on("kavex/media/command/mediareq"))
            if (m.bytes.find(SyncServiceMsgBusClient::kMediaRequestId) != std::string::npos)
                return true;
        return false;
    }));
    EXPECT_EQ("user-7", client->service()->userId());

    kxm::Authentication::KXMsgAuthenticationResp signedOut;
    signedOut.setServerUrl("https://127.0.0.1:9/");
    signedOut.setClientId("cid");
    signedOut.setLoggedIn(false);
    ASSERT_TRUE(kxm::Authentication::protectFields(signedOut));
    publish(signedOut);
    // Signing out empties the table and also resets the request mark.
    ASSERT_TRUE(kztest::eventually([&] { return client->service()->tableSnapshot().empty(); }));
    EXPECT_FALSE(client->mediaRequested());
}

// The media service answers a page at a time: the table gets the whole library, not the page's page.
TEST_F(SyncClientTest, ALibraryOfManyPagesReachesTheTableWhole) {
    if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    kztest::TempDir dir;
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    options.cacheFolder = dir.file("cache");
    startSync(&options);
    // The statement only inserts, so the service must have created the media table first, which is
    // why startSync comes before it. The rows get distinct times from 10:00:01 to 10:20:34, the
    // latter being row 1234 as 20 times 60 plus 34.
    const auto made = kztest::runCommand(
        {"sqlite3", dir.file("media.db"),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
         "INSERT INTO media (zemi, filename, type, subtype, creation_date, import_date, state, parent_zemi) "
         "SELECT 'z' || i, '/m/' || i || '.jpg', 'photo', 'still', printf('2020-01-01T10:%02d:%02d', i / 60 % 60, i % 60), "
         "'2024-02-02T10:00:00', 0, '' FROM n"});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The library page asks for its first page.
    askAsTheLibraryPage(500);
    signIn("user-7");
    ASSERT_TRUE(kztest::eventually([&] { return client->mediaRequested(); }, 20000));
    // A table filled from the page's answer alone would stop at 500 entries; the whole library has
    // 1234.
    ASSERT_TRUE(kztest::eventually([&] { return client->service()->tableSnapshot().size() == 1234; }, 20000))
        << client->service()->tableSnapshot().size();
    // The page's answer again, now with the user: it is no library, and changes nothing.
    askAsTheLibraryPage(500);
    EXPECT_EQ(1234u, client->service()->tableSnapshot().size());
}

TEST_F(SyncClientTest, EachCloudNotificationIsConfirmedOnceOnItsTopic) {
    // Replaces the observer from SetUp, whose filters do not cover this topic. publish() uses the
    // new one from here on.
    observer = std::make_unique<kztest::MqttObserver>(broker.port(), std::vector<std::string>{"kavex/pushnotification/#"});
    ASSERT_TRUE(observer->ok());
    // The offline cloud stands in for the real one, so handling a notification needs no network.
    startSync(nullptr, true);
    ASSERT_TRUE(kztest::eventually([&] {
        for (const auto& s : broker.subscriptions("media"))
            if (s.filter == "kavex/pushnotification/command/media_sync")
                return true;
        return false;
    }));
    // Each note has its own date, which the confirmation carries back, so the four can be told
    // apart. The capitalised "Delete" must be confirmed like the others.
    for (const char* operation : {"create", "update", "delete", "Delete"}) {
        kxm::PushNotificationMsgs::KXMsgMediaNotification note;
        note.setZemi("z");
        note.setId("m");
        note.setOperation(operation);
        note.setDate(std::string("d-") + operation);
        publish(note);
    }
    // The filter also matches the notifications the test itself sends, so only the handled topic
    // is counted. If the wait runs out, the comparison of dates at the end fails.
    observer->waitFor([](const auto& all) {
        int handled = 0;
        for (const auto& m : all)
            handled += m.topic == "kavex/pushnotification/command/handled";
        return handled == 4;
    });
    std::vector<std::string> dates;
    for (const auto& m : on("kavex/pushnotification/command/handled")) {
        kxm::PushNotificationMsgs::KXMsgNotificationHandled handled;
        ASSERT_TRUE(handled.deserialize(m.bytes));
        EXPECT_EQ("kavex/pushnotification/command/media_sync", handled.getTopicHandled());
        dates.push_back(handled.getDate());
    }
    EXPECT_EQ((std::vector<std::string>{"d-create", "d-update", "d-delete", "d-Delete"}), dates);
}

// The whole road of a cloud download inside the media service: sign-in runs a
// full sync pass that adds the cloud medium to the library, a download request
// fetches its file from the loopback cloud, and the library then points at the
// downloaded file (read back with sqlite3 from the media database).
TEST_F(SyncClientTest, ADownloadedCloudMediumLandsInTheLibrary) {
    if (!kztest::HttpsFake::available() || !kztest::haveProgram("sqlite3") || !kztest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "python3, openssl, sqlite3 or ffmpeg missing";
    kztest::TempDir dir;
    const std::string served = dir.file("served.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(served, 1.0, 160, 120, 10, false));
    const std::string root = dir.file("offload");  // not made yet: the first download makes it
    // Automatic upload is off, which must not keep a requested download from running.
    newUserSettings()->SetValueForKey("AutoUploadToCloud", false);
    newUserSettings()->SetValueForKey("OffloadDirectoryURI", root);

    kztest::HttpsFake cloud;
    ASSERT_TRUE(cloud.running()) << cloud.error();
    // HTTPS to the fake would fail the certificate check without its CA file, so this and the
    // routes are in place before the sign-in starts the first pass.
    kxsdk_morvane_set_default_ca_bundle(cloud.caFile().c_str());
    synctest::routeOneCloudVideo(cloud, served, 160, 120);

    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    options.cacheFolder = dir.file("cache");
    startSync(&options);
    askAsTheLibraryPage();

    kxm::Authentication::KXMsgAuthenticationResp status;
    ASSERT_TRUE(synctest::signedInStatus(cloud.url(), &status));
    publish(status);
    // The table is keyed by zemi, and this one comes from the cloud's listing: no local file with
    // it was ever added.
    ASSERT_TRUE(kztest::eventually([&] { return client->service()->tableSnapshot().count("ZE2E") == 1; }, 20000));

    const std::string db = dir.file("media.db");
    // Each call runs a separate sqlite3 process, so it sees only what the service has committed.
    // The output ends with a line break, which the comparison below has to include.
    auto libraryUrl = [&] {
        return kztest::runCommand({"sqlite3", db,
                                   "SELECT filename FROM media WHERE zemi = 'ZE2E'"}).output;
    };
    // Until the download is done, the library's filename column holds the play address in the
    // cloud.
    EXPECT_NE(std::string::npos, libraryUrl().find("/stream/M7")) << libraryUrl();

    kxm::SyncMsgs::KXMsgDownloadCloudMedia download;
    download.addZemi("ZE2E");
    publish(download);
    // The folder is named after the date where the video was taken. Its time is 23:30 on 12 May at
    // ten hours behind UTC, which is already 13 May in UTC, and the folder must still say
    // 2017-05-12.
    const std::string landed = root + "/2017-05-12/Cloud Media/KAVX0042.MP4";
    ASSERT_TRUE(kztest::eventually([&] { return libraryUrl() == landed + "\n"; }, 30000)) << libraryUrl();
    // cmp exits with 0 only when both files are the same byte for byte, so a cut-off download
    // fails here even if the library already points at it.
    EXPECT_EQ(0, kztest::runCommand({"cmp", served, landed}).exitCode);
}

}  // namespace
