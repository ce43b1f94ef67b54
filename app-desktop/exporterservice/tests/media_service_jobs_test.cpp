// The media service's export jobs as the suite runs them: the service's bus
// endpoint (in this process: a derivative has no bus request, its callers call
// the service), the host's job dispatcher and launcher on the same broker, and
// the export worker and exporter service programs in the program folder,
// started by the launcher. A transcode derivative goes through a worker, the
// picture of a turned photo through the exporter service.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "app-desktop/host/dispatcher.h"
#include "app-desktop/host/launcher.h"
#include "app-desktop/mediaservice/media_service_process.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

using kztest::ObservedMessage;

std::string memberOf(const std::string& json, const char* key) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItem(root, key);
    const std::string text = cJSON_IsString(item) ? item->valuestring : "";
    cJSON_Delete(root);
    return text;
}

int numberOf(const std::string& json, const char* key) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItem(root, key);
    const int n = cJSON_IsNumber(item) ? item->valueint : -1;
    cJSON_Delete(root);
    return n;
}

class MediaServiceJobs : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker.running());
        kztest::useServiceFolders(dir);
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));  // the launch channels live here
        // Copies: the launcher and the dispatcher know their children by the
        // executable in the program folder.
        for (const std::filesystem::path program : {EXPORT_WORKER_PROGRAM, EXPORTER_SERVICE_PROGRAM})
            std::filesystem::copy_file(program, programs.file(program.filename().string()));
        KXProcessExecutor::setProgramFolder(programs.path());
        ASSERT_TRUE(observer.ok());

        hostBus = std::make_unique<KXMsgBus>("zmr", "127.0.0.1", broker.port());
        launcher = std::make_unique<LauncherMsgBusClient>(hostBus.get());
        launcher->setChildPort(broker.port());
        launcher->startWatchdog();
        dispatcher = std::make_unique<DispatcherMsgBusClient>(hostBus.get(), false);
        dispatcher->startThread();
        ASSERT_EQ(0, hostBus->connect());

        MediaServiceOptions options;
        options.databasePath = dir.file("media.db");
        options.cacheFolder = dir.file("cache");
        options.exportTimeout = std::chrono::seconds(60);
        options.transcodeTimeout = std::chrono::seconds(120);
        mediaBus = std::make_unique<KXMsgBus>("media", "127.0.0.1", broker.port());
        media = std::make_unique<MediaServiceMsgBusClient>(mediaBus.get(), std::move(options));
        ASSERT_EQ(0, mediaBus->connect());
    }
    void TearDown() override {
        if (media) media->shutdown();
        if (mediaBus) mediaBus->disconnect();
        media.reset();
        mediaBus.reset();
        launcher.reset();  // stops the exporter service through its channel
        dispatcher.reset();
        if (hostBus) hostBus->disconnect();
        hostBus.reset();
        KXProcessExecutor::setProgramFolder(std::string());
    }

    // Adds the file over the bus and answers its identifier.
    std::string add(const std::string& path, const char* type) {
        KXMessageBus::MediaService::KXMsgAddMediaReq request;
        request.setPath(path);
        request.setType(type);
        observer.clear();
        EXPECT_TRUE(observer.publish(request.kTopic, request.serialize()));
        const std::string answer = answerOn("kavex/media/command/mediainfo", "MediaService::MediaAdded");
        const size_t z = answer.find("\"Zemi\":\t\"");
        return z == std::string::npos ? std::string() : answer.substr(z + 9, 32);
    }
    // The first message on the topic whose text holds the word.
    std::string answerOn(const std::string& topic, const std::string& word, int timeoutMs = 30000) {
        auto find = [&](const std::vector<ObservedMessage>& list) {
            for (const ObservedMessage& m : list)
                if (m.topic == topic && m.bytes.find(word) != std::string::npos) return m.bytes;
            return std::string();
        };
        return find(observer.waitFor([&](const auto& list) { return !find(list).empty(); }, timeoutMs));
    }
    std::vector<int> statusesOn(const std::string& topic, const char* key) {
        std::vector<int> out;
        // An empty text is the requester clearing the retained status.
        for (const ObservedMessage& m : observer.messages())
            if (m.topic == topic && !m.bytes.empty()) out.push_back(numberOf(m.bytes, key));
        return out;
    }

    kztest::MosquittoBroker broker;
    kztest::TempDir dir, programs;
    kztest::MqttObserver observer{broker.port(),
                                  {"kavex/media/command/mediainfo", "kavex/exporter/status/#", "kavex/exporter_worker/#",
                                   "kavex/jobDispatcher/command/dispatch", "kavex/+/command/quit"}};
    std::unique_ptr<KXMsgBus> hostBus, mediaBus;
    std::unique_ptr<LauncherMsgBusClient> launcher;
    std::unique_ptr<DispatcherMsgBusClient> dispatcher;
    std::unique_ptr<MediaServiceMsgBusClient> media;
};

