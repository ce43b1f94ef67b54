/*
 * Runs the share page's poll worker on a thread of its own, with a scripted function in place of
 * the network request, and checks how many polls a run makes, what ends it and on which thread its
 * signals arrive. PollRig connects the worker, its thread and a receiver on the GUI thread. A run
 * goes from the poll parameters through startPolling to the thread's start, and the worker's
 * finished signal makes that thread quit. A test waits for the thread first and then delivers the
 * queued signals before it reads the counts. The last test goes through the page itself and its
 * host check.
 */
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <memory>

#include "plugin/qt_share_proxy.h"
#include "plugin/share_poll_worker.h"
#include "plugin_test_support.h"

using Answer = ShareAuthFlows::PollAnswer;

namespace {

// A worker on its own thread, wired as the share page wires it; what reaches
// the GUI thread is recorded with the thread it arrived on.
struct PollRig {
    // Counted on the worker's thread and read by the test, hence atomic. It is not reset between
    // runs.
    std::atomic<int> polls{0};
    // Must be set before run(). It is called on the worker's thread, with n counting from 1.
    std::function<Answer(int n, std::string* json)> script;
    QThread thread;
    std::unique_ptr<QtShareServicePollAuthWorker> worker;
    QObject gui;
    std::vector<std::string> answers;
    int stops = 0;
    bool offGuiThread = false;

