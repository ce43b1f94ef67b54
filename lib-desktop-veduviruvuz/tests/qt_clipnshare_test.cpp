// Clip-and-share on a real broker: the export job it sends, the progress and
// statuses that a worker reports back, what it asks of the media library, the
// share service and analytics when a job ends, and the file names it proposes;
// then one clip exported end to end through the host's job dispatcher and
// launcher, the export worker program and the media service program.
#include <QDate>
#include <QFileInfo>
#include <QObject>
#include <QWebFrame>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <rapidjson/document.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app-desktop/host/dispatcher.h"
#include "app-desktop/host/launcher.h"
#include "lib-desktop-veduviruvuz/qt_clipnshare.h"
#include "output_bridges_fixtures.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/proxies/share_proxy.h"
#include "plugin/qt_media_proxy.h"
#include "qt_fixture.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"

namespace {

using hosttest::processUntil;
using kztest::ObservedMessage;

// The fixture's observer subscribes to these four and to the exporter_worker topics. The tests
// count messages on them, so a topic left out of that subscription would look like a message that
// was not sent.
constexpr const char* kDispatch = "kavex/jobDispatcher/command/dispatch";
constexpr const char* kMediaAdd = "kavex/media/command/mediaadd";
constexpr const char* kShareFile = "kavex/share/command/shareFile";
constexpr const char* kEvent = "kavex/analytics/command/event";

// Text that does not parse, such as the empty string from a wait that timed out, leaves the
// document null. Callers therefore check IsObject before they index into it.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());  // a bus payload ends with its NUL
    return d;
}

// A missing key, a value of another type and a non-object all give "". An expectation of ""
// therefore cannot tell an empty member from an absent one.
std::string textOf(const rapidjson::Value& v, const char* key) {
    return v.IsObject() && v.HasMember(key) && v[key].IsString() ? v[key].GetString() : "";
}

// Analytics sends its 64-bit counts as reals.
int64_t numberOf(const rapidjson::Value& v, const char* key) {
    // -999 stands for a missing or non-numeric member and differs from the values expected in
    // these tests, so a real 0 can be told from no number. The cast drops a fraction.
    return v.IsObject() && v.HasMember(key) && v[key].IsNumber() ? static_cast<int64_t>(v[key].GetDouble()) : -999;
}

// Stops at the first missing tool and reports it; the caller then skips its test instead of
// failing.
bool haveTools(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!kztest::haveProgram(t)) {
            kztest::reportMissingTool(t);
            return false;
        }
    return true;
}

// "YYYY:MM:DD hh:mm:ss" as seconds, read as UTC.
time_t exifSeconds(const std::string& text) {
    // strptime sets just the fields it parses, so the rest must start at zero. Text of another
    // form gives -1, which lies far below the range a caller compares with.
    struct tm t = {};
    if (!strptime(text.c_str(), "%Y:%m:%d %H:%M:%S", &t)) return -1;
    return timegm(&t);
}

// The local wall clock read as UTC, as movie headers keep it.
time_t localAsUtc() {
    // At 14:00 in a zone two hours ahead of UTC this gives the seconds of 14:00 UTC, 7200 more
    // than the real time. That makes it comparable with exifSeconds, which reads header text in
    // the same way.
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return timegm(&local);
}

// Splits at newlines without an empty piece at the end: "a\nb\n" and "a\nb" both give two lines,
// and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// One export request in the terms the tests vary. The strings go into the JSON without escaping,
// so a path with bytes that JSON text cannot hold must be converted with jsonWireText before it is
// put here.
struct ExportCase {
    std::string out;
    std::string format = "mp4";
    bool currentDate = false;
    std::string source = "/media/KAVX0001.MP4";
    bool sequenceSource = false;  // named as the first picture of a sequence
    double seconds = 65;
    double pointIn = 0;
    int width = 1280, height = 720;
};

// Builds the export document by joining raw pieces. The frame rate is frame_scale over frame_rate,
// 30000 / 1001 = 29.97, which the analytics test expects as text. The source appears either as a
// plain file_path or as the first file of an implicit sequence, never as both.
std::string exportInfo(const ExportCase& s) {
    return R"({"version":1,"export_file_path":")" + s.out + R"(","export_preset":{"version":1,"export_format":")" +
           s.format + R"(","width":)" + std::to_string(s.width) + R"(,"height":)" + std::to_string(s.height) +
           R"(,"frame_rate":1001,"frame_scale":30000,"current_date":)" + (s.currentDate ? "true" : "false") +
           R"(,"export_format_properties":{"video_bit_rate":4000000}},"playlist":{"version":1,"video_tracks":)"
           R"({"0":{"entries":[{"type":"video",)" +
           (s.sequenceSource ? R"("file_path_sequence_implicit":{"initial_file_path":")" + s.source + "\"}"
                             : R"("file_path":")" + s.source + "\"") +
           R"(,"point_in_seconds":)" + std::to_string(s.pointIn) + R"(,"playback_duration_seconds":)" +
           std::to_string(s.seconds) + "}]}}}}";
}

// A request; extra holds further members, each led by a comma.
std::string request(const ExportCase& s, const std::string& extra = "") {
    return "{\"exportInfo\":" + exportInfo(s) + extra + "}";
}

// Gives each test its own broker, bus and bridge, with an observer that plays the worker and sees
// what the bridge publishes. The bridge's signals are collected in the vectors below: one emitted
// on the test's thread is recorded at once, one from another thread waits until the event loop
// runs, hence processUntil in the tests.
class ClipnShareTest : public testing::Test {
protected:
    // A fatal failure here skips the test body but not TearDown, which therefore has to cope with
    // a clip that was not made.
    void SetUp() override {
        hosttest::qtApp();
        ASSERT_TRUE(broker.running());
        ASSERT_TRUE(observer.ok());
        ASSERT_EQ(0, bus.connect());
        clip = std::make_unique<QtClipnShare>(nullptr, &bus);
        clip->setMediaService(&media);
        clip->setShareService(&share);
        clip->setAnalyticsProxy(&analytics);
        // The context object lives on the test's thread, so Qt runs these handlers there and the
        // vectors need no lock.
        QObject::connect(clip.get(), &QtClipnShare::TranscodeProgress, &context,
                         [this](double n, double d) { progress.emplace_back(n, d); });
        QObject::connect(clip.get(), &QtClipnShare::TranscodeFailed, &context,
                         [this](QString text) { failed.push_back(text.toStdString()); });
        QObject::connect(clip.get(), &QtClipnShare::UnusedFileNameReady, &context,
                         [this](QString text) { unused.push_back(text.toStdString()); });
        QObject::connect(clip.get(), &QtClipnShare::ExportPathReady, &context, [this](QString path, QString id) {
            paths.emplace_back(path.toStdString(), id.toStdString());
        });
    }
    void TearDown() override {
        // The bridge holds pointers to the bus and to the proxies, so it goes before the bus is
        // disconnected.
        clip.reset();
        bus.disconnect();
    }

