// The export worker program against a real broker: its command line, the job
// status sequence of done, refused and cancelled jobs, the quit topic, and the
// progress throttle.
#include <cjson/cJSON.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include "app-desktop/exportworker/export_worker.h"
#include "app-desktop/mediaservice/export_job.h"
#include "job_fixtures.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/worker_manager.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus::KXExport;

namespace {

TEST(ExportWorker, CommandLine) {
    const struct {
        std::vector<std::string> args;
        bool usage, badFlag, verbose;
        int port;
    } cases[] = {
        {{"job1", "5000", "-v"}, false, false, true, 5000},
        {{"job1", "5000"}, false, false, false, 5000},
        {{"job1"}, false, false, false, 4776},
        {{"job1", "5000", "-x"}, false, true, false, 5000},
        {{}, true, false, false, 4776},
        {{"a", "1", "-v", "extra"}, true, false, false, 4776},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const WorkerArguments a = parseWorkerArguments(c.args);
        EXPECT_EQ(c.usage, a.usage);
        EXPECT_EQ(c.badFlag, a.badFlag);
        EXPECT_EQ(c.verbose, a.verbose);
        EXPECT_EQ(c.port, a.port);
        if (!c.usage) {
            EXPECT_EQ("job1", a.jobId);
        }
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{EXPORT_WORKER_PROGRAM},
          std::vector<std::string>{EXPORT_WORKER_PROGRAM, "a", "1", "-v", "extra"}}) {
        const kztest::CommandResult r = kztest::runCommand(args);
        EXPECT_EQ(0, r.exitCode);
        EXPECT_NE(std::string::npos, r.output.find("Usage: HeadlessExporter jobID -v\n"
                                                   "jobID: required, msgbus port: optional, -v: verbose flag "
                                                   "optional\n"))
            << r.output;
    }
}

TEST(ExportWorker, ProgressIsPublishedOnlyAfterTheInterval) {
    std::vector<double> published;
    NormalizedWorkerExportProgress progress([&](double f) { published.push_back(f); }, 20000);
    std::unique_ptr<NormalizedWorkerExportProgress> copy(progress.copy());
    copy->setArgument(0.1);
    copy->invoke();
    EXPECT_TRUE(published.empty()) << "nothing within the interval of the start";
    ASSERT_TRUE(kztest::eventually([&] {
        copy->setArgument(0.5);
        copy->invoke();
        return !published.empty();
    }));
    // The copies share the time of the last publication.
    progress.setArgument(0.6);
    progress.invoke();
    EXPECT_EQ(std::vector<double>{0.5}, published);
    // The throttle counts system-clock time (a monotonic clock counts from boot).
    const uint64_t wall = uint64_t(std::time(nullptr)) * 1000000u;
    const uint64_t now = NormalizedWorkerExportProgress::nowMicroseconds();
    EXPECT_LT(now > wall ? now - wall : wall - now, 5000000u);
}

// The finished listener stores the status and sets the event for its worker;
// one without a worker does neither.
TEST(ExportWorker, FinishedListenerActsOnlyForAWorker) {
    KXMsgBus bus("exporter_worker_listener", "127.0.0.1", 1);
    KXExportWorker worker(&bus, "listener");
    for (KXExportWorker* who : {static_cast<KXExportWorker*>(nullptr), &worker}) {
        gcore::AutoResetEvent done;
        uint32_t status = 99;
        WorkerStatusListener finished(who, &done, &status);
        finished.setArgument(7);
        finished.invoke();
        EXPECT_EQ(who ? 7u : 99u, status);
        EXPECT_EQ(who != nullptr, done.timedWait(0) == 0);
    }
}

