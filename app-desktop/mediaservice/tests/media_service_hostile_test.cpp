// Hostile input reaching the media service as a process: it answers with an
// error and goes on serving.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "media_service_fixture.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

using namespace mstest;

namespace {

bool answered(const std::vector<std::string>& got, size_t n) { return got.size() >= n; }

}  // namespace

// A sound track whose tables claim four billion samples in one chunk: the add
// request gets an error answer at once and the next add is served.
TEST_F(MediaServiceProcess, ForgedSampleCountsGetAnErrorAnswer) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string clip = kzmedia::cameraClip();
    ASSERT_FALSE(clip.empty());
    const std::string forged = m_dir.file("KAVX0005.MP4"), good = m_dir.file("KAVX0006.MOV");
    std::filesystem::copy_file(clip, forged);
    std::filesystem::copy_file(clip, good);
    ASSERT_TRUE(kzmedia::forgeSoundCounts(forged, kzmedia::kForgeSampleCount | kzmedia::kForgeSamplesPerChunk));
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    for (const std::string& path : {forged, good})
        ASSERT_EQ(pub("kavex/media/command/mediaadd",
                      "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"" + path + "\",\"type\":\"video\"}"),
                  0);
    const auto got = listener.waitUntil([](const auto& list) { return answered(list, 2); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("MediaService::MediaAdded"), std::string::npos) << got[0];
    EXPECT_EQ(got[0].find("\"Code\":\t0"), std::string::npos) << "an error code: " << got[0];
    EXPECT_NE(got[1].find("\"Code\":\t0"), std::string::npos) << got[1];
    EXPECT_NE(got[1].find("KAVX0006.MOV"), std::string::npos) << got[1];
    bus.disconnect();
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A million nested arrays or objects on every topic the service subscribed:
// each payload is refused by the bounded parser (and logged with its topic and
// size), and the service goes on answering.
TEST_F(MediaServiceProcess, DeeplyNestedPayloadsAreRefused) {
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    std::vector<std::string> topics;
    ASSERT_TRUE(kztest::eventually([&] {
        topics.clear();
        for (const auto& s : m_broker.subscriptions("media"))
            if (!s.unsubscribe) topics.push_back(s.filter);
        return std::find(topics.begin(), topics.end(), "kavex/media/command/mediareq") != topics.end();
    }));
    const std::string arrays = m_dir.file("arrays"), objects = m_dir.file("objects");
    ASSERT_TRUE(kztest::writeFile(arrays, std::string(1000000, '[')));
    std::string nested;
    for (int i = 0; i < 1000000; ++i) nested += "{\"a\":";
    ASSERT_TRUE(kztest::writeFile(objects, nested));
    size_t sent = 0;
    for (std::string topic : topics) {
        // Quitting on any message is what a quit topic is for.
        if (topic.size() >= 5 && topic.compare(topic.size() - 5, 5, "/quit") == 0) continue;
        for (char& c : topic)
            if (c == '+' || c == '#') c = 'x';
        SCOPED_TRACE(topic);
        EXPECT_EQ(pubFile(topic, arrays), 0);
        EXPECT_EQ(pubFile(topic, objects), 0);
        sent += 2;
    }
    EXPECT_GE(sent, 16u) << "the command topics, the presence and status topics it listens to";

    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    ASSERT_EQ(pub("kavex/media/command/mediareq",
                  "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":\"after\",\"MediaFilter\":{\"filterID\":\"after\"}}"),
              0);
    // The refused payloads are queued before the request: on a busy machine
    // parsing them all takes a while.
    const auto got = listener.waitFor(1, std::chrono::seconds(90));
    ASSERT_EQ(got.size(), 1u) << "the service still answers";
    EXPECT_NE(got[0].find("\"requestid\":\t\"after\""), std::string::npos) << got[0];
    EXPECT_EQ(waitpid(m_pid, nullptr, WNOHANG), 0);

    std::string log;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.file("state")))
        if (e.is_regular_file()) log += kztest::readFile(e.path().string());
    EXPECT_NE(log.find("refused a payload of 1000000 bytes on kavex/media/command/mediareq"), std::string::npos);
    bus.disconnect();
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A request id sent as a number is answered as its text; bytes of a request
// that are not UTF-8 come back as their wire text (U+F700 + byte), so every
// answer is valid UTF-8 and names the same bytes.
TEST_F(MediaServiceProcess, AnswersCarryTextIdsAndValidUtf8) {
    m_pid = spawnService(std::to_string(m_broker.port()));
    ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
    KXMsgBus bus("mediatest", "127.0.0.1", m_broker.port());
    Listener listener(&bus, {"kavex/media/command/mediainfo"});
    ASSERT_EQ(bus.connect(), 0);
    ASSERT_EQ(pub("kavex/media/command/mediareq",
                  "{\"msgGUID\":\"MediaService::MediaRequest\",\"requestid\":17,\"MediaFilter\":{\"filterID\":17}}"),
              0);
    const std::string raw = m_dir.file("raw.json");
    ASSERT_TRUE(kztest::writeFile(raw, "{\"msgGUID\":\"MediaService::MediaRequest\",\"MediaFilter\":{\"filterID\":"
                                       "\"r\xFF\xC3(\"}}"));
    ASSERT_EQ(pubFile("kavex/media/command/mediareq", raw), 0);
    const auto got = listener.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("\"requestid\":\t\"17\""), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("\"requestid\":\t\"r\xEF\x9F\xBF\xEF\x9F\x83(\""), std::string::npos) << got[1];
    for (const std::string& answer : got) {
        ASSERT_TRUE(kztest::writeFile(m_dir.file("answer.json"), answer.substr(answer.find(' ') + 1)));
        EXPECT_EQ(kztest::runCommand({"/usr/bin/python3", "-c",
                                      "import json,sys; json.loads(open(sys.argv[1], encoding='utf-8').read())",
                                      m_dir.file("answer.json")})
                      .exitCode,
                  0)
            << answer;
    }
    bus.disconnect();
    const int status = stopService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// SIGTERM stops the service as its quit topic does: the run loop ends, the