    // Answers what has arrived on one topic since the test began, in order of arrival. Empty
    // payloads are left out because in MQTT they merely clear a retained message and would upset
    // the counts.
    std::vector<ObservedMessage> on(const std::string& topic) {
        std::vector<ObservedMessage> out;
        for (ObservedMessage& m : observer.messages())
            if (m.topic == topic && !m.bytes.empty()) out.push_back(std::move(m));
        return out;
    }
    // Waits for the n-th message on the topic (1-based) and answers its text.
    std::string waitNth(const std::string& topic, size_t n, int timeoutMs = 10000) {
        // The count runs from the start of the test, not from the previous call, so callers keep a
        // running n. On a timeout the answer is empty, which parse turns into a null document.
        std::vector<ObservedMessage> seen;
        kztest::eventually([&] { return (seen = on(topic)).size() >= n; }, timeoutMs);
        return seen.size() >= n ? seen[n - 1].bytes : std::string();
    }
    // Starts a job and answers its id as its dispatch request names it.
    std::string start(const std::string& text) {
        // The count must be taken before the request goes out, or a quick dispatch would already
        // be included and the wait would be for one message too many. With one dispatch seen
        // before, the second one is this job's.
        const size_t before = on(kDispatch).size();
        clip->ClipnShare(QString::fromStdString(text));
        return textOf(parse(waitNth(kDispatch, before + 1)), "jobId");
    }
    // What a worker publishes.
    void report(const std::string& jobId, int status) {
        // Sends a status under the worker's name, so it reaches the bridge over the bus as a real
        // one would. A failed assertion leaves this helper and not the calling test, which then
        // fails at its own wait.
        KXMessageBus::Worker::KXMsgJobStatus m("exporter_worker", jobId);
        m.setJobStatus(status);
        ASSERT_TRUE(observer.publish(m.getDefaultTopic(), m.serialize(), 2, true));
    }
    // The denominator is fixed at 1, so the numerator is the finished fraction: 0.5 means half.
    void reportProgress(const std::string& jobId, double numerator) {
        KXMessageBus::Worker::KXMsgProgressStatus m("exporter_worker", jobId);
        m.progress().setNumerator(numerator);
        m.progress().setDenominator(1.0);
        ASSERT_TRUE(observer.publish(m.getDefaultTopic(), m.serialize(), 2, false));
    }
    // The analytics events of one type, as their {"event":{...}} objects' texts.
    std::vector<std::string> events(const std::string& type) {
        // The event is JSON inside JSON: the bus message has a payload member whose string is
        // itself a document, so it is parsed twice. Messages without such an event are passed
        // over.
        std::vector<std::string> out;
        for (const ObservedMessage& m : on(kEvent)) {
            rapidjson::Document payload = parse(textOf(parse(m.bytes), "payload"));
            if (payload.IsObject() && payload.HasMember("event") && textOf(payload["event"], "event_type") == type)
                out.push_back(textOf(parse(m.bytes), "payload"));
        }
        return out;
    }
    // Here n counts events of one type, whatever other events arrived between them.
    std::string waitEvent(const std::string& type, size_t n = 1) {
        std::vector<std::string> seen;
        kztest::eventually([&] { return (seen = events(type)).size() >= n; }, 10000);
        return seen.size() >= n ? seen[n - 1] : std::string();
    }

    // Declaration order matters: the observer and the bus need the broker's port, and the proxies
    // need the bus. Destruction runs the other way, so the broker outlives everything that talks
    // to it.
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    kztest::MqttObserver observer{broker.port(),
                                  {kDispatch, "kavex/exporter_worker/#", kMediaAdd, kShareFile, kEvent}};
    KXMsgBus bus{"storyteller", "127.0.0.1", broker.port()};
    MediaServiceMsgBusProxy media{&bus, nullptr};
    ShareServiceMsgBusProxy share{&bus, nullptr};
    Kavex::Analytics::Desktop::AnalyticsMsgBusProxy analytics{&bus, "playeranalytics", nullptr};
    QObject context;
    std::unique_ptr<QtClipnShare> clip;
    std::vector<std::pair<double, double>> progress;
    std::vector<std::string> failed, unused;
    std::vector<std::pair<std::string, std::string>> paths;
};

// One dispatch request and one retained doWork per accepted request, the doWork
// carrying the request's export document; a request that is not one starts nothing.
TEST_F(ClipnShareTest, ARequestBecomesOnePriority50ExportWorkerJob) {
    if (!haveTools({"mosquitto_sub", "jq"})) GTEST_SKIP();
    // Text that is no JSON, a document that is no object, and an exportInfo that is absent, a
    // string or an array. They are sent before the good request, so a dispatch caused by one of
    // them would raise the count checked below.
    for (const char* bad : {"not json", "[1]", "{}", R"({"exportInfo":"text"})", R"({"exportInfo":[]})"})
        clip->ClipnShare(bad);
    const ExportCase job{dir.file("a.mp4")};
    const std::string jobId = start(request(job, R"(,"exportSource":"player","shareInfo":[])"));
    ASSERT_FALSE(jobId.empty());
    EXPECT_EQ(1u, clip->runningJobs());
    EXPECT_EQ(1u, on(kDispatch).size()) << "a refused request was dispatched";

    const std::string dispatchFile = dir.file("dispatch.json");
    // Taking c_str drops the NUL at the end of the payload, leaving plain JSON for jq.
    kztest::writeFile(dispatchFile, on(kDispatch)[0].bytes.c_str());
    EXPECT_EQ("exporter_worker\t50\t" + jobId + "\n",
              kztest::runCommand({"jq", "-r", "[.component, .priority, .jobId] | @tsv", dispatchFile}).output);
    // This subscriber joins after the doWork was published, so it receives the message only
    // because the broker retained it. It leaves after one message, or after 10 seconds without
    // any.
    const kztest::CommandResult doWork =
        kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-C", "1",
                            "-W", "10", "-t", "kavex/exporter_worker/" + jobId + "/command/doWork"});
    const std::string doWorkFile = dir.file("dowork.json"), sent = dir.file("sent.json"), given = dir.file("given.json");
    kztest::writeFile(doWorkFile, doWork.output.c_str());
    // The export document travels as a string in the payload member; jq's raw output undoes the
    // quoting and gives the document itself.
    kztest::writeFile(sent, kztest::runCommand({"jq", "-r", ".payload", doWorkFile}).output);
    kztest::writeFile(given, exportInfo(job));
    // Both sides are printed with sorted keys, so member order and spacing do not count. The check
    // for non-empty text comes first because two failed jq runs would otherwise compare equal.
    const std::string sentSorted = kztest::runCommand({"jq", "-S", ".", sent}).output;
    EXPECT_FALSE(sentSorted.empty());
    EXPECT_EQ(kztest::runCommand({"jq", "-S", ".", given}).output, sentSorted) << doWork.output;

    // Cancelling asks every running job to stop.
    const std::string second = start(request(ExportCase{dir.file("b.mp4")}));
    clip->CancelExport();
    for (const std::string& id : {jobId, second})
        EXPECT_NE("", waitNth("kavex/exporter_worker/" + id + "/command/cancel", 1)) << id;

    // Without a bus the job cannot go out: the page hears that it failed.
    QtClipnShare alone(nullptr, nullptr);
    std::vector<std::string> aloneFailed;
    QObject::connect(&alone, &QtClipnShare::TranscodeFailed, [&](QString t) { aloneFailed.push_back(t.toStdString()); });
    alone.ClipnShare(QString::fromStdString(request(job)));
    ASSERT_EQ(1u, aloneFailed.size());
    EXPECT_EQ(job.out, textOf(parse(aloneFailed[0]), "export_file_path"));
    EXPECT_EQ(0u, alone.runningJobs());
}