class WorkerJob : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(broker.running()); }

    std::string base() const { return "kavex/exporter_worker/" + job; }
    void publishDoWork(const std::string& payload) {
        KXMessageBus::Worker::KXMsgDoWork work("exporter_worker", job);
        work.setPayload(payload);
        ASSERT_TRUE(observer.publish(base() + "/command/doWork", work.serialize(), 2, true));
    }
    kztest::CommandResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{EXPORT_WORKER_PROGRAM, job, std::to_string(broker.port())};
        args.insert(args.end(), extra.begin(), extra.end());
        return kztest::runCommand(args);
    }
    std::vector<int> statuses() {
        std::vector<int> out;
        for (const kztest::ObservedMessage& m : observer.messages()) {
            if (m.topic != base() + "/status/jobStatus") continue;
            jobtest::Tree t = jobtest::parse(m.bytes);
            const cJSON* s = cJSON_GetObjectItem(t.get(), "jobStatus");
            out.push_back(s ? s->valueint : -1);
        }
        return out;
    }
    std::string analysisJob(double seconds, int width = 64, int height = 36) {
        jobtest::Tree j = jobtest::renderJob("analysis", "", jobtest::cardPlayList(seconds));
        jobtest::set(jobtest::preset(j), "width", cJSON_CreateNumber(width));
        jobtest::set(jobtest::preset(j), "height", cJSON_CreateNumber(height));
        jobtest::set(jobtest::preset(j), "frame_rate", cJSON_CreateNumber(1));
        jobtest::set(jobtest::preset(j), "frame_scale", cJSON_CreateNumber(100));
        cJSON_AddItemToObject(jobtest::preset(j), "export_format_properties", cJSON_Parse(R"({"analysis_json":"{}"})"));
        return jobtest::print(j.get());
    }

    // Thirty-two seconds of a 720p clip (sixteen times the same two): decoding
    // takes longer than the half-second progress interval even on a fast
    // machine with many cores.
    std::string clipJob(const std::string& progressFile = "") {
        std::string entries;
        for (int i = 0; i < 16; ++i) entries += (i ? "," : "") + exporttest::clipEntry(exporttest::testClip(), 2.0);
        jobtest::Tree document = jobtest::parse(exporttest::trackDocument(entries));
        jobtest::Tree j = jobtest::renderJob("analysis", "", cJSON_DetachItemFromObject(document.get(), "playlist"));
        jobtest::set(jobtest::preset(j), "width", cJSON_CreateNumber(1280));
        jobtest::set(jobtest::preset(j), "height", cJSON_CreateNumber(720));
        cJSON_AddItemToObject(jobtest::preset(j), "export_format_properties", cJSON_Parse(R"({"analysis_json":"{}"})"));
        if (!progressFile.empty()) jobtest::set(j.get(), "export_progress_file_path", cJSON_CreateString(progressFile.c_str()));
        return jobtest::print(j.get());
    }

    kztest::MosquittoBroker broker;
    const std::string job = "job" + std::to_string(::getpid());
    kztest::MqttObserver observer{broker.port(),
                                  {"kavex/exporter_worker/#", "kavex/exporter_worker_" + job + "/command/quit"}};
};

TEST_F(WorkerJob, ARetainedJobRunsToDoneAndQuits) {
    REQUIRE_FFMPEG();
    publishDoWork(clipJob());
    const kztest::CommandResult r = run();
    EXPECT_EQ(0, r.exitCode) << r.output;
    ASSERT_TRUE(observer.waitForTopic("kavex/exporter_worker_" + job + "/command/quit")) << r.output;
    EXPECT_EQ((std::vector<int>{2, 0}), statuses()) << r.output;
    int progress = 0;
    for (const kztest::ObservedMessage& m : observer.messages()) {
        if (m.topic != base() + "/status/progress") continue;
        ++progress;
        EXPECT_FALSE(m.retain);
        jobtest::Tree t = jobtest::parse(m.bytes);
        const cJSON* p = cJSON_GetObjectItem(t.get(), "progress");
        EXPECT_EQ(1.0, cJSON_GetObjectItem(p, "denominator")->valuedouble);
        const double n = cJSON_GetObjectItem(p, "numerator")->valuedouble;
        EXPECT_TRUE(n >= 0 && n < 1) << n;
    }
    EXPECT_GE(progress, 1) << r.output;
    // The final status stays for a requester that looks later.
    kztest::MqttObserver late(broker.port(), {base() + "/status/jobStatus"});
    kztest::ObservedMessage last;
    ASSERT_TRUE(late.waitForTopic(base() + "/status/jobStatus", &last));
    EXPECT_TRUE(last.retain);
    jobtest::Tree parsed = jobtest::parse(last.bytes);
    EXPECT_EQ(0, cJSON_GetObjectItem(parsed.get(), "jobStatus")->valueint) << last.bytes;
}

