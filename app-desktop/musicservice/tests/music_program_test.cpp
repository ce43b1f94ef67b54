// KavexMusicService as a child process on a real broker, with mosquitto_sub's
// view of its answers: the retained ready sign, the catalogue, template,
// default-song, waveform and video answers, silence for unreadable requests;
// and the music proxy of the pages as its peer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <thread>

#include "sdk-core/messages/music.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"

namespace {

namespace kxmusic = KXMessageBus::MusicService;

// The service is not launched by SetUp: a test first lays out the files it needs and then calls
// start(). Member order matters, since m_observer reads m_broker.port() while it is being built,
// and both it and m_program are destroyed before the broker.
class MusicProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        kztest::useServiceFolders(m_dir);
        // Set before start(), because a child process takes its environment at launch; TearDown
        // removes it again for the next test.
        setenv("KAVEX_INSTALL_DIR", m_dir.file("install").c_str(), 1);
        kztest::runCommand({"mkdir", "-p", m_dir.file("install/videos"), m_dir.file("data/Kavex/Databases")});
    }
    void TearDown() override { unsetenv("KAVEX_INSTALL_DIR"); }

    void start() {
        ASSERT_TRUE(m_program.start(MUSIC_SERVICE_PROGRAM, m_broker.port(), "kavex/music/command/ready"));
    }
    // The one answer on `topic` after publishing `request` on `requestTopic`.
    std::string ask(const std::string& requestTopic, const std::string& request, const std::string& topic) {
        // Clearing must come before publishing: afterwards it could wipe a quick answer, and
        // without it an earlier answer on the same topic would end the wait at once.
        m_observer.clear();
        EXPECT_TRUE(m_observer.publish(requestTopic, request));
        kztest::ObservedMessage answer;
        // ASSERT macros need a void function, so a missing answer is only recorded here and the
        // caller carries on.
        EXPECT_TRUE(m_observer.waitForTopic(topic, &answer, 20000)) << topic;
        return answer.bytes;
    }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_dir;
    kztest::MqttObserver m_observer{m_broker.port(), {"kavex/music/command/#"}};
    kztest::ServiceProgram m_program;
};

TEST_F(MusicProgramTest, AnswersFromAnEmptyDatabaseAndIgnoresUnreadableRequests) {
    kztest::writeFile(m_dir.file("install/videos/beach_clip.mp4"), "mp4");
    kztest::writeFile(m_dir.file("install/videos/beach_clip.json"), "{\"title\":\"Beach\"}");
    kztest::writeFile(m_dir.file("install/videos/beach.jpg"), "jpg");
    // A description of nothing but spaces gives no catalogue entry and no failure: the video
    // answer below lists Beach alone.
    kztest::writeFile(m_dir.file("install/videos/blank_clip.json"), "   ");
    start();
    ASSERT_TRUE(m_observer.ok());

    const std::string catalog =
        ask("kavex/music/command/catalogrequest", "{}", "kavex/music/command/catalogresponse");
    kxmusic::KXMusicCatalogResponseMsg catalogAnswer;
    ASSERT_TRUE(catalogAnswer.deserialize(catalog)) << catalog;
    EXPECT_EQ(catalogAnswer.getMusicCatalog(), "{\"templates\":[]}");
    EXPECT_EQ(std::string::npos, catalog.find("replyTopic\":\"t")) << catalog;

    kxmusic::KXSongTemplateRequestMsg templateRequest;
    // Song 77 is not in the empty database, so the answer carries song id 0 and empty texts, and
    // neither the request's id nor its reply topic comes back.
    templateRequest.setSongId(77);
    templateRequest.setReplyTopic("test/reply");
    templateRequest.setId("req-77");
    kxmusic::KXSongTemplateResponseMsg templateAnswer;
    const std::string templateText = ask("kavex/music/command/songtemplaterequest", templateRequest.serialize(),
                                         "kavex/music/command/songtemplateresponse");
    ASSERT_TRUE(templateAnswer.deserialize(templateText));
    EXPECT_EQ(std::string::npos, templateText.find("req-77")) << templateText;
    EXPECT_EQ(templateAnswer.getSongId(), 0);
    EXPECT_EQ(templateAnswer.getSongTemplate(), "");
    EXPECT_EQ(templateAnswer.getSongFilePath(), "");
    EXPECT_EQ(templateAnswer.getReplyTopic(), "");

    kxmusic::KXDefaultSongResponseMsg defaultAnswer;
    ASSERT_TRUE(defaultAnswer.deserialize(
        ask("kavex/music/command/defaultsongrequest", "{}", "kavex/music/command/defaultsongresponse")));
    EXPECT_EQ(defaultAnswer.getSongId(), 0);
    EXPECT_EQ(defaultAnswer.getDefaultSong(), "");

    kxmusic::KXWaveformDataRequestMsg waveRequest;
    // Unlike the template answer, the waveform answer repeats the request's numbers (5, 100 and 2)
    // when there is no data; the empty data key is what shows the miss.
    waveRequest.setSongId(5);
    waveRequest.setDurationSecs(30);
    waveRequest.setNumSamples(100);
    waveRequest.setOffsetStartKey(2);
    kxmusic::KXWaveformDataResponseMsg waveAnswer;
    ASSERT_TRUE(waveAnswer.deserialize(ask("kavex/music/command/waveformdatarequest", waveRequest.serialize(),
                                           "kavex/music/command/waveformdataresponse")));
    EXPECT_EQ(waveAnswer.getSongId(), 5);
    EXPECT_EQ(waveAnswer.getNumSamples(), 100);
    EXPECT_EQ(waveAnswer.getOffsetStartKey(), 2);
    EXPECT_EQ(waveAnswer.getWaveformDataKey(), "");

    kxmusic::KXMusicVideoCatalogResponseMsg videoAnswer;
    ASSERT_TRUE(videoAnswer.deserialize(
        ask("kavex/music/command/videocatalogrequest", "{}", "kavex/music/command/videocatalogresponse")));
    // The answer names a folder under the data directory, not the install directory, and it is
    // already filled by then: beach_clip.mp4 and beach.jpg both end up in Videos/beach.
    const std::string group = m_dir.file("data/Kavex/Videos/beach");
    EXPECT_EQ(videoAnswer.getVideoCatalogKey(),
              "{\"videos\":[{\"title\":\"Beach\",\"folder_path\":\"" + group + "\"}]}");
    struct stat st;
    EXPECT_EQ(0, ::stat((group + "/beach.jpg").c_str(), &st));
    EXPECT_EQ(0, ::stat((group + "/beach_clip.mp4").c_str(), &st));

    // Unreadable template and waveform requests get nothing; the next good request is answered alone.
    m_observer.clear();
    ASSERT_TRUE(m_observer.publish("kavex/music/command/songtemplaterequest", "not json"));
    ASSERT_TRUE(m_observer.publish("kavex/music/command/waveformdatarequest", "{\"msgGUID\":\"other\"}"));
    // Silence cannot be awaited, so this request marks the end of the wait: the loop checks
    // whatever arrived up to its answer.
    ASSERT_TRUE(m_observer.publish("kavex/music/command/catalogrequest", "{}"));
    ASSERT_TRUE(m_observer.waitForTopic("kavex/music/command/catalogresponse", nullptr, 20000));
    for (const auto& m : m_observer.messages()) {
        EXPECT_NE(m.topic, "kavex/music/command/songtemplateresponse");
        EXPECT_NE(m.topic, "kavex/music/command/waveformdataresponse");
    }
}

