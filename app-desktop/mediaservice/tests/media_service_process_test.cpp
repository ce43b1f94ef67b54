#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "app-desktop/mediaservice/media_service_process.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/service/launch_channel.h"
#include "media_service_fixture.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace mstest;
using kztest::waitChild;

TEST_F(MediaServiceProcess, ReadyAnswersAndQuit) {
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_GT(m_pid, 0);
    EXPECT_EQ(subOnce("kavex/media/command/ready"), "true\n") << "retained for a later subscriber";

    // A request without msgGUID is taken by the topic's first type, a media
    // request; the one after it is answered with its id too.
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    ASSERT_EQ(pub("kavex/media/command/mediareq", "{\"requestid\":\"untyped\",\"MediaFilter\":{\"filterID\":\"untyped\"}}"), 0);
    ASSERT_EQ(pub("kavex/media/command/mediareq",
                  "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":\"r-17\",\"MediaFilter\":{\"filterID\":\"r-17\"}}"),
              0);
    const auto got = listener.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    const bool untypedFirst = got[0].find("untyped") != std::string::npos;
    EXPECT_NE(got[untypedFirst ? 0 : 1].find("untyped"), std::string::npos) << got[0] << got[1];
    const std::string& typed = got[untypedFirst ? 1 : 0];
    const std::string answer = typed.substr(typed.find(' ') + 1);
    if (kztest::haveProgram("jq")) {
        kztest::writeFile(m_dir.file("answer.json"), answer);
        auto jq = kztest::runCommand({"jq", "-r", ".msgGUID + \" \" + .requestid + \" \" + (.ReturnCode.Code|tostring)",
                                      m_dir.file("answer.json")});
        EXPECT_EQ(jq.output, "MediaService::MediaInfo r-17 0\n");
    } else {
        EXPECT_NE(answer.find("\"requestid\":\t\"r-17\""), std::string::npos) << answer;
    }

    // Folder contents go to the request's reply topic; collections are created and listed.
    Listener replies(&bus, {"page/reply", "kavex/media/command/mediareq"});
    replies.attach(&bus, "");
    ASSERT_EQ(pub("kavex/media/command/mediareq", "{\"msgGUID\":\"MediaService::GetFolderContents\",\"replyTopic\":"
                                                  "\"page/reply\",\"folderPath\":\"/media\"}"),
              0);
    ASSERT_EQ(pub("kavex/media/command/mediaadd", "{\"msgGUID\":\"MediaService::KXMsgAddCollectionReq\",\"name\":\"Trips\"}"),
              0);
    bool folder = false, created = false;
    replies.waitUntil([&](const std::vector<std::string>& list) {
        for (const auto& m : list) {
            folder = folder || (m.rfind("page/reply ", 0) == 0 &&
                                m.find("MediaService::FolderContentsResp") != std::string::npos);
            created = created || (m.find("MediaService::KXMsgCollectionInfo") != std::string::npos &&
                                  m.find("\"localID\":\t1") != std::string::npos);
        }
        return folder && created;
    });
    EXPECT_TRUE(folder);
    EXPECT_TRUE(created);
    bus.disconnect();

    // The broker goes away and comes back: the service reconnects and announces itself again.
    m_broker.stop();
    ASSERT_TRUE(m_broker.restart());
    EXPECT_EQ(subOnce("kavex/media/command/ready"), "true\n");

    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(MediaServiceProcess, BadPortArgumentIsRefused) {
    for (const char* port : {"abc", "0", "70000"}) {
        m_pid = spawnService(port);
        const int status = waitChild(m_pid);
        m_pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << port;
    }
}

// The endpoint in this process on a real broker: notices about the same
// media within a second leave once, with the later reason; one about other
// media pushes the pending one out; what is pending at shutdown still leaves.
TEST_F(MediaServiceProcess, MediaUpdatedNoticesAreCoalesced) {
    KXMsgBus listenBus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&listenBus, {"kavex/media/command/mediainfo", "kavex/alert/command/alertrequest"});
    ASSERT_EQ(listenBus.connect(), 0);

    KXMsgBus bus("media", "127.0.0.1", m_broker.port());
    MediaServiceOptions options;
    options.databasePath = m_dir.file("media.db");
    // No timed flush in the middle of the calls below (a busy machine may take a second over them).
    options.noticeFlushInterval = std::chrono::hours(1);
    auto endpoint = std::make_unique<MediaServiceMsgBusClient>(&bus, std::move(options));
    ASSERT_EQ(bus.connect(), 0);
    auto record = [](const std::string& zemi) {
        KXMessageBus::KXSerializableMedia m;
        m.setUrl("/m/" + zemi);
        m.setZemi(zemi);
        return m;
    };
    endpoint->onMediaUpdatedWithReason(0, {record("a")}, "first");
    endpoint->onMediaUpdatedWithReason(0, {record("a")}, "second");
    endpoint->onMediaUpdatedWithReason(0, {}, "empty lists publish nothing");
    endpoint->onMediaUpdatedWithReason(0, {record("b")}, "other");
    // A changed capture date raises the alert first; the notice itself carries no reason.
    endpoint->onMediaUpdatedWithReason(0, {record("c")}, "changed_date_time");
    endpoint->shutdown();
    bus.disconnect();
    const auto got = listener.waitFor(4);
    listenBus.disconnect();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].find("\"UpdateReason\":\t\"second\""), std::string::npos) << got[0];
    // The alert leaves at once; the pending notice about "b" is pushed out by the one about "c".
    EXPECT_EQ(got[1].rfind("kavex/alert/command/alertrequest ", 0), 0u) << got[1];
    EXPECT_NE(got[1].find("\"MS100\""), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("\"context\":\t\"c\""), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("\"UpdateReason\":\t\"other\""), std::string::npos) << got[2];
    EXPECT_NE(got[3].find("\"UpdateReason\":\t\"\""), std::string::npos) << got[3];
}

