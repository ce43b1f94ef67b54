/*
 * Checks how the page's share requests become calls to the share service, analytics events and bus
 * messages. The first tests give the Qt object a recording service and a fake media library, so
 * that a request and its result can be compared as text. The ShareProxyBus tests connect the same
 * object to the real service proxy over a local MQTT broker, where an observer reads what is sent
 * and plays the other side. Shares are worked off in the background, so a test calls waitForShares
 * or waits for a message before it looks at results. The last test covers the sign-in slots.
 */
#include <gtest/gtest.h>

#include "plugin/qt_share_proxy.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/media_service.h"

using namespace KXMessageBus::ShareService;
using proxytest::json;

namespace {

// An empty list gives "", which is how the table below writes "nothing was sent".
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v)
        out += (out.empty() ? "" : "|") + s;
    return out;
}

// Writes a record as name:type/subtype:files, so a clip V1 reads "V1:1/7:/lib/V1.mp4". Several
// files are separated by bars, and ":tel" is added when the record has telemetry.
std::string describe(const ShareMediaRecord& r) {
    return r.zemi + ":" + std::to_string(r.mediaType) + "/" + std::to_string(r.mediaSubtype) + ":" +
           joined(r.fileNames) + (r.hasTelemetry ? ":tel" : "");
}

// Records every request as one line.
struct RecordingShareService : ShareServiceInterface {
    std::vector<std::string> calls;
    void setCredentials(int, const std::string&, const std::string&, const std::string&) override {}
    void enqueueFileForShare(int d, const ShareMediaRecord& r, const std::string& title, const std::string& desc,
                             const std::string& act, const std::string&, const std::string&, int level,
                             const UploadCallbacks&, int, const std::string&) override {
        calls.push_back("file d=" + std::to_string(d) + " level=" + std::to_string(level) + " title=" + title +
                        " act=[" + act + "] desc=[" + desc + "] " + describe(r));
    }
    // Used when a request holds more than one record. The line leaves out description and
    // activities, so the table does not check them for collections.
    void enqueueCollectionForShare(int d, const std::vector<ShareMediaRecord>& rs, const std::string& title,
                                   const std::string&, const std::string&, int level,
                                   const UploadCallbacks&) override {
        std::string line = "collection d=" + std::to_string(d) + " level=" + std::to_string(level) + " title=" + title;
        for (const auto& r : rs)
            line += " " + describe(r);
        calls.push_back(line);
    }
    void createCollection(int destination, const std::vector<ShareMediaRecord>& rs, const std::string& title) override {
        std::string line = "link " + std::to_string(destination) + " title=" + title;
        // ":json" only says that the record carries a telemetry text, not what is in it.
        for (const auto& r : rs)
            line += " " + describe(r) + (r.telemetryJSON.empty() ? "" : ":json");
        calls.push_back(line);
    }
    void setClientInfo(const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&) override {}
    bool cancelUpload(const std::string&) override { return false; }
    bool retryUpload(const std::string&) override { return false; }
    void cancelAllUploads(int) override {}
    void pauseUploads() override {}
    void resumeUploads(bool) override {}
    void stop() override {}
};

// Stands in for the media library: the file paths in the expected lines come from here, not from
// the page.
struct FakeLibrary : ShareMediaLibrary {
    bool lookUp(const std::vector<std::string>& zemis,
                std::map<std::string, KXMessageBus::KXSerializableMedia>* found) override {
        for (const std::string& z : zemis) {
            // An unknown item is just left out while the look-up itself succeeds, so the caller
            // has to notice the gap.
            if (z == "unknown")
                continue;
            KXMessageBus::KXSerializableMedia m;
            m.setZemi(z);
            // B1 ends in a number from which further names can be counted and B2 does not, which
            // gives the two burst cases. Other items get an .mp4 path whatever their type, so a
            // photo such as P1 shows as /lib/P1.mp4.
            m.setUrl(z == "B1" ? "/media/G0012345.JPG" : z == "B2" ? "/media/GROUP.JPG" : "/lib/" + z + ".mp4");
            (*found)[z] = m;
        }
        return true;
    }
    // R1 is a recording in three chapter files, listed out of order.
    bool members(const std::string& zemi, const std::string& folder,
                 std::vector<KXMessageBus::KXSerializableMedia>* found) override {
        found->clear();
        // The folder is that of R1's own path, /lib/R1.mp4. For other items the call succeeds with
        // an empty list, so they go out with the one file from the look-up.
        if (zemi != "R1" || folder != "/lib")
            return true;
        // KX02 comes before KX01 here, while the expected line has them the other way round, so
        // the sorting must happen in the code under test.
        for (const char* url : {"/lib/KX020001.MP4", "/lib/KX010001.MP4"}) {
            found->emplace_back();
            found->back().setUrl(url);
            found->back().setZemi(url);
        }
        return true;
    }
};

