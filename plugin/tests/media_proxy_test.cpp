/*
 * Tests the catalog page's media proxy pair over a Mosquitto broker: QtMediaServiceMsgBusProxy
 * turns page calls into requests and service answers into JSON signals, and
 * MediaServiceMsgBusProxy carries both over the bus. An observer reads the requests and plays the
 * media, launcher and sync services. Removals are signalled at once, while added and updated
 * records pass through a worker that gathers them for a short time, so tests wait longer for those
 * and count signals as well as records. Further tests need no broker and cover the page's JSON,
 * file lookups and the access token for cloud images.
 */
#include <gtest/gtest.h>

#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "plugin/media_page_json.h"
#include "sdk-core/messages/alerts.h"
#include "plugin/qt_media_proxy.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;
using proxytest::json;
using proxytest::sameJson;

namespace {

// A record with nearly every field filled, whose page JSON is compared with the golden file
// media_info_answer.json. Changing a value here means changing that file too.
KXSerializableMedia fullRecord() {
    KXSerializableMedia m;
    m.setZemi("Z1");
    m.setUrl("C:\\Videos\\2026\\clip 01.MP4");
    KXSerializableThumbnail t;
    t.setUrl("C:\\Thumbs\\z1.jpg");
    m.setThumbnail(t);
    KXSerializableThumbnail t2;
    t2.setUrl("C:\\Thumbs\\z1_b.jpg");
    // The first thumbnail is given twice, as the single thumbnail and as the first entry of the
    // list, so both forms are filled.
    m.addThumbnail(t);
    m.addThumbnail(t2);
    m.setMediaType("video");
    m.setSubtype("clip");
    m.setCreationDate("2026:03:04 05:06:07");
    m.setImportDate("2026-03-05");
    m.setState(3);
    // Larger than a 32-bit integer can hold, so a narrowing conversion on the way to the page
    // would change it.
    m.setDurationNumber(123456789012ull);
    m.setWidth(3840);
    m.setHeight(2160);
    m.setLumitagCount(2);
    // This is 2 to the 53rd plus 1, the first whole number a double cannot hold. A conversion
    // through double would give 9007199254740992 and differ from the golden file.
    m.setSizeNumber(9007199254740993ull);
    m.setTotalSizeNumber(42);
    m.setActivity("ski");
    // The quotes in the title and the backslashes in the Windows paths must be escaped in the
    // JSON.
    m.setTitle("Run \"one\"");
    m.setLocation("Alps");
    m.setEquipment("helmet");
    m.setRotation("90");
    m.setFrameScale(1001);
    m.setFrameRate(60000);
    m.setBitRateNumber(60000000);
    m.setLatMin("45.1");
    m.setLatMax("45.2");
    m.setLonMin("6.1");
    m.setLonMax("6.2");
    m.setTelemetryMetadata("{\"gps\":1}");
    m.setCodec("hevc");
    m.setLocalID(77);
    m.setChildCount(0);
    m.setSyncStatus(9);
    m.setBroadlens(1);
    m.addLumitag(1500);
    m.addLumitag(3000);
    return m;
}

// The smallest useful record: an id and a path made from it, so Z1 gives /media/Z1.mp4. A parent
// id makes it a child record, which the add and remove notifications are expected to leave out.
KXSerializableMedia simpleRecord(const std::string& zemi, const std::string& parent = "") {
    KXSerializableMedia m;
    m.setZemi(zemi);
    m.setUrl("/media/" + zemi + ".mp4");
    if (!parent.empty())
        m.setParentZemi(parent);
    return m;
}

KXMsgReturnCode code(int c) {
    KXMsgReturnCode rc;
    rc.setCode(c);
    return rc;
}

class MediaProxyBus : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        h = std::make_unique<plugintest::BusHandle>(broker.port(), "catalog");
        twin = std::make_unique<QtMediaServiceMsgBusProxy>(nullptr, h->bus.get());
        // The two proxies point at each other: the bus proxy gets the Qt proxy as its callback,
        // and the Qt proxy gets the bus proxy as its service interface. TearDown undoes this in
        // reverse.
        proxy = std::make_unique<MediaServiceMsgBusProxy>(h->bus.get(), twin.get());
        twin->setServiceInterface(proxy.get());
        for (auto [sig, name] : std::vector<std::pair<void (QtMediaServiceMsgBusProxy::*)(QString), const char*>>{
                 {&QtMediaServiceMsgBusProxy::AddMedia, "AddMedia"},
                 {&QtMediaServiceMsgBusProxy::UpdateMedia, "UpdateMedia"},
                 {&QtMediaServiceMsgBusProxy::RemoveMedia, "RemoveMedia"},
                 {&QtMediaServiceMsgBusProxy::MediaInfo, "MediaInfo"},
                 {&QtMediaServiceMsgBusProxy::RecentMedia, "RecentMedia"},
                 {&QtMediaServiceMsgBusProxy::ExportMedia, "ExportMedia"},
                 {&QtMediaServiceMsgBusProxy::MediaSet, "MediaSet"},
                 {&QtMediaServiceMsgBusProxy::MediaSyncStatus, "MediaSyncStatus"},
                 {&QtMediaServiceMsgBusProxy::MediaDownloadURL, "MediaDownloadURL"},
                 {&QtMediaServiceMsgBusProxy::DeleteMediaFailed, "DeleteMediaFailed"}})
            sigs.watch(twin.get(), sig, name);
        sigs.watchBare(twin.get(), &QtMediaServiceMsgBusProxy::ServiceReady, "ServiceReady");
        // The observer sees these topics only. Messages that the tests publish elsewhere, such as
        // on the openbatch topic, do not turn up in the lists the tests compare.
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/media/command/mediareq", "kavex/media/command/mediaadd",
                                                    "kavex/launcher/command/servicesRequired", "kavex/sync/#"});
        ASSERT_TRUE(observer->ok());
        ASSERT_EQ(0, h->bus->connect());
        // Subscribed once a probe on the media ready topic comes back as a signal.
        ASSERT_TRUE(proxytest::eventually([&] {
            // The probe is not retained, so one sent before the subscription exists is lost. It is
            // repeated, with 200 ms per try, until a ServiceReady signal proves the way from
            // broker to page is open.
            observer->publish("kavex/media/command/ready", "true", 2);
            return sigs.waitFor("ServiceReady", 1, 200);
        }, 15000));
        // Drops the ServiceReady signals of the probes, so the tests start counting from an empty
        // log.
        sigs.clear();
    }
    void TearDown() override {
        // Breaks the link first, so the Qt proxy holds no pointer to the bus proxy once that is
        // destroyed. The bus proxy then goes before its callback, and the bus handle, which both
        // were given, goes last.
        twin->setServiceInterface(nullptr);
        proxy.reset();
        twin.reset();
        observer.reset();
        h.reset();
    }
    // Messages on topic up to and including the first with this request/filter id.
    std::vector<kztest::ObservedMessage> until(const std::string& topic, const std::function<bool(const std::string&)>& last) {
        // Waits on the observer's whole message list, then narrows it to the one topic. The
        // predicate sees the raw payload, so it has to cope with text that does not parse into the
        // expected object.
        auto all = observer->waitFor([&](const std::vector<kztest::ObservedMessage>& ms) {
            for (auto& m : ms)
                if (m.topic == topic && last(m.bytes))
                    return true;
            return false;
        });
        return proxytest::onTopic(all, topic);
    }
    void publish(KXMsgBase& m) { ASSERT_TRUE(observer->publish(m.getDefaultTopic(), m.serialize(), 2)); }

    kztest::MosquittoBroker broker;
    std::unique_ptr<plugintest::BusHandle> h;
    std::unique_ptr<QtMediaServiceMsgBusProxy> twin;
    std::unique_ptr<MediaServiceMsgBusProxy> proxy;
    std::unique_ptr<kztest::MqttObserver> observer;
    proxytest::SignalLog sigs;
};