TEST_F(MediaServiceJobs, ATranscodeThroughAWorkerAndATurnedPictureThroughTheExporterService) {
    for (const char* tool : {"ffmpeg", "ffprobe", "exiftool", "sqlite3"})
        if (!kztest::haveProgram(tool)) {
            kztest::reportMissingTool(tool);
            GTEST_SKIP();
        }
    // The media library page's proxy asks for the exporter service.
    KXMessageBus::Launcher::KXMsgLaunchServices ask;
    ask.setSender("catalog");
    ask.setId("catalog1");
    ask.addService("exporter");
    ASSERT_TRUE(observer.publish(LauncherMsgBusClient::kRequiredTopic, ask.serialize()));
    ASSERT_TRUE(observer.waitForTopic("kavex/exporter/status/ready", nullptr, 30000));

    const std::string clip = dir.file("KAVX0001.MP4"), photo = dir.file("KAVX0002.JPG");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 1.0, 640, 360));
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i",
                                 "color=black:size=320x320,drawbox=x=0:y=0:w=80:h=80:color=white:t=fill",
                                 "-frames:v", "1", photo}));
    const std::string clipZemi = add(clip, "video"), photoZemi = add(photo, "photo");
    ASSERT_EQ(32u, clipZemi.size());
    ASSERT_EQ(32u, photoZemi.size());
    // The player page turns the photo.
    KXMessageBus::MediaService::KXMsgUpdateMediaReq turn;
    turn.setZemi(photoZemi);
    turn.setRotation("ninety_degrees");
    observer.clear();
    ASSERT_TRUE(observer.publish(turn.kTopic, turn.serialize()));
    ASSERT_NE("", answerOn("kavex/media/command/mediainfo", "ninety_degrees"));

    KXMediaService* service = media->service();
    service->CreateDerivative(clip, R"({"transcode":{"height":180,"width":320}})");
    service->CreateDerivative(photo, R"({"thumb":{"height":320,"width":320}})");

    // The transcode: dispatched, admitted, run by a worker the launcher
    // started, which quit when its job was done.
    std::string jobId;
    for (const ObservedMessage& m : observer.messages()) {
        KXMessageBus::Worker::KXMsgJobDispatched admitted;
        if (m.topic == "kavex/jobDispatcher/command/dispatch" && admitted.deserialize(m.bytes)) {
            EXPECT_EQ("exporter_worker", admitted.getComponent());
            jobId = admitted.getJobId();
        }
    }
    ASSERT_FALSE(jobId.empty()) << "the dispatcher admitted no job";
    const std::string jobStatus = "kavex/exporter_worker/" + jobId + "/status/jobStatus";
    EXPECT_TRUE(kztest::eventually([&] { return statusesOn(jobStatus, "jobStatus").size() >= 2; }, 10000));
    EXPECT_EQ((std::vector<int>{2, 0}), statusesOn(jobStatus, "jobStatus"));
    EXPECT_TRUE(observer.waitForTopic("kavex/exporter_worker_" + jobId + "/command/quit", nullptr, 30000));
    const std::string movie = dir.file("cache/" + clipZemi + "_180x320.mp4");
    EXPECT_EQ("h264,320,180,30000/1001\naac,0/0\n",
              kztest::runCommand({"ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_name,width,height,r_frame_rate", "-of", "csv=p=0", movie})
                  .output);

    // The picture: one exporter service job, 2 then 0, turned a quarter.
    std::vector<std::string> exporterJobs;
    kztest::eventually([&] {
        exporterJobs.clear();
        for (const ObservedMessage& m : observer.messages())
            if (m.topic == "kavex/exporter/status/status")
                exporterJobs.push_back(memberOf(m.bytes, "jobID") + ":" + std::to_string(numberOf(m.bytes, "status")));
        return exporterJobs.size() >= 2;
    }, 10000);
    ASSERT_EQ(2u, exporterJobs.size());
    EXPECT_EQ(exporterJobs[0].substr(0, exporterJobs[0].size() - 2) + ":0", exporterJobs[1]);
    EXPECT_EQ(":2", exporterJobs[0].substr(exporterJobs[0].size() - 2));
    const std::string picture = dir.file("cache/" + photoZemi + "_320x320.jpg");
    EXPECT_EQ("320 320\n", kztest::runCommand({"exiftool", "-q", "-n", "-p", "$ImageWidth $ImageHeight", picture}).output);
    EXPECT_LT(kzmedia::grayAt(picture, 20, 20), 50) << "the white corner left the top left";
    EXPECT_TRUE((kzmedia::grayAt(picture, 300, 20) > 200) != (kzmedia::grayAt(picture, 20, 300) > 200));

    // Both recorded once their jobs had succeeded.
    const std::string db = dir.file("media.db");
    EXPECT_EQ(1, kztest::sqliteNumber(db, "SELECT count(*) FROM media_derivatives WHERE type='transcode' AND path='" +
                                              movie + "'"));
    EXPECT_EQ(1, kztest::sqliteNumber(db, "SELECT count(*) FROM media_derivatives WHERE type='thumb' AND path='" +
                                              picture + "'"));
}

}  // namespace