// A value is judged against the last one shown, not the last one received: 49 passes because 52
// was shown before it, while against 50 it would be just one lower and be held back.
TEST_F(ClipnShareTest, ProgressReachesThePageInWholeEvenPercentages) {
    const std::string jobId = start(request(ExportCase{dir.file("p.mp4")}));
    // 51 is odd and close; 49 falls more than one below; 99 is odd; 1 of 1 ends it.
    for (double n : {0.5, 0.51, 0.52, 0.49, 0.99, 1.0}) reportProgress(jobId, n);
    // The closing 100 is published last, so once it has arrived the list is complete and a value
    // that should have been held back would stand in it.
    ASSERT_TRUE(processUntil([&] { return !progress.empty() && progress.back().first == 100; })) << progress.size();
    EXPECT_EQ((std::vector<std::pair<double, double>>{{50, 100}, {52, 100}, {49, 100}, {100, 100}}), progress);
}

// Failed and cancelled story exports end their job and report save_error with
// the status; a failed one tells the page first. Running changes nothing.
TEST_F(ClipnShareTest, FinalStatusesEndTheJobAndReportTheError) {
    // The source name and the session id are repeated in the save_error event, where the loop
    // looks for them.
    const std::string story = R"(,"exportSource":"veduviruvuz","analyticsInfo":)"
                              R"({"action_origin_id":"KavexStoryPreviewModel","session_id":"s-1"})";
    // The status numbers used in these tests: 0 finished, 1 cancelled, 2 running, 3 failed.
    struct Row {
        int status;
        bool toldFailed;
    };
    // The observer keeps the events of earlier rows, so the second row must wait for the second
    // save_error.
    size_t n = 0;
    for (const Row row : {Row{3, true}, Row{1, false}}) {
        SCOPED_TRACE(row.status);
        failed.clear();
        const ExportCase job{dir.file("s" + std::to_string(row.status) + ".mp4")};
        const std::string jobId = start(request(job, story));
        // Were the job dropped on status 2, the final status after it would belong to an unknown
        // job and no save_error would come.
        report(jobId, 2);
        report(jobId, row.status);
        rapidjson::Document error = parse(waitEvent("save_error", ++n));
        ASSERT_TRUE(error.IsObject());
        EXPECT_EQ(std::to_string(row.status), textOf(error["event"], "error_text"));
        EXPECT_EQ("s-1", textOf(error["event"], "session_id"));
        EXPECT_EQ("veduviruvuz", textOf(error["event"], "event_category"));
        // The event is seen through the broker, while the job count and the signal change on this
        // side, so they need a wait of their own. Both conditions stand in one predicate because
        // they may come true at different moments.
        ASSERT_TRUE(processUntil([&] { return clip->runningJobs() == 0 && failed.size() == (row.toldFailed ? 1u : 0u); }));
        if (row.toldFailed) {
            EXPECT_EQ(job.out, textOf(parse(failed[0]), "export_file_path"));
        }
    }
    // A job that still runs stays; a status of a job not started here is ignored.
    const std::string running = start(request(ExportCase{dir.file("r.mp4")}, story));
    report(running, 2);
    // Called directly, without the bus, so the effect of an unknown id can be checked at once. Had
    // either call been accepted, a failure would have been signalled or a file added to the
    // library.
    clip->onJobStatus("0x0badc0ffee_1", 3);
    clip->onJobStatus("0x0badc0ffee_1", 0);
    EXPECT_EQ(1u, clip->runningJobs());
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(0u, on(kMediaAdd).size());
}