// Calls each getter with an id of its own and compares the published filter with the row. The
// getters fall into three groups, told apart by msgGUID: plain requests, export requests with the
// subtype export,edit, and recent requests with recentlyAdded set.
TEST_F(MediaProxyBus, EachGetterPublishesTheFilterOfItsRow) {
    using Slot = void (QtMediaServiceMsgBusProxy::*)(QString);
    struct Row {
        Slot slot;
        const char* msgGuid;
        const char* filter;  // without "filterID"
    };
    const Row rows[] = {
        {&QtMediaServiceMsgBusProxy::getAllMedia, "MediaService::MediaRequest", "{}"},
        {&QtMediaServiceMsgBusProxy::getAllPhotos, "MediaService::MediaRequest", R"({"type":"photo"})"},
        {&QtMediaServiceMsgBusProxy::getAllVideos, "MediaService::MediaRequest", R"({"type":"video"})"},
        {&QtMediaServiceMsgBusProxy::getAllClips, "MediaService::MediaRequest", R"({"type":"video","subtype":"clip,edit"})"},
        {&QtMediaServiceMsgBusProxy::getAllLumitagedMedia, "MediaService::MediaRequest", R"({"lumitags":true})"},
        {&QtMediaServiceMsgBusProxy::getVestraExports, "MediaService::ExportMediaRequest", R"({"subtype":"export,edit"})"},
        {&QtMediaServiceMsgBusProxy::getVestraExportsPhotos, "MediaService::ExportMediaRequest",
         R"({"type":"photo","subtype":"export,edit"})"},
        {&QtMediaServiceMsgBusProxy::getVestraExportsVideos, "MediaService::ExportMediaRequest",
         R"({"type":"video","subtype":"export,edit"})"},
        {&QtMediaServiceMsgBusProxy::getVestraExportsLumitagedMedia, "MediaService::ExportMediaRequest",
         R"({"subtype":"export,edit","lumitags":true})"},
        {&QtMediaServiceMsgBusProxy::getRecentlyAdded, "MediaService::RecentMediaRequest", R"({"recentlyAdded":true})"},
        {&QtMediaServiceMsgBusProxy::getRecentlyAddedPhotos, "MediaService::RecentMediaRequest",
         R"({"recentlyAdded":true,"type":"photo"})"},
        {&QtMediaServiceMsgBusProxy::getRecentlyAddedVideos, "MediaService::RecentMediaRequest",
         R"({"recentlyAdded":true,"type":"video"})"},
        {&QtMediaServiceMsgBusProxy::getRecentlyAddedClips, "MediaService::RecentMediaRequest",
         R"({"recentlyAdded":true,"subtype":"clip,edit"})"},
        {&QtMediaServiceMsgBusProxy::getRecentlyAddedLumitagedMedia, "MediaService::RecentMediaRequest",
         R"({"recentlyAdded":true,"lumitags":true})"},
    };
    int i = 0;
    for (const Row& row : rows) {
        // The running number gives each call a filterID of its own, req0, req1 and so on. The wait
        // below can then tell this row's request from those of earlier rows, which are still in
        // the observer's list.
        const std::string id = "req" + std::to_string(i++);
        (twin.get()->*row.slot)(QString::fromStdString(id));
        auto ms = until("kavex/media/command/mediareq", [&](const std::string& b) {
            auto d = json(b);
            return d.IsObject() && d.HasMember("MediaFilter") && d["MediaFilter"].HasMember("filterID") &&
                   d["MediaFilter"]["filterID"] == rapidjson::StringRef(id.c_str());
        });
        auto d = json(ms.back().bytes);
        EXPECT_STREQ(row.msgGuid, d["msgGUID"].GetString()) << id;
        EXPECT_EQ("catalog", std::string(d["sender"].GetString()));
        // The id the page passes in travels as filterID within the filter; a separate requestid at
        // the top level would be a change of the message format.
        EXPECT_FALSE(d.HasMember("requestid")) << id;
        rapidjson::Document expected = json(row.filter);
        expected.AddMember("filterID", rapidjson::Value(id.c_str(), expected.GetAllocator()), expected.GetAllocator());
        // RapidJSON compares objects without regard to member order but does compare the number of
        // members, so an extra key in the filter fails the row as well as a missing or wrong one.
        EXPECT_TRUE(d["MediaFilter"] == expected) << id << ": " << ms.back().bytes;
        EXPECT_FALSE(ms.back().retain);
    }
}