    PollRig() {
        worker = std::make_unique<QtShareServicePollAuthWorker>(
            [this](const std::string& dest, const std::string&, const std::string& form, std::string* json) {
                const int n = ++polls;
                const Answer a = script(n, json);
                // The JSON carries the poll's number and the arguments, so a test can see that
                // destination and form arrived in their places.
                if (a == Answer::Answered)
                    *json = "{\"n\":" + std::to_string(n) + ",\"form\":\"" + form + "\",\"dest\":\"" + dest + "\"}";
                return a;
            });
        worker->moveToThread(&thread);
        QObject::connect(worker.get(), &QtShareServicePollAuthWorker::workRequested, &thread,
                         [this] { thread.start(); }, Qt::DirectConnection);
        // The worker lives in the thread, so doWork runs there and not on the thread that called
        // startPolling.
        QObject::connect(&thread, &QThread::started, worker.get(), &QtShareServicePollAuthWorker::doWork);
        // The connection has to be direct: finish() blocks the GUI thread in wait(), so a queued
        // quit would not be delivered and the wait would run into its time-out.
        QObject::connect(worker.get(), &QtShareServicePollAuthWorker::finished, &thread, &QThread::quit,
                         Qt::DirectConnection);
        // The gui object lives on the GUI thread, so the signal is queued to it and arrives once
        // events are processed there.
        QObject::connect(worker.get(), &QtShareServicePollAuthWorker::authorizationReady, &gui, [this](QString j) {
            offGuiThread = offGuiThread || QThread::currentThread() != gui.thread();
            answers.push_back(j.toStdString());
        });
        QObject::connect(worker.get(), &QtShareServicePollAuthWorker::stopPolling, &gui, [this] {
            offGuiThread = offGuiThread || QThread::currentThread() != gui.thread();
            ++stops;
        });
    }
    // The stop comes first, or the wait could last a whole pause. The wait is needed because Qt
    // does not allow a QThread to be destroyed while it runs.
    ~PollRig() {
        worker->requestStop();
        thread.wait();
    }
    void run(int intervalMs) {
        worker->setPollParameters("youtube", "https://h/poll", "code=1", intervalMs);
        worker->startPolling();
    }
    void finish() {
        ASSERT_TRUE(thread.wait(10000));
        QCoreApplication::processEvents();  // deliver the queued signals
        QCoreApplication::processEvents();
    }
};

TEST(SharePollWorker, RunsItsPollsOffTheGuiThreadAndEndsAsAsked) {
    plugintest::app();
    struct Case {
        const char* name;
        std::function<Answer(int, std::string*)> script;
        // A run that uses up its polls signals stopPolling once; one ended by NotAnObject or
        // NotAllowed does not. With odd polls failing, 12 polls give 6 answers. With the third
        // poll not an object, there are 3 polls, 2 answers and no stop.
        int polls, answers, stops;
    } cases[] = {
        // Answers do not end the run: the page cancels when it has what it waited for.
        {"all answered", [](int, std::string*) { return Answer::Answered; }, 12, 12, 1},
        {"failures are retried", [](int n, std::string*) { return n % 2 ? Answer::Failed : Answer::Answered; }, 12,
         6, 1},
        {"not an object ends the run", [](int n, std::string*) { return n == 3 ? Answer::NotAnObject : Answer::Answered; },
         3, 2, 0},
        {"refused address ends the run", [](int, std::string*) { return Answer::NotAllowed; }, 1, 0, 0},
    };
    for (const Case& c : cases) {
        PollRig rig;
        rig.script = c.script;
        rig.run(0);  // under a second: 12 polls
        rig.finish();
        EXPECT_EQ(c.polls, rig.polls.load()) << c.name;
        EXPECT_EQ(static_cast<size_t>(c.answers), rig.answers.size()) << c.name;
        EXPECT_EQ(c.stops, rig.stops) << c.name;
        EXPECT_FALSE(rig.offGuiThread) << c.name;
        EXPECT_FALSE(rig.worker->isRunning()) << c.name;
    }
    PollRig rig;
    rig.script = [](int, std::string*) { return Answer::Answered; };
    rig.run(0);
    rig.finish();
    ASSERT_FALSE(rig.answers.empty());
    EXPECT_EQ(R"({"n":1,"form":"code=1","dest":"youtube"})", rig.answers.front());
}

TEST(SharePollWorker, AStopCutsThePauseShortAndTheNextRunStartsAfresh) {
    plugintest::app();
    PollRig rig;
    rig.script = [](int, std::string*) { return Answer::Answered; };
    rig.run(3600 * 1000);  // would pause an hour after the first poll
    ASSERT_TRUE(plugintest::processUntil([&] { return !rig.answers.empty(); }));
    // Without the stop the wait in finish() would time out after ten seconds, as the pause lasts
    // an hour.
    rig.worker->requestStop();
    rig.finish();
    EXPECT_EQ(1, rig.polls.load());
    EXPECT_EQ(1, rig.stops) << "its one poll was its last: the run still says so";

    rig.run(0);  // the stop of the last run does not carry over
    rig.finish();
    // The counters run on across both runs: 1 + 12 polls, and one stop signal from each run.
    EXPECT_EQ(13, rig.polls.load());
    EXPECT_EQ(2, rig.stops);
}

// From one second up, the count is 60000 divided by the interval, rounded down but at least 1:
// 7000 gives 8 and 90000 gives 1. Shorter intervals give 12, the same as 5000.
TEST(SharePollWorker, PollCountCoversAboutAMinute) {
    struct Case {
        int interval, polls;
    } cases[] = {{0, 12}, {999, 12}, {1000, 60}, {5000, 12}, {7000, 8}, {90000, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.polls, QtShareServicePollAuthWorker::pollCount(c.interval)) << c.interval;
}

TEST(SharePollWorker, ThePageRefusesAddressesOffTheAllowList) {
    plugintest::app();
    plugintest::RecordingAnalytics analytics;
    ShareAuthSettings settings;
    settings.allowedHosts = {"oauth.example"};
    QtShareServiceMsgBusProxy page(nullptr, nullptr, &analytics, nullptr, &settings);
    page.PollForAuthorization("youtube", "https://evil.example/poll", "a=1", 1000);
    // The address is checked before the worker starts, so there is no run to wait for.
    EXPECT_FALSE(page.pollWorker()->isRunning());
    page.PollForAuthorization("youtube", "http://oauth.example/poll", "a=1", 1000);  // not https
    EXPECT_FALSE(page.pollWorker()->isRunning());
    page.CancelPoll();  // nothing running: returns at once
}

}  // namespace