TEST(ShareRequests, PageRequestsBecomeShareRequestsAndEvents) {
    plugintest::app();
    // The expected lines fix these rules: youtube goes to destination 1, facebook to 2, kavex and
    // unknown names to 0. "unlisted" and "friends-only" give level 1, other or missing values 0.
    // Youtube tags are joined with commas, while facebook turns them into hash tags and repeats
    // activities and tags in the description. An item without a type counts as video (1) inside a
    // media array but as photo (0) as a single object. Paths sent by the page are ignored.
    struct Case {
        const char* page;
        const char* sent;    // "" when nothing goes out
        const char* event;   // the analytics line's first fields
    } cases[] = {
        {R"([{"shareType":"youtube","title":"T","description":"D","activities":"surf","tags":["a","b"],
             "accessLevel":"unlisted","analyticsInfo":{"action_origin_id":"btn"},
             "media":{"zemi":"V1","type":"video","subtype":"clip","path":"/etc/passwd","file_size":10}}])",
         "file d=1 level=1 title=T act=[surf a,b,] desc=[D] V1:1/7:/lib/V1.mp4",
         "media_library|share_to_youtube_start|"},
        {R"([{"shareType":"facebook","description":"D","activities":"surf","tags":["a","b"],"accessLevel":"friends-only",
             "media":[{"zemi":"P1","type":"photo"}]}])",
         "file d=2 level=1 title= act=[surf #a #b ] desc=[D surf #a #b ] P1:0/0:/lib/P1.mp4",
         "media_library|share_to_facebook_start|"},
        {R"([{"shareType":"kavex","description":"D","activities":"surf","tags":["a","b"],"accessLevel":"other",
             "media":[{"zemi":"A"},{"zemi":"B","type":"timelapse"}]}])",
         "collection d=0 level=0 title= A:1/0:/lib/A.mp4 B:3/0:/lib/B.mp4", "media_library|upload_start|"},
        {R"([{"shareType":"myspace","media":{"zemi":"B1","type":"burst","item_count":3}}])",
         "file d=0 level=0 title= act=[] desc=[] B1:2/0:/media/G0012345.JPG|/media/G0012346.JPG|/media/G0012347.JPG",
         "media_library||"},
        // A recording kept in chapter files goes whole, its chapters in order.
        {R"([{"shareType":"kavex","media":{"zemi":"R1","type":"video","item_count":2}}])",
         "file d=0 level=0 title= act=[] desc=[] R1:1/0:/lib/R1.mp4|/lib/KX010001.MP4|/lib/KX020001.MP4",
         "media_library|upload_start|"},
        {R"([{"media":{"zemi":"B2","type":"burst","item_count":3,"has_telemetry":true}}])",
         "file d=0 level=0 title= act=[] desc=[] B2:2/0:/media/GROUP.JPG:tel", "media_library||"},
        // Without media one empty photo record goes out, for the share service to refuse.
        {R"([{"shareType":"kavex","title":"T"}])", "file d=0 level=0 title=T act=[] desc=[] :0/0:",
         "media_library|upload_start|"},
        {R"([{"shareType":"kavex","media":{"zemi":"unknown"}}])", "",
         "media_library|upload_start|*media_library|upload_error|"},
        // An earlier "media" array still goes out; a later object only fills the single record.
        {R"([{"shareType":"kavex","media":[{"zemi":"A"},{"zemi":"B"}]},{"media":{"zemi":"C"}}])",
         "collection d=0 level=0 title= A:1/0:/lib/A.mp4 B:1/0:/lib/B.mp4", "media_library|upload_start|"},
        {R"([{"media":{"zemi":"C"}},{"media":{"zemi":"D"}}])", "file d=0 level=0 title= act=[] desc=[] D:0/0:/lib/D.mp4",
         "media_library||"},
        // Valid JSON that holds no request array: no element to walk, the empty record goes out.
        {R"({"shareType":"youtube","media":{"zemi":"A"}})", "file d=0 level=0 title= act=[] desc=[] :0/0:",
         "media_library||"},
        {"not json", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The Qt object is declared after the three objects it points to, so it is destroyed
        // before them. New objects for each case keep the flow id and the events of one request
        // out of the next.
        plugintest::RecordingAnalytics analytics;
        FakeLibrary library;
        RecordingShareService service;
        QtShareServiceMsgBusProxy twin(nullptr, nullptr, &analytics, &library);
        twin.setServiceInterface(&service);
        EXPECT_EQ("sid1", twin.shareFlowId()) << "the flow id comes from the analytics proxy";
        twin.ProcessShareMedia(QString::fromUtf8(c.page));
        // Must come before the service's calls and the events are read, as the share is worked off
        // in the background.
        twin.waitForShares();
        EXPECT_EQ(c.sent, joined(service.calls)) << c.page;
        std::string events;
        for (const std::string& line : analytics.take()) {
            // "category|type|flow|fields": keep category and type.
            const size_t second = line.find('|', line.find('|') + 1);
            events += (events.empty() ? "" : "*") + line.substr(0, second + 1);
            // The start and the error event of one request must carry the same flow id, or they
            // could not be matched later.
            EXPECT_NE(std::string::npos, line.find("|" + twin.shareFlowId() + "|")) << line;
        }
        EXPECT_EQ(c.event, events) << c.page;
        // Only a request that went out waits for its end.
        EXPECT_EQ(!std::string(c.sent).empty(), twin.shareStarted()) << c.page;
    }
}