TEST_F(WorkerJob, ARefusedJobEndsInErrorAndPrintsOnlyWhenVerbose) {
    const struct {
        std::vector<std::string> flag;
        bool printed;
    } cases[] = {{{"-v"}, true}, {{"-x"}, false}, {{}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flag));
        observer.clear();
        publishDoWork("{\"version\":1,");
        const kztest::CommandResult r = run(c.flag);
        EXPECT_EQ(1, r.exitCode) << "a refused job ends the worker with an error";
        EXPECT_EQ(c.printed, r.output.find("Error parsing json dump\n") != std::string::npos) << r.output;
        EXPECT_EQ(c.flag == std::vector<std::string>{"-x"}, r.output.find("Invalid verbose flag\n") != std::string::npos);
        EXPECT_NE(std::string::npos, r.output.find("Error instantiating HeadlessExporter...\n"));
        ASSERT_TRUE(observer.waitForTopic(base() + "/status/jobStatus"));
        EXPECT_EQ(std::vector<int>{3}, statuses());
    }
}

TEST_F(WorkerJob, ACancelBeforeTheJobEndsItCancelled) {
    ASSERT_TRUE(observer.publish(base() + "/command/cancel", "cancel", 2, true));
    publishDoWork(analysisJob(10.0));
    const kztest::CommandResult r = run();
    EXPECT_EQ(0, r.exitCode) << r.output;
    // The worker's quit comes after its last status: only then are all statuses in.
    ASSERT_TRUE(observer.waitForTopic("kavex/exporter_worker_" + job + "/command/quit")) << r.output;
    EXPECT_EQ((std::vector<int>{2, 1}), statuses()) << r.output;
    observer.publish(base() + "/command/cancel", "", 2, true);
}

// Pause, resume and cancel as the requester sends them: a paused export
// stays where it is (its progress file stops, no final status comes) until
// resume lets it finish or cancel ends it cancelled.
TEST_F(WorkerJob, APausedJobWaitsForResumeOrCancel) {
    REQUIRE_FFMPEG();
    using namespace KXMessageBus::Worker;
    const struct {
        const char* then;
        int final;
    } cases[] = {{"resume", 0}, {"cancel", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        kztest::TempDir dir;
        const std::string progressFile = dir.file("progress.txt");
        observer.clear();
        publishDoWork(clipJob(progressFile));
        auto worker = std::async(std::launch::async, [this] { return run(); });
        ASSERT_TRUE(kztest::eventually([&] { return !kztest::readFile(progressFile).empty(); }, 60000));
        ASSERT_TRUE(observer.publish(base() + "/command/pause", KXMsgPauseWork("exporter_worker", job).serialize()));
        // Frames already under way still land; then the file holds still.
        std::string held;
        ASSERT_TRUE(kztest::eventually(
            [&] {
                const std::string before = kztest::readFile(progressFile);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                held = kztest::readFile(progressFile);
                return held == before;
            },
            30000));
        std::this_thread::sleep_for(std::chrono::seconds(2));  // nothing may happen here
        EXPECT_EQ(held, kztest::readFile(progressFile)) << "the export went on while paused";
        EXPECT_EQ(std::vector<int>{2}, statuses());
        EXPECT_NE(" 99\n", held);
        if (std::string(c.then) == "resume")
            ASSERT_TRUE(observer.publish(base() + "/command/resume", KXMsgResumeWork("exporter_worker", job).serialize()));
        else
            ASSERT_TRUE(observer.publish(base() + "/command/cancel", KXMsgCancelWork("exporter_worker", job).serialize()));
        const kztest::CommandResult r = worker.get();
        EXPECT_EQ(0, r.exitCode) << r.output;
        EXPECT_EQ((std::vector<int>{2, c.final}), statuses()) << r.output;
        EXPECT_EQ(c.final == 0, kztest::readFile(progressFile) == " 99\n") << kztest::readFile(progressFile);
    }
}

// An "opengl" job renders on an off-screen EGL context with no display at
// all, to the picture the CPU makes of the same frame.
TEST_F(WorkerJob, AnOpenGLJobRunsWithoutADisplay) {
    REQUIRE_FFMPEG();
    kztest::TempDir dir;
    setenv("EGL_PLATFORM", "surfaceless", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const char* mode : {"cpu", "opengl"}) {
        SCOPED_TRACE(mode);
        observer.clear();
        jobtest::Tree j = jobtest::renderJob("single_jpeg", dir.file(std::string(mode) + ".jpg"),
                                             jobtest::clipPlayList(exporttest::testClip(), 1.0));
        jobtest::set(jobtest::preset(j), "width", cJSON_CreateNumber(640));
        jobtest::set(jobtest::preset(j), "height", cJSON_CreateNumber(360));
        jobtest::set(jobtest::preset(j), "gil_runmode", cJSON_CreateString(mode));
        cJSON_AddNumberToObject(jobtest::preset(j), "point_in_normalized", 0.5);
        publishDoWork(jobtest::print(j.get()));
        const kztest::CommandResult r = run();
        EXPECT_EQ(0, r.exitCode) << r.output;
        EXPECT_EQ((std::vector<int>{2, 0}), statuses()) << r.output;
        // The filter library prints the shaders it builds for the GPU.
        EXPECT_EQ(std::string(mode) == "opengl", r.output.find("Fragment shader:") != std::string::npos) << r.output;
    }
    EXPECT_GE(kztest::psnr(dir.file("cpu.jpg"), dir.file("opengl.jpg")), 35.0);
}

TEST(ExportWorker, WithoutABrokerItSaysSoAndPublishesNothing) {
    const kztest::CommandResult r =
        kztest::runCommand({EXPORT_WORKER_PROGRAM, "lonely", std::to_string(kztest::freeTcpPort())});
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.output.find("Failed to connect HeadlessExporter to msgbus\n")) << r.output;
}

}  // namespace

