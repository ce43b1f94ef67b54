#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <fcntl.h>

#include <condition_variable>

#include "../src/media_folder_indexer.h"
#include "app-desktop/mediafolderservice/media_folder_service.h"
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "folder_test_support.h"
#include "plugin/proxies/media_folder_proxy.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/analytics.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/json.h"
#include "testsupport/analytics/recording_analytics.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"

extern char** environ;

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;
using KXMessageBus::jsonWireText;

namespace {

const char* kIndexUser = "kavex-index";
const char* kIndexPassword = "index-secret";
const char* kAlreadyHeld = "Media already existed in database";

std::string textOf(const std::string& bytes) {
    std::string t = bytes;
    while (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
}

std::vector<std::string> linesOf(const char* variable) {
    std::vector<std::string> out;
    const char* file = getenv(variable);
    if (!file) return out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The media service as far as indexing uses it, as a process of its own:
// answers the folder-contents query from $KZ_FAKE_LIBRARY ("url|zemi" lines,
// after publishing them as a foreign media-information message when
// $KZ_FAKE_FOREIGN is set) and each add request by file name from
// $KZ_FAKE_OUTCOMES ("name code text"; code "none" gives no answer; 0 by
// default). With $KZ_FAKE_STOP_AT=n:topic it publishes on topic before answering the n-th add.
class ScriptedMediaService : public KXMsgBusClient {
public:
    explicit ScriptedMediaService(KXMsgBus* bus) : KXMsgBusClient(bus, "media") {
        for (const std::string& line : linesOf("KZ_FAKE_OUTCOMES")) {
            std::istringstream in(line);
            std::string name, code, text;
            in >> name >> code;
            std::getline(in >> std::ws, text);
            m_outcomes[name] = {code, text};
        }
        for (const std::string& line : linesOf("KZ_FAKE_LIBRARY")) {
            KXSerializableMedia m;
            m.setUrl(line.substr(0, line.find('|')));
            m.setZemi(line.find('|') == std::string::npos ? "" : line.substr(line.find('|') + 1));
            m_library.push_back(m);
        }
        if (const char* stop = getenv("KZ_FAKE_STOP_AT")) {
            m_stopAt = atoi(stop);
            m_stopTopic = strchr(stop, ':') + 1;
        }
    }
    ~ScriptedMediaService() override { detach(); }
    void onConnect(int) override {
        subscribe("kavex/media/command/mediaadd", 2);
        subscribe("kavex/media/command/mediareq", 2);
        publish("kavex/media/command/ready", KXMsgBusMessage("true", 4, 2, 1));
    }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) override {
        const std::string text = textOf(message->getPayload());
        KXMsgFolderContentsReq contents;
        KXMsgAddMediaReq add;
        if (contents.deserialize(text)) {
            if (getenv("KZ_FAKE_FOREIGN")) {
                KXMsgMediaInfo foreign;
                for (const auto& m : m_library) foreign.addMedia(m);
                publishMessage(&foreign, false, 2);
            }
            KXMsgFolderContentsResponseInfo answer;
            if (contents.getParentZemi().empty())
                for (const auto& m : m_library) answer.addMedia(m);
            reply(&contents, &answer);
        } else if (add.deserialize(text)) {
            const bool stopHere = ++m_adds == m_stopAt;
            if (stopHere) {
                // The user's choice on the alert's call to action, or a plain quit command.
                KXMsgAlertCTAWithAlertId choice;
                const std::string payload = m_stopTopic.find("cancelIndex") != std::string::npos ? choice.serialize() : "{}";
                publish(m_stopTopic, KXMsgBusMessage(payload.c_str(), int(payload.size()), 2, 0));
            }
            const auto it = m_outcomes.find(makeFileURI(add.getPath())->getFileName());
            const std::pair<std::string, std::string> outcome = it == m_outcomes.end() ? std::make_pair(std::string("0"), std::string()) : it->second;
            if (outcome.first == "none") return;
            KXMsgMediaAdded added;
            KXSerializableMedia media;
            media.setUrl(add.getPath());
            added.setMedia(media);
            KXMsgReturnCode rc;
            rc.setCode(std::stoi(outcome.first));
            rc.setDebugMessage(outcome.second);
            added.setReturnCode(rc);
            if (!stopHere) {
                publishMessage(&added, false, 2);
                return;
            }
            // The choice goes out first and the answer later, from a thread of its own (this
            // one sends nothing until it returns), so even a busy machine sees the choice first.
            auto later = std::make_shared<KXMsgMediaAdded>(added);
            std::thread([this, later] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                publishMessage(later.get(), false, 2);
            }).detach();
        }
    }

private:
    std::map<std::string, std::pair<std::string, std::string>> m_outcomes;
    std::vector<KXSerializableMedia> m_library;
    int m_adds = 0, m_stopAt = 0;
    std::string m_stopTopic;
};

KZTEST_CHILD_ROLE(ScriptedMediaService) {
    KXMsgBus bus("mediascript", "127.0.0.1", atoi(getenv("KZ_FAKE_PORT")), kIndexUser, kIndexPassword);
    ScriptedMediaService service(&bus);
    if (bus.connect() != 0) return 2;
    for (;;) pause();
}

// A number after "key" in a JSON text (quoted or not); -1 when absent.
long long numberAfter(const std::string& text, const std::string& key) {
    size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return -1;
    at = text.find_first_of("0123456789-", text.find(':', at));
    return at == std::string::npos ? -1 : std::stoll(text.substr(at));
}

struct Alert {
    std::string name;
    uint64_t id = 0;
    std::map<std::string, std::string> parameters;
    bool cancelOffered = false;
    std::string param(const std::string& key) const {
        auto it = parameters.find(key);
        return it == parameters.end() ? std::string() : it->second;
    }
};

struct FinishedRun {
    std::vector<KXMsgAddMediaReq> adds;
    std::vector<KXMsgMediaRemoveRequest> removes;
    std::vector<Alert> alerts;
    std::vector<std::string> analytics;  // payload texts
    long long folderCount = -1;

