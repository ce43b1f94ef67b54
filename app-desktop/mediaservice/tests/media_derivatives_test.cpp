#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <turbojpeg.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app-desktop/mediaservice/export_job.h"
#include "app-desktop/mediaservice/job_results.h"
#include "app-desktop/mediaservice/media_service.h"
#include "sdk-core/messages/export_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;

namespace {

const char* kUser = "kavex-run";
const char* kPassword = "per-run-secret";

std::string trimmed(std::string payload) {
    while (!payload.empty() && payload.back() == '\0') payload.pop_back();
    return payload;
}

// The service's side of the bus as the real endpoint wires it: exporter
// statuses go to the service, derivative results are recorded.
class Endpoint : public KXMsgBusClient, public KXMediaServiceCallbackDummy {
public:
    explicit Endpoint(KXMsgBus* bus) : KXMsgBusClient(bus, "media") {}
    ~Endpoint() override { detach(); }
    void onConnect(int) override {
        subscribe("kavex/exporter/status/status", 2);
        subscribe("kavex/exporter/status/progress", 2);
        subscribe("kavex/exporter/status/presence", 2);
    }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) override {
        if (service) service->HandleMessage(topic, trimmed(message->getPayload()));
    }
    int publishMessage(KXMsgBase* m, bool retain, int qos, int* id) override {
        return KXMsgBusClient::publishMessage(m, retain, qos, id);
    }
    std::string getName() override { return KXMsgBusClient::getName(); }
    void log(const std::string& text) override { KXMsgBusClient::log(text); }
    KXMsgBus* getBus() override { return KXMsgBusClient::getBus(); }
    void onDerivativeResult(int code, const std::string& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        results.push_back(std::to_string(code) + " " + message);
    }
    std::vector<std::string> derivativeResults() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return results;
    }
    KXMediaService* service = nullptr;

private:
    std::mutex m_mutex;
    std::vector<std::string> results;
};

// Plays the exporter service and the job dispatcher: records the jobs it is
// sent; the test decides what to answer.
class FakeExporter : public KXMsgBusClient {
public:
    explicit FakeExporter(KXMsgBus* bus) : KXMsgBusClient(bus, "exporter") {}
    ~FakeExporter() override { detach(); }
    void onConnect(int) override {
        subscribe("kavex/exporter/command/export", 2);
        subscribe("kavex/jobDispatcher/command/dispatch", 2);
    }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        (topic == "kavex/exporter/command/export" ? m_exports : m_dispatches).push_back(trimmed(message->getPayload()));
        m_cond.notify_all();
    }
    // The n-th message (0-based) of a kind, waiting up to 10 s; empty when none came.
    std::string exportJob(size_t n) { return nth(m_exports, n); }
    std::string dispatch(size_t n) { return nth(m_dispatches, n); }
    void exportStatus(const std::string& jobId, int status) {
        KXExport::KXMsgExportStatus m;
        m.setJobID(jobId);
        m.setStatus(status);
        publishMessage(&m, false, 2);
    }
    void workerStatus(const std::string& jobId, int status) {
        Worker::KXMsgJobStatus m("exporter_worker", jobId);
        m.setJobStatus(status);
        publishMessage(&m, true, 2);
    }

private:
    std::string nth(std::vector<std::string>& list, size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return list.size() > n; });
        return list.size() > n ? list[n] : std::string();
    }
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_exports, m_dispatches;
};

