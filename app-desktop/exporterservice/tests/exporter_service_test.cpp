// KavexExporterService against a real broker: the retained ready text, jobs
// run one after the other, refused requests and texts of another type.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "app-desktop/mediaservice/export_job.h"
#include "job_fixtures.h"
#include "sdk-core/messages/export_status.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

// Runs the exporter service program as a child process for each test, sends it jobs over a broker
// of the fixture's own and compares the statuses it publishes with an expected list. The observer
// records the service's status topics, and statuses() turns that record into short strings that
// waitStatuses() polls. A test sends its requests, waits for the count it expects and only then
// reads the output files, because another process writes them.
extern char** environ;

namespace {

using KXMessageBus::KXExport::KXMsgExport;

class ExporterService : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(broker.running());
        kztest::useServiceFolders(dir);
        const std::string port = std::to_string(broker.port());
        std::vector<char*> argv{const_cast<char*>(EXPORTER_SERVICE_PROGRAM), const_cast<char*>(port.c_str()), nullptr};
        // The child gets this process's environment as it stands at this call, so anything it
        // should find there must be set earlier.
        ASSERT_EQ(0, posix_spawn(&pid, EXPORTER_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ));
        ASSERT_TRUE(observer.ok());
        // Holds the test body back until the service is up; a timeout here is fatal and skips the
        // body, but TearDown still runs.
        ASSERT_TRUE(observer.waitForTopic("kavex/exporter/status/ready", nullptr, 15000));
    }
    void TearDown() override {
        // Still -1 when SetUp failed before the spawn, so there is no child to stop.
        if (pid <= 0) return;
        observer.publish("kavex/exporter/command/quit", "quit");
        const int status = kztest::waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // A failed ASSERT returns from this helper only; the calling test goes on.
    void request(const std::string& jobId, const std::string& job) {
        KXMsgExport message;
        message.setJobID(jobId);
        message.setJSON(job);
        ASSERT_TRUE(observer.publish(KXMsgExport::kTopic, message.serialize()));
    }
    // "jobID:status" of every status message so far.
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const kztest::ObservedMessage& m : observer.messages()) {
            // The wildcard subscription also brings in the ready text, which is no job status.
            if (m.topic != "kavex/exporter/status/status") continue;
            jobtest::Tree t = jobtest::parse(m.bytes);
            out.push_back(std::string(cJSON_GetObjectItem(t.get(), "jobID")->valuestring) + ":" +
                          std::to_string(cJSON_GetObjectItem(t.get(), "status")->valueint));
        }
        return out;
    }
    // Waits for at least n, so a surplus status already received still reaches the caller's exact
    // comparison and fails it.
    bool waitStatuses(size_t n) {
        return kztest::eventually([&] { return statuses().size() >= n; }, 30000);
    }
    std::string stillJob(const std::string& out) {
        return jobtest::print(jobtest::renderJob("single_jpeg", out).get());
    }

    kztest::TempDir dir;
    kztest::MosquittoBroker broker;
    // Needs the broker's port, so it must stay declared below the broker. Being a member, it
    // exists before SetUp starts the service.
    kztest::MqttObserver observer{broker.port(), {"kavex/exporter/status/#"}};
    pid_t pid = -1;
};

TEST_F(ExporterService, ReadyIsRetainedForLaterSubscribers) {
    // Connects after SetUp has already seen the ready text, so only the broker's retained copy can
    // reach it, marked with the retain flag.
    kztest::MqttObserver late(broker.port(), {"kavex/exporter/status/ready"});
    kztest::ObservedMessage ready;
    ASSERT_TRUE(late.waitForTopic("kavex/exporter/status/ready", &ready));
    EXPECT_EQ("true", ready.bytes.substr(0, 4));
    EXPECT_TRUE(ready.retain);
}

TEST_F(ExporterService, JobsRunOneAfterTheOther) {
    request("first", stillJob(dir.file("first.jpg")));
    request("second", stillJob(dir.file("second.jpg")));
    ASSERT_TRUE(waitStatuses(4)) << testing::PrintToString(statuses());
    // Jobs that overlapped would give first:2, second:2 before first:0; the exact order shows that
    // the second began after the first had ended.
    EXPECT_EQ((std::vector<std::string>{"first:2", "first:0", "second:2", "second:0"}), statuses());
    EXPECT_FALSE(kztest::readFile(dir.file("first.jpg")).empty());
    EXPECT_FALSE(kztest::readFile(dir.file("second.jpg")).empty());
}

TEST_F(ExporterService, RefusedAndForeignRequests) {
    request("empty", "");
    // A text naming another type on the command topic is dropped.
    ASSERT_TRUE(observer.publish(KXMsgExport::kTopic,
                                 R"({"msgGUID":"KXExportStatus","jobID":"foreign","JSON":")" +
                                     std::string("{}") + R"("})"));
    // Cut-off JSON, sent last on purpose: an answer to the foreign text would stand between the
    // two expected entries. A refused job reports a single 3 with no 2 before it, hence two
    // statuses for three messages.
    request("bad", "{\"version\":1,");
    ASSERT_TRUE(waitStatuses(2)) << testing::PrintToString(statuses());
    EXPECT_EQ((std::vector<std::string>{"empty:3", "bad:3"}), statuses());
}

}  // namespace