// The page asks for a page of its lists: offset and limit travel in the filter, beside the row's own keys.
TEST_F(MediaProxyBus, PagedGettersAskForTheirPage) {
    using Slot = void (QtMediaServiceMsgBusProxy::*)(QString, int, int);
    struct Row {
        Slot slot;
        int offset, limit;
        const char* filter;  // without "filterID"
    };
    // An offset of 0 is left out of the filter: 0 and 500 send just the limit, while 1500 and 500
    // send both. The paging keys are added to the getter's own keys, such as recentlyAdded, and do
    // not replace them.
    const Row rows[] = {
        {&QtMediaServiceMsgBusProxy::getAllMedia, 0, 500, R"({"limit":500})"},
        {&QtMediaServiceMsgBusProxy::getAllMedia, 1500, 500, R"({"offset":1500,"limit":500})"},
        {&QtMediaServiceMsgBusProxy::getRecentlyAdded, 500, 250, R"({"recentlyAdded":true,"offset":500,"limit":250})"},
        {&QtMediaServiceMsgBusProxy::getVestraExports, 0, 500, R"({"subtype":"export,edit","limit":500})"},
    };
    int i = 0;
    for (const Row& row : rows) {
        const std::string id = "page" + std::to_string(i++);
        (twin.get()->*row.slot)(QString::fromStdString(id), row.offset, row.limit);
        auto ms = until("kavex/media/command/mediareq", [&](const std::string& b) {
            auto d = json(b);
            return d.IsObject() && d.HasMember("MediaFilter") && d["MediaFilter"].HasMember("filterID") &&
                   d["MediaFilter"]["filterID"] == rapidjson::StringRef(id.c_str());
        });
        auto d = json(ms.back().bytes);
        rapidjson::Document expected = json(row.filter);
        expected.AddMember("filterID", rapidjson::Value(id.c_str(), expected.GetAllocator()), expected.GetAllocator());
        EXPECT_TRUE(d["MediaFilter"] == expected) << id << ": " << ms.back().bytes;
    }
}

// Publishes one answer of each kind and checks the signal it becomes. An answer without a request
// id is passed to the page under the id automatic.
TEST_F(MediaProxyBus, AnswersBecomeSignalsWithTheirRequestIds) {
    KXMsgMediaInfo info;
    info.setRequestid("x");
    info.addMedia(fullRecord());
    publish(info);
    KXMsgRecentlyAddedInfo recent;  // no request id: "automatic"
    recent.addMedia(simpleRecord("R1"));
    publish(recent);
    KXMsgExportedMediaInfo exported;
    exported.setRequestid("e");
    exported.setMore(7);  // a page of a longer list
    publish(exported);
    KXMsgMediaSet set;
    set.setRequestid("s");
    set.addMedia(simpleRecord("S1"));
    publish(set);
    // The set was published last, so its signal is the one to wait for before the logs of the
    // other three are read.
    ASSERT_TRUE(sigs.waitFor("MediaSet"));

    EXPECT_EQ(proxytest::golden("media_info_answer.json"), sigs.named("MediaInfo").at(0));
    auto r = json(sigs.named("RecentMedia").at(0));
    EXPECT_STREQ("automatic", r["request_id"].GetString());
    EXPECT_EQ(1, r["total_items"].GetInt());
    EXPECT_FALSE(r.HasMember("more")) << "a whole list says nothing of more";
    auto e = json(sigs.named("ExportMedia").at(0));
    EXPECT_STREQ("e", e["request_id"].GetString());
    EXPECT_EQ(0, e["total_items"].GetInt());
    // The export answer holds no records, so total_items is 0 and media an empty array, yet more
    // says 7 are still to come. The two numbers are independent: total_items counts the records in
    // this answer.
    EXPECT_EQ(7, e["more"].GetInt());
    EXPECT_TRUE(e["media"].IsArray() && e["media"].Empty());
    EXPECT_STREQ("S1", json(sigs.named("MediaSet").at(0))["media"][0]["guid"].GetString());
}