// A long list answer is written record by record: its text is the one the whole message prints, for
// the pages' answers, a folder-contents reply and a collection's media (whose list is "media") alike,
// and a short one goes out as before.
TEST_F(MediaServiceProcess, LongListAnswersAreTheTextsTheirMessagesPrint) {
    KXMsgBus listenBus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&listenBus, {"kavex/media/command/mediainfo", "kavex/mediatest/reply"});
    ASSERT_EQ(listenBus.connect(), 0);
    KXMsgBus bus("media", "127.0.0.1", m_broker.port());
    MediaServiceOptions options;
    options.databasePath = m_dir.file("media.db");
    auto endpoint = std::make_unique<MediaServiceMsgBusClient>(&bus, std::move(options));
    ASSERT_EQ(bus.connect(), 0);
    LogCapture log;
    std::vector<KXMessageBus::KXSerializableMedia> records;
    for (int i = 0; i < 450; ++i) {
        KXMessageBus::KXSerializableMedia m;
        m.setUrl("/m/KAVX" + std::to_string(1000 + i) + ".JPG");
        m.setZemi("z" + std::to_string(i));
        m.setTitle(i % 3 ? "plain" : "a \"quoted\", [bracketed] \xc3\xa9 title\n");
        m.setSizeNumber(5000000000ULL + uint64_t(i));
        KXMessageBus::KXSerializableThumbnail t;
        t.setUrl("/cache/z" + std::to_string(i) + "_0.jpg");
        t.setPosition(0.25);
        m.addThumbnail(t);
        records.push_back(m);
    }
    const std::vector<KXMessageBus::KXSerializableMedia> few(records.begin(), records.begin() + 3);
    endpoint->onRecentlyAddedInfo(0, records, "r1", 0);
    endpoint->onMediaInfo(0, few, "r2", "user", 0);
    KXMessageBus::MediaService::KXMsgFolderContentsReq contents;
    contents.setReplyTopic("kavex/mediatest/reply");
    endpoint->onFolderContents(0, records, contents);
    endpoint->onCollectionMediaInfo(0, records);
    const auto got = listener.waitFor(4);
    endpoint->shutdown();
    bus.disconnect();
    listenBus.disconnect();
    ASSERT_EQ(got.size(), 4u);
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;

    KXMessageBus::KXMsgReturnCode ok;
    ok.setCode(0);
    KXMessageBus::MediaService::KXMsgRecentlyAddedInfo recent;
    for (const auto& m : records) recent.addMedia(m);
    recent.setRequestid("r1");
    recent.setReturnCode(ok);
    recent.setId("r1");
    recent.setSender(MediaServiceMsgBusClient::kName);
    EXPECT_EQ(got[0], "kavex/media/command/mediainfo " + recent.serialize());
    KXMessageBus::MediaService::KXMsgMediaInfo info;
    for (const auto& m : few) info.addMedia(m);
    info.setRequestid("r2");
    info.setKavexUserID("user");
    info.setReturnCode(ok);
    info.setId("r2");
    info.setSender(MediaServiceMsgBusClient::kName);
    EXPECT_EQ(got[1], "kavex/media/command/mediainfo " + info.serialize());
    KXMessageBus::MediaService::KXMsgFolderContentsResponseInfo reply;
    for (const auto& m : records) reply.addMedia(m);
    reply.setReturnCode(ok);
    reply.setSender(MediaServiceMsgBusClient::kName);
    EXPECT_EQ(got[2], "kavex/mediatest/reply " + reply.serialize());
    KXMessageBus::MediaService::KXMsgCollectionMediaInfo collection;
    for (const auto& m : records) collection.addMedia(m);
    collection.setSender(MediaServiceMsgBusClient::kName);
    EXPECT_EQ(got[3], "kavex/media/command/mediainfo " + collection.serialize());
}