    std::vector<std::string> addedNames() const {
        std::vector<std::string> out;
        for (const auto& a : adds) out.push_back(makeFileURI(a.getPath())->getFileName());
        return out;
    }
    std::string event(const std::string& type) const {
        for (const auto& a : analytics)
            if (a.find("\"" + type + "\"") != std::string::npos) return a;
        return {};
    }
};

// The folder service, the real alert service and a scripted media service as
// processes of their own on a real broker; runs asked for through the pages' proxy.
class FolderIndexing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg")) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "ffmpeg missing";
        }
        ASSERT_TRUE(m_broker.running());
        kztest::useServiceFolders(m_dir, kIndexUser, kIndexPassword);
        ASSERT_TRUE(m_observer.ok());
        ASSERT_EQ(m_bus.connect(), 0);
        m_alertPid = start(ALERT_SERVICE_PROGRAM, "kavex/alert/command/ready");
    }
    void TearDown() override {
        m_bus.disconnect();
        for (pid_t* pid : {&m_folderPid, &m_mediaPid, &m_alertPid}) {
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
            }
        }
    }
    pid_t start(const char* program, const char* readyTopic) {
        kztest::MqttObserver ready(m_broker.port(), {readyTopic}, kIndexUser, kIndexPassword);
        const std::string port = std::to_string(m_broker.port());
        std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(port.c_str()), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ), 0);
        kztest::ObservedMessage m;
        EXPECT_TRUE(ready.waitFor([&](const auto& all) {
            for (const auto& x : all)
                if (x.bytes.compare(0, 4, "true") == 0) return true;
            return false;
        }, 20000).size() > 0) << program;
        return pid;
    }
    // The scripted media service; outcomes and library as lines (see above), extra "NAME=value" entries.
    void startMedia(const std::vector<std::string>& outcomes, const std::vector<std::string>& library,
                    std::vector<std::string> env = {}) {
        std::string o, l;
        for (const auto& x : outcomes) o += x + "\n";
        for (const auto& x : library) l += x + "\n";
        ASSERT_TRUE(kztest::writeFile(m_dir.file("outcomes"), o));
        ASSERT_TRUE(kztest::writeFile(m_dir.file("library"), l));
        env.push_back("KZ_FAKE_PORT=" + std::to_string(m_broker.port()));
        env.push_back("KZ_FAKE_OUTCOMES=" + m_dir.file("outcomes"));
        env.push_back("KZ_FAKE_LIBRARY=" + m_dir.file("library"));
        // A retained "true" of an earlier media service would pass for this one's.
        ASSERT_TRUE(m_observer.publish("kavex/media/command/ready", "", 2, true));
        kztest::MqttObserver ready(m_broker.port(), {"kavex/media/command/ready"}, kIndexUser, kIndexPassword);
        m_mediaPid = kztest::spawnChildRole("ScriptedMediaService", env);
        ASSERT_GT(m_mediaPid, 0);
        ASSERT_TRUE(ready.waitForTopic("kavex/media/command/ready", nullptr, 20000));
    }
    void startFolderService() { m_folderPid = start(MEDIA_FOLDER_SERVICE_PROGRAM, "kavex/mediafolder/status/ready"); }

    // Asks for a run and collects what it did once its end is announced.
    FinishedRun index(const std::string& folder) {
        m_observer.clear();
        m_folders.indexFolder(makeFileURI(folder));
        return collect();
    }
    FinishedRun collect() {
        const auto all = m_observer.waitFor([](const std::vector<kztest::ObservedMessage>& now) {
            for (const auto& m : now)
                if (m.topic == "kavex/mediafolder/status/indexFinished") return true;
            return false;
        }, 60000);
        FinishedRun run;
        for (const auto& m : all) {
            const std::string text = textOf(m.bytes);
            if (m.topic == "kavex/mediafolder/status/indexFinished") {
                run.folderCount = numberAfter(text, "folderCount");
            } else if (m.topic == "kavex/alert/command/alertresponse") {
                KXMsgAlertNewDisplay display;
                if (!display.deserialize(text)) continue;
                Alert a;
                a.name = display.alert().getAlertId();
                a.id = display.alert().getId();
                const KXAlertParameters parameters = display.alert().getAlertParameters();
                for (const auto& p : parameters.parameters()) a.parameters[p.first] = p.second;
                a.cancelOffered = text.find("kavex/mediafolder/command/cancelIndex") != std::string::npos;
                run.alerts.push_back(a);
            } else if (m.topic.rfind("kavex/analytics/", 0) == 0) {
                ZMR::KXMsgAnalyticsEvent event;
                if (event.deserialize(text)) run.analytics.push_back(event.getPayload());
            } else {
                KXMsgAddMediaReq add;
                KXMsgMediaRemoveRequest remove;
                if (add.deserialize(text)) {
                    if (!add.getPath().empty()) run.adds.push_back(add);  // the media service's own updates carry none
                }
                else if (remove.deserialize(text)) run.removes.push_back(remove);
            }
        }
        return run;
    }
    // Waits until the alert service has shown an alert of this name; its last display.
    // The alert of that name; with an id, only that run's (an earlier run's alert may come late).
    Alert waitAlert(const std::string& name, uint64_t id = 0) {
        Alert found;
        m_observer.waitFor([&](const std::vector<kztest::ObservedMessage>& now) {
            for (const auto& m : now) {
                KXMsgAlertNewDisplay d;
                if (m.topic == "kavex/alert/command/alertresponse" && d.deserialize(textOf(m.bytes)) &&
                    d.alert().getAlertId() == name && (id == 0 || d.alert().getId() == id)) {
                    found.name = name;
                    const KXAlertParameters parameters = d.alert().getAlertParameters();
                    for (const auto& p : parameters.parameters()) found.parameters[p.first] = p.second;
                }
            }
            return !found.name.empty();
        }, 20000);
        return found;
    }
    std::string folder(const std::string& relative) {
        const std::string path = m_dir.file("media/" + relative);
        std::filesystem::create_directories(path);
        return path;
    }
    static void copy(const std::string& from, const std::string& to) {
        ASSERT_FALSE(from.empty());
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }

    kztest::MosquittoBroker m_broker{kIndexUser, kIndexPassword};
    kztest::TempDir m_dir;
    kztest::MqttObserver m_observer{m_broker.port(),
                                    {"kavex/mediafolder/status/#", "kavex/alert/command/alertresponse",
                                     "kavex/media/command/mediaadd", "kavex/media/command/mediareq",
                                     "kavex/analytics/command/#"},
                                    kIndexUser, kIndexPassword};
    KXMsgBus m_bus{"settings", "127.0.0.1", m_broker.port(), kIndexUser, kIndexPassword};
    struct NoEvents : KXMediaFolderServiceCallback {} m_none;
    MediaFolderServiceMsgBusProxy m_folders{&m_bus, &m_none};
    pid_t m_folderPid = -1, m_mediaPid = -1, m_alertPid = -1;
};

