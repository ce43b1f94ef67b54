// The share alerts client against a real broker: upload statuses, service
// states and pause states published by a test client become the alert
// requests the alert service receives.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/shareservice/share_alerts.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

namespace kxss = KXMessageBus::ShareService;
using KXMessageBus::KXSerializableAlertData;

struct ItemCase {
    ItemCase(int s, int e = 0, std::string u = {}, int type = 1)
        : status(s), error(e), url(std::move(u)), mediaType(type) {}
    int status;
    int error;
    std::string url;
    int mediaType;
};

kxss::KXMsgUploadStatus uploadStatus(const std::string& job, int destination, int status,
                                     const std::vector<ItemCase>& items, double done = 0, double total = 0) {
    kxss::KXMsgUploadStatus message;
    message.setJobId(job);
    message.setShareService(destination);
    message.setUploadStatus(status);
    KXMessageBus::KXMsgProgress progress;
    progress.setNumerator(done);
    progress.setDenominator(total);
    message.setProgress(progress);
    for (const ItemCase& c : items) {
        kxss::ShareItemStatus item;
        item.setUploadStatus(c.status);
        item.setErrorState(c.error);
        item.setUrl(c.url);
        item.setMediaType(c.mediaType);
        message.addShareItem(item);
    }
    return message;
}

// One alert request as the alert service gets it.
struct SeenAlert {
    std::string kind;  // "new" or "delete"
    KXSerializableAlertData alert;
    std::string code() const { return alert.getAlertId(); }
    int style() const { return alert.getAlertStyle(); }
    std::string parameter(const std::string& key) const { return alert.getAlertParameters().getParameter(key); }
    std::string actions() const {
        std::string out;
        for (const auto& cta : alert.getCta())
            out += (out.empty() ? "" : "|") + cta.getReplyTopic() + "=" + cta.getContext();
        return out;
    }
};

class ShareAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        m_observer = std::make_unique<kztest::MqttObserver>(
            m_broker.port(), std::vector<std::string>{"kavex/alert/command/alertrequest", "kavex/share/command/#"});
        ASSERT_TRUE(m_observer->ok());
        m_bus = std::make_unique<KXMsgBus>("share", "127.0.0.1", m_broker.port());
        m_client = std::make_unique<kxshare::ShareServiceAlertsMsgBusClient>(
            m_bus.get(), "https://web.example.test/media-library/", [this](bool awake) {
                std::lock_guard<std::mutex> lock(m_awakeLock);
                m_awake.push_back(awake);
            });
        ASSERT_EQ(0, m_bus->connect());
        // The list request follows the subscriptions.
        ASSERT_TRUE(m_observer->waitForTopic("kavex/alert/command/alertrequest"));
        m_observer->clear();
    }
    void TearDown() override {
        m_client.reset();
        if (m_bus)
            m_bus->disconnect();
    }
    void feed(const std::string& topic, KXMessageBus::KXMsgBase& message) {
        ASSERT_TRUE(m_observer->publish(topic, message.serialize()));
    }
    void feed(kxss::KXMsgUploadStatus message) { feed("kavex/share/status/uploadStatus", message); }
    void cloudState(int state) {
        kxss::KXMessageShareServiceState message;
        message.setShareService(0);
        message.setShareState(state);
        feed("kavex/share/status/shareServiceState", message);
    }
    // Waits for the next alert request after those already taken.
    SeenAlert next() {
        const size_t want = m_taken + 1;
        auto all = m_observer->waitFor([&](const auto& ms) { return requests(ms).size() >= want; });
        auto list = requests(all);
        EXPECT_GE(list.size(), want);
        if (list.size() < want)
            return SeenAlert{"", KXSerializableAlertData()};
        return list[m_taken++];
    }
    static std::vector<SeenAlert> requests(const std::vector<kztest::ObservedMessage>& all) {
        std::vector<SeenAlert> out;
        for (const auto& m : all) {
            if (m.topic != "kavex/alert/command/alertrequest")
                continue;
            KXMessageBus::KXMsgAlertNewRequest raised;
            KXMessageBus::KXMsgAlertDelete deleted;
            if (raised.deserialize(m.bytes))
                out.push_back({"new", raised.alert()});
            else if (deleted.deserialize(m.bytes))
                out.push_back({"delete", deleted.alert()});
        }
        return out;
    }
    std::vector<bool> awake() {
        std::lock_guard<std::mutex> lock(m_awakeLock);
        return m_awake;
    }

    kztest::MosquittoBroker m_broker;
    std::unique_ptr<kztest::MqttObserver> m_observer;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<kxshare::ShareServiceAlertsMsgBusClient> m_client;
    size_t m_taken = 0;
    std::mutex m_awakeLock;
    std::vector<bool> m_awake;
};