namespace {

// An export that ends stopped (31) without a cancel command is reported as
// cancelled: a writer in the table stops the driver at its first frame.
TEST_F(WorkerJob, AnExportStoppedFromInsideIsReportedCancelled) {
    jobtest::WriterRowOverride stopping(kTRExportFormatAnalysis, [](const TRExportJob&) {
        auto* w = new exporttest::RecordingWriter();
        w->onFrame = [w](TRMediaPlayerImageSetAsyncPipeline*, TRMediaPlayerImage*) {
            w->sharedState()->owningExporter->Cancel();
        };
        return std::unique_ptr<TRMediaPlayerExporterEncoderFileWriter>(w);
    });
    KXMsgBus bus("exporter_worker_" + job, "127.0.0.1", broker.port());
    KXExportWorker worker(&bus, job);
    publishDoWork(analysisJob(1.0));
    ASSERT_EQ(0, bus.connect());
    ASSERT_TRUE(observer.waitForTopic("kavex/exporter_worker_" + job + "/command/quit", nullptr, 30000));
    EXPECT_EQ((std::vector<int>{2, 1}), statuses());
    bus.disconnect();
    worker.detach();
}

}  // namespace

namespace {

// The requester side as the media service and the share service use it: the
// worker manager publishes the job, the worker program (started here in the
// launcher's place with the job id and port) runs it, and the manager's
// callback hears 2 and then 0. A still job, and the media service's own MP4
// transcode of a clip.
TEST(ExportWorker, JobsDispatchedByTheWorkerManager) {
    REQUIRE_FFMPEG();
    kztest::MosquittoBroker broker;
    ASSERT_TRUE(broker.running());
    kztest::TempDir dir;
    struct Callback : WorkerCallbackInterface {
        std::mutex lock;
        std::vector<int> statuses;
        void onJobProgress(const std::string&, double, double) override {}
        void onJobStatus(const std::string&, int status) override {
            std::lock_guard<std::mutex> hold(lock);
            statuses.push_back(status);
        }
        std::vector<int> get() {
            std::lock_guard<std::mutex> hold(lock);
            return statuses;
        }
    };
    KXMsgBus bus("requester", "127.0.0.1", broker.port());
    KXMsgBusClientWorkerManager manager(&bus, "requester");
    ASSERT_EQ(0, bus.connect());
    // The statuses a job sends: the start (2) and the end, or its refusal alone.
    std::string workerOutput;  // what the last worker program printed
    auto dispatch = [&](const std::string& text, size_t expected = 2) {
        Callback callback;
        const std::string job = manager.doWork(KXExportWorker::kComponent, text);
        EXPECT_FALSE(job.empty());
        EXPECT_EQ(0, manager.addJobCallback(job, &callback));
        const kztest::CommandResult r =
            kztest::runCommand({EXPORT_WORKER_PROGRAM, job, std::to_string(broker.port())});
        workerOutput = r.output;
        EXPECT_TRUE(kztest::eventually([&] { return callback.get().size() >= expected; }, 10000)) << r.output;
        manager.removeJob(job);
        const std::vector<int> statuses = callback.get();
        // A failed job (3) ends the worker with an error, any other with 0.
        EXPECT_EQ(!statuses.empty() && statuses.back() == 3 ? 1 : 0, r.exitCode) << r.output;
        return statuses;
    };

    const std::string still = dir.file("still.jpg");
    EXPECT_EQ((std::vector<int>{2, 0}), dispatch(jobtest::print(jobtest::renderJob("single_jpeg", still).get())));
    EXPECT_FALSE(kztest::readFile(still).empty());

    // An intermediate-codec QuickTime job through the worker.
    const std::string mov = dir.file("clip.mov");
    jobtest::Tree movJob = jobtest::renderJob("tessarin_mov", mov, jobtest::clipPlayList(exporttest::testClip(), 1.0));
    cJSON_AddItemToObject(jobtest::preset(movJob), "export_format_properties",
                          cJSON_Parse(R"({"version":1,"encoded_format":"yuv_422p","encoding_quality":"high"})"));
    EXPECT_EQ((std::vector<int>{2, 0}), dispatch(jobtest::print(movJob.get())));
    EXPECT_EQ("pcm_s16le\n", kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                                 "stream=codec_name", "-of", "csv=p=0", mov})
                                 .output);
    EXPECT_EQ("64,36\n", kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=width,height", "-of", "csv=p=0", mov})
                             .output);

    // A play list without a frame is a failed job, not a file with no streams.
    const std::string empty = dir.file("empty.mp4");
    jobtest::Tree emptyJob = jobtest::renderJob("mp4", empty, cJSON_Parse(R"({"version":1})"));
    cJSON_AddItemToObject(jobtest::preset(emptyJob), "export_format_properties",
                          cJSON_Parse(R"({"version":1,"video_bit_rate":4000000,"gop_size":30,"audio_bit_rate":128000,)"
                                      R"("encoding_pixel_format":"yuv_420p","encoding_preset_video":"ultra_fast"})"));
    const std::vector<int> refused = dispatch(jobtest::print(emptyJob.get()), 1);
    // The export answers 2 (nothing to export); the job is published as failed.
    EXPECT_EQ((std::vector<int>{3}), refused);
    EXPECT_NE(std::string::npos, workerOutput.find("Exporter: Job Completed with status: 2\n")) << workerOutput;
    EXPECT_NE(0, ::access(empty.c_str(), F_OK)) << "no file is left";

    HeadlessExportJobber transcode;
    transcode.jobTemplate = HeadlessExportJobber::Template::Mp4;
    transcode.jobKind = HeadlessExportJobber::Kind::Transcode;
    transcode.sourcePath = exporttest::testClip();
    transcode.exportPath = dir.file("derivative.mp4");
    transcode.width = 320;
    transcode.height = 180;
    transcode.renderMode = 1;
    const std::string text = transcode.build();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ((std::vector<int>{2, 0}), dispatch(text));
    EXPECT_EQ("h264,320,180,30000/1001\naac,0/0\n",
              kztest::runCommand({"ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_name,width,height,r_frame_rate", "-of", "csv=p=0",
                                  transcode.exportPath})
                  .output);
    manager.detach();
    bus.disconnect();
}

}  // namespace