const std::string kBurstNote = std::string(2, '\0') + std::string("\x02\0\0\0", 4) + std::string(4, '\0');
const std::string kStillNote(10, '\0');

TEST_F(FolderIndexing, CameraFolderIsAddedInOrderWithGroups) {
    const std::string dir = folder("card");
    const std::string clip = kzmedia::cameraClip();
    for (const char* name : {"KX020001.MP4", "KAVX0001.MP4", "KX010001.MP4"}) copy(clip, dir + "/" + name);
    const std::string burst = kzmedia::makerNoteJpeg("Kavex", kBurstNote);
    for (int i = 10; i >= 1; --i) {
        char name[32];
        std::snprintf(name, sizeof name, "/K001%04d.JPG", i);
        copy(burst, dir + name);
    }
    copy(kzmedia::makerNoteJpeg("Acme", kStillNote), dir + "/OTHER001.JPG");
    for (const char* name : {"a.WAV", "b.KXR", "c.SES", "notes.txt"}) ASSERT_TRUE(kztest::writeFile(dir + "/" + name, "x"));
    std::filesystem::create_directories(dir + "/Cloud Media");
    copy(clip, dir + "/Cloud Media/KAVX0002.MP4");
    const std::string empty = folder("empty");
    startMedia({}, {});
    startFolderService();

    const FinishedRun run = index(dir);
    std::vector<std::string> expected = {"KAVX0001.MP4", "KX010001.MP4", "KX020001.MP4"};
    for (int i = 1; i <= 10; ++i) expected.push_back("K001" + std::string(i < 10 ? "000" : "00") + std::to_string(i) + ".JPG");
    EXPECT_EQ(run.addedNames(), expected);
    // The later chapters join their recording's first file.
    std::string recordingZemi;
    ASSERT_EQ(ZEMICalculator().Calculate(dir + "/KAVX0001.MP4", &recordingZemi), 0u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(run.adds[i].getParentzemi(), i == 0 ? "" : recordingZemi) << expected[i];
    std::string firstZemi;
    ASSERT_EQ(ZEMICalculator().Calculate(dir + "/K0010001.JPG", &firstZemi), 0u);
    for (size_t i = 3; i < run.adds.size(); ++i) {
        EXPECT_EQ(run.adds[i].getParentzemi(), i == 3 ? "" : firstZemi) << expected[i];
        EXPECT_EQ(run.adds[i].getType() + "/" + run.adds[i].getSubtype(), "photo/burst");
        EXPECT_EQ(run.adds[i].getFolder(), dir);
    }
    EXPECT_EQ(run.adds[0].getType() + "/" + run.adds[0].getSubtype(), "video/video");
    std::string listing;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) listing += e.path().string() + "\n";
    EXPECT_EQ(run.folderCount, 18) << "every candidate, the skipped cloud copy included\n" << listing;

    // The alert service shows the alerts after the run's end may have been announced.
    const Alert done = waitAlert("MFS130");
    EXPECT_EQ(done.parameters, (std::map<std::string, std::string>{
                                   {"current_count", "13"}, {"prevent_zero_index_alert", "0"},
                                   {"detail", "1 file was left out, as not from a Kavex camera: OTHER001.JPG"}}));
    const FinishedRun all = collect();
    ASSERT_GE(all.alerts.size(), 2u);
    EXPECT_EQ(all.alerts.front().name, "MFS128");
    EXPECT_TRUE(all.alerts.front().cancelOffered);
    const std::string finish = all.event("index_folder_finish");
    ASSERT_FALSE(finish.empty());
    const std::map<std::string, long long> metrics = {
        {"total_videos_metric", 0},          {"total_chapter_video_metric", 1}, {"total_videos_thumbnails_metric", 2},
        {"total_burst_images_metric", 10},   {"total_burst_metric", 1},         {"total_non_kavex_skipped_metric", 1},
        {"total_clarisk_audio_metric", 1},   {"total_raw_picture_metric", 1},   {"total_session_metric", 1},
        {"total_pictures_metric", 0},        {"total_error_metric", 0},         {"total_looping_video_metric", 0}};
    for (const auto& m : metrics) EXPECT_EQ(numberAfter(finish, m.first), m.second) << m.first;
    EXPECT_GT(numberAfter(finish, "source_files_size_bytes_metric"), 0);
    EXPECT_GT(numberAfter(finish, "target_drive_capacity_bytes_metric"), 0);
    EXPECT_EQ(numberAfter(all.event("index_prune_finish"), "total_file_metric"), 18);

    // An empty folder: count 0, no alert, no analytics.
    const FinishedRun none = index(empty);
    EXPECT_EQ(none.folderCount, 0);
    EXPECT_TRUE(none.alerts.empty() && none.analytics.empty() && none.adds.empty());
}

// Each outcome of the media service for one video and one photo, and what
// the run makes of it.
TEST_F(FolderIndexing, OutcomesDecideCountsAndAlert) {
    struct Case {
        const char* name;
        std::string outcome;  // "code text" for both files
        int added, errors;
        std::string why;
    } cases[] = {
        {"added", "0", 2, 0, ""},
        {"already held", std::string("1 ") + kAlreadyHeld, 1, 0, ""},
        {"time-out", "none", 0, 2, "the media library did not answer in time"},
        {"refused", "2 bad file", 0, 2, "bad file"},
        {"database", "7 database is locked", 0, 2, "database is locked"},
    };
    std::vector<std::string> outcomes;
    const std::string clip = kzmedia::cameraClip();
    const std::string still = kzmedia::makerNoteJpeg("Kavex", kStillNote);
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        const std::string dir = folder("case" + std::to_string(n));
        copy(clip, dir + "/KAVX000" + std::to_string(n) + ".MP4");
        copy(still, dir + "/KAVX000" + std::to_string(n) + ".JPG");
        for (const char* ext : {".MP4", ".JPG"}) outcomes.push_back("KAVX000" + std::to_string(n) + ext + " " + c.outcome);
    }
    startMedia(outcomes, {});
    startFolderService();
    n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE(c.name);
        const FinishedRun run = index(m_dir.file("media/case" + std::to_string(n)));
        EXPECT_EQ(run.adds.size(), 2u);
        uint64_t runAlert = 0;
        for (const Alert& a : run.alerts)
            if (a.name == "MFS128") runAlert = a.id;
        ASSERT_NE(runAlert, 0u) << "the run's progress alert";
        const Alert done = waitAlert(c.errors ? "MFS127" : "MFS130", runAlert);
        EXPECT_EQ(done.param("current_count"), std::to_string(c.added));
        EXPECT_EQ(done.param("error_count"), c.errors ? std::to_string(c.errors) : "");
        EXPECT_EQ(done.param("total_count"), c.errors ? "2" : "");
        // The alert's detail names each file that was not added, and why.
        const std::string number = std::to_string(n);
        EXPECT_EQ(done.param("detail"), c.errors ? "KAVX000" + number + ".MP4: " + c.why + "\nKAVX000" + number + ".JPG: " + c.why
                                                 : "");
        const std::string finish = collect().event("index_folder_finish");
        EXPECT_EQ(numberAfter(finish, "total_videos_thumbnails_error_metric"), c.errors ? 1 : 0);
        EXPECT_EQ(numberAfter(finish, "total_pictures_thumbnails_error_metric"), c.errors ? 1 : 0);
    }
}