TEST_F(ShareAlerts, VideoSiteJobKeepsOneAlert) {
    const std::vector<ItemCase> uploading = {{1, 0, "https://yt.example.test/v1"}};
    feed(uploadStatus("J1", 1, 0, {{0}}));
    feed(uploadStatus("J1", 1, 1, uploading, 10, 100));
    feed(uploadStatus("J1", 1, 1, uploading, 50, 100));
    feed(uploadStatus("J1", 1, 2, {{2, 0, "https://yt.example.test/v1"}}, 100, 100));
    struct Want {
        const char* code;
        int style;
        const char* actions;
    };
    const Want wants[] = {{"SS139", 3, "kavex/share/command/cancel=J1"},
                          {"SS140", 4, "kavex/share/command/cancel=J1"},
                          {"SS140", 4, "kavex/share/command/cancel=J1"},
                          {"SS138", 5, "topicURL=https://yt.example.test/v1"}};
    uint64_t id = 0;
    for (const Want& want : wants) {
        const SeenAlert seen = next();
        EXPECT_EQ(want.code, seen.code());
        EXPECT_EQ(want.style, seen.style());
        EXPECT_EQ(want.actions, seen.actions());
        EXPECT_EQ("YouTube", seen.parameter("destination"));
        if (id == 0)
            id = seen.alert.getId();
        EXPECT_EQ(id, seen.alert.getId()) << want.code;
    }
    EXPECT_NE(0u, id);

    // Progress in the queued state raises nothing; the next alert is the cancel.
    feed(uploadStatus("J2", 1, 0, {{0}}, 5, 10));
    feed(uploadStatus("J2", 1, 3, {{3}}));
    const SeenAlert cancelled = next();
    EXPECT_EQ("SS143", cancelled.code());
    EXPECT_EQ(5, cancelled.style());
    EXPECT_EQ("", cancelled.actions());
}

TEST_F(ShareAlerts, FinishedAndFailedVideoSiteJobs) {
    // A Facebook collection links its video rather than the collection.
    kxss::KXMsgUploadStatus facebook = uploadStatus(
        "F1", 2, 2, {{2, 0, "https://fb.example.test/photo", 0}, {2, 0, "https://fb.example.test/video", 1}});
    facebook.setIsACollection(true);
    facebook.setCollectionURL("https://fb.example.test/album");
    feed(facebook);
    SeenAlert seen = next();
    EXPECT_EQ("SS138", seen.code());
    EXPECT_EQ(5, seen.style());
    EXPECT_EQ("topicURL=https://fb.example.test/video", seen.actions());
    EXPECT_EQ("Facebook", seen.parameter("destination"));
    EXPECT_EQ("2", seen.parameter("current_file_count"));

    kxss::KXMsgUploadStatus failedCollection = uploadStatus("Y1", 1, 4, {{2, 0}, {4, 21}});
    failedCollection.setIsACollection(true);
    failedCollection.setCollectionURL("https://yt.example.test/list");
    feed(failedCollection);
    seen = next();
    EXPECT_EQ("SS141", seen.code());
    EXPECT_EQ("kavex/share/command/retry=Y1|kavex/share/command/cancel=Y1|topicURL=https://yt.example.test/list",
              seen.actions());
    EXPECT_EQ("1", seen.parameter("current_file_count"));
    EXPECT_EQ("2", seen.parameter("total_file_count"));

    feed(uploadStatus("Y2", 1, 4, {{4, 21}}));
    seen = next();
    EXPECT_EQ("SS142", seen.code());
    EXPECT_EQ("kavex/share/command/retry=Y2|kavex/share/command/cancel=Y2", seen.actions());
}