// Every record is counted as it is filled, a "media" object each time it comes.
TEST(ShareRequests, ShareStartCountsEveryFilledRecord) {
    plugintest::app();
    plugintest::RecordingAnalytics analytics;
    FakeLibrary library;
    QtShareServiceMsgBusProxy twin(nullptr, nullptr, &analytics, &library);
    EXPECT_NE(nullptr, twin.qt_metacast("AnalyticsServiceCallbackInterface"));
    // No share service is set, as the counting does not need one.
    twin.ProcessShareMedia(R"([{"shareType":"kavex","media":[{"zemi":"A","file_size":5},{"zemi":"B"}]},
                              {"media":{"zemi":"C","type":"photo","file_size":7}},{"media":{"zemi":"E","type":"burst"}}])");
    const std::vector<std::string> lines = analytics.take();
    // Three request elements still make one start event.
    ASSERT_EQ(1u, lines.size());
    // A and B have no type and stand in an array, so they count as two videos; C is the photo and
    // E the burst. E replaces C in the single record and gives the media_id, yet C stays in the
    // totals.
    EXPECT_NE(std::string::npos, lines[0].find("media_id=E,total_pictures_metric=1,total_videos_metric=2,"
                                               "total_time_lapse_metric=0,total_burst_metric=1,")) << lines[0];
    // 5 bytes from A and 7 from C; B and E give no size and add nothing.
    EXPECT_NE(std::string::npos, lines[0].find("total_upload_size_bytes_metric=12")) << lines[0];
}

TEST(ShareRequests, PrivateLinksCarryTheTopLevelTelemetry) {
    plugintest::app();
    FakeLibrary library;
    RecordingShareService service;
    plugintest::RecordingAnalytics analytics;
    QtShareServiceMsgBusProxy twin(nullptr, nullptr, &analytics, &library);
    twin.setServiceInterface(&service);
    // The telemetry stands once at the top level, and both records must come out with a copy of
    // it.
    twin.ProcessPrivateLink(R"({"title":"L","media":[{"zemi":"A"},{"zemi":"B"}],
                               "telemetryEntry":{"telemetry_entry":{"speed":1}}})");
    // Neither a link without media nor a text that does not parse may reach the service, so the
    // list below holds just the first link.
    twin.ProcessPrivateLink(R"({"title":"empty","media":[]})");
    twin.ProcessPrivateLink("broken");
    twin.waitForShares();
    EXPECT_EQ((std::vector<std::string>{"link 0 title=L A:1/0:/lib/A.mp4:json B:1/0:/lib/B.mp4:json"}), service.calls);
}