bool writeGreyJpeg(const std::string& path, int width, int height) {
    std::vector<unsigned char> grey(size_t(width) * size_t(height) * 3, 128);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool ok = tj && tjCompress2(tj, grey.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
    if (tj) tjDestroy(tj);
    const bool written = ok && kztest::writeFile(path, std::string(reinterpret_cast<char*>(jpeg), size));
    tjFree(jpeg);
    return written;
}

std::string member(const std::string& json, const char* key) {
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    if (!doc.IsObject() || !doc.HasMember(key) || !doc[key].IsString()) return {};
    return doc[key].GetString();
}

class MediaDerivatives : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        options.databasePath = dir.file("media.db");
        options.cacheFolder = dir.file("cache");
    }
    void start() {
        m_serviceBus = std::make_unique<KXMsgBus>("media-test", "127.0.0.1", m_broker.port(), kUser, kPassword);
        m_fakeBus = std::make_unique<KXMsgBus>("fakes-test", "127.0.0.1", m_broker.port(), kUser, kPassword);
        endpoint = std::make_unique<Endpoint>(m_serviceBus.get());
        service = std::make_unique<KXMediaService>(endpoint.get(), endpoint.get(), std::move(options));
        endpoint->service = service.get();
        exporter = std::make_unique<FakeExporter>(m_fakeBus.get());
        ASSERT_EQ(m_fakeBus->connect(), 0);
        ASSERT_EQ(m_serviceBus->connect(), 0);
    }
    void TearDown() override {
        if (service) service->stop();
        if (m_serviceBus) m_serviceBus->disconnect();
        if (m_fakeBus) m_fakeBus->disconnect();
        endpoint.reset();
        exporter.reset();
        service.reset();
    }
    std::vector<std::string> client(const std::string& tool) {
        return {tool, "-h", "127.0.0.1", "-p", std::to_string(m_broker.port()), "-u", kUser, "-P", kPassword};
    }

    kztest::MosquittoBroker m_broker{kztest::BrokerOptions{kUser, kPassword, true}};
    kztest::TempDir dir;
    MediaServiceOptions options;
    std::unique_ptr<KXMsgBus> m_serviceBus, m_fakeBus;
    std::unique_ptr<Endpoint> endpoint;
    std::unique_ptr<FakeExporter> exporter;
    std::unique_ptr<KXMediaService> service;
};

}  // namespace

// A picture the service cannot make itself goes to the exporter as a job of
// its own id; statuses of other jobs (the old fixed id, an earlier job) and a
// status other than done or failed end no wait; the job's own "done" does. A failed job and a
// stop during the wait give their codes.
TEST_F(MediaDerivatives, ExporterJobsAreMatchedByTheirId) {
    options.exportTimeout = std::chrono::seconds(20);
    start();
    // Quotes and backslashes in the name must reach the exporter unchanged.
    const std::string source = dir.file("odd \"name\" \\ clip.raw");
    kztest::writeFile(source, "not a picture");
    auto request = [&](const std::string& name) {
        return std::async(std::launch::async, [this, source, name] {
            std::string out;
            const int rc = service->CreateThumbnail(source, name, 270, 480, "", &out);
            return std::make_pair(rc, out);
        });
    };

    auto pending = request("zemi1");
    const std::string job = exporter->exportJob(0);
    ASSERT_FALSE(job.empty());
    const std::string jobId = member(job, "jobID");
    EXPECT_NE(jobId, "tempjobid");
    EXPECT_EQ(member(job, "msgGUID"), "KXExport");
    EXPECT_EQ(job.find("\"priority\""), std::string::npos) << job;
    rapidjson::Document doc;
    doc.Parse(member(job, "JSON").c_str());
    ASSERT_TRUE(doc.IsObject()) << job;
    EXPECT_EQ(std::string(doc["playlist"]["video_tracks"]["0"]["entries"][0]["file_path"].GetString()), source);
    const std::string output = doc["export_file_path"].GetString();
    EXPECT_EQ(output, dir.file("cache/zemi1_270x480.jpg"));
    exporter->exportStatus("tempjobid", 3);
    exporter->exportStatus("someone_elses_job", 0);
    exporter->exportStatus(jobId, 2);
    exporter->exportStatus(jobId, 1);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "another job's status, or one that is neither done nor failed, ended the wait";
    kztest::writeFile(output, "jpeg bytes");
    exporter->exportStatus(jobId, 0);
    EXPECT_EQ(pending.get(), std::make_pair(0, output));

    // The earlier job's status again, then this job's failure.
    pending = request("zemi2");
    const std::string second = member(exporter->exportJob(1), "jobID");
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, jobId);
    exporter->exportStatus(jobId, 0);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    exporter->exportStatus(second, 3);
    EXPECT_EQ(pending.get(), std::make_pair(3, std::string()));

    // "Done" without the picture is no success.
    pending = request("zemi3");
    exporter->exportStatus(member(exporter->exportJob(2), "jobID"), 0);
    EXPECT_EQ(pending.get(), std::make_pair(3, std::string()));

    // A turned picture is left to the exporter, which turns it; an unturned
    // JPEG is made in process without a job.
    const std::string photo = dir.file("photo.jpg");
    ASSERT_TRUE(writeGreyJpeg(photo, 64, 36));
    pending = std::async(std::launch::async, [&] {
        std::string out;
        const int rc = service->CreateThumbnail(photo, "zemi6", 270, 480, "ninety_degrees", &out);
        return std::make_pair(rc, out);
    });
    const std::string turned = exporter->exportJob(3);
    doc.Parse(member(turned, "JSON").c_str());
    ASSERT_TRUE(doc.IsObject()) << turned;
    EXPECT_STREQ(doc["playlist"]["video_tracks"]["0"]["entries"][0]["cardinal_rotation"].GetString(), "ninety_degrees");
    EXPECT_STREQ(doc["playlist"]["video_tracks"]["0"]["entries"][0]["type"].GetString(), "still_image_set");
    kztest::writeFile(dir.file("cache/zemi6_270x480.jpg"), "turned");
    exporter->exportStatus(member(turned, "jobID"), 0);
    EXPECT_EQ(pending.get().first, 0);
    std::string out;
    EXPECT_EQ(service->CreateThumbnail(photo, "zemi7", 270, 480, "none", &out), 0);
    EXPECT_EQ(out, dir.file("cache/zemi7_270x480.jpg"));

    // Stopping wakes a waiting request with -5; a request after the stop ends at once.
    pending = request("zemi4");
    ASSERT_FALSE(exporter->exportJob(4).empty());
    service->stop();
    EXPECT_EQ(pending.get().first, -5);
    EXPECT_EQ(service->CreateThumbnail(source, "zemi5", 270, 480, "", &out), -2);
}