// Sends a mix of notices, of which two become RemoveMedia, one UpdateMedia and one
// DeleteMediaFailed. The child record, the update with reason noUIUpdate and the unknown message
// type must leave no trace, which the closing loop over the whole log confirms.
TEST_F(MediaProxyBus, NotificationsAreFilteredAndRemovalsSentAtOnce) {
    KXMsgMediaDeleted deleted;
    deleted.setMedia(simpleRecord("D1"));
    publish(deleted);
    KXMsgMediaRemoved childRemoved;  // a child of a burst: nothing
    childRemoved.setMedia(simpleRecord("C1", "P1"));
    publish(childRemoved);
    KXMsgMediaUpdated silent;
    silent.setUpdateReason("noUIUpdate");
    silent.addMedia(simpleRecord("U0"));
    publish(silent);
    KXMsgMediaUpdated updated;
    updated.setUpdateReason("metadata");
    updated.addMedia(simpleRecord("U1"));
    publish(updated);
    // Unknown type on the information topic: dropped.
    ASSERT_TRUE(observer->publish("kavex/media/command/mediainfo", R"({"msgGUID":"MediaService::Other"})", 2));
    KXMsgMediaRemoved removed;
    removed.setMedia(simpleRecord("D2"));
    publish(removed);
    // A deletion the service refused: the item stays, and the page learns why.
    KXMsgMediaDeleted refused;
    refused.setMedia(simpleRecord("K1"));
    KXMsgReturnCode why;
    why.setCode(5);
    why.setDebugMessage("K1.MP4 lies outside the library folders");
    refused.setReturnCode(why);
    publish(refused);

    // D2 and the refused K1 are published after the notices that must be dropped, so by the time
    // their signals arrive the dropped ones have had their turn.
    ASSERT_TRUE(sigs.waitFor("RemoveMedia", 2));
    ASSERT_TRUE(sigs.waitFor("DeleteMediaFailed", 1));
    auto failed = json(sigs.named("DeleteMediaFailed")[0]);
    EXPECT_STREQ("K1", failed["media"][0]["guid"].GetString());
    EXPECT_EQ(5, failed["code"].GetInt());
    EXPECT_STREQ("K1.MP4 lies outside the library folders", failed["message"].GetString());
    // Updates go through the gathering worker and may come later than the removals, hence the
    // longer wait of 5 s.
    ASSERT_TRUE(sigs.waitFor("UpdateMedia", 1, 5000));
    auto removes = sigs.named("RemoveMedia");
    // Exactly D1 and D2. The refused deletion of K1 must not count as a removal, or the page would
    // drop an item that still exists.
    ASSERT_EQ(2u, removes.size());
    EXPECT_STREQ("D1", json(removes[0])["media"][0]["guid"].GetString());
    EXPECT_STREQ("automatic", json(removes[0])["request_id"].GetString());
    EXPECT_STREQ("D2", json(removes[1])["media"][0]["guid"].GetString());
    auto updates = sigs.named("UpdateMedia");
    ASSERT_EQ(1u, updates.size());
    EXPECT_EQ(1, json(updates[0])["total_items"].GetInt());
    EXPECT_STREQ("U1", json(updates[0])["media"][0]["guid"].GetString());
    for (auto& s : sigs.all())
        EXPECT_TRUE(s.first == "RemoveMedia" || s.first == "UpdateMedia" || s.first == "DeleteMediaFailed") << s.first;
}

TEST_F(MediaProxyBus, AddsWithinOneWaitLeaveAsOneSignal) {
    // Straight into the callback, so all of them fall into one worker window.
    for (int i = 0; i < 10; ++i)
        twin->mediaAdded(code(i % 2), simpleRecord("A" + std::to_string(i)));
    // Of the twelve calls, ten may reach the page. Codes 0 and 1, which alternate in the loop,
    // both count as added; this child is dropped for its parent and the next record for its code
    // 2.
    twin->mediaAdded(code(0), simpleRecord("child", "A0"));  // has a parent
    twin->mediaAdded(code(2), simpleRecord("failed"));       // not added
    ASSERT_TRUE(sigs.waitFor("AddMedia", 1, 5000));
    auto adds = sigs.named("AddMedia");
    ASSERT_EQ(1u, adds.size());
    auto d = json(adds[0]);
    EXPECT_STREQ("automatic", d["request_id"].GetString());
    // One signal for the ten records, in the order they were handed over: A0 is at index 0 and A9
    // at index 9.
    EXPECT_EQ(10, d["total_items"].GetInt());
    EXPECT_EQ(0, d["item_index"].GetInt());
    EXPECT_STREQ("A9", d["media"][9]["guid"].GetString());
}

TEST_F(MediaProxyBus, RecordsAfterASignalLeaveInTheNextWindow) {
    // The worker sleeps until a record comes; none that comes later may be left behind.
    twin->mediaAdded(code(0), simpleRecord("first"));
    // Waiting here closes the first window. The records handed over below therefore have to wake
    // the worker again, and a wake-up that is missed would leave them unsent and let the waits
    // time out.
    ASSERT_TRUE(sigs.waitFor("AddMedia", 1, 5000));
    twin->mediaUpdated(code(0), {simpleRecord("changed")});
    twin->mediaAdded(code(0), simpleRecord("second"));
    // Two AddMedia signals in total, first and second, each with its own record. The update in
    // between belongs to a list of its own and leaves as UpdateMedia.
    ASSERT_TRUE(sigs.waitFor("AddMedia", 2, 5000));
    ASSERT_TRUE(sigs.waitFor("UpdateMedia", 1, 5000));
    auto adds = sigs.named("AddMedia");
    EXPECT_STREQ("first", json(adds[0])["media"][0]["guid"].GetString());
    EXPECT_STREQ("second", json(adds[1])["media"][0]["guid"].GetString());
    EXPECT_STREQ("changed", json(sigs.named("UpdateMedia")[0])["media"][0]["guid"].GetString());
}