// A finished export is added by kind: a story with the time of now in its
// movie headers and no sibling, a clip made when its first frame was (its
// source's creation and its start) with the source's modification, anything but
// an MP4 as an exported photo. The source is the sibling, whose date the library
// gives it, of a clip from the source's start and of a still without a time of
// its own; a clip from 3.6 s in is dated by itself. In a folder whose name is not
// UTF-8, named as the page has it, the files get their times all the same.
TEST_F(ClipnShareTest, AFinishedExportIsAddedToTheLibraryByKind) {
    if (!haveTools({"ffmpeg", "exiftool"})) GTEST_SKIP();
    // Byte E9 opens a three-byte UTF-8 sequence and the letter t cannot continue it, so this name
    // is not valid UTF-8. The tests below use the same name.
    const std::string plain = dir.path() + "/", latin1 = dir.file("\xE9t\xE9/");
    std::filesystem::create_directories(latin1);
    // Access time first, then modification time, as utimensat takes them. The modification date
    // differs from the creation date written into the movie, so the checks can tell which of the
    // two was copied.
    const struct timespec sourceTimes[2] = {{1600000000, 0}, {1609556645, 0}};  // 2021-01-02 03:04:05
    for (const std::string& folder : {plain, latin1}) {
        const std::string source = folder + "KAVX0001.MP4";
        ASSERT_TRUE(outputstest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=0.5", "-c:v",
                                         "libx264", "-preset", "ultrafast", "-metadata",
                                         "creation_time=2020-05-06T07:08:09Z", source}));
        // Set after ffmpeg has finished, since writing the file would replace the time.
        ASSERT_EQ(0, utimensat(AT_FDCWD, source.c_str(), sourceTimes, 0));
    }
    // One finished export and what the library should be told of it. The empty identifiers lead to
    // a sibling named by path; the folder is a reference to one of the two strings above, which
    // outlive the rows.
    struct Row {
        const char* name;
        const char* exportSource;
        bool currentDate;
        const char* zemi;
        const char* type;
        const char* subtype;
        double pointIn;
        const std::string& folder;
    };
    const Row rows[] = {{"story.mp4", "veduviruvuz", true, "", "video", "edit", 3.6, plain},
                        {"clip.MP4", "player", false, "z42", "video", "clip", 0, plain},
                        {"later.MP4", "player", false, "z43", "video", "clip", 3.6, plain},
                        {"still.jpg", "player", false, "", "photo", "export", 3.6, plain},
                        {"clip.MP4", "player", false, "", "video", "clip", 0, latin1}};
    // Each row adds one file, so the n-th row answers to the n-th add message.
    size_t n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder + row.name);
        const std::string out = row.folder + row.name, source = row.folder + "KAVX0001.MP4";
        // The request carries the page's spelling of the path, while the file is created, and
        // later expected in the add message, under its own bytes. For the plain folder the two are
        // the same.
        ExportCase job{KXMessageBus::jsonWireText(out)};
        job.currentDate = row.currentDate;
        job.source = KXMessageBus::jsonWireText(source);
        // The rows without an identifier also name their source as a picture sequence, so both
        // spellings of the source are covered.
        job.sequenceSource = !*row.zemi;
        job.pointIn = row.pointIn;
        // No worker runs in this test, so the exported file has to be there before the finished
        // status makes the bridge work on it.
        if (std::string(row.type) == "video")
            ASSERT_TRUE(kztest::makeTestMp4(out, 0.5, 160, 120, 30, false));
        else
            ASSERT_TRUE(kztest::writeFile(out, "picture"));
        const std::string jobId = start(request(job, std::string(R"(,"exportSource":")") + row.exportSource +
                                                          R"(","sourceZemi":")" + row.zemi + "\""));
        // Taken on both sides of the report, these bracket the moment at which the bridge can have
        // stamped the movie.
        const time_t before = localAsUtc();
        report(jobId, 0);
        const std::string added = waitNth(kMediaAdd, ++n);
        const time_t after = localAsUtc();
        KXMessageBus::MediaService::KXMsgAddMediaReq add;
        ASSERT_TRUE(add.deserialize(added)) << added;
        EXPECT_EQ(out, add.getPath());
        EXPECT_EQ(row.type, add.getType());
        EXPECT_EQ(row.subtype, add.getSubtype());
        if (row.currentDate) {
            EXPECT_EQ("", add.getSiblingzemi());
            EXPECT_EQ("", add.getSiblingpath());
            // The option -s3 prints bare values, one to a line, so two lines mean that both dates
            // are present.
            const std::vector<std::string> dates = lines(
                kztest::runCommand({"exiftool", "-s3", "-QuickTime:CreateDate", "-QuickTime:ModifyDate", out})
                    .output);
            ASSERT_EQ(2u, dates.size());
            for (const std::string& d : dates) {
                // Two seconds of slack on either side absorb the whole-second precision of the
                // header.
                EXPECT_GE(exifSeconds(d), before - 2) << d;
                EXPECT_LE(exifSeconds(d), after + 2) << d;
            }
            continue;
        }
        // Of these rows this is true for later.MP4 alone: the still also starts at 3.6 s but is a
        // photo, and the other clips start at 0.
        const bool datedByItself = std::string(row.type) == "video" && row.pointIn >= 1;
        if (datedByItself)
            EXPECT_EQ("", add.getSiblingzemi() + add.getSiblingpath());
        else if (*row.zemi)
            EXPECT_EQ(row.zemi, add.getSiblingzemi());
        else
            EXPECT_EQ(source, add.getSiblingpath());
        // The file's own time is checked for the photo as well, which has no movie header to carry
        // a date.
        struct stat st;
        ASSERT_EQ(0, stat(out.c_str(), &st));
        EXPECT_EQ(1609556645, st.st_mtim.tv_sec) << "the source's modification time";
        if (std::string(row.type) == "video") {
            // Creation 07:08:09 plus the 3.6 s start is 07:08:12.6, kept as 07:08:12 in whole
            // seconds. The header's modification date stays at the source's creation, unlike the
            // file's modification time checked above.
            EXPECT_EQ(std::string(datedByItself ? "2020:05:06 07:08:12" : "2020:05:06 07:08:09") + "\n2020:05:06 07:08:09\n",
                      kztest::runCommand({"exiftool", "-s3", "-QuickTime:CreateDate", "-QuickTime:ModifyDate", out})
                          .output);
        }
    }
}

// One share request per share list, the tags written for the destination; an
// element before the first with a known destination counts for nothing.
TEST_F(ClipnShareTest, AShareListBecomesOneShareRequest) {
    const std::string out = dir.file("shared.mp4");
    ASSERT_TRUE(kztest::writeFile(out, "movie"));
    // A share list and the numbers and texts it should turn into. Destination 1 is youtube and 2
    // is facebook; the subtypes are 7 for a clip, 8 for an edit and 9 for an export.
    struct Row {
        std::string shares;
        int destination;
        const char* description;
        const char* activities;
        int level;
        int subtype;
        const char* zemi;
    };
    // For youtube the tags become "a,b," in activities and leave the description alone. For
    // facebook they become "#a #b " after the activity, and that text is also added to the
    // description, giving "D surf #a #b ". The second row gives its file as file_path instead of
    // path, and both must work.
    const Row rows[] = {
        {R"([{"title":"lost","media":{"guid":"g0","path":"/x.mp4"}},{"shareType":"youtube","title":"T",)"
         R"("description":"D","accessLevel":"unlisted","tags":["a","b"],"media":{"guid":"g1","type":"video",)"
         R"("subtype":"clip","path":")" + out + R"("}}])",
         1, "D", "a,b,", 1, 7, "g1"},
        {R"([{"shareType":"facebook","title":"T","description":"D","activities":"surf","accessLevel":"private",)"
         R"("tags":["a","b"],"media":{"guid":"g2","type":"photo","subtype":"export","file_path":")" + out + R"("}}])",
         2, "D surf #a #b ", "surf #a #b ", 2, 9, "g2"},
        // The share page's spelling of the friends level restricts the share as well.
        {R"([{"shareType":"facebook","title":"T","description":"D","accessLevel":"friends-only",)"
         R"("media":{"guid":"g3","type":"video","subtype":"edit","path":")" + out + R"("}}])",
         2, "D", "", 1, 8, "g3"},
    };
    size_t n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination);
        // An empty list and a list without a destination share nothing.
        for (const char* none : {"[]", R"([{"title":"T","media":{"path":"/x.mp4"}}])"})
            report(start(request(ExportCase{out}, std::string(R"(,"shareInfo":)") + none)), 0);
        // The two exports before this one must not share; otherwise the n-th share message would
        // belong to them and the title and zemi below would not match.
        report(start(request(ExportCase{out}, R"(,"shareInfo":)" + row.shares)), 0);
        rapidjson::Document m = parse(waitNth(kShareFile, ++n));
        ASSERT_TRUE(m.IsObject());
        // An absent member would read as -999, so these comparisons also prove that the numbers
        // were sent.
        EXPECT_EQ(row.destination, numberOf(m, "ShareService"));
        EXPECT_EQ("T", textOf(m, "title"));
        EXPECT_EQ(row.description, textOf(m, "description"));
        EXPECT_EQ(row.activities, textOf(m, "activities"));
        EXPECT_EQ(row.level, numberOf(m, "shareLevel"));
        ASSERT_TRUE(m.HasMember("mediaInfo"));
        const rapidjson::Value& info = m["mediaInfo"];
        ASSERT_TRUE(info.HasMember("fileName") && info["fileName"].IsArray());
        ASSERT_EQ(1u, info["fileName"].Size());
        EXPECT_EQ(out, info["fileName"][0].GetString());
        // The second row calls its media a photo and still expects 1 here: the file decides, not
        // the type in the request.
        EXPECT_EQ(1, numberOf(info, "mediaType")) << "one MP4 is a video";
        EXPECT_EQ(row.subtype, numberOf(info, "mediaSubtype"));
        EXPECT_EQ(row.zemi, textOf(info, "zemi"));
        EXPECT_EQ("none", textOf(info, "rotation"));
    }
    // Three rows of three exports make nine adds against three share requests: a finished export
    // is filed whether or not it is shared.
    EXPECT_EQ(3 * std::size(rows), on(kMediaAdd).size());
    EXPECT_EQ(std::size(rows), on(kShareFile).size());
}