// Without the exporter service a picture the service cannot make itself fails
// at once, and a job the exporter had taken when it went ends then: one such
// file never holds the adds behind it for the whole wait.
TEST_F(MediaDerivatives, WithoutTheExporterServiceNoPictureWaits) {
    options.exportTimeout = std::chrono::seconds(60);
    start();
    kztest::MqttObserver bus(m_broker.port(), {}, kUser, kPassword);
    const std::string source = dir.file("clip.raw");
    kztest::writeFile(source, "not a picture");
    auto request = [&](const std::string& name) {
        return std::async(std::launch::async, [this, source, name] {
            std::string out;
            return service->CreateThumbnail(source, name, 270, 480, "", &out);
        });
    };
    ASSERT_TRUE(bus.publish("kavex/exporter/status/presence", R"({"present":true})"));
    auto taken = request("zemi1");
    ASSERT_FALSE(exporter->exportJob(0).empty());
    // The broker's last word for a connection that is gone.
    ASSERT_TRUE(bus.publish("kavex/exporter/status/presence", R"({"present":false,"error":true})"));
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the job waits out its time";
    EXPECT_EQ(taken.get(), -1);
    auto next = request("zemi2");
    ASSERT_EQ(next.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(next.get(), -1);

    // Back again: pictures go to it as before.
    ASSERT_TRUE(bus.publish("kavex/exporter/status/presence", R"({"present":true})"));
    std::future<int> again;
    ASSERT_TRUE(kztest::eventually([&] {
        again = request("zemi3");
        return again.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    }, 10000));
    EXPECT_FALSE(exporter->exportJob(1).empty());
    service->stop();
    EXPECT_EQ(again.get(), -5);
}

// A stop between sending a job and waiting for it stops that wait too; a job
// only expected after the stop ends as timed out, at once.
TEST(JobResultsOrder, AStopBeforeTheWaitStillStopsAJobSentBeforeIt) {
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    JobResults results;
    results.expect("sent");
    results.stop();
    EXPECT_EQ(results.wait("sent", later), JobResults::kStopping);
    results.expect("after");
    EXPECT_EQ(results.wait("after", later), JobResults::kTimedOut);
}

// No answer before the deadline: -2, no picture, and the line on the log topic.
TEST_F(MediaDerivatives, SilentExporterTimesOut) {
    options.exportTimeout = std::chrono::milliseconds(300);
    start();
    auto sub = client("mosquitto_sub");
    sub.insert(sub.end(), {"-i", "log-reader", "-t", "log", "-C", "1", "-W", "20"});
    auto logLine = std::async(std::launch::async, [&] { return kztest::runCommand(sub).output; });
    ASSERT_TRUE(kztest::eventually([&] { return !m_broker.subscriptions("log-reader").empty(); }, 15000));
    const std::string source = dir.file("clip.raw");
    kztest::writeFile(source, "not a picture");
    std::string out = "unchanged";
    EXPECT_EQ(service->CreateThumbnail(source, "zemi", 270, 480, "none", &out), -2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(trimmed(logLine.get().substr(0, 35)), " media: timed out waiting for thumb");
}

// A transcode is an export-worker job: dispatched with priority 100, its job
// retained for the worker, recorded as a "transcode" derivative only once its
// own job reported success; a failed job records nothing.
TEST_F(MediaDerivatives, TranscodeIsRecordedOnlyAfterItsJobSucceeds) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("mosquitto_sub") || !kztest::haveProgram("jq"))
        GTEST_SKIP() << "ffmpeg, mosquitto_sub or jq missing";
    const std::string clip = dir.file("clip.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 1.0, 320, 240));
    const std::string db = dir.file("media.db");
    start();
    MediaService::KXMsgAddMediaReq add;
    add.setPath(clip);
    add.setType("video");
    service->AddMedia(add);
    auto rows = [&](const std::string& kind) {
        return kztest::runCommand({"sqlite3", db, "SELECT count(*) FROM media_derivatives WHERE type='" + kind + "'"})
            .output;
    };

    const std::string thumbs = rows("thumb");
    auto pending = std::async(std::launch::async,
                              [&] { service->CreateDerivative(clip, R"({"transcode":{"height":180,"width":320}})"); });
    const std::string dispatch = exporter->dispatch(0);
    rapidjson::Document d;
    d.Parse(dispatch.c_str());
    ASSERT_TRUE(d.IsObject()) << dispatch;
    EXPECT_STREQ(d["component"].GetString(), "exporter_worker");
    EXPECT_EQ(d["priority"].GetInt(), 100);
    const std::string jobId = d["jobId"].GetString();

    // The worker finds its job retained, whenever it subscribes.
    auto sub = client("mosquitto_sub");
    sub.insert(sub.end(), {"-t", "kavex/exporter_worker/" + jobId + "/command/doWork", "-C", "1", "-W", "10"});
    const std::string doWork = kztest::runCommand(sub).output;
    const std::string job = member(doWork, "payload");
    const std::string jobFile = dir.file("job.json");
    kztest::writeFile(jobFile, job);
    EXPECT_EQ(kztest::runCommand({"jq", "-e", "-r", ".playlist.video_tracks[\"0\"].entries[0].file_path", jobFile}).output,
              clip + "\n");
    const std::string output =
        kztest::runCommand({"jq", "-e", "-r", ".export_file_path", jobFile}).output;
    ASSERT_FALSE(output.empty());
    const std::string outputPath = output.substr(0, output.size() - 1);
    EXPECT_EQ(outputPath.substr(outputPath.size() - 12), "_180x320.mp4");

    exporter->workerStatus(jobId, 2);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(rows("transcode"), "0\n") << "recorded before the job ended";
    ASSERT_TRUE(kztest::makeTestMp4(outputPath, 0.5, 320, 180));
    exporter->workerStatus(jobId, 0);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(endpoint->derivativeResults().back(), "0 ");
    EXPECT_EQ(rows("transcode"), "1\n");
    EXPECT_EQ(rows("thumb"), thumbs);

    pending = std::async(std::launch::async,
                         [&] { service->CreateDerivative(clip, R"({"transcode":{"height":90,"width":160}})"); });
    d.Parse(exporter->dispatch(1).c_str());
    ASSERT_TRUE(d.IsObject());
    exporter->workerStatus(d["jobId"].GetString(), 3);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(endpoint->derivativeResults().back(), "3 Failed to create thumbnail");
    EXPECT_EQ(rows("transcode"), "1\n");

    // Requests the service cannot take. A size that is missing or not a number
    // is 0, and no picture or movie is made at a size of 0 or below.
    struct Refused {
        std::string path, parameters, answer;
    } refused[] = {
        {clip, "not json", "-1 Failed to provide json parameters"},
        {dir.file("unknown.mp4"), "{}", "-1 Could not find media in database"},
        {clip, R"({"thumb":{}})", "-1 Failed to create thumbnail"},
        {clip, R"({"thumb":{"height":"270","width":480}})", "-1 Failed to create thumbnail"},
        {clip, R"({"transcode":{"height":-180,"width":320}})", "-1 Failed to create thumbnail"},
    };
    for (const Refused& r : refused) {
        service->CreateDerivative(r.path, r.parameters);
        EXPECT_EQ(endpoint->derivativeResults().back(), r.answer) << r.parameters;
    }
    EXPECT_EQ(rows("thumb"), thumbs);
}