// The call under test blocks until its answer arrives, so the service side runs on a second
// thread. That thread waits for the request, answers for a different file, then for the requested
// one.
TEST_F(MediaProxyBus, SynchronousAddCompletesOnTheAnswerForItsPath) {
    std::thread service([&] {
        kztest::ObservedMessage req;
        if (!observer->waitForTopic("kavex/media/command/mediaadd", &req))
            return;
        KXMsgMediaAdded other;  // another file first: not the awaited answer
        other.setMedia(simpleRecord("other"));
        other.setReturnCode(code(5));
        observer->publish(other.getDefaultTopic(), other.serialize(), 2);
        KXMsgMediaAdded added;
        KXSerializableMedia m = simpleRecord("new");
        // The answer is matched by path: the URL is copied from the request, while the earlier
        // answer carries /media/other.mp4 and code 5. If any answer were taken, the checks below
        // would see 5 and not 1.
        m.setUrl(json(req.bytes)["path"].GetString());
        added.setMedia(m);
        KXMsgReturnCode rc = code(1);
        rc.setDebugMessage("exists");
        rc.setCallStack("at add");
        added.setReturnCode(rc);
        observer->publish(added.getDefaultTopic(), added.serialize(), 2);
    });
    KXMsgAddMediaReq request;
    request.setPath("/media/in.mp4");
    const KXMsgReturnCode r = proxy->addMediaAndWait(request);
    // Joined before the checks, because the thread uses the observer and other locals of this test
    // by reference.
    service.join();
    // The reply's whole code record.
    EXPECT_EQ(1, r.getCode());
    EXPECT_EQ("exists", r.getDebugMessage());
    EXPECT_EQ("at add", r.getCallStack());
    // A null message is turned down with code 1.
    EXPECT_EQ(1, proxy->sendMessage(nullptr));
}

// A client that reads no lists (the media folder service) hears of a drive's status update, which holds
// every medium of the folder, without its records being read into memory.
TEST_F(MediaProxyBus, AClientThatReadsNoListsHearsOfUpdatesWithoutTheirRecords) {
    struct NoLists : KXMediaServiceCallback {
        std::mutex m;
        std::condition_variable c;
        // Stores the number of records each update brought, guarded by the mutex because the
        // callback comes from the bus side while the test thread waits on the condition.
        std::vector<size_t> updates;
        void mediaUpdated(const KXMsgReturnCode&, const MediaList& media) override {
            std::lock_guard<std::mutex> l(m);
            updates.push_back(media.size());
            c.notify_all();
        }
        // This answer decides the outcome: the proxy may then skip the records of a list, and
        // mediaUpdated is still called, with an empty one.
        bool readsMediaLists() const override { return false; }
    } folders;
    plugintest::BusHandle other(broker.port(), "mediafolder");
    // Declared after its callback and its bus handle, so it is destroyed before both of them.
    MediaServiceMsgBusProxy reader(other.bus.get(), &folders);
    ASSERT_EQ(0, other.bus->connect());
    // Sends the same update again until the new client has heard one, as it may not be subscribed
    // yet when the first goes out. Each try waits 200 ms, and the predicate is checked under the
    // lock, so a notice that came before the wait is not missed.
    ASSERT_TRUE(proxytest::eventually([&] {
        KXMsgMediaUpdated status;
        status.setUpdateReason("status");
        status.addMedia(simpleRecord("S1"));
        status.addMedia(simpleRecord("S2"));
        publish(status);
        std::unique_lock<std::mutex> l(folders.m);
        return folders.c.wait_for(l, std::chrono::milliseconds(200), [&] { return !folders.updates.empty(); });
    }, 15000));
    std::lock_guard<std::mutex> l(folders.m);
    // Two records were sent, S1 and S2, and the callback saw 0: the update itself arrived, its
    // content was not read.
    EXPECT_EQ(folders.updates[0], 0u);
    // The pages' proxy still gets the records.
    EXPECT_TRUE(sigs.waitFor("UpdateMedia", 1, 5000));
}