// Started by a launcher: the service reports the launch code once its clients
// exist, and stops with 0 when the launcher sends the stop value.
TEST_F(MediaServiceProcess, LaunchHandshake) {
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0700), 0);
    kx::KXNamedPipeServer launcher;
    ASSERT_EQ(launcher.CreatePipe("KavexMediaService"), 0);
    m_pid = spawnService(std::to_string(m_broker.port()), "KXProcessLaunchMechanismForkExecNamedPipe");
    ASSERT_GT(m_pid, 0);
    launcher.setExpectedPeer(m_pid);
    int32_t code = 0;
    ASSERT_EQ(launcher.GetClientResponse(&code, 10000), 0);
    EXPECT_EQ(code, 1234);
    EXPECT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    ASSERT_EQ(launcher.SignalStop(), 0);
    int32_t reply = -1;
    EXPECT_EQ(launcher.GetClientResponse(&reply, 10000), 0);
    EXPECT_EQ(reply, 0);
    const int status = waitChild(m_pid);
    m_pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A file added over the bus is identified, described and kept: the answer
// carries its identifier and size, and a later media request lists it.
TEST_F(MediaServiceProcess, AddedFileIsListed) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string clip = m_dir.file("KAVX0002.MP4");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 0.5, 160, 120, 25, false));
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    ASSERT_EQ(pub("kavex/media/command/mediaadd",
                  "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"" + clip + "\",\"type\":\"video\",\"priority\":50}"),
              0);
    ASSERT_EQ(pub("kavex/media/command/mediaadd", "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"" +
                                                      m_dir.file("missing.mp4") + "\"}"),
              0);
    auto got = listener.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("MediaService::MediaAdded"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("\"Code\":\t0"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("\"Width\":\t160"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("\"Code\":\t2"), std::string::npos) << "a missing file: " << got[1];
    ASSERT_EQ(pub("kavex/media/command/mediareq",
                  "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":\"all\",\"MediaFilter\":{\"filterID\":\"all\"}}"),
              0);
    got = listener.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[2].find("KAVX0002.MP4"), std::string::npos) << got[2];
    const size_t z = got[0].find("\"Zemi\":\t\"");
    ASSERT_NE(z, std::string::npos);
    EXPECT_NE(got[2].find(got[0].substr(z, 9 + 32)), std::string::npos) << "listed under the same identifier";
    bus.disconnect();
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A delete request over the bus: "MediaDeleted" comes back, the item is no
// longer listed and its file is in the desktop trash under its original path.
TEST_F(MediaServiceProcess, DeletedFileGoesToTheTrash) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    // The library root of this run is its home folder.
    const std::string home = m_dir.file("home");
    std::filesystem::create_directories(home + "/Videos");
    kztest::writeFile(home + "/Videos/notes.txt", "kept");  // so the file, not its folder, is trashed
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    const std::string clip = home + "/Videos/KAVX0003.MP4";
    ASSERT_TRUE(kztest::makeTestMp4(clip, 0.5, 160, 120, 25, false));
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    std::string added;
    const std::string zemi = addOverBus(listener, clip, "video", &added);
    ASSERT_FALSE(zemi.empty()) << added;
    ASSERT_EQ(pub("kavex/media/command/mediareq",
                  "{\"msgGUID\":\"MediaService::DeleteMediaRequest\",\"zemi\":\"" + zemi + "\",\"forceWebDelete\":true}"),
              0);
    auto got = listener.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[1].find("MediaService::MediaDeleted"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("\"forceWebDelete\":\ttrue"), std::string::npos) << got[1];
    // The freedesktop trash of this run (listing it through gio needs a desktop session).
    // The trash writes the info file first and moves the media file last.
    const std::string info = m_dir.file("data/Trash/info/KAVX0003.MP4.trashinfo");
    const std::string trashed = m_dir.file("data/Trash/files/KAVX0003.MP4");
    EXPECT_TRUE(kztest::eventually([&] { return std::filesystem::exists(trashed); }, 10000));
    EXPECT_FALSE(std::filesystem::exists(clip));
    EXPECT_NE(kztest::readFile(info).find("Path=" + clip), std::string::npos);
    bus.disconnect();
    const int status = stopService();
    setenv("HOME", savedHome.c_str(), 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A watched folder on a disk whose trash refuses files (a tmpfs): a delete is
// answered as refused, with the trash's reason, and the item stays in the
// library with its file. A delete naming a file path, not an item's
// identifier, is answered as naming nothing the library holds.
TEST_F(MediaServiceProcess, ADeleteTheTrashRefusesKeepsTheItemAndSaysWhy) {
    if (!std::getenv("KZ_REFUSING_TRASH")) {
        const std::string whyNot = kztest::runCurrentTestInMountNamespace("KZ_REFUSING_TRASH");
        if (!whyNot.empty()) GTEST_SKIP() << whyNot;
        return;
    }
    const std::string card = m_dir.file("card"), clip = card + "/KAVX0001.MP4";
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", card, m_dir.file("data/Kavex/Databases")}).exitCode);
    ASSERT_EQ(0, mount("kzcard", card.c_str(), "tmpfs", 0, "size=1m")) << strerror(errno);
    ASSERT_TRUE(kztest::writeFile(clip, "clip"));
    const std::string library = m_dir.file("data/Kavex/Databases/media.db");
    {
        auto store = openMediaLibraryStore(library);
        ASSERT_EQ(0, store->addMedia("{\"Url\":\"" + clip + "\",\"Zemi\":\"zcard\",\"MediaType\":\"video\"}"));
    }
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    ASSERT_EQ(0, pub("kavex/mediafolder/status/folderList",
                     "{\"msgGUID\":\"MediaFolderService::KXWatchFolderListResponseMsg\",\"folders\":["
                     "{\"WatchReference\":1,\"WatchPath\":\"" + card + "\"}]}"));
    const struct {
        std::string named, code, message;
    } cases[] = {
        {"zcard", "\"Code\":\t6", "KAVX0001.MP4 was kept: the trash did not take it ("},
        {clip, "\"Code\":\t4", "Media did not exist in database"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].named);
        ASSERT_EQ(0, pub("kavex/media/command/mediareq", "{\"msgGUID\":\"MediaService::DeleteMediaRequest\",\"zemi\":\"" +
                                                             cases[i].named + "\",\"forceWebDelete\":false}"));
        const std::vector<std::string> got = listener.waitFor(i + 1);
        ASSERT_EQ(i + 1, got.size());
        EXPECT_NE(std::string::npos, got[i].find("MediaService::MediaDeleted")) << got[i];
        EXPECT_NE(std::string::npos, got[i].find(cases[i].code)) << got[i];
        EXPECT_NE(std::string::npos, got[i].find(cases[i].message)) << got[i];
    }
    EXPECT_EQ("clip", kztest::readFile(clip));
    EXPECT_EQ(1, kztest::sqliteNumber(library, "SELECT count(*) FROM media WHERE zemi = 'zcard'"));
    bus.disconnect();
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    umount2(card.c_str(), MNT_DETACH);
}

// A photo added over the bus gets its picture in the service's cache folder; a
// swap request over the bus makes another photo the item's main picture and
// announces the item.
TEST_F(MediaServiceProcess, PhotoPictureAndSwapOverTheBus) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string photo = m_dir.file("KAVX0004.JPG"), other = m_dir.file("other.jpg");
    for (auto [path, colour] : {std::pair<std::string, const char*>{photo, "red"}, {other, "blue"}})
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      std::string("color=c=") + colour + ":s=320x240", "-frames:v", "1", path})
                      .exitCode,
                  0);
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    std::string added;
    const std::string zemi = addOverBus(listener, photo, "photo", &added);
    ASSERT_FALSE(zemi.empty()) << added;
    EXPECT_NE(added.find("\"Code\":\t0"), std::string::npos) << added;
    const std::string picture = zemi + "_270x480.jpg";
    EXPECT_NE(added.find(picture), std::string::npos) << added;
    std::string cached;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.file("data")))
        if (entry.path().filename() == picture) cached = entry.path().string();
    ASSERT_FALSE(cached.empty()) << "the picture is in the cache folder of the service's data";
    const std::string before = kztest::readFile(cached);

    ASSERT_EQ(pub("kavex/media/command/swapphotothumb", "{\"msgGUID\":\"MediaService::ChangePhotoThumbnail\",\"zemi\":\"" +
                                                           zemi + "\",\"path\":\"" + other + "\"}"),
              0);
    auto got = listener.waitUntil([](const std::vector<std::string>& list) {
        for (const auto& m : list)
            if (m.find("MediaService::MediaUpdated") != std::string::npos) return true;
        return false;
    });
    bool updated = false;
    for (const auto& m : got) updated = updated || (m.find("MediaService::MediaUpdated") != std::string::npos &&
                                                    m.find(zemi) != std::string::npos && m.find(picture) != std::string::npos);
    EXPECT_TRUE(updated);
    EXPECT_NE(kztest::readFile(cached), before) << "the picture now shows the other photo";
    bus.disconnect();
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