namespace {

bool running(pid_t pid) {
    const std::string stat = kztest::readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 2, 1, "Z") != 0;
}

// A worker whose starter has ended does not wait for a job for ever: the
// stand-in host (a shell that starts the worker and then only sleeps) is
// killed, and the worker ends by itself.
TEST_F(WorkerJob, AWorkerWhoseHostHasEndedExits) {
    kztest::MqttObserver presence(broker.port(), {"kavex/exporter_worker_" + job + "/status/presence"});
    int out[2];
    ASSERT_EQ(0, pipe(out));
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl("/bin/sh", "sh", "-c", "\"$0\" \"$1\" \"$2\" > /dev/null 2>&1 & echo $!; exec sleep 600",
              EXPORT_WORKER_PROGRAM, job.c_str(), std::to_string(broker.port()).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char line[32] = {0};
    ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
    close(out[0]);
    const pid_t worker = pid_t(std::atoi(line));
    ASSERT_GT(worker, 0);
    ASSERT_TRUE(presence.waitForTopic("kavex/exporter_worker_" + job + "/status/presence", nullptr, 10000));
    EXPECT_TRUE(running(worker));
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
    EXPECT_TRUE(kztest::eventually([&] { return !running(worker); }, 15000));
    if (running(worker)) kill(worker, SIGKILL);
}

// A job document through the worker that names a place outside the export
// folders fails (error status) and writes nothing there.
TEST_F(WorkerJob, AJobNamingAPlaceOutsideTheExportFoldersFailsAndWritesNothing) {
    kztest::TempDir temporary, outside;
    kztest::writeFile(outside.file("victim.jpg"), "keep");
    const char* tmp = std::getenv("TMPDIR");
    const std::string saved = tmp ? tmp : "";
    // The worker's temporary folder is its own, so the decoy lies outside every export folder.
    setenv("TMPDIR", temporary.path().c_str(), 1);
    for (const std::string& target : {outside.file("victim.jpg"), outside.file("new.jpg")}) {
        SCOPED_TRACE(target);
        observer.clear();
        publishDoWork(jobtest::print(jobtest::renderJob("single_jpeg", target).get()));
        const kztest::CommandResult r = run({"-v"});
        EXPECT_EQ(1, r.exitCode);
        EXPECT_NE(std::string::npos, r.output.find("is outside the folders exports are written to")) << r.output;
        ASSERT_TRUE(observer.waitForTopic(base() + "/status/jobStatus"));
        EXPECT_EQ(std::vector<int>{3}, statuses());
    }
    if (tmp) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_EQ("keep", kztest::readFile(outside.file("victim.jpg")));
    EXPECT_NE(0, access(outside.file("new.jpg").c_str(), F_OK));
}

}  // namespace