// A run nobody asked for (a watch, the import folder) that adds nothing shows no alert in the pages; a run
// the user asked for meanwhile must not lend it its own "tell me even of nothing".
TEST_F(FolderIndexing, EachRunKeepsItsOwnWishForAnAlertOfNothing) {
    const std::string held = folder("held"), fresh = folder("fresh");
    const std::string clip = kzmedia::cameraClip();
    copy(clip, held + "/KAVX0001.MP4");
    copy(clip, fresh + "/KAVX0002.MP4");
    startMedia({}, {held + "/KAVX0001.MP4|held-zemi"});
    startFolderService();
    m_observer.clear();
    KXMessageBus::MediaFolderService::KXIndexFolderMsg unasked;
    unasked.setFolder(makeFileURI(held));
    unasked.setPreventZeroAlert(true);
    ASSERT_TRUE(m_observer.publish("kavex/mediafolder/command/indexFolder", unasked.serialize()));
    m_folders.indexFolder(makeFileURI(fresh));
    std::map<std::string, std::string> preventByCount;  // current_count -> prevent_zero_index_alert
    m_observer.waitFor([&](const std::vector<kztest::ObservedMessage>& now) {
        preventByCount.clear();
        for (const auto& m : now) {
            KXMsgAlertNewDisplay d;
            if (m.topic != "kavex/alert/command/alertresponse" || !d.deserialize(textOf(m.bytes)) ||
                d.alert().getAlertId() != "MFS130")
                continue;
            std::map<std::string, std::string> p;
            const KXAlertParameters parameters = d.alert().getAlertParameters();
            for (const auto& x : parameters.parameters()) p[x.first] = x.second;
            preventByCount[p["current_count"]] = p["prevent_zero_index_alert"];
        }
        return preventByCount.size() == 2;
    }, 60000);
    EXPECT_EQ(preventByCount, (std::map<std::string, std::string>{{"0", "1"}, {"1", "0"}}));
}

// Plain videos (no camera metadata) are left out by rule: the finish alert says how many and which, beside
// the file that could not be read, so that the user knows why the library did not take them.
TEST_F(FolderIndexing, LeftOutFilesAreNamedInTheAlertBesideTheUnreadableOne) {
    const std::string dir = folder("plain");
    copy(kzmedia::cameraClip(), dir + "/KAVX0001.MP4");
    struct Plain {
        const char* name;
        std::vector<std::string> encode;
    } plain[] = {
        {"h264.MP4", {"-c:v", "libx264", "-c:a", "aac"}},
        {"hevc.MP4", {"-c:v", "libx265", "-c:a", "aac"}},
        {"silent.MP4", {"-c:v", "libx264", "-an"}},
        {"\xC3\x89t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC.MP4", {"-c:v", "libx264", "-c:a", "aac"}},
    };
    for (const Plain& p : plain) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:d=1",
                                         "-f", "lavfi", "-i", "sine=d=1"};
        argv.insert(argv.end(), p.encode.begin(), p.encode.end());
        argv.insert(argv.end(), {"-pix_fmt", "yuv420p", dir + "/" + p.name});
        ASSERT_EQ(kztest::runCommand(argv).exitCode, 0) << p.name;
    }
    ASSERT_TRUE(kztest::writeFile(dir + "/broken.MP4", std::string(4096, '\x5a')));
    startMedia({}, {});
    startFolderService();
    const FinishedRun run = index(dir);
    EXPECT_EQ(run.addedNames(), std::vector<std::string>{"KAVX0001.MP4"});
    const Alert done = waitAlert("MFS127");
    EXPECT_EQ(done.param("current_count"), "1");
    EXPECT_EQ(done.param("total_count"), "6");
    EXPECT_EQ(done.param("error_count"), "1");
    const std::string detail = done.param("detail");
    EXPECT_EQ(detail.rfind("broken.MP4: it cannot be read as a video\n4 files were left out, as not from a Kavex camera: ", 0),
              0u) << detail;
    for (const Plain& p : plain) EXPECT_NE(detail.find(p.name), std::string::npos) << p.name << " in " << detail;
}

// A cancel from the alert's call to action ends the run after the current
// file; a quit ends the process within one file, with exit code 0.
TEST_F(FolderIndexing, CancelAndQuitEndARunAfterTheCurrentFile) {
    const std::string dir = folder("many");
    const std::string clip = kzmedia::cameraClip();
    for (int i = 1; i <= 6; ++i) copy(clip, dir + "/KAVX000" + std::to_string(i) + ".MP4");
    startMedia({}, {}, {"KZ_FAKE_STOP_AT=2:kavex/mediafolder/command/cancelIndex"});
    startFolderService();
    const FinishedRun cancelled = index(dir);
    // The choice reaches the endpoint beside the second file's outcome, which
    // travels to another client: the run ends after that file or, on a busy
    // machine, a few files later, but never goes through the whole folder.
    const std::vector<std::string> names = cancelled.addedNames();
    const std::vector<std::string> all = {"KAVX0001.MP4", "KAVX0002.MP4", "KAVX0003.MP4",
                                          "KAVX0004.MP4", "KAVX0005.MP4", "KAVX0006.MP4"};
    ASSERT_GE(names.size(), 2u);
    ASSERT_LT(names.size(), all.size());
    EXPECT_EQ(names, std::vector<std::string>(all.begin(), all.begin() + names.size()));
    EXPECT_EQ(cancelled.folderCount, 6) << "the candidates, not the files added";
    EXPECT_EQ(waitAlert("MFS130").param("current_count"), std::to_string(names.size()));

    kill(m_mediaPid, SIGKILL);
    waitpid(m_mediaPid, nullptr, 0);
    startMedia({}, {}, {"KZ_FAKE_STOP_AT=2:kavex/mediafolder/command/quit"});
    m_observer.clear();
    m_folders.indexFolder(makeFileURI(dir));
    const int status = kztest::waitChild(m_folderPid, 30000);
    m_folderPid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int adds = 0;
    std::string topics;
    for (const auto& m : m_observer.messages()) {
        adds += m.topic == "kavex/media/command/mediaadd";
        topics += m.topic + "\n";
    }
    EXPECT_TRUE(adds >= 2 && adds < 6) << topics;
}