// Passes the page's JSON arguments through the slots and writes each published request as one
// short line. Comparing the whole list checks the content, the order, and that the malformed
// inputs at the top sent nothing.
TEST_F(MediaProxyBus, PageJsonParametersBecomeRequests) {
    // Inputs that must send nothing come first; the closing getAllMedia marks the end.
    twin->deleteMedia("not json");
    twin->deleteMedia(R"("just a string")");
    twin->deleteMedia(R"({"other":1})");
    twin->updateMedia("{broken");
    twin->updateMedia("[1,2]");
    // With both keys present the guid is used, so this asks for G1. In the array below, Z2 stands
    // in where a guid is missing, and the number 7 is skipped without stopping the entries after
    // it.
    twin->deleteMedia(R"({"guid":"G1","zemi":"Z1"})");
    twin->deleteMedia(R"([{"zemi":"Z2"},7,{"guid":"G3"}])");
    // The file scheme is cut off whatever its case, leaving /home/u/V/a.mp4. The rotation is a
    // number here and is not sent on, which the expected line shows as a dash.
    twin->updateMedia(R"({"file_path":"FILE:///home/u/V/a.mp4","zemi":"Z9","title":"T","rotation":5,"generateThumbs":1})");
    // Without a zemi the guid fills its place, and telemetry_metadata goes out under the name
    // telemetry.
    twin->updateMedia(R"({"file_path":"/x/y.mp4","guid":"G9","telemetry_metadata":"tm","codec":"h264"})");
    // Entries that are not strings are dropped from the list: three go in and two are sent. The
    // same holds for the object between A and C in getMediaSet below.
    twin->changeMediaDateTime("2026:01:02 03:04:05", R"(["Z1",3,"Z2"])");
    twin->changeMediaDateTime("2026:01:02 03:04:05", "not a list");
    twin->getMediaSet("set1", R"(["A",{"b":1},"C"])");
    twin->addMediaLumitag("Z1", 123456ul);
    twin->deleteMediaLumitag("Z1", 7);
    twin->getAllMedia("end");

    // Waits for the closing request by searching the raw text. The two spellings allow for JSON
    // written with or without a tab after the colon.
    auto all = observer->waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
        for (auto& m : ms)
            if (m.bytes.find("\"filterID\":\t\"end\"") != std::string::npos ||
                m.bytes.find("\"filterID\":\"end\"") != std::string::npos)
                return true;
        return false;
    });
    std::vector<std::string> seen;
    for (auto& m : all) {
        auto d = json(m.bytes);
        if (!d.IsObject() || !d.HasMember("msgGUID"))
            continue;
        std::string g = d["msgGUID"].GetString();
        // Keeps the part of the message type behind the colons, so MediaService::MediaRequest
        // becomes MediaRequest. The branches below add the fields that matter for that type, with
        // a dash for an absent one.
        std::string line = g.substr(g.find("::") + 2);
        if (g == "MediaService::DeleteMediaRequest")
            line += std::string(" ") + d["zemi"].GetString() + (d["forceWebDelete"].GetBool() ? " force" : "");
        else if (g == "MediaService::KXMsgUpdateMediaReq")
            line += std::string(" ") + (d.HasMember("path") ? d["path"].GetString() : "-") + " " +
                    d["zemi"].GetString() + " " + (d.HasMember("title") ? d["title"].GetString() : "-") + " " +
                    (d.HasMember("rotation") ? "rot" : "-") + " " +
                    (d.HasMember("telemetry") ? d["telemetry"].GetString() : "-") + " " +
                    (d.HasMember("codec") ? d["codec"].GetString() : "-") + " " +
                    (d.HasMember("generateThumbs") && d["generateThumbs"].GetBool() ? "thumbs" : "-");
        else if (g == "MediaService::ChangeMediaDateTime")
            line += " " + std::to_string(d.HasMember("MediaDateTime") && d["MediaDateTime"].HasMember("ChangeZEMIs")
                                             ? d["MediaDateTime"]["ChangeZEMIs"].Size()
                                             : 0);
        else if (g == "MediaService::MediaSetRequest")
            line += std::string(" ") + d["requestid"].GetString() + " " + std::to_string(d["mediaList"].Size());
        else if (g.find("LumitagReq") != std::string::npos)
            line += std::string(" ") + d["zemi"].GetString() + " " + std::to_string(d["tag"].GetInt64());
        seen.push_back(line);
    }
    const std::vector<std::string> expected = {
        "DeleteMediaRequest G1 force",
        "DeleteMediaRequest Z2 force",
        "DeleteMediaRequest G3 force",
        "KXMsgUpdateMediaReq /home/u/V/a.mp4 Z9 T - - - thumbs",
        "KXMsgUpdateMediaReq /x/y.mp4 G9 - - tm h264 -",
        "ChangeMediaDateTime 2",
        // An empty list is still sent; the record then carries no list.
        "ChangeMediaDateTime 0",
        "MediaSetRequest set1 2",
        "KXMsgAddLumitagReq Z1 123456",
        "KXMsgDeleteLumitagReq Z1 7",
        "MediaRequest",
    };
    EXPECT_EQ(expected, seen);
}

// The launcher reports ready twice, the second time with a line break at the end, yet the proxy
// may send its list of required services once. Each valid openbatch message becomes a media
// request for that batch under the filter id KavexStoryModel.
TEST_F(MediaProxyBus, LauncherIsAskedOnceAndBatchesOpenForTheStoryModel) {
    ASSERT_TRUE(observer->publish("kavex/launcher/command/ready", "true", 2));
    ASSERT_TRUE(observer->publish("kavex/launcher/command/ready", "true\n", 2));
    KXMsgAlertCTAWithAlertId cta;
    cta.setContext("batch-7");
    ASSERT_TRUE(observer->publish("kavex/veduviruvuz/command/openbatch", cta.serialize(), 2));
    // Neither is the reply: both are dropped, so the last reply's request comes second.
    ASSERT_TRUE(observer->publish("kavex/veduviruvuz/command/openbatch", "garbage", 2));
    ASSERT_TRUE(observer->publish("kavex/veduviruvuz/command/openbatch", R"({"msgGUID":"MediaService::MediaRequest"})", 2));
    cta.setContext("batch-8");
    ASSERT_TRUE(observer->publish("kavex/veduviruvuz/command/openbatch", cta.serialize(), 2));
    auto ms = until("kavex/media/command/mediareq", [](const std::string& b) {
        auto d = json(b);
        return d.IsObject() && d.HasMember("MediaFilter") && d["MediaFilter"].HasMember("batchid") &&
               std::string(d["MediaFilter"]["batchid"].GetString()) == "batch-8";
    });
    // Four openbatch messages went out, and the two that are no batch notice led to no request. As
    // the wait ended on batch-8, a request caused by one of them would have made the count larger
    // than 2.
    ASSERT_EQ(2u, ms.size());
    EXPECT_STREQ("batch-7", json(ms[0].bytes)["MediaFilter"]["batchid"].GetString());
    EXPECT_STREQ("KavexStoryModel", json(ms[0].bytes)["MediaFilter"]["filterID"].GetString());
    // The launcher request goes out on the proxy's own way and may reach the broker after the media requests.
    auto launches = proxytest::onTopic(observer->waitFor([](const std::vector<kztest::ObservedMessage>& m) {
        return !proxytest::onTopic(m, "kavex/launcher/command/servicesRequired").empty();
    }), "kavex/launcher/command/servicesRequired");
    ASSERT_EQ(1u, launches.size());
    auto d = json(launches[0].bytes);
    EXPECT_STREQ("catalog", d["id"].GetString());
    // The order of the services is part of the check: media, mediafolder, exporter.
    ASSERT_EQ(3u, d["Services"].Size());
    EXPECT_STREQ("media", d["Services"][0].GetString());
    EXPECT_STREQ("mediafolder", d["Services"][1].GetString());
    EXPECT_STREQ("exporter", d["Services"][2].GetString());
}

