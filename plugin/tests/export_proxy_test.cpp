/*
 * Runs QtExportServiceMsgBusProxy against a Mosquitto broker, with an observer on the same broker
 * playing the exporter worker. The proxy publishes a dispatch and a doWork message for a job; the
 * observer answers with status and progress messages for that job id, and the tests check the Qt
 * signals that come out and the job id the proxy still holds. The id ties the two sides together,
 * as it is part of the worker topics and is emptied once a job has ended. A test must prove that
 * the proxy listens to a job's topics before it sends answers that it wants to count.
 */
#include <gtest/gtest.h>

#include "plugin/qt_export_proxy.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"
#include "sdk-core/msgbus/worker_messages.h"

using proxytest::json;

namespace {

class ExportProxyBus : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        h = std::make_unique<plugintest::BusHandle>(broker.port(), "veduviruvuz");
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/jobDispatcher/#", "kavex/exporter_worker/#"});
        ASSERT_TRUE(observer->ok());
        ASSERT_EQ(0, h->bus->connect());
        twin = std::make_unique<QtExportServiceMsgBusProxy>(nullptr, h->bus.get());
        sigs.watchBare(twin.get(), &QtExportServiceMsgBusProxy::ExportStart, "start");
        sigs.watchBare(twin.get(), &QtExportServiceMsgBusProxy::ExportCancel, "cancel");
        sigs.watchBare(twin.get(), &QtExportServiceMsgBusProxy::ExportFinish, "finish");
        sigs.watchBare(twin.get(), &QtExportServiceMsgBusProxy::ExportError, "error");
        // The lambda is connected without a receiver object, so Qt runs it directly on the thread
        // that emits ExportProgress. The mutex guards the vector against the test thread, which
        // reads it.
        QObject::connect(twin.get(), &QtExportServiceMsgBusProxy::ExportProgress, [this](double n, double d) {
            std::lock_guard<std::mutex> lock(m);
            progress.push_back(n / d);
        });
    }
    void TearDown() override {
        // The proxy was built on the raw pointer h->bus.get(), so it has to go before the handle
        // that owns the bus.
        twin.reset();
        observer.reset();
        h.reset();
    }
    // The worker's side: a status on the job's retained status topic.
    void status(const std::string& jobId, int value) {
        KXMessageBus::Worker::KXMsgJobStatus s("exporter_worker", jobId);
        s.setJobStatus(value);
        ASSERT_TRUE(observer->publish(s.getDefaultTopic(), s.serialize(), 2, true));
    }
    void progressOf(const std::string& jobId, double n, double d) {
        KXMessageBus::Worker::KXMsgProgressStatus p("exporter_worker", jobId);
        p.progress().setNumerator(n);
        p.progress().setDenominator(d);
        ASSERT_TRUE(observer->publish(p.getDefaultTopic(), p.serialize(), 2));
    }
    // The job side subscribes the job's status topics just after dispatch;
    // a retained "in progress" proves it is listening.
    void waitListening(const std::string& jobId, size_t starts) {
        // Tries for up to 15 s, giving each published status 200 ms to come back as a signal. The
        // starts argument counts from the beginning of the test and not per job: the first job
        // waits for 1, the second for 2.
        ASSERT_TRUE(proxytest::eventually([&] {
            status(jobId, 2);
            return sigs.waitFor("start", starts, 200);
        }, 15000));
    }
    // StartExport answers 1 for a newly dispatched job; a resume answers 0 and a refused job text
    // 2. EXPECT is used because the fatal ASSERT macros need a function that returns void.
    std::string startJob(const std::string& text) {
        EXPECT_EQ(0, twin->ExportMedia(QString::fromStdString(text)));
        EXPECT_EQ(1, twin->StartExport());
        return twin->jobProxy()->currentJobId();
    }

    kztest::MosquittoBroker broker;
    std::unique_ptr<plugintest::BusHandle> h;
    std::unique_ptr<kztest::MqttObserver> observer;
    std::unique_ptr<QtExportServiceMsgBusProxy> twin;
    proxytest::SignalLog sigs;
    std::mutex m;
    std::vector<double> progress;
};