TEST_F(ShareAlerts, CloudBatchSumsBytesAndEndsWithTheLibraryLink) {
    feed(uploadStatus("C1", 0, 1, {{1}}, 100, 1000));
    SeenAlert seen = next();
    EXPECT_EQ("SS151", seen.code());
    EXPECT_EQ(3, seen.style());
    EXPECT_EQ("kavex/share/command/pause=kavexuploadjobid", seen.actions());
    const uint64_t id = seen.alert.getId();

    feed(uploadStatus("C2", 0, 1, {{1}, {0}}, 200, 2000));
    seen = next();
    EXPECT_EQ("SS151", seen.code());
    EXPECT_EQ(4, seen.style());
    EXPECT_EQ(id, seen.alert.getId());
    EXPECT_EQ("300.000000", seen.parameter("progress_bytes_current"));
    EXPECT_EQ("3000.000000", seen.parameter("progress_bytes_total"));
    EXPECT_EQ("3", seen.parameter("total_file_count"));

    // The same byte sum publishes nothing; the pause state redraws the alert.
    feed(uploadStatus("C2", 0, 1, {{1}, {0}}, 200, 2000));
    cloudState(2);
    seen = next();
    EXPECT_EQ("SS152", seen.code());
    EXPECT_EQ("kavex/share/command/resume=kavexuploadjobid", seen.actions());

    // Both end while paused: the link to the library, and the resume command.
    feed(uploadStatus("C1", 0, 2, {{2}}, 1000, 1000));
    feed(uploadStatus("C2", 0, 2, {{2}, {2}}, 2000, 2000));
    seen = next();
    EXPECT_EQ("SS151", seen.code());  // C1 done, C2 still counted as uploading
    seen = next();
    EXPECT_EQ("SS154", seen.code());
    EXPECT_EQ(5, seen.style());
    EXPECT_EQ(id, seen.alert.getId());
    EXPECT_EQ("3", seen.parameter("current_file_count"));
    EXPECT_EQ("3", seen.parameter("total_file_count"));
    EXPECT_EQ("topicURL=https://web.example.test/media-library/", seen.actions());
    kztest::ObservedMessage resume;
    ASSERT_TRUE(m_observer->waitForTopic("kavex/share/command/resume", &resume));
    kxss::KXMsgShareServicePauseState pause;
    pause.setUploadCount(1);
    feed("kavex/share/status/shareServicePauseState", pause);
    EXPECT_EQ("SS144", next().code());
    KXMessageBus::KXMsgAlertCTAWithAlertId command;
    EXPECT_TRUE(command.deserialize(resume.bytes));
    EXPECT_EQ("kavex/share/command/resume", command.getReplyTopic());
    EXPECT_EQ("", command.getContext());  // the resume names no job
    // Held from the first cloud job until the batch ended.
    EXPECT_EQ((std::vector<bool>{true, false}), awake());
}

TEST_F(ShareAlerts, CloudBatchWithErrorsOrAllCancelled) {
    feed(uploadStatus("C1", 0, 0, {{0}}));
    SeenAlert seen = next();
    EXPECT_EQ("SS150", seen.code());
    EXPECT_EQ(3, seen.style());
    const uint64_t id = seen.alert.getId();
    feed(uploadStatus("C2", 0, 2, {{2}}, 10, 10));
    feed(uploadStatus("C1", 0, 4, {{4, 21}}));
    seen = next();
    EXPECT_EQ("SS153", seen.code());
    EXPECT_EQ(5, seen.style());
    EXPECT_EQ(id, seen.alert.getId());
    EXPECT_EQ("kavex/share/command/retry=kavexuploadjobid|kavex/share/command/cancel=kavexuploadjobid",
              seen.actions());
    EXPECT_EQ("1", seen.parameter("current_file_count"));
    EXPECT_EQ("2", seen.parameter("total_file_count"));

    // A batch whose only job is cancelled takes its alert away.
    feed(uploadStatus("C3", 0, 0, {{0}}));
    seen = next();
    EXPECT_EQ("SS150", seen.code());
    feed(uploadStatus("C3", 0, 3, {{3}}));
    seen = next();
    EXPECT_EQ("delete", seen.kind);
    EXPECT_EQ(id, seen.alert.getId());
    // Released after the delete went out: a later alert shows it done.
    kxss::KXMsgShareServicePauseState pause;
    pause.setUploadCount(1);
    feed("kavex/share/status/shareServicePauseState", pause);
    EXPECT_EQ("SS144", next().code());
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), awake());
}

TEST_F(ShareAlerts, PauseStateAndStaleAlerts) {
    kxss::KXMsgShareServicePauseState pause;
    pause.setUploadCount(0);
    feed("kavex/share/status/shareServicePauseState", pause);
    pause.setUploadCount(4);
    feed("kavex/share/status/shareServicePauseState", pause);
    SeenAlert seen = next();
    EXPECT_EQ("SS144", seen.code());
    EXPECT_EQ(1, seen.style());

    KXMessageBus::KXMsgAlertListInfo list;
    const char* codes[] = {"ss140", "SS151", "SS138"};
    uint64_t ids[3];
    for (int i = 0; i < 3; ++i) {
        KXSerializableAlertData alert;
        ids[i] = alert.setUpStyle3Alert(codes[i]);
        list.addAlert(alert);
    }
    feed("kavex/alert/command/alertresponse", list);
    for (int i = 0; i < 2; ++i) {
        seen = next();
        EXPECT_EQ("delete", seen.kind);
        EXPECT_EQ(ids[i], seen.alert.getId());
    }
    // Nothing else: the next request is the next alert.
    feed("kavex/share/status/shareServicePauseState", pause);
    EXPECT_EQ("SS144", next().code());
}

}  // namespace