// Stage 1 removes only records under the folder whose files are gone, using
// the run's own reply; a missing folder (an unmounted volume) removes nothing.
TEST_F(FolderIndexing, OnlyGoneFilesUnderTheFolderAreRemoved) {
    const std::string dir = folder("kept");
    copy(kzmedia::cameraClip(), dir + "/KAVX0001.MP4");
    const std::string gone = dir + "/KAVX0009.MP4", other = m_dir.file("media/elsewhere/KAVX0005.MP4");
    startMedia({}, {dir + "/KAVX0001.MP4|z1", gone + "|z9", dir + "/../escaped/KAVX0004.MP4|z4", other + "|z5",
                    "https://cloud.example/KAVX0006.MP4|z6", "|z7", dir + "|z8"},
               {"KZ_FAKE_FOREIGN=1"});
    startFolderService();
    const FinishedRun run = index(dir);
    ASSERT_EQ(run.removes.size(), 1u);
    EXPECT_EQ(run.removes[0].getFilePath(), gone);
    EXPECT_EQ(run.removes[0].getZemi(), "z9");
    EXPECT_TRUE(run.adds.empty()) << "the file the library holds is not added again";
    const std::string deleted = collect().event("index_end_delete");
    EXPECT_EQ(numberAfter(deleted, "total_videos_metric"), 1);
    // The first run's summary is shown by the alert service after the run ends;
    // it must not be taken for the second run's.
    EXPECT_EQ(waitAlert("MFS130").name, "MFS130");

    const FinishedRun unmounted = index(m_dir.file("media/unplugged/DCIM"));
    EXPECT_EQ(unmounted.folderCount, 0);
    EXPECT_TRUE(unmounted.removes.empty() && unmounted.alerts.empty());
}

// Photos of the oldest model carry no sub-type: the folder's count of the
// sequence decides.
TEST_F(FolderIndexing, OldestModelPhotosAreGroupedByCount) {
    const std::string old = kzmedia::makerNoteJpeg("Kavex", kStillNote, "VIRO3 ");
    const std::string five = folder("five"), six = folder("six");
    for (int i = 1; i <= 6; ++i) {
        if (i <= 5) copy(old, five + "/K001000" + std::to_string(i) + ".JPG");
        copy(old, six + "/K001000" + std::to_string(i) + ".JPG");
    }
    copy(old, six + "/K001A001.JPG");
    startMedia({}, {});
    startFolderService();
    for (const auto& c : {std::make_pair(five, "burst"), std::make_pair(six, "timelapse")}) {
        const FinishedRun run = index(c.first);
        ASSERT_GE(run.adds.size(), 5u);
        for (const auto& add : run.adds) {
            const std::string name = makeFileURI(add.getPath())->getFileName();
            EXPECT_EQ(add.getSubtype(), name == "K001A001.JPG" ? "still" : c.second) << name;
        }
    }
}

// Analytics that hold the run at the start of its walk until the endpoint has been told to quit.
class WalkGate : public kztest::RecordingAnalytics {
public:
    void reportIndexScanStart(std::string session) override {
        RecordingAnalytics::reportIndexScanStart(session);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        // The quit comes from another thread without a word to us: looked at every few milliseconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(m_quitting && m_quitting()) && std::chrono::steady_clock::now() < deadline)
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_entered; });
    }
    void holdUntil(std::function<bool()> quitting) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quitting = std::move(quitting);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    std::function<bool()> m_quitting;
};

