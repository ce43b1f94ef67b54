// The share transcoder: its export job texts, and whole transcodes through a
// fake export worker on a real broker (a test client that takes the retained
// doWork, reports progress and a status, and writes an ffmpeg-made output).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_transcoder.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

using kxshare::HeadlessExportJobber;
using kxshare::ShareTranscoderMsgBus;
using kxshare::TranscodeParameters;
using kxshare::TranscodeResult;
namespace kxw = KXMessageBus::Worker;

// Compares export job texts with golden files, then runs transcodes end to end over a local
// broker. In those runs Transcode blocks on a second thread while the test thread plays the
// worker: it picks up the next doWork, publishes progress, writes the output if the job is to
// succeed, and sends the status that lets Transcode return. A relay can be put between bus and
// broker to delay subscriptions, and a recorder collects the progress that gets through. The
// fixture builds broker, worker, bus and transcoder in that order and takes the transcoder down
// before the bus.
std::string goldenPath(const std::string& name) {
    return std::string(SHARE_TESTS_DIR) + "/golden/" + name;
}

// A file that cannot be opened gives an empty text, not an error.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// jq's canonical form of a JSON text (sorted keys kept out: order matters).
std::string jqCanonical(const std::string& text, const std::string& filter = ".") {
    kztest::TempDir dir;
    const std::string path = dir.file("job.json");
    // The stream is a temporary and closes at the end of this statement, so jq reads a complete
    // file.
    std::ofstream(path) << text;
    const kztest::CommandResult r = kztest::runCommand({"jq", "-c", filter, path});
    EXPECT_EQ(0, r.exitCode) << r.output;
    // The output keeps jq's closing newline, so expected texts need one too.
    return r.output;
}

TEST(ShareExportJobs, TemplatesMatchTheirGoldenTexts) {
    if (!kztest::haveProgram("jq"))
        GTEST_SKIP() << "jq missing";
    std::vector<std::string> photos30, photos120;
    // Names run from G1000.JPG to G1119.JPG, and the short list is the first thirty of the long
    // one.
    for (int i = 0; i < 120; ++i) {
        const std::string path = "/media/burst/G" + std::to_string(1000 + i) + ".JPG";
        if (i < 30)
            photos30.push_back(path);
        photos120.push_back(path);
    }
    struct Case {
        const char* golden;
        int kind;
        std::vector<std::string> paths;
        int gilMode;
    };
    const std::vector<Case> cases = {
        {"job_a_video.json", HeadlessExportJobber::kVideo, {"/media/GX010001.MP4"}, 2},
        {"job_b_jpeg_of_jpeg.json", HeadlessExportJobber::kStill, {"/media/G0010001.JPG"}, 1},
        {"job_c_jpeg_of_video.json", HeadlessExportJobber::kStill, {"/media/GX010001.mp4"}, 1},
        {"job_multishot_30.json", HeadlessExportJobber::kMultishot, photos30, 1},
        {"job_multishot_120.json", HeadlessExportJobber::kMultishot, photos120, 2},
    };
    for (const Case& c : cases) {
        HeadlessExportJobber job(c.kind);
        job.height = 1080;
        job.width = 1920;
        job.bitrate = 8000000;
        job.gilMode = c.gilMode;
        job.rotation = "none";
        job.filePaths = c.paths;
        job.exportPath = "/tmp/uploadtemp/Z_1_1920x1080.out";
        const std::string text = job.buildJobText();
        // Both sides go through jq, so spacing does not matter but the order of keys does.
        EXPECT_EQ(jqCanonical(readText(goldenPath(c.golden))), jqCanonical(text)) << c.golden;
    }
    // With no source files there is nothing to export, and the job text is empty rather than a job
    // with an empty list.
    HeadlessExportJobber none(HeadlessExportJobber::kVideo);
    none.exportPath = "/x.mp4";
    EXPECT_EQ("", none.buildJobText());
}

