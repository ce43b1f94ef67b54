// An export worker killed in the middle of its job, as the suite runs jobs: a
// requester's worker manager, the host's job dispatcher and launcher on one
// broker, and the export worker program started by the launcher.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app-desktop/host/dispatcher.h"
#include "app-desktop/host/launcher.h"
#include "export_fixtures.h"
#include "job_fixtures.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/worker_manager.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

struct Statuses : WorkerCallbackInterface {
    void onJobProgress(const std::string&, double, double) override {}
    void onJobStatus(const std::string& jobId, int status) override {
        std::lock_guard<std::mutex> hold(lock);
        seen[jobId].push_back(status);
    }
    std::vector<int> of(const std::string& jobId) {
        std::lock_guard<std::mutex> hold(lock);
        return seen[jobId];
    }
    std::mutex lock;
    std::map<std::string, std::vector<int>> seen;
};

// The hidden temporaries export outputs are written under, in the folder.
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.' && name.find(".part") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Killed a moment into its job, the worker leaves its job failed (the
// requester hears status 3 and the user an alert) instead of waiting for good;
// the temporary it was writing and its progress file go with the next export
// into that folder.
TEST(ExportWorkerDeath, AKilledWorkersJobFailsWithAnAlertAndItsTemporaryGoesWithTheNextExport) {
    REQUIRE_FFMPEG();
    kztest::MosquittoBroker broker;
    ASSERT_TRUE(broker.running());
    kztest::TempDir dir, programs;
    kztest::useServiceFolders(dir);
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));
    const fs::path program = EXPORT_WORKER_PROGRAM;
    fs::copy_file(program, programs.file(program.filename().string()));
    KXProcessExecutor::setProgramFolder(programs.path());
    std::unique_ptr<KavexFileManager> files(newFileManager());
    const std::string exports = files->appDataDirectory()->getPath() + "/exports";
    fs::create_directories(exports);
    kztest::MqttObserver alerts(broker.port(), {"kavex/alert/command/alertrequest"});
    ASSERT_TRUE(alerts.ok());

    KXMsgBus hostBus("zmr", "127.0.0.1", broker.port());
    LauncherMsgBusClient launcher(&hostBus);
    launcher.setChildPort(broker.port());
    launcher.startWatchdog();
    DispatcherMsgBusClient dispatcher(&hostBus, false);
    dispatcher.startThread();
    ASSERT_EQ(0, hostBus.connect());
    KXMsgBus requesterBus("requester", "127.0.0.1", broker.port());
    KXMsgBusClientWorkerManager manager(&requesterBus, "requester");
    ASSERT_EQ(0, requesterBus.connect());
    Statuses statuses;

    // Thirty-two seconds of 720p into an mp4: long enough to be killed in the middle.
    std::string entries;
    for (int i = 0; i < 16; ++i) entries += (i ? "," : "") + exporttest::clipEntry(exporttest::testClip(), 2.0);
    jobtest::Tree document = jobtest::parse(exporttest::trackDocument(entries));
    jobtest::Tree job = jobtest::renderJob("mp4", exports + "/long.mp4",
                                           cJSON_DetachItemFromObject(document.get(), "playlist"));
    jobtest::set(jobtest::preset(job), "width", cJSON_CreateNumber(1280));
    jobtest::set(jobtest::preset(job), "height", cJSON_CreateNumber(720));
    const std::string progress = exports + "/long.progress";
    cJSON_AddItemToObject(job.get(), "export_progress_file_path", cJSON_CreateString(progress.c_str()));
    cJSON_AddItemToObject(jobtest::preset(job), "export_format_properties",
                          cJSON_Parse(R"({"version":1,"video_bit_rate":8000000,"gop_size":30,"audio_bit_rate":128000,)"
                                      R"("encoding_pixel_format":"yuv_420p","encoding_preset_video":"ultra_fast"})"));
    const std::string killed = manager.doWork("exporter_worker", jobtest::print(job.get()), "doWork", 100, &statuses);
    ASSERT_FALSE(killed.empty());
    // Killed only once the requester has heard the job under way: the output's
    // temporary can appear a moment before the worker says so.
    ASSERT_TRUE(kztest::eventually(
        [&] { return statuses.of(killed) == std::vector<int>{2} && temporaries(exports).size() == 2; }, 60000))
        << "no output and progress begun";
    int worker = 0;
    ASSERT_TRUE(findProcessByImageName("KavexExportWorker", &worker));
    ASSERT_EQ(0, ::kill(worker, SIGKILL));

    EXPECT_TRUE(kztest::eventually([&] { return statuses.of(killed) == std::vector<int>{2, 3}; }, 30000))
        << statuses.of(killed).size();
    ASSERT_TRUE(alerts.waitForTopic("kavex/alert/command/alertrequest", nullptr, 10000));
    EXPECT_NE(std::string::npos, alerts.messages()[0].bytes.find("\"EX101\"")) << alerts.messages()[0].bytes;
    const std::vector<std::string> left = temporaries(exports);
    ASSERT_EQ(2u, left.size()) << "the killed worker could not remove its own";
    EXPECT_FALSE(fs::exists(exports + "/long.mp4"));
    EXPECT_TRUE(fs::exists(progress));

    // The next export into the folder.
    const std::string next = manager.doWork(
        "exporter_worker", jobtest::print(jobtest::renderJob("single_jpeg", exports + "/still.jpg").get()), "doWork",
        100, &statuses);
    ASSERT_TRUE(kztest::eventually([&] { return statuses.of(next).size() >= 2; }, 60000));
    EXPECT_EQ((std::vector<int>{2, 0}), statuses.of(next));
    EXPECT_TRUE(fs::exists(exports + "/still.jpg"));
    EXPECT_TRUE(temporaries(exports).empty()) << left[0];
    EXPECT_FALSE(fs::exists(progress)) << "the killed export's progress file";

    requesterBus.disconnect();
    hostBus.disconnect();
    KXProcessExecutor::setProgramFolder(std::string());
}

}  // namespace