// Quitting while a run is about to walk a folder of 100,000 files: the walk
// sees the quit and ends at once instead of listing the whole folder.
TEST(FolderIndexingQuit, TheWalkOfALargeFolderEndsAtTheQuit) {
    kztest::MosquittoBroker broker;
    ASSERT_TRUE(broker.running());
    kztest::TempDir dir;
    const std::string big = dir.file("big");
    std::filesystem::create_directories(big);
    constexpr int kFiles = 100000;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/KAVX%06d.MP4", i);
        const int fd = ::open((big + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Both sides announce themselves once subscribed: the run starts only after that.
    kztest::MqttObserver observer(broker.port(), {"kavex/mediafolder/status/#", "kavex/media/command/ready"});
    ASSERT_TRUE(observer.ok());
    KXMsgBus mediaBus("mediascript", "127.0.0.1", broker.port());
    ScriptedMediaService media(&mediaBus);
    ASSERT_EQ(mediaBus.connect(), 0);
    ASSERT_TRUE(observer.waitForTopic("kavex/media/command/ready", nullptr, 20000));

    mftest::SyntheticMounts mounts;
    WalkGate gate;
    MediaFolderOptions options;
    options.databasePath = dir.file("MediaFolders.db");
    options.mounts = mounts.factory();
    options.analytics = &gate;
    KXMsgBus bus("mediafolder", "127.0.0.1", broker.port());
    auto endpoint = std::make_unique<KXMediaFolderServiceMsgBusClient>(&bus, std::move(options));
    gate.holdUntil([&] { return endpoint->quitRequested(); });
    ASSERT_EQ(bus.connect(), 0);
    ASSERT_TRUE(observer.waitForTopic("kavex/mediafolder/status/ready", nullptr, 20000));
    KXMessageBus::MediaFolderService::KXIndexFolderMsg request;
    request.setFolder(makeFileURI(big));
    ASSERT_TRUE(observer.publish("kavex/mediafolder/command/indexFolder", request.serialize()));

    ASSERT_TRUE(gate.waitEntered());
    endpoint->stopEvents();
    bus.disconnect();
    endpoint.reset();  // waits for the run

    std::string scanned;
    for (const std::string& line : gate.take())
        if (line.find("|index_scan_finish|") != std::string::npos) scanned = line;
    ASSERT_FALSE(scanned.empty());
    const size_t at = scanned.find("total_file_metric=");
    ASSERT_NE(at, std::string::npos) << scanned;
    EXPECT_LT(std::stoll(scanned.substr(at + 18)), kFiles) << scanned;
    mediaBus.disconnect();
}

// A callback whose quit the test raises; the stop byte stays down, as a
// command after the quit could leave it.
struct QuitCallback : MediaFolderCallback {
    std::atomic<bool> quit{false};
    std::atomic<int> finished{0};
    void indexFinished(int, const KavexFileURI&) override { ++finished; }
    void watchListChanged() override {}
    bool quitRequested() override { return quit; }
    bool cancelRequested() override { return false; }
    bool preventZeroAlert() override { return false; }
};

// Analytics that hold the first run to reach a step until opened.
class RunGate : public kztest::RecordingAnalytics {
public:
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_held > 0; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

protected:
    void holdFirst() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_held++) return;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_open = false;
};

// Holds the first run's worker after its walk: a run that hangs.
class ScanGate : public RunGate {
public:
    void reportIndexScanFinish(std::string session, uint64_t total) override {
        RecordingAnalytics::reportIndexScanFinish(session, total);
        holdFirst();
    }
};

// A run queued behind a hung one does not walk its folder once the quit has
// come, and the stop gives up on the hung run at its deadline.
TEST(FolderIndexingQuit, NoWalkStartsAfterTheQuitAndTheDeadlineEndsTheWait) {
    kztest::TempDir dir;
    const std::string folder = dir.file("media");
    std::filesystem::create_directories(folder);
    for (const char* name : {"/KAVX0001.MP4", "/KAVX0002.MP4", "/K0010001.JPG"})
        ASSERT_TRUE(kztest::writeFile(folder + name, "x"));
    ScanGate gate;
    QuitCallback callback;
    auto indexer = std::make_unique<MediaFolderIndexer>(nullptr, &gate);
    indexer->setStopWait(200);
    indexer->IndexFolderWithCallback(makeFileURI(folder), &callback);
    ASSERT_TRUE(gate.waitHeld());
    indexer->IndexFolderWithCallback(makeFileURI(folder), &callback);
    callback.quit = true;

    std::atomic<bool> stopped{false};
    int result = 0;
    std::thread stopper([&] {
        result = indexer->StopIndexing();
        stopped = true;
    });
    const bool ended = kztest::eventually([&] { return stopped.load(); }, 20000);
    gate.open();
    stopper.join();
    EXPECT_TRUE(ended) << "the stop waited past its deadline";
    EXPECT_EQ(-1, result);
    indexer.reset();  // waits for both runs
    EXPECT_EQ(2, callback.finished.load());

    std::vector<std::string> scans;
    for (const std::string& line : gate.take())
        if (line.find("|index_scan_finish|") != std::string::npos) scans.push_back(line);
    ASSERT_EQ(2u, scans.size());
    EXPECT_NE(scans[0].find("total_file_metric=3"), std::string::npos) << scans[0];
    EXPECT_NE(scans[1].find("total_file_metric=0"), std::string::npos) << "the queued run walked: " << scans[1];
}

// Holds the first run once it is recorded, before it asks the library for
// the folder's records.
class RecordedRunGate : public RunGate {
public:
    void reportIndexFolderStart(std::string session, std::string drive) override {
        RecordingAnalytics::reportIndexFolderStart(session, drive);
        holdFirst();
    }
};

// A media service that says it is ready while a run is recorded but still
// reads the library is no cue to start that folder again: only an import that
// did not end goes on.
TEST(FolderIndexingResume, ARunStillReadingTheLibraryIsNotTakenUpAgain) {
    kztest::TempDir dir;
    const std::string folder = dir.file("media");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(kztest::writeFile(folder + "/KAVX0001.MP4", "x"));
    RecordedRunGate gate;
    QuitCallback callback;
    MediaFolderIndexer indexer(nullptr, &gate, dir.file("IndexRuns.json"));
    std::mutex resumedLock;
    std::vector<std::string> resumed;
    indexer.setResume([&](const std::string& f, bool) {
        std::lock_guard<std::mutex> lock(resumedLock);
        resumed.push_back(f);
    });
    std::thread run([&] { indexer.IndexFolderWithCallback(makeFileURI(folder), &callback); });
    ASSERT_TRUE(gate.waitHeld());
    indexer.ResumeRecorded();
    gate.open();
    run.join();
    EXPECT_TRUE(kztest::eventually([&] { return callback.finished.load() == 1; }, 20000));
    std::lock_guard<std::mutex> lock(resumedLock);
    EXPECT_TRUE(resumed.empty()) << "taken up again: " << resumed.front();
}

// Through the real media service: the library holds the files, and a second
// run finds nothing new.
TEST_F(FolderIndexing, RealMediaServiceHoldsTheFilesAfterOneRun) {
    if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    const std::string dir = folder("real");
    copy(kzmedia::cameraClip(1.0), dir + "/KAVX0001.MP4");
    // The camera's second chapter of the first recording.
    copy(kzmedia::cameraClip(0.75), dir + "/KX010001.MP4");
    copy(kzmedia::cameraClip(0.5), dir + "/KAVX0002.MP4");
    copy(kzmedia::makerNoteJpeg("Kavex", kStillNote), dir + "/KAVX0003.JPG");
    m_mediaPid = start(MEDIA_SERVICE_PROGRAM, "kavex/media/command/ready");
    startFolderService();
    const FinishedRun first = index(dir);
    EXPECT_EQ(first.addedNames(),
              (std::vector<std::string>{"KAVX0001.MP4", "KX010001.MP4", "KAVX0002.MP4", "KAVX0003.JPG"}));
    EXPECT_EQ(waitAlert("MFS130").param("current_count"), "4");
    const std::string library = m_dir.file("data") + "/Kavex/Databases/media.db";
    // One library item per recording: the chapter is a member of its first file's group.
    EXPECT_EQ(mftest::sqlite(library, "SELECT m.filename, coalesce(p.filename, '-') FROM media m "
                                      "LEFT JOIN media p ON m.parent_zemi <> '' AND p.zemi = m.parent_zemi ORDER BY m.filename"),
              dir + "/KAVX0001.MP4|-\n" + dir + "/KAVX0002.MP4|-\n" + dir + "/KAVX0003.JPG|-\n" + dir + "/KX010001.MP4|" +
                  dir + "/KAVX0001.MP4\n");

    const FinishedRun second = index(dir);
    EXPECT_TRUE(second.adds.empty());
    EXPECT_EQ(second.folderCount, 0);
    const Alert done = waitAlert("MFS130");
    EXPECT_EQ(done.param("current_count"), "0");
    EXPECT_EQ(done.parameters.count("total_count"), 0u);
}

}  // namespace