// What a clip from the player and a story report when they start and end.
TEST_F(ClipnShareTest, ExportsReportTheirStartAndFinish) {
    const std::string out = dir.file("reported.mp4");
    // The known length of 1234 bytes is what the story's finish event must report further down.
    ASSERT_TRUE(kztest::writeFile(out, std::string(1234, 'x')));
    // A player clip without a session id gets one, which its finish reuses.
    ExportCase clipSpec{out};
    // Uses the default case: 65 seconds at 1280 by 720 and 4000000 bits a second, from which the
    // texts below follow.
    const std::string jobId = start(request(
        clipSpec, R"(,"exportSource":"player","sourceZemi":"z7","analyticsInfo":{"action_origin_id":"KavexPlayerModel",)"
                  R"("telemetry":{"kavex_gplot":"enabled"}})"));
    rapidjson::Document started = parse(waitEvent("save_content_start"));
    ASSERT_TRUE(started.IsObject());
    const rapidjson::Value& s = started["event"];
    const std::string session = textOf(s, "session_id");
    // The made id cannot be foreseen, so its length is checked here and its text is kept to
    // compare with the finish event.
    EXPECT_EQ(36u, session.size());
    EXPECT_EQ("player", textOf(s, "event_category"));
    EXPECT_EQ("z7", textOf(s, "media_id"));
    EXPECT_EQ("video", textOf(s, "media_type"));
    EXPECT_EQ("video", textOf(s, "video_type"));
    // 65 seconds is 1 minute and 5 seconds; the hour part appears only from an hour on, as the
    // story's 3900 seconds show below.
    EXPECT_EQ("1:05", textOf(s, "video_duration_text"));
    EXPECT_EQ("720p", textOf(s, "media_resolution_text"));
    EXPECT_EQ("1280x720", textOf(s, "media_dimensions_text"));
    EXPECT_EQ("29.97", textOf(s, "frame_per_second_text"));
    EXPECT_EQ("4000000", textOf(s, "bit_rate_text"));
    // At the start there is no finished file to measure, so the size is an estimate: 65 s times
    // 4150000 bits, divided by 8, is 33718750 bytes. The 150000 comes on top of the requested
    // video rate.
    EXPECT_EQ(65 * (4000000 + 150000) / 8, numberOf(s, "file_size_bytes_metric"));
    // One gauge is enabled in the request and still the overall flag is "false". A gauge that the
    // request leaves out, such as kavex_logo, is reported as "disabled".
    EXPECT_EQ("false", textOf(s, "telemetry_enabled_flag"));
    EXPECT_EQ("enabled", textOf(s, "kavex_gplot"));
    EXPECT_EQ("disabled", textOf(s, "kavex_logo"));
    report(jobId, 0);
    rapidjson::Document finished = parse(waitEvent("save_content_finish"));
    ASSERT_TRUE(finished.IsObject());
    EXPECT_EQ(session, textOf(finished["event"], "session_id"));
    EXPECT_EQ("z7", textOf(finished["event"], "media_id"));

    // A story: one save_file per source, save_finish with the file's size.
    ExportCase storySpec{out};
    storySpec.seconds = 3900;
    const std::string story = start(request(
        storySpec, R"(,"exportSource":"veduviruvuz","analyticsInfo":{"action_origin_id":"KavexStoryPreviewModel",)"
                   R"("session_id":"s-9","music_title":"tune","music_duration":"0:30","total_moments":"4",)"
                   R"("outro_used":"true","sources":[{"media_id":"m1","height":"1080","file_size":"5000",)"
                   R"("moment_count":"3","fps":"29.97","duration":"0:10","type":"video"},{"media_id":"m2",)"
                   R"("file_size":"many","moment_count":"x"}]})"));
    // The sources are reported in the order of the request's list, so the first event is m1 and
    // the second m2.
    rapidjson::Document file1 = parse(waitEvent("save_file", 1)), file2 = parse(waitEvent("save_file", 2));
    ASSERT_TRUE(file1.IsObject() && file2.IsObject());
    EXPECT_EQ("1080p", textOf(file1["event"], "media_resolution_text"));
    // The request gives sizes and counts as strings; the events carry them as numbers.
    EXPECT_EQ(5000, numberOf(file1["event"], "file_size_bytes_metric"));
    EXPECT_EQ(3, numberOf(file1["event"], "moments_count_metric"));
    EXPECT_EQ("s-9", textOf(file1["event"], "session_id"));
    EXPECT_EQ("m2", textOf(file2["event"], "media_id"));
    // "many" and "x" are not numbers and are sent as 0. A member left out altogether would read as
    // -999 here.
    EXPECT_EQ(0, numberOf(file2["event"], "file_size_bytes_metric"));
    EXPECT_EQ(0, numberOf(file2["event"], "moments_count_metric"));
    report(story, 0);
    rapidjson::Document saved = parse(waitEvent("save_finish"));
    ASSERT_TRUE(saved.IsObject());
    const rapidjson::Value& f = saved["event"];
    EXPECT_EQ("1:05:00", textOf(f, "video_duration_text"));
    EXPECT_EQ("720p", textOf(f, "media_resolution_text"));
    // The measured length of the file, in contrast to the estimate in the player's start event.
    EXPECT_EQ(1234, numberOf(f, "file_size_bytes_metric"));
    EXPECT_EQ(4, numberOf(f, "moments_count_metric"));
    EXPECT_EQ("tune", textOf(f, "music_title_text"));
    EXPECT_EQ("true", textOf(f, "outro_used"));
    // The one event seen is the player clip's from the first half, since the observer still holds
    // it.
    EXPECT_EQ(1u, events("save_content_start").size()) << "a story reports no player start";
}