namespace {

// A field of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); -1 when not there.
long statusKb(pid_t pid, const char* field) {
    const std::string status = kztest::readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find(std::string(field) + ":");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + std::strlen(field) + 1);
}

}  // namespace

// A large request (a few MB whose parse takes a few hundred) is answered, and
// the memory its handling took goes back to the system afterwards.
TEST_F(MediaServiceProcess, ALargeMessagesMemoryIsGivenBack) {
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    std::string numbers = "[0";
    for (int i = 0; i < 2000000; ++i) numbers += ",1";
    kztest::writeFile(m_dir.file("large.json"), "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":\"r-1\","
                                                "\"MediaFilter\":{\"filterID\":\"r-1\"},\"extra\":" + numbers + "]}");
    const long before = statusKb(m_pid, "VmRSS");
    ASSERT_EQ(pubFile("kavex/media/command/mediareq", m_dir.file("large.json")), 0);
    ASSERT_EQ(listener.waitFor(1, std::chrono::seconds(60)).size(), 1u);
    const long peak = statusKb(m_pid, "VmHWM");
    ASSERT_GT(peak - before, 100 * 1024) << "the parse took less than expected; the check says nothing";
    long now = 0;
    EXPECT_TRUE(kztest::eventually([&] {
        now = statusKb(m_pid, "VmRSS");
        return now - before < (peak - before) / 3;
    }, 20000)) << "kB before " << before << ", at the peak " << peak << ", now " << now;
    bus.disconnect();
}