namespace {

// n camera photos that differ in their maker notes, so each is its own library item.
void writeDistinctPhotos(const std::string& folder, int n) {
    const std::string base = kztest::readFile(kzmedia::makerNoteJpeg("Kavex", std::string(6, '\0') + "ABCD"));
    const size_t at = base.find("ABCD");
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < n; ++i) {
        std::string bytes = base;
        for (int k = 0; k < 4; ++k) bytes[at + k] = char((i >> (8 * k)) & 0xff);
        char name[32];
        std::snprintf(name, sizeof name, "/KAVX%04d.JPG", i);
        ASSERT_TRUE(kztest::writeFile(folder + name, bytes));
    }
}

// File names that are not UTF-8 import like any other, through the real
// services: a byte 0xFF in a name, a folder named bad\xFF\xFE, a folder and a
// name in Latin-1 as an old disk holds them. The library keeps each path's own
// bytes, the run ends at once with nothing failed, and every file opens again
// from its stored path (its pictures made anew, as a rotation asks).
TEST_F(FolderIndexing, NamesThatAreNotUtf8ImportAndOpenAgain) {
    if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    const std::string dir = folder("old disk");
    const std::string made = folder("made");
    writeDistinctPhotos(made, 3);
    std::vector<std::string> paths = {dir + "/KAVX\xFF" "51.JPG", dir + "/bad\xFF\xFE/KAVX0002.JPG",
                                      dir + "/\xC9t\xE9/Caf\xE9.JPG", dir + "/\xC9t\xE9/KAVX0004.MP4"};
    std::filesystem::create_directories(dir + "/bad\xFF\xFE");
    std::filesystem::create_directories(dir + "/\xC9t\xE9");
    for (int i = 0; i < 3; ++i) std::filesystem::rename(made + "/KAVX000" + std::to_string(i) + ".JPG", paths[size_t(i)]);
    copy(kzmedia::cameraClip(0.5), paths[3]);
    std::sort(paths.begin(), paths.end());
    m_mediaPid = start(MEDIA_SERVICE_PROGRAM, "kavex/media/command/ready");
    startFolderService();

    const FinishedRun run = index(dir);
    std::vector<std::string> added;
    for (const auto& a : run.adds) added.push_back(a.getPath());
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, paths);
    const Alert done = waitAlert("MFS130");
    EXPECT_EQ(done.param("current_count"), "4");
    EXPECT_EQ(done.param("detail"), "") << "no file failed or was left out";
    const std::string library = m_dir.file("data") + "/Kavex/Databases/media.db";
    // The library keeps the paths as the bus carries them: UTF-8, each byte that is not as U+F700 + byte.
    std::vector<std::string> wire;
    for (const std::string& p : paths) wire.push_back(jsonWireText(p));
    std::sort(wire.begin(), wire.end());
    std::string rows;
    for (const std::string& w : wire) rows += w + "\n";
    EXPECT_EQ(mftest::sqlite(library, "SELECT filename FROM media ORDER BY filename"), rows);

    kztest::MqttObserver answers(m_broker.port(), {"kavex/media/command/mediainfo"}, kIndexUser, kIndexPassword);
    ASSERT_TRUE(answers.ok());
    std::istringstream zemis(mftest::sqlite(library, "SELECT zemi FROM media"));
    for (std::string zemi; std::getline(zemis, zemi);) {
        KXMsgUpdateMediaReq update;
        update.setZemi(zemi);
        update.setGenerateThumbs(true);
        ASSERT_TRUE(m_observer.publish("kavex/media/command/mediaadd", update.serialize()));
    }
    std::map<std::string, std::string> pictures;  // path -> its new picture
    answers.waitFor([&](const std::vector<kztest::ObservedMessage>& now) {
        for (const auto& m : now) {
            KXMsgMediaUpdated updated;
            if (!updated.deserialize(textOf(m.bytes)) || updated.getReturnCode().getCode() != 0) continue;
            for (const auto& media : updated.getMedia())
                if (!media.getThumbnail().getUrl().empty()) pictures[media.getUrl()] = media.getThumbnail().getUrl();
        }
        return pictures.size() == paths.size();
    }, 60000);
    ASSERT_EQ(pictures.size(), paths.size());
    for (const auto& [path, picture] : pictures) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
        EXPECT_TRUE(std::filesystem::is_regular_file(picture)) << path << ": " << picture;
    }
}

// The media service killed in the middle of a folder import: what it had
// taken is sent again once it is back, and the library ends with every file once.
TEST_F(FolderIndexing, AMediaServiceKilledDuringAnImportGetsItsAddsAgain) {
    if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    constexpr int kFiles = 150;
    const std::string dir = folder("many");
    writeDistinctPhotos(dir, kFiles);
    const std::string library = m_dir.file("data") + "/Kavex/Databases/media.db";
    auto rows = [&] { return std::atoi(mftest::sqlite(library, "SELECT count(*) FROM media").c_str()); };
    m_mediaPid = start(MEDIA_SERVICE_PROGRAM, "kavex/media/command/ready");
    startFolderService();
    m_observer.clear();
    m_folders.indexFolder(makeFileURI(dir));
    ASSERT_TRUE(kztest::eventually([&] { return rows() >= kFiles / 3; }, 60000));
    kill(m_mediaPid, SIGKILL);
    waitpid(m_mediaPid, nullptr, 0);
    ASSERT_LT(rows(), kFiles) << "killed in the middle";
    // As the launcher does: the dead service's ready state goes, a new one starts.
    ASSERT_TRUE(m_observer.publish("kavex/media/command/ready", "", 2, true));
    m_mediaPid = start(MEDIA_SERVICE_PROGRAM, "kavex/media/command/ready");
    const FinishedRun run = collect();
    EXPECT_EQ(run.folderCount, kFiles);
    EXPECT_TRUE(kztest::eventually([&] { return rows() == kFiles; }, 20000)) << rows();
    EXPECT_EQ(mftest::sqlite(library, "SELECT count(DISTINCT filename) FROM media"), std::to_string(kFiles) + "\n");
}

}  // namespace