// Answers export jobs the way the test scripts it.
class FakeExportWorker {
public:
    struct Script {
        // By default there is no progress and status 0, which makes serveOne write an output.
        Script(std::vector<double> p = {}, int s = 0) : percents(std::move(p)), status(s) {}
        std::vector<double> percents;
        int status;  // -1: never answers
        std::string source;  // ffmpeg input for the output; empty: a short test clip
        // Runs before the status goes: the bus keeps no order between the
        // progress and the status topics, so a test waits here for what it checks.
        std::function<void()> beforeStatus;
    };

    explicit FakeExportWorker(int port)
        : m_observer(port, {"kavex/jobDispatcher/command/dispatch", "kavex/exporter_worker/+/command/#"}) {}
    bool ok() { return m_observer.ok(); }

    // Waits for the next doWork and plays the script; answers its job text.
    std::string serveOne(const Script& script) {
        kztest::ObservedMessage work;
        // The observer keeps old messages, so served jobs are skipped by count: with m_served at
        // 1, the first doWork gives n = 1 and is passed over, the second gives 2 and matches.
        auto all = m_observer.waitFor(
            [&](const auto& ms) {
                size_t n = 0;
                for (const auto& m : ms)
                    if (isDoWork(m) && ++n > m_served)
                        return true;
                return false;
            },
            30000);
        // The same count again, now to pick out the message whose arrival ended the wait.
        size_t n = 0;
        for (const auto& m : all)
            if (isDoWork(m) && ++n > m_served) {
                work = m;
                break;
            }
        // The wait ran out. The count stays as it was, and the caller gets an empty job text.
        if (work.topic.empty())
            return "";
        ++m_served;
        // 22 is the length of the prefix kavex/exporter_worker/. For a job 42, /command/ is found
        // at 24, which leaves two characters for the identifier.
        const std::string jobId = work.topic.substr(std::string("kavex/exporter_worker/").size(),
                                                    work.topic.find("/command/") - 22);
        kxw::KXMsgDoWork doWork;
        EXPECT_TRUE(doWork.deserialize(work.bytes));
        const std::string text = doWork.getPayload();
        for (double percent : script.percents) {
            kxw::KXMsgProgressStatus progress("exporter_worker", jobId);
            progress.progress().setNumerator(percent);
            progress.progress().setDenominator(100);
            m_observer.publish(progress.getDefaultTopic(), progress.serialize());
        }
        // Other statuses stand for failed jobs and write no file, so tests that use them need no
        // ffmpeg.
        if (script.status == 0) {
            const std::string target = jqCanonical(text, ".export_file_path");
            // Cuts the quotes and newline off jq's answer: for a quoted /x the last quote is at 3,
            // so two characters are taken from 1. JSON escapes are not undone, so the export path
            // must not contain characters that need them.
            const std::string path = target.substr(1, target.find_last_of('"') - 1);
            // A real worker refuses an output that exists: the service's claim of the name is gone.
            EXPECT_NE(0, access(path.c_str(), F_OK)) << path;
            // Like a real worker it keeps reporting while it writes, so a slow
            // ffmpeg on a busy machine is not taken for a silent worker.
            std::atomic<bool> written{false};
            // Encoding runs beside the loop below, which goes on reporting. From a given source
            // just video and audio are mapped, so a metadata track is missing from this output and
            // can come back only through the transcoder's merge.
            std::thread writer([&] {
                if (script.source.empty())
                    EXPECT_TRUE(kztest::makeTestMp4(path, 0.5, 320, 240));
                else
                    EXPECT_EQ(0, kztest::runCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", script.source,
                                                     "-map", "0:v", "-map", "0:a?", "-c:v", "libx264", "-preset",
                                                     "ultrafast", "-c:a", "aac", "-f", "mp4", path})
                                     .exitCode);
                written = true;
            });
            // Repeats the last scripted percentage, so these extra reports bring no new value into
            // the progress a test checks.
            const double last = script.percents.empty() ? 0.0 : script.percents.back();
            while (!kztest::eventually([&] { return written.load(); }, 500)) {
                kxw::KXMsgProgressStatus progress("exporter_worker", jobId);
                progress.progress().setNumerator(last);
                progress.progress().setDenominator(100);
                m_observer.publish(progress.getDefaultTopic(), progress.serialize());
            }
            // The output must be complete before the status goes out, since the transcoder may use
            // the file as soon as it hears of success.
            writer.join();
        }
        if (script.beforeStatus)
            script.beforeStatus();
        // A negative status sends nothing and leaves the transcoder to give up by itself.
        if (script.status >= 0) {
            kxw::KXMsgJobStatus status("exporter_worker", jobId);
            status.setJobStatus(script.status);
            m_observer.publish(status.getDefaultTopic(), status.serialize(), 2, true);
        }
        return text;
    }
    bool sawCommand(const std::string& command) {
        // Compares the end of the topic, so the job identifier need not be known. The size test
        // comes first because the subtraction would wrap around on a shorter topic.
        auto matches = [&](const std::vector<kztest::ObservedMessage>& ms) {
            for (const auto& m : ms)
                if (!m.bytes.empty() && m.topic.size() > command.size() &&
                    m.topic.compare(m.topic.size() - command.size(), command.size(), command) == 0)
                    return true;
            return false;
        };
        // The wait returns the messages whether or not the command came, so they are tested once
        // more.
        return matches(m_observer.waitFor(matches));
    }
    // Counts what has arrived so far and does not wait, so call it after a later job has been
    // served.
    size_t dispatches() {
        size_t n = 0;
        for (const auto& m : m_observer.messages())
            n += m.topic == "kavex/jobDispatcher/command/dispatch" ? 1 : 0;
        return n;
    }