// The first half checks what the sync slots publish, the second what two sync notices turn into.
// The requests that carry a priority have the value 1; the check for new cloud media has no such
// field.
TEST_F(MediaProxyBus, SyncRequestsAreUrgentAndSyncNoticesReachThePage) {
    twin->downloadCloudMedia(R"(["Z1","Z2"])");
    // An object where a list is expected is not refused: the request goes out with an empty list,
    // seen below as zemis=0.
    twin->downloadCloudMedia("{}");
    twin->PauseSync();
    twin->ResumeSync();
    twin->UpdateMediaURL("Z3");
    twin->AskMediaDownloadURL("Z4");
    twin->CheckForNewCloudMedia();
    // CheckForNewCloudMedia was called last, so its message marks the end of the requests.
    auto all = observer->waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
        return !proxytest::onTopic(ms, "kavex/sync/status/check").empty();
    });
    std::vector<std::string> seen;
    for (auto& m : all) {
        auto d = json(m.bytes);
        // Skips payloads that are not objects, and the two topics that are no requests of the
        // page.
        if (!d.IsObject() || m.topic == "kavex/sync/status/state" || m.topic == "kavex/sync/command/downloadurl")
            continue;
        // One line per message: the topic, the priority or a dash, then the fields that are
        // present. Pausing shows as control=0 and resuming as control=1.
        std::string line = m.topic + " " + (d.HasMember("priority") ? std::to_string(d["priority"].GetInt()) : "-");
        if (d.HasMember("zemis")) line += " zemis=" + std::to_string(d["zemis"].Size());
        if (d.HasMember("Control")) line += " control=" + std::to_string(d["Control"].GetInt());
        if (d.HasMember("zemi")) line += std::string(" zemi=") + d["zemi"].GetString();
        seen.push_back(line);
    }
    const std::vector<std::string> expected = {
        "kavex/sync/status/download 1 zemis=2",
        "kavex/sync/status/download 1 zemis=0",
        "kavex/sync/status/control 1 control=0",
        "kavex/sync/status/control 1 control=1",
        "kavex/media/command/mediaadd 1 zemi=Z3",
        "kavex/sync/command/getdownloadurl 1 zemi=Z4",
        "kavex/sync/status/check -",
    };
    EXPECT_EQ(expected, seen);

    SyncMsgs::KXMsgMediaSyncUpdate update;
    update.setZemi("Z1");
    update.setSyncStatus(1);
    update.setPath("/cloud/z1.mp4");
    update.setCount(2);
    update.setFilecount(1);
    update.setFiletotal(3);
    update.setProgress(0.5);
    update.setErrorNumber(-4);
    publish(update);
    SyncMsgs::KXMsgMediaDownloadURLReq url;
    url.setZemi("Z4");
    url.setUrl("https://cloud.example/z4");
    publish(url);
    ASSERT_TRUE(sigs.waitFor("MediaDownloadURL"));
    ASSERT_TRUE(sigs.waitFor("MediaSyncStatus"));
    EXPECT_TRUE(sameJson(R"({"guid":"Z1","zemi":"Z1","download_status":1,"path":"/cloud/z1.mp4","count":2,)"
                         R"("file_count":1,"file_total":3,"progress":0.5,"error":-4})",
                         sigs.named("MediaSyncStatus")[0]))
        << sigs.named("MediaSyncStatus")[0];
    // The notice's one id is given to the page twice, as guid and as zemi. This is a comparison of
    // text, so the order of the members counts too.
    EXPECT_EQ(R"({"guid":"Z4","zemi":"Z4","path":"https://cloud.example/z4"})", sigs.named("MediaDownloadURL")[0]);
}

TEST(MediaPageJson, DatesAndCloudPhotosKeepTheirPageForm) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"2026:03:04 05:06:07", "2026-03-04T05:06:07"},
        {"2026:03:04", "2026:03:04"},
        {"", ""},
        {"a  b", "aT"},
        {"2026:03:04 05:06:07 +01", "2026-03-04T05:06:07"},
    };
    // The text is split at spaces. In the first piece colons become dashes, the second follows
    // after a T unchanged, and further pieces such as +01 are dropped. Two spaces in a row make
    // the second piece empty, so the date a ends as aT. Without a space the text stays as it is,
    // colons included.
    for (const Case& c : cases)
        EXPECT_EQ(c.out, kxpage::pageDate(c.in)) << c.in;

    KXSerializableMedia photo;
    // The scheme is in capitals on purpose: the URL has to be recognised as a remote one and
    // passed on unchanged, with the last path segment as the file name.
    photo.setUrl("HTTPS://cloud.example/p/1.jpg");
    photo.setMediaType("photo");
    photo.setSubtype("still");
    auto d = json(kxpage::mediaRecordJson(photo));
    // The token never goes into a URL.
    EXPECT_STREQ("HTTPS://cloud.example/p/1.jpg", d["file_path"].GetString());
    EXPECT_STREQ("1.jpg", d["file_name"].GetString());
    EXPECT_STREQ("available", d["state"].GetString());
    EXPECT_FALSE(d["has_telemetry"].GetBool());

    // Whether the item has a cloud copy, by its sync flags: uploaded (2), 4, from the cloud (8); downloaded (1) alone is not.
    for (const auto& [flags, inCloud] : std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, true}, {4, true}, {9, true}}) {
        // The flags are bits that can be combined: 9 is 8 + 1, so the cloud bit makes it true
        // although the downloaded bit alone gives false.
        photo.setSyncStatus(flags);
        EXPECT_EQ(inCloud, json(kxpage::mediaRecordJson(photo))["in_cloud"].GetBool()) << flags;
    }
}