TEST_F(MusicProgramTest, TheMusicProxyIsAnsweredAlsoWhenItAskedBeforeTheStart) {
    kztest::writeFile(m_dir.file("install/videos/beach_clip.mp4"), "mp4");
    kztest::writeFile(m_dir.file("install/videos/beach_clip.json"), "{\"title\":\"Beach\"}");
    const std::string port = std::to_string(m_broker.port());
    // A page that asked for the catalogue before the service ran: the request
    // is retained, and the service answers it once it starts.
    kztest::CommandResult early;
    std::thread page([&] { early = kztest::runCommand({MUSIC_PROXY_PEER, port, "catalog"}); });
    // Kept in a variable instead of asserted at once: leaving the test while the thread is still
    // joinable would end the whole test process through std::terminate. Starting the service only
    // after the request was seen on the broker proves that the asking came first.
    const bool asked = m_observer.waitForTopic("kavex/music/command/catalogrequest", nullptr, 20000);
    if (asked) start();
    page.join();
    ASSERT_TRUE(asked) << early.output;
    EXPECT_EQ(early.exitCode, 0) << early.output;
    EXPECT_EQ(early.output, "catalog {\"templates\":[]}\n");

    // One run of the peer asks four things and prints a line for each in argument order. Empty
    // fields keep their separating spaces, so the template line is song id 0 followed by two empty
    // texts.
    const kztest::CommandResult r = kztest::runCommand(
        {MUSIC_PROXY_PEER, port, "template:77", "defaultsong", "waveform:5:30:100", "videocatalog"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "template 0  \n"
                        "defaultsong 0  \n"
                        "waveform 5 30 100 0 0 \n"
                        "videocatalog {\"videos\":[{\"title\":\"Beach\",\"folder_path\":\"" +
                            m_dir.file("data/Kavex/Videos/beach") + "\"}]}\n");
}

TEST_F(MusicProgramTest, RetainedReadyAndNotReadyWithoutADatabase) {
    // A file where the databases' folder belongs: the database cannot be made.
    kztest::runCommand({"rm", "-r", m_dir.file("data/Kavex/Databases")});
    ASSERT_TRUE(kztest::writeFile(m_dir.file("data/Kavex/Databases"), ""));
    start();
    // This subscriber comes after the ready sign was sent, so %r prints 1 for a retained message.
    // -C 1 ends after one message and -W 10 gives up after ten seconds.
    const kztest::CommandResult ready = kztest::runCommand(
        {"mosquitto_sub", "-p", std::to_string(m_broker.port()), "-t", "kavex/music/command/ready", "-C", "1",
         "-W", "10", "-F", "%r %p"});
    // Raw bus texts travel with their terminating zero byte.
    EXPECT_EQ(ready.output, std::string("1 true\0\n", 8));
    kxmusic::KXMusicCatalogResponseMsg answer;
    ASSERT_TRUE(answer.deserialize(
        ask("kavex/music/command/catalogrequest", "{}", "kavex/music/command/catalogresponse")));
    // The ready sign is true even without a database, so only this text, in place of the catalogue
    // JSON, tells the asker.
    EXPECT_EQ(answer.getMusicCatalog(), "Music Not Ready");
}

}  // namespace