private:
    // A job's end clears its retained doWork with an empty message.
    static bool isDoWork(const kztest::ObservedMessage& m) {
        const std::string& topic = m.topic;
        // 15 is the length of /command/doWork; checking the size first keeps the subtraction from
        // wrapping.
        return !m.bytes.empty() && topic.size() > 15 && topic.compare(topic.size() - 15, 15, "/command/doWork") == 0;
    }
    kztest::MqttObserver m_observer;
    // Counts jobs over the life of the worker, so one worker can serve several transcodes in a
    // test.
    size_t m_served = 0;
};

// A relay between a bus and the broker that holds back the SUBSCRIBE packets a
// client sends after its doWork, until release(): as if the client's thread
// had stalled right after the job went out.
class SubscribeHoldingRelay {
public:
    explicit SubscribeHoldingRelay(int brokerPort) : m_brokerPort(brokerPort) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // No port is set, so bind picks a free one and getsockname reads it back. If a step fails
        // m_port stays 0, which the test checks before it connects.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Started after listen, so a client may connect as soon as the port is known.
        m_up = std::thread([this] { relayUp(); });
    }
    ~SubscribeHoldingRelay() {
        ::shutdown(m_listen, SHUT_RDWR);
        // Shutting the sockets down wakes threads blocked in accept or read; without it the joins
        // below could wait forever.
        for (int fd : {m_client.load(), m_broker.load()})
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
        // This thread is the one that starts m_down, so it has to end before m_down can be tested
        // and joined.
        if (m_up.joinable())
            m_up.join();
        if (m_down.joinable())
            m_down.join();
        // Closed last, when no thread uses the descriptors any more and their numbers may be given
        // out again.
        for (int fd : {m_listen, m_client.load(), m_broker.load()})
            if (fd >= 0)
                ::close(fd);
    }
    int port() const { return m_port; }
    void release() {
        // The lock keeps the relay thread from sending in between, so the held packets reach the
        // broker in their first order and ahead of later ones.
        std::lock_guard<std::mutex> lock(m_lock);
        m_holding = false;
        for (const std::string& packet : m_held)
            sendAll(m_broker, packet);
        m_held.clear();
    }