namespace {

// The folder service killed in the middle of an import: at its next start it
// takes the import up again by itself, and every file ends in the library once.
TEST_F(FolderIndexing, AnImportCutByAKillOfTheFolderServiceGoesOnAtItsNextStart) {
    if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    constexpr int kFiles = 150;
    const std::string dir = folder("cut");
    writeDistinctPhotos(dir, kFiles);
    const std::string databases = m_dir.file("data") + "/Kavex/Databases";
    auto rows = [&] { return std::atoi(mftest::sqlite(databases + "/media.db", "SELECT count(*) FROM media").c_str()); };
    m_mediaPid = start(MEDIA_SERVICE_PROGRAM, "kavex/media/command/ready");
    startFolderService();
    m_folders.indexFolder(makeFileURI(dir));
    ASSERT_TRUE(kztest::eventually([&] { return rows() >= kFiles / 3; }, 60000));
    kill(m_folderPid, SIGKILL);
    waitpid(m_folderPid, nullptr, 0);
    const int atKill = rows();
    ASSERT_LT(atKill, kFiles) << "killed in the middle";
    EXPECT_NE(kztest::readFile(databases + "/IndexRuns.json").find("\"" + dir + "\""), std::string::npos);

    // As the launcher does: the dead service's ready state goes, a new one starts. Nobody asks it for a run.
    ASSERT_TRUE(m_observer.publish("kavex/mediafolder/status/ready", "", 2, true));
    m_observer.clear();
    startFolderService();
    const FinishedRun run = collect();
    EXPECT_GT(run.folderCount, 0);
    EXPECT_LE(run.folderCount, kFiles - atKill + 1) << "the files already in the library are not counted again";
    EXPECT_TRUE(kztest::eventually([&] { return rows() == kFiles; }, 20000)) << rows();
    EXPECT_EQ(mftest::sqlite(databases + "/media.db", "SELECT count(DISTINCT filename) FROM media"),
              std::to_string(kFiles) + "\n");
    EXPECT_TRUE(kztest::eventually(
        [&] { return kztest::readFile(databases + "/IndexRuns.json").find(dir) == std::string::npos; }, 5000))
        << "an import that ended is no longer kept";
}

// Fills the file system of folder until a write fails; the filler's path.
std::string fillDisk(const std::string& folder) {
    const std::string filler = folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    const std::string block(1 << 16, 'x');
    for (size_t n = block.size(); n > 0;) {
        const ssize_t w = ::write(fd, block.data(), n);
        if (w < 0) n /= 2;  // the last pages, smaller and smaller
    }
    ::close(fd);
    return filler;
}

// The media library on a small disk of its own that fills in the middle of an
// import: the import stops at the first file the library cannot store, one
// alert says so with what was added, and it goes on by itself once there is room.
TEST_F(FolderIndexing, AFullLibraryDiskStopsTheImportWithOneAlertAndItGoesOnWhenThereIsRoom) {
    if (!std::getenv("KZ_FULL_LIBRARY_DISK")) {
        if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
        const std::string whyNot = kztest::runCurrentTestInMountNamespace("KZ_FULL_LIBRARY_DISK");
        if (!whyNot.empty()) GTEST_SKIP() << whyNot;
        return;
    }
    constexpr int kFiles = 40;
    const std::string dir = folder("full");
    writeDistinctPhotos(dir, kFiles);
    // The library services' data folder (their databases and pictures) is the small disk; the alert service keeps its own.
    const std::string disk = m_dir.file("library");
    std::filesystem::create_directories(disk);
    ASSERT_EQ(mount("kzlibrary", disk.c_str(), "tmpfs", 0, "size=16m"), 0) << strerror(errno);
    const std::string data = m_dir.file("data");
    setenv("XDG_DATA_HOME", disk.c_str(), 1);
    m_mediaPid = start(MEDIA_SERVICE_PROGRAM, "kavex/media/command/ready");
    startFolderService();
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string library = disk + "/Kavex/Databases/media.db";
    auto rows = [&] { return std::atoi(mftest::sqlite(library, "SELECT count(*) FROM media").c_str()); };
    auto shown = [&](const std::string& name) {
        int n = 0;
        for (const auto& m : m_observer.messages()) {
            KXMsgAlertNewDisplay d;
            if (m.topic == "kavex/alert/command/alertresponse" && d.deserialize(textOf(m.bytes)) && d.alert().getAlertId() == name)
                ++n;
        }
        return n;
    };

    m_observer.clear();
    m_folders.indexFolder(makeFileURI(dir));
    ASSERT_TRUE(kztest::eventually([&] { return rows() >= 5; }, 60000));
    // Filled while the folder service waits, so that no add is under way unseen.
    ASSERT_TRUE(kztest::holdChild(m_folderPid));
    const std::string filler = fillDisk(disk);
    kill(m_folderPid, SIGCONT);
    const Alert full = waitAlert("MFS132");
    ASSERT_EQ(full.name, "MFS132");
    const int stored = rows();
    EXPECT_LT(stored, kFiles);
    EXPECT_EQ(full.param("current_count"), std::to_string(stored)) << "the alert says what was added";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(rows(), stored) << "nothing more is tried while the disk is full";
    EXPECT_EQ(shown("MFS132"), 1);
    EXPECT_EQ(shown("MFS127"), 0) << "no file counts as failed";

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    EXPECT_TRUE(kztest::eventually([&] { return rows() == kFiles; }, 30000)) << rows();
    EXPECT_EQ(mftest::sqlite(library, "SELECT count(DISTINCT filename) FROM media"), std::to_string(kFiles) + "\n");
    EXPECT_EQ(waitAlert("MFS130").param("current_count"), std::to_string(kFiles));
    EXPECT_EQ(shown("MFS132"), 1);
    kill(m_folderPid, SIGKILL);
    kill(m_mediaPid, SIGKILL);
    waitpid(m_folderPid, nullptr, 0);
    waitpid(m_mediaPid, nullptr, 0);
    m_folderPid = m_mediaPid = -1;
    umount2(disk.c_str(), MNT_DETACH);
}

}  // namespace