TEST_F(ClipnShareTest, ProposedPathsAreFreeAndStayInTheirFolder) {
    if (!haveTools({"jq"})) GTEST_SKIP();
    // Dated clips folder, made on first use.
    const std::string clips = dir.file("exports/" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + "/clips/");
    // The bridge adds the date and the clips folder itself. The folder may be given with a slash
    // at the end, as here, or without one, as in the next call, and leads to the same place.
    EXPECT_EQ(clips + "KXExport0001.mp4", clip->GetExportFilePath(QString::fromStdString(dir.file("exports/"))).toStdString());
    EXPECT_TRUE(std::filesystem::is_directory(clips));
    // An empty file is enough to take the name, so the next proposal moves on to 0002.
    ASSERT_TRUE(kztest::writeFile(clips + "KXExport0001.mp4", ""));
    EXPECT_EQ(clips + "KXExport0002.mp4", clip->GetExportFilePath(QString::fromStdString(dir.file("exports"))).toStdString());
    // Numbers are searched for each name on its own: ride starts at 0001 although KXExport0001
    // exists.
    EXPECT_EQ(clips + "ride0001.jpg",
              clip->GetExportFilePath(QString::fromStdString(dir.file("exports")), "ride", ".jpg").toStdString());
    EXPECT_EQ("", clip->GetExportFilePath("").toStdString());

    // Beside a folder address: the name, then the name numbered.
    const std::string out = dir.file("out/");
    // Unlike the dated folder, which numbers from the first file, this way gives the bare name
    // while it is free and adds -0001 after that.
    EXPECT_EQ(out + "name.mp4", clip->GetExportFilePathFromURL(QString::fromStdString(out), "name", "", "r1").toStdString());
    ASSERT_TRUE(kztest::writeFile(out + "name.mp4", ""));
    EXPECT_EQ(out + "name-0001.mp4",
              clip->GetExportFilePathFromURL(QString::fromStdString(out), "name", "", "r2").toStdString());
    // A file address gives its own name; its folder is made, not a folder of that name.
    EXPECT_EQ(out + "movie.mp4", clip->GetExportFilePathFromURL(QString::fromStdString(out + "movie.mov")).toStdString());
    EXPECT_FALSE(std::filesystem::exists(out + "movie.mov"));
    // Each of the three calls also signals its path together with the request id it was given, so
    // the page can match an answer to its question.
    ASSERT_EQ(3u, paths.size());
    EXPECT_EQ(std::make_pair(out + "name-0001.mp4", std::string("r2")), paths[1]);

    // A free name: as asked, or the base numbered before the last dot.
    auto unusedName = [&](const std::string& requested) {
        unused.clear();
        clip->GetUnusedFileName(QString::fromStdString(requested));
        if (unused.size() != 1) return std::string("<no answer>");
        const std::string file = dir.file("answer.json");
        kztest::writeFile(file, unused[0]);
        const std::string name = kztest::runCommand({"jq", "-e", "-r", ".unusedFileName", file}).output;
        return name.empty() ? "<not json: " + unused[0] + ">" : name.substr(0, name.size() - 1);
    };
    const std::string names = dir.file("names/");
    EXPECT_EQ("a.b.mp4", unusedName(names + "a.b.mp4"));
    EXPECT_EQ("{ \"unusedFileName\": \"a.b.mp4\" }", unused[0]) << "the answer's own spacing";
    ASSERT_TRUE(kztest::writeFile(names + "a.b.mp4", ""));
    // The number here is -1 without padding, where the export paths above use -0001. Counting from
    // the last dot gives a.b-1.mp4 and not a-1.b.mp4.
    EXPECT_EQ("a.b-1.mp4", unusedName(names + "a.b.mp4"));
    ASSERT_TRUE(kztest::writeFile(names + "plain", ""));
    // Without a dot there is no extension to keep, so the number goes to the end.
    EXPECT_EQ("plain-1", unusedName(names + "plain"));
    EXPECT_EQ("", unusedName("no-folder.mp4")) << "answered, with no name";

    // Titles from the page never name a path outside the folder.
    for (const std::string title :
         {"say \"hi\"", "../../escape", "a/b", "tab\tnew\nline\x01", "..", "\\x", ".trip", "...", ".bash_login"}) {
        SCOPED_TRACE(title);
        // Each title is tried in all three ways of asking for a name. Cutting at the last slash
        // finds an escape: had the slash of "a/b" survived, the folder part would end in "a/" and
        // differ from the expected folder.
        const std::string dated = clip->GetExportFilePath(QString::fromStdString(dir.file("exports")),
                                                          QString::fromStdString(title)).toStdString();
        EXPECT_EQ(clips, dated.substr(0, dated.rfind('/') + 1));
        EXPECT_EQ(".mp4", dated.substr(dated.size() - 4));
        const std::string beside =
            clip->GetExportFilePathFromURL(QString::fromStdString(out), QString::fromStdString(title)).toStdString();
        EXPECT_EQ(out, beside.substr(0, beside.rfind('/') + 1));
        const std::string name = unusedName(names + title + ".mp4");
        EXPECT_EQ(std::string::npos, name.find('/')) << name;
        // A bare ".." holds no slash and would pass the check above, yet it names the parent
        // folder.
        EXPECT_NE("..", name);
        // Exports write no hidden name: a leading dot of a title is dropped.
        for (const std::string& path : {dated, beside, names + name})
            EXPECT_NE('.', path[path.rfind('/') + 1]) << path;
        EXPECT_NE(std::string::npos, name.find(".mp4")) << name;
    }

    // A folder whose name is not UTF-8, named as the page has it: the answers name it the same
    // way, and the folders are made under its own bytes.
    const std::string latin1 = dir.file("\xE9t\xE9/");
    // The text by which a page names a path: the bridge has to turn it back into the bytes before
    // it touches the disk.
    auto wire = [](const std::string& bytes) { return QString::fromStdString(KXMessageBus::jsonWireText(bytes)); };
    const std::string latin1Clips = latin1 + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + "/clips/";
    EXPECT_EQ(wire(latin1Clips + "KXExport0001.mp4"), clip->GetExportFilePath(wire(latin1)));
    EXPECT_TRUE(std::filesystem::is_directory(latin1Clips));
    EXPECT_EQ(wire(latin1 + "out/name.mp4"), clip->GetExportFilePathFromURL(wire(latin1 + "out/"), "name", "", "r3", true));
    EXPECT_TRUE(std::filesystem::is_directory(latin1 + "out"));
    EXPECT_EQ("a.mp4", unusedName(KXMessageBus::jsonWireText(latin1 + "names/a.mp4")));
    EXPECT_TRUE(std::filesystem::is_directory(latin1 + "names"));
    // For this name the page's text and the real bytes differ, so using the text unconverted would
    // have left a second folder under that spelling.
    EXPECT_FALSE(std::filesystem::exists(KXMessageBus::jsonWireText(latin1))) << "a folder named by the page's text";

    // The page sees the object under its name, defaults included.
    outputstest::Page page;
    // Made without a bus, since proposing a name needs none.
    QtClipnShare onPage(page.frame(), nullptr);
    ASSERT_TRUE(page.load());
    // Proposing a name reserves nothing: 0002 was offered earlier in this test but not written, so
    // it is offered again.
    EXPECT_EQ(QString::fromStdString(clips + "KXExport0002.mp4"),
              page.js(QString("KavexClipnShare.GetExportFilePath('%1')").arg(QString::fromStdString(dir.file("exports"))))
                  .toString());
}