// A library file that is no database: the service moves it aside, starts a new
// library, and once the alert service is ready raises one alert that offers to
// index the watched folders again; the answer indexes each of them and settles
// the alert.
TEST_F(MediaServiceProcess, DamagedLibraryIsMovedAsideAndTheWatchedFoldersIndexedAgain) {
    const std::string folder = m_dir.file("data/Kavex/Databases"), library = folder + "/media.db";
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", folder}).exitCode);
    const std::string damaged(8192, '\xa5');
    ASSERT_TRUE(kztest::writeFile(library, damaged));
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener alerts(&bus, {"kavex/alert/command/alertrequest", "kavex/mediafolder/command/indexFolder"});
    ASSERT_EQ(bus.connect(), 0);
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_GT(m_pid, 0);
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    // Not before the alert service is ready: its start would empty the alert away.
    EXPECT_TRUE(alerts.waitFor(1, std::chrono::seconds(1)).empty());
    auto argv = client("mosquitto_pub");
    argv.insert(argv.end(), {"-t", "kavex/alert/command/ready", "-r", "-m", "true"});
    ASSERT_EQ(0, kztest::runCommand(argv).exitCode);
    std::vector<std::string> got = alerts.waitFor(1);
    ASSERT_EQ(1u, got.size());
    KXMessageBus::KXMsgAlertNewRequest raised;
    ASSERT_TRUE(raised.deserialize(got[0].substr(got[0].find(' ') + 1))) << got[0];
    KXMessageBus::KXSerializableAlertData& alert = raised.alert();
    EXPECT_EQ("ML134", alert.getAlertId());
    ASSERT_EQ(1u, alert.getCta().size());
    EXPECT_EQ("kavex/media/command/reindexlibrary", alert.getCta()[0].getReplyTopic());
    const std::string movedTo = alert.getAlertParameters().getParameter("moved_to");
    EXPECT_EQ(0u, movedTo.rfind(library + ".damaged-", 0)) << movedTo;
    EXPECT_EQ(damaged, kztest::readFile(movedTo));
    EXPECT_EQ("ok\n", kztest::runCommand({"sqlite3", library, "PRAGMA integrity_check"}).output);
    EXPECT_EQ(0, kztest::sqliteNumber(library, "SELECT count(*) FROM media"));

    const std::string a = m_dir.file("a"), b = m_dir.file("b");
    ASSERT_EQ(0, pub("kavex/mediafolder/status/folderList",
                     "{\"msgGUID\":\"MediaFolderService::KXWatchFolderListResponseMsg\",\"folders\":["
                     "{\"WatchReference\":1,\"WatchPath\":\"" + a + "\"},{\"WatchReference\":2,\"WatchPath\":\"" + b +
                         "\"}]}"));
    ASSERT_EQ(0, pub("kavex/media/command/reindexlibrary",
                     "{\"msgGUID\":\"AlertService::KXMsgAlertCTAWithAlertId\",\"alertUUId\":" +
                         std::to_string(int64_t(alert.getId())) + ",\"context\":\"\"}"));
    got = alerts.waitFor(4);
    ASSERT_EQ(4u, got.size());
    KXMessageBus::KXMsgAlertComplete done;
    ASSERT_TRUE(done.deserialize(got[1].substr(got[1].find(' ') + 1))) << got[1];
    EXPECT_EQ(alert.getId(), done.alert().getId());
    for (size_t i : {2u, 3u}) {
        KXMessageBus::MediaFolderService::KXIndexFolderMsg index;
        ASSERT_EQ(0u, got[i].rfind("kavex/mediafolder/command/indexFolder ", 0)) << got[i];
        ASSERT_TRUE(index.deserialize(got[i].substr(got[i].find(' ') + 1))) << got[i];
        EXPECT_EQ(i == 2 ? a : b, index.getFolder()->getPath());
    }
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An empty library file is a new library while no folder is watched; beside a
// watch list that holds folders it was cut off, and is moved aside and told
// like a damaged one, with the offer to index the folders again.
TEST_F(MediaServiceProcess, AnEmptyLibraryBesideWatchedFoldersIsToldLikeADamagedOne) {
    const std::string folder = m_dir.file("data/Kavex/Databases"), library = folder + "/media.db";
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", folder}).exitCode);
    auto damagedCopies = [&] {
        return kztest::runCommand({"sh", "-c", "ls '" + folder + "' | grep -c damaged"}).output;
    };
    ASSERT_TRUE(kztest::writeFile(library, ""));
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    EXPECT_EQ("0\n", damagedCopies()) << "no watched folder: a new library";
    EXPECT_EQ(0, kztest::sqliteNumber(library, "SELECT count(*) FROM media"));
    int status = stopService();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    ASSERT_TRUE(kztest::writeFile(library, ""));
    ASSERT_EQ(0, kztest::runCommand({"sqlite3", folder + "/MediaFolders.db",
                                     "CREATE TABLE tblMediaFolders (ID INTEGER PRIMARY KEY, MediaFolderPath TEXT);"
                                     "INSERT INTO tblMediaFolders (MediaFolderPath) VALUES ('" + m_dir.file("a") + "');"})
                     .exitCode);
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener alerts(&bus, {"kavex/alert/command/alertrequest"});
    ASSERT_EQ(bus.connect(), 0);
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    auto argv = client("mosquitto_pub");
    argv.insert(argv.end(), {"-t", "kavex/alert/command/ready", "-r", "-m", "true"});
    ASSERT_EQ(0, kztest::runCommand(argv).exitCode);
    const std::vector<std::string> got = alerts.waitFor(1);
    ASSERT_EQ(1u, got.size());
    KXMessageBus::KXMsgAlertNewRequest raised;
    ASSERT_TRUE(raised.deserialize(got[0].substr(got[0].find(' ') + 1))) << got[0];
    EXPECT_EQ("ML134", raised.alert().getAlertId());
    ASSERT_EQ(1u, raised.alert().getCta().size());
    EXPECT_EQ("Index Again", raised.alert().getCta()[0].getMessage());
    const std::string movedTo = raised.alert().getAlertParameters().getParameter("moved_to");
    EXPECT_EQ(0u, movedTo.rfind(library + ".damaged-", 0)) << movedTo;
    EXPECT_TRUE(std::filesystem::exists(movedTo) && std::filesystem::file_size(movedTo) == 0) << movedTo;
    EXPECT_EQ(0, kztest::sqliteNumber(library, "SELECT count(*) FROM media"));
    bus.disconnect();
    status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A library made before chapters were linked holds a recording's later chapter
// as an item of its own (with its own length and pictures). At the next start
// the chapter joins its recording: one item of the whole length whose pictures
// span both files, as a fresh add makes it; the files themselves are left as they are.
TEST_F(MediaServiceProcess, AChapterKeptApartByAnEarlierVersionJoinsItsRecordingAtStart) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe") || !kztest::haveProgram("sqlite3"))
        GTEST_SKIP() << "ffmpeg, ffprobe or sqlite3 missing";
    const std::string day = m_dir.file("day"), first = day + "/KAVX0001.MP4", second = day + "/KX010001.MP4";
    std::filesystem::create_directories(day);
    for (const auto& [path, colour, seconds] : {std::tuple{first, "red", 2}, std::tuple{second, "blue", 1}})
        ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      std::string("color=c=") + colour + ":s=320x180:r=25:d=" + std::to_string(seconds),
                                      "-c:v", "libx264", "-pix_fmt", "yuv420p", path})
                      .exitCode,
                  0);
    std::filesystem::copy_file(first, m_dir.file("first.kept"));
    std::filesystem::copy_file(second, m_dir.file("second.kept"));
    const std::string library = m_dir.file("data/Kavex/Databases/media.db");
    auto query = [&](const std::string& q) { return kztest::runCommand({"sqlite3", library, q}).output; };

    // The old way: the later chapter added with no first chapter to join, so as an item of its own.
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    {
        KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
        Listener listener(&bus, {"kavex/media/command/mediainfo"});
        ASSERT_EQ(bus.connect(), 0);
        for (const std::string& path : {second, first})
            ASSERT_EQ(pub("kavex/media/command/mediaadd", "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"" +
                                                              path + "\",\"type\":\"video\"}"),
                      0);
        const auto got = listener.waitFor(2, std::chrono::seconds(30));
        ASSERT_EQ(got.size(), 2u);
        for (const auto& m : got) EXPECT_NE(m.find("\"Code\":\t0"), std::string::npos) << m;
        bus.disconnect();
    }
    ASSERT_EQ(query("SELECT filename, parent_zemi, duration FROM media ORDER BY filename"),
              first + "||2\n" + second + "||1\n");
    auto pictures = [&](const std::string& file) {
        return query("SELECT path FROM media_derivatives d JOIN media m ON m.media_id = d.media_id WHERE m.filename = '" +
                     file + "' AND d.type = 'thumb'");
    };
    // Both items' pictures of the old way go; the recording's new ones have new
    // addresses, so that a page showing the old ones loads them.
    const std::string oldPictures = pictures(second) + pictures(first);
    ASSERT_EQ(std::count(oldPictures.begin(), oldPictures.end(), '\n'), 8);
    int status = stopService();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    EXPECT_EQ(query("SELECT m.filename FROM media m JOIN media p ON p.zemi = m.parent_zemi WHERE p.filename = '" +
                    first + "'"),
              second + "\n");
    EXPECT_EQ(query("SELECT filename FROM media WHERE parent_zemi = ''"), first + "\n") << "one item";
    auto probe = [](const std::string& path) {
        return std::stod(kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                             "csv=p=0", path})
                             .output);
    };
    const int seconds = int(probe(first) + probe(second));
    EXPECT_TRUE(kztest::eventually(
        [&] { return query("SELECT duration FROM media WHERE parent_zemi = ''") == std::to_string(seconds) + "\n"; },
        30000))
        << query("SELECT filename, duration FROM media");
    // The member keeps no pictures; the recording's last one is from the second file.
    EXPECT_EQ(query("SELECT count(*) FROM media_derivatives d JOIN media m ON m.media_id = d.media_id WHERE "
                    "m.filename = '" + second + "'"),
              "0\n");
    std::istringstream gone(oldPictures);
    for (std::string picture; std::getline(gone, picture);)
        EXPECT_FALSE(std::filesystem::exists(picture)) << picture;
    const std::string now = pictures(first);
    std::istringstream made(now);
    size_t count = 0;
    for (std::string picture; std::getline(made, picture); ++count) {
        EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
        EXPECT_EQ(oldPictures.find(picture), std::string::npos) << picture;
    }
    EXPECT_EQ(count, 4u) << now;
    std::string late = query("SELECT path FROM media_derivatives d JOIN media m ON m.media_id = d.media_id "
                             "WHERE m.filename = '" + first + "' AND d.type = 'thumb' ORDER BY d.position DESC LIMIT 1");
    ASSERT_FALSE(late.empty());
    late.pop_back();
    const std::string blue = m_dir.file("blue.png");
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-i", second, "-frames:v", "1", "-vf",
                                  "scale=480:270", blue})
                  .exitCode,
              0);
    EXPECT_GE(kztest::psnr(late, blue), 30.0) << late;
    EXPECT_EQ(kztest::runCommand({"cmp", first, m_dir.file("first.kept")}).exitCode, 0);
    EXPECT_EQ(kztest::runCommand({"cmp", second, m_dir.file("second.kept")}).exitCode, 0);
    status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