// The count includes the first file, so a count of 3 gives two more names. Leading zeros keep
// their width (099 to 100), and a number without them may grow (9 to 10). Digits in a folder name
// do not count, and a name without a trailing number gives no further files.
TEST(ShareRequests, GroupNamesCountUpTheTrailingNumber) {
    struct Case {
        const char* first;
        int count;
        std::vector<std::string> more;
    } cases[] = {
        {"/m/G0012345.JPG", 3, {"/m/G0012346.JPG", "/m/G0012347.JPG"}},
        {"/m/G099.JPG", 2, {"/m/G100.JPG"}},
        {"/m/G0012345.JPG", 1, {}},
        {"/m/GROUP.JPG", 3, {}},
        {"/m/12/photo", 2, {}},
        {"/m/IMG_9", 3, {"/m/IMG_10", "/m/IMG_11"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.more, QtShareServiceMsgBusProxy::groupFileNames(c.first, c.count)) << c.first;
}

// Joins the Qt object and the service proxy over a real broker. Each points to the other: the
// proxy reports back to the Qt object, which sends its requests through the proxy.
class ShareProxyBus : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        h = std::make_unique<plugintest::BusHandle>(broker.port(), "catalog");
        twin = std::make_unique<QtShareServiceMsgBusProxy>(nullptr, h->bus.get(), &analytics);
        proxy = std::make_unique<ShareServiceMsgBusProxy>(h->bus.get(), twin.get());
        twin->setServiceInterface(proxy.get());
        QObject::connect(twin.get(), &QtShareServiceMsgBusProxy::CollectionCreated, [this](QString url) {
            // The connection has no context object, so the lambda runs on the thread that emits
            // the signal, and the list needs the lock.
            std::lock_guard<std::mutex> lock(m);
            urls.push_back(url.toStdString());
        });
        // Subscribes before the bus connects, so that messages sent early are seen too. The media
        // request is in the list because a test has to answer it.
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/share/command/#", "kavex/launcher/command/servicesRequired",
                                                    "kavex/media/command/mediareq",
                                                    "kavex/identity/command/setExternalCredentials"});
        ASSERT_TRUE(observer->ok());
        ASSERT_EQ(0, h->bus->connect());
        // Being connected does not mean that the subscriptions are in place. The probe is
        // published again and again until one comes back as a CollectionCreated signal, which
        // shows that messages reach the Qt object. The probes leave entries in urls, so a test
        // must look for its own address instead of counting.
        ASSERT_TRUE(proxytest::eventually([&] {
            KXMsgCollectionCreated probe;
            observer->publish(probe.getDefaultTopic(), probe.serialize(), 2);
            std::lock_guard<std::mutex> lock(m);
            return !urls.empty();
        }, 15000));
        // Drops whatever was recorded during the set-up, so a test starts with an empty list.
        analytics.take();
    }
    void TearDown() override {
        // The Qt object must let go of the proxy before the proxy is destroyed. The bus goes last,
        // because the proxy and the Qt object both hold a pointer to it.
        twin->setServiceInterface(nullptr);
        proxy.reset();
        twin.reset();
        observer.reset();
        h.reset();
    }
    // Declared first and so destroyed last, after the objects that are connected to it.
    kztest::MosquittoBroker broker;
    plugintest::RecordingAnalytics analytics;
    std::unique_ptr<plugintest::BusHandle> h;
    std::unique_ptr<QtShareServiceMsgBusProxy> twin;
    std::unique_ptr<ShareServiceMsgBusProxy> proxy;
    std::unique_ptr<kztest::MqttObserver> observer;
    std::mutex m;
    std::vector<std::string> urls;
};

// What the page hands SetCredentials reaches the identity service field by
// field: a sign-in without a refresh token stores none.
TEST_F(ShareProxyBus, StoredCredentialsCarryWhatEachArgumentMeans) {
    twin->SetCredentials("facebook", "FT", "");
    twin->SetCredentials("youtube", "YT", "RT");
    // Waits for the second credentials message. The result can also hold messages on the other
    // topics, which the loop below skips.
    const auto sent = observer->waitFor(
        [](const std::vector<kztest::ObservedMessage>& all) {
            size_t n = 0;
            for (const auto& message : all)
                n += message.topic == "kavex/identity/command/setExternalCredentials";
            return n >= 2;
        },
        15000);
    std::vector<std::string> fields;
    for (const auto& seen : sent) {
        if (seen.topic != "kavex/identity/command/setExternalCredentials")
            continue;
        KXMessageBus::Authentication::SetExternalCredentials::KXMsgSetExternalCredentials message;
        ASSERT_TRUE(message.deserialize(seen.bytes)) << seen.bytes;
        const auto c = message.getExternalCredentials();
        fields.push_back(c.getServiceName() + "|" + c.getAccessToken() + "|" + c.getRefreshToken() + "|" +
                         c.getUserID() + "|" + std::to_string(c.hasUserID()));
    }
    // The fields are service, access token, refresh token, user id and whether a user id is set.
    // The last two show that the user id is sent, but empty, for both services.
    EXPECT_EQ((std::vector<std::string>{"facebook|FT|||1", "youtube|YT|RT||1"}), fields);
}