namespace {

// The media service's picture jobs, made by its own job builder, through the
// service: each ends 0 and gives pictures of the asked size.
TEST_F(ExporterService, TheMediaServicesPictureJobs) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("exiftool")) {
        kztest::reportMissingTool("ffmpeg/exiftool");
        GTEST_SKIP();
    }
    const std::string clip = dir.file("clip.mp4");
    const std::string photo = dir.file("photo.jpg");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 1.0, 640, 360));
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=1920x1080",
                                     "-frames:v", "1", photo})
                     .exitCode);
    using T = HeadlessExportJobber::Template;
    struct Case {
        const char* name;
        T kind;
        std::string source;
        int width, height;
    };
    // Every size keeps the 16:9 shape of its source, such as 640x360 halved to 320x180.
    const std::vector<Case> cases = {{"frame", T::VideoFrameJpeg, clip, 320, 180},
                                     {"set", T::VideoMultiJpeg, clip, 160, 90},
                                     {"still", T::StillJpeg, photo, 1920, 1080},
                                     {"screennail", T::StillScreennailJpeg, photo, 480, 270}};
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        HeadlessExportJobber jobber;
        jobber.jobTemplate = c.kind;
        jobber.sourcePath = c.source;
        jobber.width = c.width;
        jobber.height = c.height;
        jobber.renderMode = 1;
        if (c.kind == T::VideoMultiJpeg) {
            jobber.jobKind = HeadlessExportJobber::Kind::MultiFrame;
            // A multi-frame job names one output file per entry here instead of using exportPath,
            // yet still reports just one 2 and one 0.
            jobber.cadenceEntries = {{0.0, dir.file("set0.jpg")}, {0.5, dir.file("set1.jpg")}};
        } else {
            jobber.exportPath = dir.file(std::string(c.name) + ".jpg");
        }
        const std::string text = jobber.build();
        ASSERT_FALSE(text.empty()) << c.name;
        request(c.name, text);
        expected.push_back(std::string(c.name) + ":2");
        expected.push_back(std::string(c.name) + ":0");
    }
    // Four jobs with two statuses each, so this waits for eight.
    ASSERT_TRUE(waitStatuses(expected.size())) << testing::PrintToString(statuses());
    EXPECT_EQ(expected, statuses());
    // The picture's size, and the Exif block the writers put in front of it.
    auto size = [](const std::string& path) {
        // With -n exiftool prints the orientation as its number, where 1 means upright.
        return kztest::runCommand({"exiftool", "-q", "-n", "-p",
                                   "$ImageWidth $ImageHeight $ExifImageWidth $ExifImageHeight $Orientation $Make", path})
            .output;
    };
    EXPECT_EQ("320 180 320 180 1 Kavex\n", size(dir.file("frame.jpg")));
    EXPECT_EQ("160 90 160 90 1 Kavex\n", size(dir.file("set0.jpg")));
    EXPECT_EQ("160 90 160 90 1 Kavex\n", size(dir.file("set1.jpg")));
    EXPECT_EQ("1920 1080 1920 1080 1 Kavex\n", size(dir.file("still.jpg")));
    EXPECT_EQ("480 270 480 270 1 Kavex\n", size(dir.file("screennail.jpg")));
}

}  // namespace

namespace {

// A photo whose top-left corner is white on black comes out a quarter turn
// round when the media service asks for "ninety_degrees".
TEST_F(ExporterService, ARotatedStillComesOutAQuarterTurnRound) {
    if (!kztest::haveProgram("ffmpeg")) {
        kztest::reportMissingTool("ffmpeg");
        GTEST_SKIP();
    }
    const std::string photo = dir.file("corner.jpg");
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                     "color=black:size=320x320,drawbox=x=0:y=0:w=80:h=80:color=white:t=fill",
                                     "-frames:v", "1", photo})
                     .exitCode);
    HeadlessExportJobber jobber;
    jobber.jobTemplate = HeadlessExportJobber::Template::StillJpeg;
    jobber.sourcePath = photo;
    jobber.exportPath = dir.file("turned.jpg");
    // A square picture keeps its size through a quarter turn, so the sample points below suit both
    // files.
    jobber.width = 320;
    jobber.height = 320;
    jobber.renderMode = 1;
    jobber.setRotation("ninety_degrees");
    request("turned", jobber.build());
    ASSERT_TRUE(waitStatuses(2)) << testing::PrintToString(statuses());
    EXPECT_EQ((std::vector<std::string>{"turned:2", "turned:0"}), statuses());
    const std::string out = dir.file("turned.jpg");
    // The white box covers 0 to 79 both ways, so (20,20) lies inside it. Checking the source first
    // shows that a dark pixel there in the output comes from the turn.
    EXPECT_GT(kzmedia::grayAt(photo, 20, 20), 200);
    EXPECT_LT(kzmedia::grayAt(out, 20, 20), 50) << "the white corner left the top left";
    const int topRight = kzmedia::grayAt(out, 300, 20), bottomLeft = kzmedia::grayAt(out, 20, 300);
    // Turned clockwise, (20,20) lands at (299,20), in the top right; counterclockwise it lands in
    // the bottom left. Exactly one must be white, so either direction passes.
    EXPECT_TRUE((topRight > 200) != (bottomLeft > 200)) << topRight << " " << bottomLeft;
    // White here would mean a half turn.
    EXPECT_LT(kzmedia::grayAt(out, 300, 300), 50);
}

}  // namespace