private:
    static bool readAll(int fd, char* data, size_t size) {
        for (size_t done = 0; done < size;) {
            // A read may return fewer bytes than asked for, so it goes on until the block is full;
            // end of stream or an error gives false.
            const ssize_t n = ::read(fd, data + done, size - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
    static void sendAll(int fd, const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            // MSG_NOSIGNAL turns a closed peer into an error return in place of a SIGPIPE that
            // would end the test program. A failed send drops the rest of the bytes silently.
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }
    // One MQTT packet: its fixed header (type and remaining length) and body.
    static bool readPacket(int fd, std::string* packet, std::string* body) {
        char byte = 0;
        if (!readAll(fd, &byte, 1))
            return false;
        *packet = std::string(1, byte);
        size_t length = 0;
        // MQTT stores the length in up to four bytes, seven bits each, lowest first, with the top
        // bit meaning that more follow. The bytes 0xC1 0x02 give 65 + 2 * 128 = 321.
        for (int shift = 0; shift < 28; shift += 7) {
            if (!readAll(fd, &byte, 1))
                return false;
            packet->push_back(byte);
            length |= size_t(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        body->assign(length, '\0');
        // With length 0 readAll reads nothing and returns true, so packets without a body pass.
        if (!readAll(fd, &(*body)[0], length))
            return false;
        *packet += *body;
        return true;
    }
    void relayUp() {
        // Takes one client; a bus that reconnects would not be served again.
        m_client = ::accept(m_listen, nullptr, nullptr);
        if (m_client < 0)
            return;
        m_broker = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(m_brokerPort));
        if (::connect(m_broker, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return;
        // Traffic from the broker is copied as raw bytes, since only the client's packets have to
        // be told apart. It starts after the connect, when both sockets are valid.
        m_down = std::thread([this] {
            std::vector<char> buffer(65536);
            for (ssize_t n; (n = ::read(m_broker, buffer.data(), buffer.size())) > 0;)
                sendAll(m_client, std::string(buffer.data(), size_t(n)));
            ::shutdown(m_client, SHUT_RDWR);
        });
        const std::string doWork = "/command/doWork";
        std::string packet, body;
        bool jobOut = false;
        while (readPacket(m_client, &packet, &body)) {
            // The packet type is the upper half of the first byte: 0x82 gives 8, SUBSCRIBE, and
            // 0x30 gives 3, PUBLISH.
            const int type = (static_cast<unsigned char>(packet[0]) >> 4) & 0x0f;
            // Held across both the decision and the send, so release() cannot slip in between and
            // leave a packet behind in m_held.
            std::lock_guard<std::mutex> lock(m_lock);
            // Subscriptions made before the job went out pass freely, which is what lets a
            // transcoder that subscribes early hear the first report.
            if (type == 8 && jobOut && m_holding) {
                m_held.push_back(packet);
                continue;
            }
            sendAll(m_broker, packet);
            if (type == 3 && body.size() >= 2) {
                // The topic is preceded by its length in two bytes, high byte first: 0x00 0x2A
                // means 42 characters.
                const size_t topicLength = size_t(static_cast<unsigned char>(body[0])) << 8 |
                                           static_cast<unsigned char>(body[1]);
                const std::string topic = body.substr(2, topicLength);
                // Set after the doWork itself was passed on, and it stays set for the rest of the
                // connection.
                jobOut = jobOut || (topic.size() > doWork.size() &&
                                    topic.compare(topic.size() - doWork.size(), doWork.size(), doWork) == 0);
            }
        }
        ::shutdown(m_broker, SHUT_RDWR);
    }

    const int m_brokerPort;
    int m_listen = -1;
    int m_port = 0;
    // Atomic because the relay thread sets them while the destructor or release() may read them;
    // -1 means not opened.
    std::atomic<int> m_client{-1};
    std::atomic<int> m_broker{-1};
    std::thread m_up;
    std::thread m_down;
    std::mutex m_lock;
    bool m_holding = true;
    std::vector<std::string> m_held;
};

class RecordingProgress : public kxshare::ShareTranscoderCallbackInterface {
public:
    // Called from outside the test thread, hence the lock. The total is ignored, so tests compare
    // the first value alone.
    void onTranscodeProgress(double done, double) override {
        std::lock_guard<std::mutex> lock(m_lock);
        reported.push_back(done);
    }
    std::vector<double> values() {
        std::lock_guard<std::mutex> lock(m_lock);
        return reported;
    }

private:
    std::mutex m_lock;
    std::vector<double> reported;
};

class ShareTranscode : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        // Listening before the transcoder exists, so that no dispatch is missed.
        m_worker = std::make_unique<FakeExportWorker>(m_broker.port());
        ASSERT_TRUE(m_worker->ok());
        m_bus = std::make_unique<KXMsgBus>("share", "127.0.0.1", m_broker.port());
        // A file left by an earlier run goes at construction.
        ::mkdir(m_dir.file("uploadtemp").c_str(), 0700);
        // Has to be there before the transcoder is built, because its constructor is what clears
        // the folder.
        std::ofstream(m_dir.file("uploadtemp/stale.mp4")) << "old";
        m_transcoder = std::make_unique<ShareTranscoderMsgBus>(m_bus.get(), m_dir.file("uploadtemp"), 3000);
        // The machine's own free space decides nothing here.
        EXPECT_GT(m_transcoder->freeBytes(), 0u);
        // Reports 2^40 bytes free, so that tests fail for lack of space only when they set a
        // smaller figure.
        m_transcoder->freeBytes = [] { return uint64_t(1) << 40; };
        ASSERT_EQ(0, m_bus->connect());
        m_file = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 1920, 1080, 8000000, "h264");
        m_file->setFileSize(1000);
    }
    void TearDown() override {
        // The transcoder was given a plain pointer to the bus, so it goes before the bus
        // disconnects. The bus is null if setup stopped early.
        m_transcoder.reset();
        if (m_bus)
            m_bus->disconnect();
    }
    TranscodeParameters videoParameters(const std::string& source) {
        TranscodeParameters p;
        p.Height = 1080;
        p.Width = 1920;
        p.Bitrate = 8000000;
        p.Rotation = "none";
        // A bare name: the transcoder puts its upload folder in front, and results are compared
        // with the joined path.
        p.TargetPath = "Z_1_1920x1080.mp4";
        p.sources = {source};
        p.SourceMediaType = 1;
        // The same object as m_file, so a test can change its size or look at its upload path
        // around the run.
        p.mediaFile = m_file;
        return p;
    }
    // Runs the transcode on its own thread while the fake worker serves it.
    TranscodeResult run(const TranscodeParameters& p, const FakeExportWorker::Script& script,
                        std::string* jobText = nullptr, ShareTranscoderMsgBus* transcoder = nullptr) {
        TranscodeResult result;
        ShareTranscoderMsgBus* runner = transcoder ? transcoder : m_transcoder.get();
        // Transcode does not return until the job has ended, so it needs its own thread. It writes
        // result, which is read only after the join.
        std::thread queue([&] { result = runner->Transcode(p); });
        const std::string text = m_worker->serveOne(script);
        if (jobText)
            *jobText = text;
        queue.join();
        return result;
    }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_dir;
    std::unique_ptr<FakeExportWorker> m_worker;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<ShareTranscoderMsgBus> m_transcoder;
    std::shared_ptr<kxshare::MediaFile> m_file;
};

TEST_F(ShareTranscode, StatusesPathsAndTheQuarterTurn) {
    if (!kztest::haveProgram("jq") || !kztest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "jq or ffmpeg missing";
    struct stat st;
    EXPECT_NE(0, ::stat(m_dir.file("uploadtemp/stale.mp4").c_str(), &st));

    // A path with a quote, a backslash and a new line reaches the worker intact.
    const std::string odd = "/media/odd \"name\" \\ part\nline.MP4";
    TranscodeParameters p = videoParameters(odd);
    // A quarter turn swaps the sides and reverses the angle: 1080 high by 1920 wide goes out as
    // height 1920 and width 1080, with a rotation of 270 degrees.
    p.Rotation = "ninety_degrees";
    std::string text;
    TranscodeResult r = run(p, FakeExportWorker::Script({}, 0), &text);
    EXPECT_EQ(0, r.Error);
    EXPECT_EQ(m_dir.file("uploadtemp/Z_1_1920x1080.mp4"), r.TargetFilepath);
    EXPECT_EQ(0, ::stat(r.TargetFilepath.c_str(), &st));
    EXPECT_EQ("[\"" + std::string("/media/odd \\\"name\\\" \\\\ part\\nline.MP4") + "\",1920,1080,"
              "\"two_hundred_seventy_degrees\",\"opengl\"]\n",
              jqCanonical(text, "[.playlist.video_tracks.\"0\".entries[0].file_path, .export_preset.height, "
                                ".export_preset.width, .playlist.video_tracks.\"0\".entries[0].cardinal_rotation, "
                                ".export_preset.gil_runmode]"));

    // A worker status other than 0 comes back unchanged as the result's error.
    for (int status : {1, 3}) {
        r = run(videoParameters("/media/a.MP4"), FakeExportWorker::Script({}, status));
        EXPECT_EQ(status, r.Error);
    }
}

TEST_F(ShareTranscode, NotEnoughSpaceStartsNoJob) {
    // 400 million bytes are refused for a source of 50 million, while further down 600 million are
    // enough for one of 1000.
    m_transcoder->freeBytes = [] { return uint64_t(400000000); };
    m_file->setFileSize(50000000);
    // Called directly and without a serving worker, since it must return before a job is sent.
    const TranscodeResult r = m_transcoder->Transcode(videoParameters("/media/a.MP4"));
    EXPECT_EQ(5, r.Error);
    EXPECT_EQ("", r.TargetFilepath);
    // The next job is the first one dispatched.
    m_transcoder->freeBytes = [] { return uint64_t(600000000); };
    m_file->setFileSize(1000);
    EXPECT_EQ(3, run(videoParameters("/media/a.MP4"), FakeExportWorker::Script({}, 3)).Error);
    // The second run was dispatched, so a count of one proves that the refused one sent nothing.
    EXPECT_EQ(1u, m_worker->dispatches());
}

TEST_F(ShareTranscode, ASilentWorkerIsGivenUp) {
    // The worker reports 50 percent and then never sends a status. The transcoder ends the run
    // with error 3 and tells the worker to cancel.
    const TranscodeResult r = run(videoParameters("/media/a.MP4"), FakeExportWorker::Script({50}, -1));
    EXPECT_EQ(3, r.Error);
    EXPECT_TRUE(m_worker->sawCommand("/command/cancel"));
}

// Progress that reaches the transcoder before its job ends reaches the
// callback at even percentages. Each job throttles on its own: a second job's
// first report at the percentage where the first one stopped still counts.
TEST_F(ShareTranscode, ProgressIsThrottledPerJob) {
    RecordingProgress progress;
    m_transcoder->setCallback(&progress);
    // Builds a hook that holds the status back until the given number of reports has arrived, so
    // the job cannot end before its progress is seen.
    auto waitFor = [&](size_t count) {
        return [&progress, count] {
            EXPECT_TRUE(kztest::eventually([&] { return progress.values().size() >= count; }, 10000));
        };
    };
    // Of 1, 2, 3, 4, 4 the odd values and the repeated 4 are dropped, which leaves 2 and 4. Status
    // 3 ends the job without an output file.
    FakeExportWorker::Script first({1, 2, 3, 4, 4}, 3);
    first.beforeStatus = waitFor(2);
    run(videoParameters("/media/a.MP4"), first);
    EXPECT_EQ((std::vector<double>{2, 4}), progress.values());

    // The recorder still holds two values from the first job, so the hook waits for a third. If
    // the last percentage carried over, this 4 would be dropped as a repeat.
    FakeExportWorker::Script second({4}, 3);
    second.beforeStatus = waitFor(3);
    run(videoParameters("/media/a.MP4"), second);
    // The recorder is local and is gone before the fixture's transcoder, so it must be taken out
    // first.
    m_transcoder->clearCallback();
    EXPECT_EQ((std::vector<double>{2, 4, 4}), progress.values());
}

// The worker reports as soon as it has the job; a transcoder whose thread
// stalls right after starting the job must already be listening then.
TEST_F(ShareTranscode, AReportSentAsTheJobGoesOutIsNotLost) {
    SubscribeHoldingRelay relay(m_broker.port());
    ASSERT_NE(0, relay.port());
    KXMsgBus bus("share_relayed", "127.0.0.1", relay.port());
    ASSERT_EQ(0, bus.connect());
    {
        // The inner scope destroys this transcoder before its bus disconnects.
        ShareTranscoderMsgBus transcoder(&bus, m_dir.file("relayed"), 3000);
        transcoder.freeBytes = [] { return uint64_t(1) << 40; };
        RecordingProgress progress;
        transcoder.setCallback(&progress);
        FakeExportWorker::Script script({4}, 3);
        script.beforeStatus = [&] {
            // By now the report has been published. A subscription sent after the job would still
            // have been held and the 4 missed; releasing here lets the rest of the exchange go
            // through.
            relay.release();
            EXPECT_TRUE(kztest::eventually([&] { return !progress.values().empty(); }, 10000));
        };
        run(videoParameters("/media/a.MP4"), script, nullptr, &transcoder);
        transcoder.clearCallback();
        EXPECT_EQ((std::vector<double>{4}), progress.values());
    }
    bus.disconnect();
}

TEST_F(ShareTranscode, MergeBringsBackTheMetadataTrack) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg missing";
    const std::string camera = kzmedia::cameraClip(1.0);
    ASSERT_FALSE(camera.empty());
    TranscodeParameters p = videoParameters(camera);
    // A second name asks for a merge: the export is written under the first name and the merged
    // file under this one.
    p.MergePath = "Z_2_1920x1080.mp4";
    FakeExportWorker::Script script;
    script.source = camera;
    const TranscodeResult r = run(p, script);
    ASSERT_EQ(0, r.Error);
    EXPECT_EQ(m_dir.file("uploadtemp/Z_2_1920x1080.mp4"), r.TargetFilepath);
    EXPECT_EQ("Z_2_1920x1080.mp4", m_file->getUploadPath());
    struct stat st;
    // The plain transcode is removed once the merge has taken its place.
    EXPECT_NE(0, ::stat(m_dir.file("uploadtemp/Z_1_1920x1080.mp4").c_str(), &st));
    // Lists the type and handler name of each stream, which shows whether the camera's data track
    // is back.
    const std::string tracks =
        kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type:stream_tags=handler_name",
                            "-of", "csv=p=0", r.TargetFilepath})
            .output;
    EXPECT_NE(std::string::npos, tracks.find("Kavex MET")) << tracks;
    EXPECT_NE(std::string::npos, tracks.find("data")) << tracks;
}

