/*
 * Drives DispatcherMsgBusClient over a real broker and checks which job ids it announces, in what
 * order, and which requests it refuses. Requests go out through an MqttObserver, which also
 * collects the announcements from the same topic and the refusals from the reply topic. The count
 * of running workers is a number the test sets, so admission can be steered without worker
 * processes. The fixture connects the bus, but each test starts the dispatcher thread itself
 * before it publishes.
 */
#include <atomic>
#include <thread>

#include "app-desktop/host/dispatcher.h"
#include "host_fixture.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "testsupport/mqtt_observer.h"

namespace {

using KXMessageBus::Worker::KXMsgJobDispatch;
using KXMessageBus::Worker::KXMsgJobDispatched;

class DispatcherTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        m_port = startBroker();
        ASSERT_GT(m_port, 0);
        m_bus = std::make_unique<KXMsgBus>("zmr", "127.0.0.1", m_port);
        m_dispatcher = std::make_unique<DispatcherMsgBusClient>(m_bus.get(), false);
        m_dispatcher->setProcessCounter([this](const std::string& program) {
            EXPECT_EQ(program, "KavexExportWorker");
            return m_workers.load();
        });
        m_dispatcher->setRetryIntervals(10, 5);
        m_observer = std::make_unique<kztest::MqttObserver>(
            m_port, std::vector<std::string>{DispatcherMsgBusClient::kDispatchTopic, "test/reply"}, hosttest::kUser,
            hosttest::kPassword);
        ASSERT_TRUE(m_observer->ok());
        ASSERT_EQ(m_bus->connect(), 0);
    }
    void TearDown() override {
        // The dispatcher was given the raw pointer from m_bus.get(), so it has to go before the
        // bus.
        m_dispatcher.reset();
        m_bus.reset();
        HostEnv::TearDown();
    }
    // A failed ASSERT_ in here leaves only this helper; the calling test runs on.
    void dispatch(const std::string& jobId, int priority, const std::string& component = "exporter_worker") {
        KXMsgJobDispatch req;
        req.setComponent(component);
        req.setJobId(jobId);
        req.setJobPriority(priority);
        req.setReplyTopic("test/reply");
        ASSERT_TRUE(m_observer->publish(DispatcherMsgBusClient::kDispatchTopic, req.serialize()));
    }
    std::vector<std::string> announced() { return announcedIn(m_observer->messages()); }
    // Requests travel on the same topic, so the topic alone does not mark an announcement:
    // deserialize must accept the message too. Ids keep their order of arrival.
    static std::vector<std::string> announcedIn(const std::vector<kztest::ObservedMessage>& ms) {
        std::vector<std::string> ids;
        for (auto& m : ms) {
            KXMsgJobDispatched a;
            if (m.topic == DispatcherMsgBusClient::kDispatchTopic && a.deserialize(m.bytes)) ids.push_back(a.getJobId());
        }
        return ids;
    }
    // The recount after the wait decides the result. With n = 0 it holds at once and proves
    // nothing about arrival; waitQueued covers that case.
    bool waitAnnounced(size_t n) {
        m_observer->waitFor([&](const std::vector<kztest::ObservedMessage>& ms) { return announcedIn(ms).size() >= n; });
        return announced().size() >= n;
    }
    // Polls for an exact count, up to 500 times 10 ms, about five seconds.
    void waitQueued(size_t n) {
        for (int i = 0; i < 500 && m_dispatcher->queued() != n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(m_dispatcher->queued(), n);
    }
    int m_port = 0;
    std::atomic<int> m_workers{0};
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<DispatcherMsgBusClient> m_dispatcher;
    std::unique_ptr<kztest::MqttObserver> m_observer;
};

// One table: workers running, requests in arrival order, then the order in
// which they are announced once no worker runs any more.
TEST_F(DispatcherTest, AdmissionByRunningWorkersAndPriorityThenFifo) {
    // With one worker running, priority 50 is admitted and 100 waits; with two, 50 waits as well.
    struct Row {
        const char* name;
        int workers;
        std::vector<std::pair<std::string, int>> requests;
        std::vector<std::string> admittedAtOnce;
        std::vector<std::string> admittedWhenIdle;
    } rows[] = {
        {"idle", 0, {{"a", 100}}, {"a"}, {}},
        {"one running", 1, {{"small", 50}, {"big", 100}}, {"small"}, {"big"}},
        {"two running", 2, {{"small", 50}}, {}, {"small"}},
        {"50 overtakes 100, FIFO among equals", 2, {{"first", 100}, {"urgent", 50}, {"second", 100}}, {},
         {"urgent", "first", "second"}},
    };
    m_dispatcher->startThread();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_observer->clear();
        // Set before the requests go out: the row before left the count at 0, which would admit
        // them at once.
        m_workers = row.workers;
        for (auto& [id, prio] : row.requests) dispatch(id, prio);
        ASSERT_TRUE(waitAnnounced(row.admittedAtOnce.size()));
        // Every request must have arrived before the count drops to 0. In the last row 3 - 0 = 3
        // have to be queued, or "first" could be announced before "urgent" is there to overtake
        // it.
        waitQueued(row.requests.size() - row.admittedAtOnce.size());
        EXPECT_EQ(announced(), row.admittedAtOnce);
        m_workers = 0;
        ASSERT_TRUE(waitAnnounced(row.requests.size()));
        std::vector<std::string> all = row.admittedAtOnce;
        all.insert(all.end(), row.admittedWhenIdle.begin(), row.admittedWhenIdle.end());
        EXPECT_EQ(announced(), all);
    }
}

TEST_F(DispatcherTest, BadJobIdAndUnknownComponentAreRefusedOnTheReplyTopicAndNotQueued) {
    m_dispatcher->startThread();
    dispatch("../../etc/passwd", 100);
    dispatch("job#1", 100);
    dispatch("ok1", 100, "nosuch");
    // Only letters, so it is the length of 65 that gets this id refused.
    dispatch(std::string(65, 'a'), 100);
    auto replies = m_observer->waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
        int n = 0;
        for (auto& m : ms) n += m.topic == "test/reply";
        return n == 4;
    });
    std::vector<std::string> services;
    for (auto& m : replies)
        if (m.topic == "test/reply") {
            // A message of the catalogue: the launcher's failed-start answer.
            KXMessageBus::Launcher::KXMsgLaunchServicesResp answer;
            ASSERT_TRUE(answer.deserialize(m.bytes)) << m.bytes;
            EXPECT_EQ(answer.fieldReturnCode().getCode(), -1);
            EXPECT_FALSE(answer.fieldReturnCode().getDebugMessage().empty());
            services.push_back(answer.getService());
        }
    EXPECT_EQ(services, (std::vector<std::string>{"exporter_worker", "exporter_worker", "nosuch", "exporter_worker"}));
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(m_dispatcher->queued(), 0u);
    // An announcement on the same topic is not a request.
    KXMsgJobDispatched a;
    a.setComponent("exporter_worker");
    a.setJobId("x");
    // Announcements go out on the topic requests come in on, so takeRequest has to tell them apart
    // by content.
    EXPECT_FALSE(m_dispatcher->takeRequest(a.serialize()));
}

}  // namespace