// A library path that is not UTF-8 reaches the page as UTF-8 naming the same
// bytes, so the page's file_path finds the file again; its name is shown readable.
TEST(MediaTwin, PathsThatAreNotUtf8ReachThePageWhole) {
    plugintest::app();
    kztest::TempDir dir;
    // The literal is split because a hex escape takes in as many hex digits as follow: unsplit,
    // the 5 and the 1 would become part of the escape. The single byte FF is not valid UTF-8,
    // which is the case under test.
    const std::string file = dir.file("KAVX\xFF" "51.JPG");
    ASSERT_TRUE(kztest::writeFile(file, "x"));
    KXSerializableMedia photo;
    photo.setUrl(file);
    photo.setMediaType("photo");
    const QJsonObject page =
        QJsonDocument::fromJson(QByteArray::fromStdString(kxpage::mediaAnswerJson({photo}, "r"))).object();
    // QJsonDocument refuses text that is not valid UTF-8 and gives an empty document, so a missing
    // media array here points to raw bytes in the answer.
    ASSERT_TRUE(page["media"].isArray()) << "the page's JSON is not UTF-8";
    const QJsonObject record = page["media"].toArray()[0].toObject();
    // The readable name shows the byte FF as the character U+00FF, which is C3 BF in UTF-8. It is
    // for display; the way back to the file goes through file_path.
    EXPECT_EQ(record["file_name"].toString(), QString::fromUtf8("KAVX\xC3\xBF" "51.JPG"));
    QtMediaServiceMsgBusProxy twin(nullptr, nullptr);
    // Takes the path as the page received it and asks for the file again. The second check uses a
    // similar name that does not exist, so an answer that was true for anything would be noticed.
    EXPECT_TRUE(twin.fileAvailable(record["file_path"].toString()));
    EXPECT_FALSE(twin.fileAvailable(QString::fromStdString(dir.file("KAVX_51.JPG"))));
}

TEST(MediaTwin, FileAvailableAndDetachedSlots) {
    plugintest::app();
    QtMediaServiceMsgBusProxy twin(nullptr, nullptr);
    kztest::TempDir dir;
    // A web address counts as available whatever the case of its scheme, with no file behind it.
    // For local paths an existing directory is enough, as the next check shows.
    EXPECT_TRUE(twin.fileAvailable("Http://x"));
    EXPECT_TRUE(twin.fileAvailable(QString::fromStdString(dir.path())));
    EXPECT_FALSE(twin.fileAvailable(QString::fromStdString(dir.path() + "/missing")));
    EXPECT_FALSE(twin.fileAvailable(""));
    twin.getAllMedia("r");  // no service interface: nothing happens
    twin.deleteMedia(R"({"guid":"G"})");
}

}  // namespace

#include "plugin/cloud_image_access.h"

namespace {

// The token is added when the scheme is https and the whole host equals a configured one. The rows
// cover plain http, a foreign host, a host that merely begins with a configured one, and a local
// file.
TEST(CloudImageAccess, OnlyCloudHostsOverHttpsGetTheToken) {
    plugintest::app();
    // The host is given with capitals while the URLs use small letters, so the comparison must
    // ignore case.
    CloudImageAccessManager manager({"Media.Cloud.example"});
    struct Case {
        const char* url;
        bool bearer;
    } cases[] = {
        {"https://media.cloud.example/p/1.jpg", true},
        {"http://media.cloud.example/p/1.jpg", false},
        {"https://other.example/p/1.jpg", false},
        {"https://media.cloud.example.evil.example/p/1.jpg", false},
        {"file:///home/u/1.jpg", false},
    };
    EXPECT_FALSE(manager.prepared(QNetworkRequest(QUrl(cases[0].url))).hasRawHeader("Authorization"));  // no token yet
    manager.setToken("T0K");
    for (const Case& c : cases) {
        QNetworkRequest r = manager.prepared(QNetworkRequest(QUrl(c.url)));
        // The comparison on the right is true only for the exact header, so rows that expect none
        // also fail if some other value equal to the token header slips in; the next check keeps
        // the token out of the URL.
        EXPECT_EQ(c.bearer, r.rawHeader("Authorization") == "Bearer T0K") << c.url;
        EXPECT_EQ(std::string::npos, r.url().toString().toStdString().find("T0K"));
    }
}

}  // namespace

namespace {

TEST(CloudImageAccess, TheMediaPageTokenReachesOnlyTheBearerHeader) {
    plugintest::app();
    QtMediaServiceMsgBusProxy twin(nullptr, nullptr);
    const QNetworkRequest cloud(QUrl("https://img.cloud.example/p/1.jpg"));
    twin.setAccessToken("T1");  // before the hosts are known: kept, sent nowhere yet
    EXPECT_FALSE(twin.cloudImageAccess()->prepared(cloud).hasRawHeader("Authorization"));
    // Setting the hosts also makes the token given earlier take effect: the same request that had
    // no header a moment ago now carries T1, without a second setAccessToken call.
    twin.setCloudImageHosts({"img.cloud.example"});
    EXPECT_EQ("Bearer T1", twin.cloudImageAccess()->prepared(cloud).rawHeader("Authorization"));
    // From the media proxy's event thread, as a sign-in would deliver it.
    std::thread([&] { static_cast<KXMediaServiceCallback&>(twin).setAccessToken("T2"); }).join();
    // The join above ends the other thread first, so the new token must be visible by now both in
    // the proxy and in the image requests it prepares.
    EXPECT_EQ("T2", twin.accessToken());
    EXPECT_EQ("Bearer T2", twin.cloudImageAccess()->prepared(cloud).rawHeader("Authorization"));
    twin.setAccessToken("");  // signed out
    EXPECT_FALSE(twin.cloudImageAccess()->prepared(cloud).hasRawHeader("Authorization"));
}

}  // namespace