// presence goes false without the error flag, the retained "ready" is cleared
// and the process exits with 0.
TEST_F(MediaServiceProcess, SigtermStopsLikeTheQuitTopic) {
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "quit topic");
        m_pid = spawnService(std::to_string(m_broker.port()));
        ASSERT_EQ(subOnce("kavex/media/command/ready"), "true\n");
        kztest::MqttObserver observer(m_broker.port(), {"kavex/media/status/presence", "kavex/media/command/ready"},
                                      kUser, kPassword);
        ASSERT_TRUE(observer.ok());
        ASSERT_TRUE(observer.waitForTopic("kavex/media/command/ready"));
        if (bySignal)
            ASSERT_EQ(::kill(m_pid, SIGTERM), 0);
        else
            ASSERT_EQ(pub("kavex/media/command/quit", "quit"), 0);
        const int status = waitChild(m_pid);
        m_pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const auto got = observer.waitFor([](const std::vector<kztest::ObservedMessage>& list) {
            bool absent = false, cleared = false;
            for (const auto& m : list) {
                absent = absent || (m.topic == "kavex/media/status/presence" &&
                                    m.bytes.find("\"present\":false") != std::string::npos);
                cleared = cleared || (m.topic == "kavex/media/command/ready" && m.bytes.empty());
            }
            return absent && cleared;
        });
        std::string presence;
        bool cleared = false;
        for (const auto& m : got) {
            if (m.topic == "kavex/media/status/presence") presence = m.bytes.c_str();
            cleared = cleared || (m.topic == "kavex/media/command/ready" && m.bytes.empty());
        }
        EXPECT_NE(presence.find("\"present\":false"), std::string::npos) << presence;
        EXPECT_NE(presence.find("\"error\":false"), std::string::npos) << "a clean stop, not the broker's will";
        EXPECT_TRUE(cleared) << "the retained ready is cleared";
    }
}