TEST_F(ExportProxyBus, StartDispatchesTheJobAndStatusesBecomeSignals) {
    const std::string jobId = startJob(R"({"export":"job"})");
    ASSERT_FALSE(jobId.empty());
    kztest::ObservedMessage dispatch, doWork;
    ASSERT_TRUE(observer->waitForTopic("kavex/jobDispatcher/command/dispatch", &dispatch));
    ASSERT_TRUE(observer->waitForTopic("kavex/exporter_worker/" + jobId + "/command/doWork", &doWork));
    {
        // Retained: a worker that subscribes later still gets it.
        kztest::MqttObserver late(broker.port(), {"kavex/exporter_worker/" + jobId + "/command/doWork"});
        kztest::ObservedMessage kept;
        ASSERT_TRUE(late.waitForTopic("kavex/exporter_worker/" + jobId + "/command/doWork", &kept));
        EXPECT_TRUE(kept.retain);
    }
    EXPECT_EQ(jobId, json(dispatch.bytes)["jobId"].GetString());
    EXPECT_NE(std::string::npos, doWork.bytes.find("export")) << doWork.bytes;

    waitListening(jobId, 1);
    // The signal carries numerator and denominator separately; the fixture stores 1 / 4 = 0.25,
    // which is checked once the job has finished.
    progressOf(jobId, 1, 4);
    status(jobId, 4);  // unknown: nothing, the job stays current
    // Status 0 ends the job: the finish signal is sent and the current job id emptied, so the
    // CancelExport further down has nothing to cancel and answers 1.
    status(jobId, 0);
    ASSERT_TRUE(sigs.waitFor("finish"));
    EXPECT_TRUE(twin->jobProxy()->currentJobId().empty());
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_EQ(1u, progress.size());
        EXPECT_DOUBLE_EQ(0.25, progress[0]);
    }
    EXPECT_EQ(1, twin->CancelExport());  // no job any more

    struct Case {
        int status;
        const char* signal;
    } cases[] = {{1, "cancel"}, {3, "error"}};
    for (const Case& c : cases) {
        const std::string id = startJob("{}");
        // Start signals of earlier jobs stay in the log, so the target is one more than the
        // present count.
        waitListening(id, sigs.named("start").size() + 1);
        status(id, c.status);
        ASSERT_TRUE(sigs.waitFor(c.signal)) << c.status;
        EXPECT_TRUE(twin->jobProxy()->currentJobId().empty()) << c.status;
    }
}

TEST_F(ExportProxyBus, AnOldJobsStatusIsIgnoredAndPauseThenStartResumes) {
    const std::string first = startJob("{\"n\":1}");
    waitListening(first, 1);
    // A new job text cancels the running job.
    EXPECT_EQ(0, twin->ExportMedia("{\"n\":2}"));
    ASSERT_TRUE(observer->waitForTopic("kavex/exporter_worker/" + first + "/command/cancel"));
    EXPECT_EQ(1, twin->StartExport());
    const std::string second = twin->jobProxy()->currentJobId();
    ASSERT_NE(first, second);
    waitListening(second, 2);
    // The cancelled job's late statuses do not touch the new one.
    status(first, 1);
    status(first, 3);
    EXPECT_EQ(0, twin->PauseExport());
    ASSERT_TRUE(observer->waitForTopic("kavex/exporter_worker/" + second + "/command/pause"));
    EXPECT_EQ(0, twin->StartExport());  // resume, no second dispatch
    ASSERT_TRUE(observer->waitForTopic("kavex/exporter_worker/" + second + "/command/resume"));
    EXPECT_EQ(second, twin->jobProxy()->currentJobId());
    EXPECT_TRUE(sigs.named("cancel").empty());
    EXPECT_TRUE(sigs.named("error").empty());
    // StartExport has run three times by now, but the last call resumed a paused job, so the
    // dispatch topic holds two messages, one for each job id.
    auto dispatches = proxytest::onTopic(observer->messages(), "kavex/jobDispatcher/command/dispatch");
    EXPECT_EQ(2u, dispatches.size());
    // An empty job text cancels the current job and is refused at start.
    EXPECT_EQ(2, twin->ExportMedia(""));
    EXPECT_TRUE(twin->jobProxy()->currentJobId().empty());
    // With the job text refused, StartExport answers 2 and PauseExport, having no job, answers 1.
    // Neither may dispatch anything, so the count below is still 2.
    EXPECT_EQ(2, twin->StartExport());
    EXPECT_EQ(1, twin->PauseExport());
    EXPECT_EQ(2u, proxytest::onTopic(observer->messages(), "kavex/jobDispatcher/command/dispatch").size());
}

}  // namespace