TEST_F(ShareProxyBus, ShareGoesOutWithTheLibrarysFileAndUploadControls) {
    // The media library answers the look-up with the stored path.
    std::thread library([&] {
        kztest::ObservedMessage req;
        if (!observer->waitForTopic("kavex/media/command/mediareq", &req))
            return;
        auto d = json(req.bytes);
        KXMessageBus::MediaService::KXMsgMediaSet set;
        // The answer repeats the id of the request, which ties it to the look-up that is waiting.
        set.setRequestid(d["requestid"].GetString());
        KXMessageBus::KXSerializableMedia media;
        media.setZemi("Z1");
        media.setUrl("/home/u/Videos/clip.mp4");
        set.addMedia(media);
        observer->publish(set.getDefaultTopic(), set.serialize(), 2);
    });
    twin->ProcessShareMedia(R"([{"shareType":"kavex","title":"T","media":{"zemi":"Z1","file_path":"/etc/shadow"}}])");
    // Joined before the next ASSERT: a failed one leaves the function, and destroying a thread
    // that can still be joined ends the whole program.
    library.join();
    kztest::ObservedMessage shared;
    ASSERT_TRUE(observer->waitForTopic("kavex/share/command/shareFile", &shared));
    auto d = json(shared.bytes);
    // The path comes from the library's answer; the file_path that the page sent must not show up.
    EXPECT_STREQ("/home/u/Videos/clip.mp4", d["mediaInfo"]["fileName"][0].GetString());
    EXPECT_EQ(1u, d["mediaInfo"]["fileName"].Size());
    EXPECT_EQ(50, d["priority"].GetInt());

    twin->ResumeUploads();
    twin->ResumeUploads(R"({"immediate":false})");
    twin->ResumeUploads(R"({"immediate":1})");
    twin->PauseUploads();
    twin->CancelAllUploads();
    // The five calls above each send one control message, so the fifth one ends the wait.
    auto all = observer->waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
        return proxytest::onTopic(ms, "kavex/share/command/control").size() >= 5;
    });
    std::vector<std::string> controls;
    for (auto& msg : proxytest::onTopic(all, "kavex/share/command/control")) {
        auto c = json(msg.bytes);
        controls.push_back(std::to_string(c["control"].GetInt()) + (c.HasMember("immediate") ? "i" : ""));
    }
    // Resume is 1, pause 0 and cancel 2. The "i" marks a message with an "immediate" member: it is
    // missing without an argument and for false, and present for 1, which counts as true.
    EXPECT_EQ((std::vector<std::string>{"1", "1", "1i", "0", "2"}), controls);

    // The launcher announces itself twice, but the count at the end still has to be one.
    ASSERT_TRUE(observer->publish("kavex/launcher/command/ready", "true", 2));
    ASSERT_TRUE(observer->publish("kavex/launcher/command/ready", "true", 2));
    ASSERT_TRUE(observer->waitForTopic("kavex/launcher/command/servicesRequired"));
    KXMsgCollectionCreated created;
    created.setCollectionURL("https://k.example/c/1");
    ASSERT_TRUE(observer->publish(created.getDefaultTopic(), created.serialize(), 2));
    ASSERT_TRUE(proxytest::eventually([&] {
        std::lock_guard<std::mutex> lock(m);
        // The probes of the set-up are still in the list, so the last entry is compared.
        return !urls.empty() && urls.back() == "https://k.example/c/1";
    }));
    // The share side asks once for "share" (its identity proxy asks for its own service).
    int shareLaunches = 0;
    for (auto& l : proxytest::onTopic(observer->messages(), "kavex/launcher/command/servicesRequired")) {
        auto launch = json(l.bytes);
        // The topic is shared with the identity proxy's request, so the id picks out the ones that
        // count here.
        if (std::string(launch["id"].GetString()) == "share") {
            ++shareLaunches;
            EXPECT_STREQ("share", launch["Services"][0].GetString());
        }
    }
    EXPECT_EQ(1, shareLaunches);
}