// A source without the camera's metadata track is not merged: the upload
// stays the transcode itself.
TEST_F(ShareTranscode, ASourceWithoutAMetadataTrackIsNotMerged) {
    if (!kztest::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const std::string plain = m_dir.file("plain.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(plain, 0.5, 320, 240));
    TranscodeParameters p = videoParameters(plain);
    p.MergePath = "Z_2_1920x1080.mp4";
    // Set beforehand so that the test can tell that a skipped merge leaves the upload path alone.
    m_file->setUploadPath("Z_1_1920x1080.mp4");
    FakeExportWorker::Script script;
    script.source = plain;
    const TranscodeResult r = run(p, script);
    ASSERT_EQ(0, r.Error);
    EXPECT_EQ(m_dir.file("uploadtemp/Z_1_1920x1080.mp4"), r.TargetFilepath);
    EXPECT_EQ("Z_1_1920x1080.mp4", m_file->getUploadPath());
    struct stat st;
    // The transcode must still be there although a merge name was given, and nothing may be left
    // under that name.
    EXPECT_EQ(0, ::stat(r.TargetFilepath.c_str(), &st));
    EXPECT_NE(0, ::stat(m_dir.file("uploadtemp/Z_2_1920x1080.mp4").c_str(), &st));
}

}  // namespace