namespace {

// An mp4 export onto a disk that fills up in the middle: the job ends in
// error, nothing is left where it wrote (neither the file, nor a temporary,
// nor the progress file), and an alert says that the disk is full.
TEST_F(WorkerJob, AnExportOntoAFullDiskLeavesNothingAndItsAlertSaysWhy) {
    if (!std::getenv("KZ_FULL_EXPORT_DISK")) {
        const std::string whyNot = kztest::runCurrentTestInMountNamespace("KZ_FULL_EXPORT_DISK");
        if (!whyNot.empty()) GTEST_SKIP() << whyNot;
        return;
    }
    REQUIRE_FFMPEG();
    kztest::TempDir disk;
    ASSERT_EQ(mount("kzexports", disk.path().c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
    // The worker's temporary folder is an export folder: the small disk is one.
    setenv("TMPDIR", disk.path().c_str(), 1);
    jobtest::Tree j = jobtest::renderJob("mp4", disk.file("big.mp4"), jobtest::clipPlayList(exporttest::testClip(), 2.0));
    jobtest::set(jobtest::preset(j), "width", cJSON_CreateNumber(1280));
    jobtest::set(jobtest::preset(j), "height", cJSON_CreateNumber(720));
    cJSON_AddItemToObject(jobtest::preset(j), "export_format_properties",
                          cJSON_Parse(R"({"version":1,"video_bit_rate":8000000,"gop_size":30,"audio_bit_rate":128000,)"
                                      R"("encoding_pixel_format":"yuv_420p","encoding_preset_video":"ultra_fast"})"));
    jobtest::set(j.get(), "export_progress_file_path", cJSON_CreateString(disk.file("progress.txt").c_str()));
    kztest::MqttObserver alerts(broker.port(), {"kavex/alert/command/alertrequest"});
    publishDoWork(jobtest::print(j.get()));
    const kztest::CommandResult r = run();
    unsetenv("TMPDIR");
    ASSERT_TRUE(observer.waitForTopic("kavex/exporter_worker_" + job + "/command/quit")) << r.output;
    EXPECT_EQ((std::vector<int>{2, 3}), statuses()) << r.output;
    EXPECT_EQ("", kztest::runCommand({"ls", "-A", disk.path()}).output) << "nothing is left on the disk";
    ASSERT_TRUE(alerts.waitForTopic("kavex/alert/command/alertrequest"));
    const std::string alert = alerts.messages()[0].bytes;
    EXPECT_NE(std::string::npos, alert.find("\"EX100\"")) << alert;
    EXPECT_NE(std::string::npos, alert.find("\"" + disk.path() + "\"")) << "the folder it wrote to: " << alert;
    umount2(disk.path().c_str(), MNT_DETACH);
}

}  // namespace