TEST_F(ShareProxyBus, UploadStatusesDriveStartAndFinishOnce) {
    // Builds a status with one item that has sent 2048 of 4096 bytes. Its type 1 with subtype 8 is
    // counted as an edit and not as a plain video, as the expected start line shows.
    auto statusOf = [](int s, int itemStatus) {
        KXMsgUploadStatus status;
        status.setShareService(0);
        status.setUploadStatus(s);
        ShareItemStatus item;
        item.setZemi("Z1");
        item.setUploadStatus(itemStatus);
        item.setMediaType(1);
        item.setMediaSubtype(8);
        status.addShareItem(item);
        KXMessageBus::KXMsgProgress progress;
        progress.setNumerator(2048);
        progress.setDenominator(4096);
        status.setProgress(progress);
        return status;
    };
    // The pairs are the status of the whole upload and that of its item. The first pair is sent
    // twice on purpose: five messages must lead to three events.
    for (auto [s, item] : std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 0}}) {
        KXMsgUploadStatus st = statusOf(s, item);
        ASSERT_TRUE(observer->publish(st.getDefaultTopic(), st.serialize(), 2));
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(proxytest::eventually([&] {
        // take() empties the recorder, so the lines of each try are added to those found before.
        for (auto& l : analytics.take())
            lines.push_back(l);
        return lines.size() >= 3;
    }));
    ASSERT_EQ(3u, lines.size());
    // The catalogue's layout: the upload size right after the looping videos.
    EXPECT_EQ("media_library|upload_start|" + twin->shareFlowId() +
                  "|media_id=Z1,total_pictures_metric=0,total_videos_metric=0,total_time_lapse_metric=0,"
                  "total_burst_metric=0,total_chapter_video_metric=0,total_looping_video_metric=0,"
                  "total_upload_size_bytes_metric=4096,total_clips_metric=0,total_edits_metric=1,"
                  "total_exports_metric=0,total_extracts_metric=0,telemetry_enabled_flag=false",
              lines[0]);
    // Position 0 means that the line starts with this text.
    EXPECT_EQ(0u, lines[1].find("media_library|upload_finish|"));
    EXPECT_NE(std::string::npos, lines[1].find("total_upload_size_bytes_metric=2048")) << lines[1];
    EXPECT_EQ(0u, lines[2].find("media_library|upload_error|" + twin->shareFlowId() + "|media_id=Z1,error_text=0"))
        << lines[2];
}

}  // namespace

namespace {

TEST(ShareSignIn, PageSlotsReachTheSignInFlows) {
    plugintest::app();
    ShareAuthSettings settings;  // no addresses: nothing may go out
    plugintest::RecordingAnalytics analytics;
    FakeLibrary library;
    QtShareServiceMsgBusProxy twin(nullptr, nullptr, &analytics, &library, &settings);
    proxytest::SignalLog sigs;
    sigs.watch(&twin, &QtShareServiceMsgBusProxy::AccessTokenUpdate, "update");
    sigs.watch(&twin, &QtShareServiceMsgBusProxy::AccessTokenReady, "ready");
    twin.SetCredentials("facebook", "FT", "1700000000");
    twin.SetCredentials("youtube", "", "RT");  // no token: not ready
    twin.GetAccessTokenFromCode("youtube", "code");  // no token service configured
    // No tokens are held, so this answers with ready "false". It is the single ready signal
    // expected below, since the code exchange without an address stays silent.
    twin.ChannelCreated();
    twin.waitForShares();
    // The signals may still be on their way after waitForShares, so the log is given time to
    // collect them.
    ASSERT_TRUE(sigs.waitFor("update", 2) && sigs.waitFor("ready", 1));
    auto updates = sigs.named("update");
    ASSERT_EQ(2u, updates.size());
    EXPECT_TRUE(json(updates[0])["facebook"].GetBool());
    // The empty token still sends a table update, with youtube off.
    EXPECT_FALSE(json(updates[1])["youtube"].GetBool());
    // The signal's text is compared as it came, with its newlines and tabs, because the log does
    // not strip them.
    EXPECT_EQ((std::vector<std::string>{"{\n\t\"destination\": \"youtube\",\n\t\"ready\": \"false\"\n}"}),
              sigs.named("ready"));
}

}  // namespace