// The suite's road for a clip: the page's request, the host's dispatcher and
// launcher start the real export worker, which writes the MP4; the real media
// service files it as a clip, and the page's media object announces it.
TEST(ClipnShareEndToEnd, AClipIsExportedAddedAndAnnounced) {
    if (!haveTools({"ffmpeg", "ffprobe", "sqlite3"})) GTEST_SKIP();
    hosttest::qtApp();
    kztest::MosquittoBroker broker;
    kztest::TempDir dir, programs;
    ASSERT_TRUE(broker.running());
    kztest::useServiceFolders(dir);
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0700));  // the launch channels live here
    // The launcher knows its children by the executable in the program folder.
    std::filesystem::copy_file(EXPORT_WORKER_PROGRAM, programs.file("KavexExportWorker"));
    KXProcessExecutor::setProgramFolder(programs.path());
    // The program folder is a setting of the process, so it must be put back even when an
    // assertion leaves the test early. Declared after the temporary folder, this runs before that
    // folder is removed.
    struct ProgramFolderReset {
        ~ProgramFolderReset() { KXProcessExecutor::setProgramFolder(std::string()); }
    } programFolderReset;
    kztest::MqttObserver observer(broker.port(), {"kavex/exporter_worker/#"});

    KXMsgBus hostBus("zmr", "127.0.0.1", broker.port());
    auto launcher = std::make_unique<LauncherMsgBusClient>(&hostBus);
    // The broker's port differs from run to run, so the started worker has to be told which one to
    // use.
    launcher->setChildPort(broker.port());
    launcher->startWatchdog();
    auto dispatcher = std::make_unique<DispatcherMsgBusClient>(&hostBus, false);
    dispatcher->startThread();
    // The launcher and the dispatcher are attached to the bus before it connects, so both are in
    // place when the first message arrives.
    ASSERT_EQ(0, hostBus.connect());
    kztest::ServiceProgram mediaService;
    ASSERT_TRUE(mediaService.start(MEDIA_SERVICE_PROGRAM, broker.port(), "kavex/media/command/ready"));

    KXMsgBus bus("player", "127.0.0.1", broker.port());
    // The twin and the proxy point at each other: the twin is made first, the proxy takes it, and
    // then the twin learns of the proxy. The end of the test unties them in the opposite order.
    auto twin = std::make_unique<QtMediaServiceMsgBusProxy>(nullptr, &bus);
    auto media = std::make_unique<MediaServiceMsgBusProxy>(&bus, twin.get());
    twin->setServiceInterface(media.get());
    auto clip = std::make_unique<QtClipnShare>(nullptr, &bus);
    clip->setMediaService(media.get());
    // Both signals come from other threads: the context delivers them here.
    QObject context;
    std::vector<std::string> announced, failedJobs;
    QObject::connect(twin.get(), &QtMediaServiceMsgBusProxy::AddMedia, &context,
                     [&](QString json) { announced.push_back(json.toStdString()); });
    QObject::connect(clip.get(), &QtClipnShare::TranscodeFailed, &context,
                     [&](QString t) { failedJobs.push_back(t.toStdString()); });
    ASSERT_EQ(0, bus.connect());

    // The announced record of a file: its identifier and subtype, once it came.
    auto announcedAs = [&](const std::string& path, int timeoutMs) {
        std::pair<std::string, std::string> found;
        processUntil([&] {
            for (const std::string& text : announced) {
                rapidjson::Document d = parse(text);
                if (d.IsObject() && d.HasMember("media") && d["media"].IsArray())
                    for (const rapidjson::Value& m : d["media"].GetArray())
                        if (textOf(m, "file_path") == path) found = {textOf(m, "guid"), textOf(m, "subtype")};
            }
            return !found.first.empty();
        }, timeoutMs);
        return found;
    };
    const std::string source = dir.file("KAVX0001.MP4");
    ASSERT_TRUE(outputstest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001:duration=1", "-f",
                                     "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                     "-metadata", "creation_time=2020-05-06T07:08:09Z", source}));
    // The source goes into the library first, because the export request names it by the
    // identifier that the library gives it.
    KXMessageBus::MediaService::KXMsgAddMediaReq addSource;
    addSource.setPath(source);
    addSource.setType("video");
    ASSERT_EQ(0, media->sendMessage(&addSource));
    const std::string sourceZemi = announcedAs(source, 30000).first;
    ASSERT_FALSE(sourceZemi.empty()) << "the source was not added";

    const std::string out = dir.file("exports/clip0001.mp4");
    std::filesystem::create_directories(dir.file("exports"));
    // The picture is asked for at 320 by 180 although the source is 320 by 240, so the size
    // checked later shows that the preset was applied and the source not simply copied.
    const std::string document =
        R"({"version":1,"playlist_interpretation_method":"template_edl_user","export_file_path":")" + out +
        R"(","export_preset":{"version":1,"export_format":"mp4","width":320,"height":180,"frame_rate":1001,)"
        R"("frame_scale":30000,"audio_sample_rate":48000,"enable_telemetry_rendering":"false","gil_runmode":"cpu",)"
        R"("export_format_properties":{"version":1,"video_bit_rate":1000000,"gop_size":30,"audio_bit_rate":128000,)"
        R"("encoding_pixel_format":"yuv_420p","encoding_preset_video":"ultra_fast",)"
        R"("use_optimized_trim_when_possible":"false"}},"playlist":{"version":1,"video_tracks":{"0":{"version":1,)"
        R"("has_attached_audio_track":"true","entries":[{"version":1,"type":"video","file_path":")" + source +
        R"(","point_in_seconds":0,"playback_duration_seconds":1.0}]}}}})";
    clip->ClipnShare(QString::fromStdString(R"({"exportInfo":)" + document +
                                            R"(,"shareInfo":[],"exportSource":"player","sourceZemi":")" + sourceZemi +
                                            R"(","analyticsInfo":{"action_origin_id":"KavexPlayerModel"}})"));
    // The long limit covers starting the worker, encoding and filing the result. It is an upper
    // bound: the wait ends as soon as the record arrives.
    const std::pair<std::string, std::string> exported = announcedAs(out, 120000);
    // Checked before the assertion on the announcement, so that a failed job is reported as the
    // cause and not merely as a missing record.
    EXPECT_TRUE(failedJobs.empty()) << failedJobs.size();
    ASSERT_FALSE(exported.first.empty()) << "the export was not announced";
    EXPECT_EQ("clip", exported.second);
    EXPECT_EQ(0u, clip->runningJobs());
    EXPECT_EQ("h264,320,180\n", kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "stream=codec_name,width,height", "-of", "csv=p=0", out})
                                    .output);
    const std::string db = dir.file("data") + "/Kavex/Databases/media.db";
    // Reads the media database directly: exactly one clip must stand there under the announced
    // identifier.
    EXPECT_EQ(1, kztest::sqliteNumber(db, "SELECT count(*) FROM media WHERE subtype='clip' AND zemi='" +
                                              exported.first + "'"));

    // A 426 x 240 source in a folder whose name is not UTF-8, saved at the engine's size for it (432 x 240) as
    // the player writes it, named as the page has it: the export pads the picture one pixel for one. The source
    // is black with two white lines, whose places tell a pad (3 pixels on) from a zoom (1.4 % wider apart).
    const std::string latin1 = dir.file("\xE9t\xE9");
    std::filesystem::create_directories(latin1 + "/exports");
    const std::string narrow = latin1 + "/KAVX0002.MP4", padded = latin1 + "/exports/clip0002.mp4";
    ASSERT_TRUE(outputstest::ffmpeg(
        {"-f", "lavfi", "-i",
         "color=black:size=426x240:rate=30000/1001:duration=1,drawbox=x=10:y=0:w=2:h=240:color=white:t=fill,"
         "drawbox=x=414:y=0:w=2:h=240:color=white:t=fill",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", narrow}));
    std::string shaped = document;
    // Changes the first document in place of writing a second one. Text that is not found fails
    // the test, since otherwise the export would quietly run with the old value. The assertion
    // leaves just this lambda.
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = shaped.find(from);
        ASSERT_NE(std::string::npos, at) << from;
        shaped.replace(at, from.size(), to);
    };
    replace(out, KXMessageBus::jsonWireText(padded));
    replace(source, KXMessageBus::jsonWireText(narrow));
    replace(R"("width":320,"height":180)", R"("width":432,"height":240)");
    // The fit setting is slipped in after the type of the playlist entry, the one place where this
    // text occurs.
    replace(R"("type":"video",)", R"("type":"video","auto_fit":"letter_or_pillar_box",)");
    clip->ClipnShare(QString::fromStdString(R"({"exportInfo":)" + shaped +
                                            R"(,"shareInfo":[],"exportSource":"player","sourceZemi":"",)"
                                            R"("analyticsInfo":{"action_origin_id":"KavexPlayerModel"}})"));
    EXPECT_FALSE(announcedAs(KXMessageBus::jsonWireText(padded), 120000).first.empty()) << "not announced";
    EXPECT_TRUE(failedJobs.empty()) << failedJobs.size();
    EXPECT_EQ("h264,432,240\n", kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "stream=codec_name,width,height", "-of", "csv=p=0", padded})
                                    .output);
    const std::string row = dir.file("row.gray");
    // Takes the frame with index 10 in gray and cuts out one row at mid height. At one byte a
    // pixel that gives 432 bytes, which the size check confirms.
    ASSERT_TRUE(outputstest::ffmpeg({"-i", padded, "-vf", "select=eq(n\\,10),format=gray,crop=432:1:0:120", "-frames:v",
                                     "1", "-f", "rawvideo", row}));
    const std::string luma = kztest::readFile(row);
    ASSERT_EQ(432u, luma.size());
    std::vector<double> lines;  // the middle of each bright run
    for (size_t x = 0; x < luma.size();) {
        // The cast matters: where char is signed, a bright value above 127 would be negative and
        // count as dark.
        if (static_cast<unsigned char>(luma[x]) < 128) {
            ++x;
            continue;
        }
        const size_t first = x;
        while (x < luma.size() && static_cast<unsigned char>(luma[x]) >= 128) ++x;
        // Here x is one past the run. Pixels 13 and 14 give first 13 and x 15, so the middle is
        // (13 + 15 - 1) / 2 = 13.5.
        lines.push_back((first + x - 1) / 2.0);
    }
    ASSERT_EQ(2u, lines.size());
    // The pad is (432 - 426) / 2 = 3 pixels a side. The first line covers 10 and 11, middle 10.5,
    // and moves to 13.5; the second covers 414 and 415 and moves from 414.5 to 417.5. Blur that
    // widens a line by one pixel on one side shifts its middle by 0.5, within the tolerance.
    EXPECT_NEAR(13.5, lines[0], 0.6);
    EXPECT_NEAR(417.5, lines[1], 0.6) << "the source's lines 404 pixels apart, not zoomed to 410";

    // The order follows the pointers: the clip uses the proxy, so it goes first; the twin forgets
    // the proxy before that is deleted; and the twin itself outlives the bus connection that can
    // still bring it messages.
    clip.reset();
    twin->setServiceInterface(nullptr);
    media.reset();
    bus.disconnect();
    twin.reset();
    mediaService.kill();
    // Both clients hold the host's bus, so they are destroyed before it disconnects.
    launcher.reset();
    dispatcher.reset();
    hostBus.disconnect();
}

}  // namespace
