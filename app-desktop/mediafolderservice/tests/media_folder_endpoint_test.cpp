/*
 * Drives the folder endpoint inside the test process through a real broker and checks its flags,
 * run count and published messages. Commands go out through the observer's connection, the
 * endpoint receives them on its own bus, and its status messages come back to the observer.
 * Indexing runs are held, so a started run stays counted until a test releases it. The flags are
 * read directly from the endpoint object, which is why a test first calls settle().
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app-desktop/mediafolderservice/media_folder_service.h"
#include "folder_test_support.h"
#include "testsupport/analytics/recording_analytics.h"
#include "testsupport/mqtt_observer.h"

namespace {

const std::string kFolderList = "kavex/mediafolder/status/folderList";

// The endpoint in this process on a real broker, with indexing held: a
// command's effect on the flags is read once a later getWatchList is answered.
class MediaFolderEndpoint : public ::testing::Test {
protected:
    // The endpoint is built on the bus before the bus connects, so it is in place when the first
    // messages arrive.
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        m_endpoint = std::make_unique<KXMediaFolderServiceMsgBusClient>(&m_bus, options());
        ASSERT_EQ(m_bus.connect(), 0);
        ASSERT_TRUE(m_observer.ok());
    }
    MediaFolderOptions options() {
        MediaFolderOptions options;
        options.databasePath = m_dir.file("MediaFolders.db");
        options.mounts = m_mounts.factory();
        options.analytics = &m_analytics;
        options.indexer = [this] {
            auto standIn = std::make_unique<mftest::HeldIndexing>();
            m_indexing = standIn.get();
            m_indexing->hold();
            return standIn;
        };
        return options;
    }
    void TearDown() override {
        // Disconnected first, because the endpoint was built on m_bus and should get no more
        // messages while it goes away.
        m_bus.disconnect();
        m_endpoint.reset();
    }
    // A command of the service, or a whole topic.
    void send(const std::string& command, const std::string& json) {
        // "indexFolder" becomes "kavex/mediafolder/command/indexFolder", while kAppQuit already
        // starts with "kavex/" and stays whole.
        const std::string topic = command.rfind("kavex/", 0) == 0 ? command : "kavex/mediafolder/command/" + command;
        ASSERT_TRUE(m_observer.publish(topic, json));
    }
    // Every command sent so far has been handled once this returns.
    void settle() {
        // Counted before the request goes out, so lists already observed, such as those of earlier
        // table cases, are not taken for the answer.
        const size_t before = lists(m_observer.messages());
        send("getWatchList", R"({"msgGUID":"MediaFolderService::KXWatchFolderListMsg"})");
        auto all = m_observer.waitFor([&](const std::vector<kztest::ObservedMessage>& now) { return lists(now) > before; });
        ASSERT_GT(lists(all), before);
    }
    static size_t lists(const std::vector<kztest::ObservedMessage>& messages) {
        size_t n = 0;
        for (const auto& m : messages) n += m.topic == kFolderList;
        return n;
    }

    // The order matters: the bus and the observer take their port from m_broker, and the endpoint,
    // declared after the mounts, folder, analytics and bus it uses, is destroyed before them.
    kztest::MosquittoBroker m_broker;
    mftest::SyntheticMounts m_mounts;
    kztest::TempDir m_dir;
    kztest::RecordingAnalytics m_analytics;
    KXMsgBus m_bus{"mediafolder", "127.0.0.1", m_broker.port()};
    std::unique_ptr<KXMediaFolderServiceMsgBusClient> m_endpoint;
    mftest::HeldIndexing* m_indexing = nullptr;
    kztest::MqttObserver m_observer{m_broker.port(), {"kavex/mediafolder/status/#"}};
};

const char* const kAppQuit = "kavex/zmr/command/appquit";
// preventZeroAlert is true here, so each table case in which an indexFolder is accepted expects
// preventZero to be true.
const std::string kIndex = R"({"msgGUID":"MediaFolderService::KXIndexFolderMsg","folder":{"FileURI":"/media/x"},"preventZeroAlert":true})";
const std::string kDelete = R"({"msgGUID":"MediaFolderService::KXRemoveWatchFolderMsg","watchReference":9})";
const std::string kAdd = R"({"msgGUID":"MediaFolderService::KXAddWatchFolderMsg","watchURI":{"FileURI":"relative"}})";

TEST_F(MediaFolderEndpoint, CommandsMoveTheFlags) {
    struct Step {
        const char* command;
        std::string json;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The state expected after the steps. With runs held, running equals the indexFolder
        // commands accepted: at one, deleteWatch raises both stop and cancel; at two, it raises
        // cancel alone.
        bool stop, cancel, quit;
        int running;
        bool preventZero;
    } cases[] = {
        {"appquit raises stop and quit only", {{kAppQuit, "{}"}}, true, false, true, 0, false},
        {"indexFolder counts and clears", {{"cancelIndex", ""}, {"indexFolder", kIndex}}, false, false, false, 1, true},
        {"deleteWatch with one run stops it", {{"indexFolder", kIndex}, {"deleteWatch", kDelete}}, true, true, false, 1, true},
        {"deleteWatch with two runs cancels only",
         {{"indexFolder", kIndex}, {"indexFolder", kIndex}, {"deleteWatch", kDelete}}, false, true, false, 2, true},
        {"deleteWatch with none clears stop, keeps cancel", {{"cancelIndex", "x"}, {"deleteWatch", kDelete}}, false, true, false, 0, false},
        {"addWatch clears stop and cancel", {{"cancelIndex", ""}, {"addWatch", kAdd}}, false, false, false, 0, false},
        {"a payload of the wrong type is dropped", {{"cancelIndex", ""}, {"addWatch", kIndex}}, true, true, false, 0, false},
        // After the quit no command lowers the stop byte again.
        {"indexFolder after appquit", {{kAppQuit, "{}"}, {"indexFolder", kIndex}}, true, false, true, 1, true},
        {"addWatch after appquit", {{kAppQuit, "{}"}, {"addWatch", kAdd}}, true, false, true, 0, false},
        {"deleteWatch after appquit", {{kAppQuit, "{}"}, {"deleteWatch", kDelete}}, true, false, true, 0, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const Step& s : c.steps) send(s.command, s.json);
        settle();
        EXPECT_EQ(m_endpoint->stopFlag.load(), c.stop) << c.name;
        EXPECT_EQ(m_endpoint->cancelRequested(), c.cancel) << c.name;
        EXPECT_EQ(m_endpoint->quitRequested(), c.quit) << c.name;
        EXPECT_EQ(m_endpoint->runningIndexCount(), c.running) << c.name;
        EXPECT_EQ(m_endpoint->preventZeroAlert(), c.preventZero) << c.name;
    }
}

// Start before the folder logic, finish after; surplus finish reports never
// take the count below 0. appquit leaves the service serving.
TEST_F(MediaFolderEndpoint, IndexRunsAreAnnouncedAndCounted) {
    send(kAppQuit, "{}");
    send("indexFolder", kIndex);
    settle();
    EXPECT_EQ(m_endpoint->runningIndexCount(), 1);
    m_indexing->release();
    kztest::ObservedMessage finished;
    ASSERT_TRUE(m_observer.waitForTopic("kavex/mediafolder/status/indexFinished", &finished));
    EXPECT_NE(finished.bytes.find("\"folderCount\":\t0"), std::string::npos) << finished.bytes;
    EXPECT_NE(finished.bytes.find("\"FileURI\":\t\"/media/x\""), std::string::npos) << finished.bytes;
    EXPECT_NE(finished.bytes.find("\"preventZeroAlert\":\ttrue"), std::string::npos) << finished.bytes;
    // A second finish for a single start, called directly on the endpoint: the count goes from 1
    // to 0 and must stay there, yet the report is still published.
    m_endpoint->indexFinished(3, makeFileURI("/media/y"));
    EXPECT_EQ(m_endpoint->runningIndexCount(), 0);

    std::vector<std::string> order;
    // The list is rebuilt from all messages on each call, leaving out folder lists and presence,
    // which are not part of the sequence under test. Four remain: ready, one start and two
    // finishes.
    m_observer.waitFor([&](const std::vector<kztest::ObservedMessage>& all) {
        order.clear();
        for (const auto& m : all)
            if (m.topic != kFolderList && m.topic != "kavex/mediafolder/status/presence") order.push_back(m.topic);
        return order.size() >= 4;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"kavex/mediafolder/status/ready", "kavex/mediafolder/status/indexStart",
                                               "kavex/mediafolder/status/indexFinished",
                                               "kavex/mediafolder/status/indexFinished"}));
}

// A folder is followed by the time the list names it: a tree copied into it at
// once from then on (folders and files before any of them is watched) is
// indexed without a scan. The copy is made at the moment the list leaves.
TEST_F(MediaFolderEndpoint, ATreeCopiedInOnceTheListNamesTheFolderIsIndexed) {
    class CopyWhenListed : public KXMediaFolderServiceMsgBusClient {
    public:
        CopyWhenListed(KXMsgBus* bus, MediaFolderOptions options, std::string folder)
            : KXMediaFolderServiceMsgBusClient(bus, std::move(options)), m_folder(std::move(folder)) {}
        void SendWatchList(const std::vector<WatchInfo>& list) override {
            for (const WatchInfo& w : list)
                if (w.path == m_folder && !m_copied) {
                    // Set once, so later lists naming the folder do not copy again. The tree is
                    // complete before the base class sends the list, so following that began only
                    // after sending would miss it.
                    m_copied = true;
                    std::filesystem::create_directories(m_folder + "/DCIM/100KAVX");
                    kztest::writeFile(m_folder + "/DCIM/100KAVX/KAVX0001.MP4", "clip");
                }
            KXMediaFolderServiceMsgBusClient::SendWatchList(list);
        }

    private:
        const std::string m_folder;
        bool m_copied = false;
    };
    const std::string camera = m_mounts.makeFolder("camera");
    m_mounts.setUuid("AAAA-0001", 8, 17);
    // The mount 8:17 has the UUID set above and covers the camera folder, so the folder lies on a
    // volume the endpoint can identify.
    m_mounts.setMounts({{8, 17, m_mounts.base()}});
    // The endpoint from SetUp gives up the bus before its replacement is built on it. The observer
    // for indexFolder is opened before the bus reconnects, so the command cannot pass unseen.
    m_bus.disconnect();
    m_endpoint.reset();
    m_endpoint = std::make_unique<CopyWhenListed>(&m_bus, options(), camera);
    kztest::MqttObserver commands(m_broker.port(), {"kavex/mediafolder/command/indexFolder"});
    ASSERT_TRUE(commands.ok());
    ASSERT_EQ(m_bus.connect(), 0);
    send("addWatch", R"({"msgGUID":"MediaFolderService::KXAddWatchFolderMsg","watchURI":{"FileURI":")" + camera +
                         R"("}})");
    kztest::ObservedMessage index;
    // The test itself sends no indexFolder, so one seen here comes from the endpoint noticing the
    // copy.
    ASSERT_TRUE(commands.waitForTopic("kavex/mediafolder/command/indexFolder", &index, 20000))
        << "the copy was never indexed";
    EXPECT_NE(index.bytes.find(camera), std::string::npos) << index.bytes;
}

}  // namespace
