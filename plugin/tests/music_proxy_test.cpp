/*
 * Drives the Qt music proxy through an MQTT broker in both directions. Requests called on the
 * proxy are read back by an observer, which is a second client on the same broker, and answers the
 * observer publishes come out of the proxy as Qt signals gathered in a log. The fixture connects
 * the proxy and waits for its ready signal before a test starts, so test bodies can rely on
 * working subscriptions and empty logs. Arrival of a later message is used as proof that the
 * earlier ones have been dealt with.
 */
#include <gtest/gtest.h>

#include "plugin/qt_music_proxy.h"
#include "plugin_test_support.h"
#include "proxy_test_util.h"

using namespace KXMessageBus::MusicService;
using proxytest::json;

namespace {

class MusicProxyBus : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        h = std::make_unique<plugintest::BusHandle>(broker.port(), "veduviruvuz");
        twin = std::make_unique<QtMusicServiceMsgBusProxy>(nullptr, h->bus.get());
        // These signals all carry one QString, so one member pointer type fits them and a loop can
        // watch them. ServiceReady has no argument and needs watchBare.
        for (auto [sig, name] : std::vector<std::pair<void (QtMusicServiceMsgBusProxy::*)(QString), const char*>>{
                 {&QtMusicServiceMsgBusProxy::MusicCatalogResponse, "catalog"},
                 {&QtMusicServiceMsgBusProxy::SongTemplateResponse, "template"},
                 {&QtMusicServiceMsgBusProxy::DefaultSongResponse, "default"},
                 {&QtMusicServiceMsgBusProxy::WaveformDataResponse, "waveform"},
                 {&QtMusicServiceMsgBusProxy::UpdateSongInfo, "info"},
                 {&QtMusicServiceMsgBusProxy::DownloadingSong, "downloading"},
                 {&QtMusicServiceMsgBusProxy::VideoCatalogResponse, "videos"}})
            sigs.watch(twin.get(), sig, name);
        sigs.watchBare(twin.get(), &QtMusicServiceMsgBusProxy::ServiceReady, "ready");
        // The request topics only: the ready probes below must not show up among them.
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/music/command/catalogrequest",
                                                    "kavex/music/command/videocatalogrequest",
                                                    "kavex/music/command/songtemplaterequest",
                                                    "kavex/music/command/defaultsongrequest",
                                                    "kavex/music/command/waveformdatarequest"});
        ASSERT_TRUE(observer->ok());
        ASSERT_EQ(0, h->bus->connect());
        // A ready message that goes out before the proxy's subscription is in place does not reach
        // it, so each round publishes again and then waits briefly for the signal.
        ASSERT_TRUE(proxytest::eventually([&] {
            observer->publish("kavex/music/command/ready", "", 2);  // any payload is ready
            return sigs.waitFor("ready", 1, 200);
        }, 15000));
        // The retries may have left several ready messages behind; the tests index and count from
        // an empty log.
        sigs.clear();
        observer->clear();
    }
    void TearDown() override {
        // The proxy was given a raw pointer to the bus inside the handle, so it has to go first.
        // The broker is a member and outlives all three.
        twin.reset();
        observer.reset();
        h.reset();
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void publish(KXMessageBus::KXMsgBase& m) { ASSERT_TRUE(observer->publish(m.getDefaultTopic(), m.serialize(), 2)); }

    kztest::MosquittoBroker broker;
    std::unique_ptr<plugintest::BusHandle> h;
    std::unique_ptr<QtMusicServiceMsgBusProxy> twin;
    std::unique_ptr<kztest::MqttObserver> observer;
    proxytest::SignalLog sigs;
};

TEST_F(MusicProxyBus, RequestsCarryTheirTopicAsIdAndCataloguesStayRetained) {
    twin->MusicCatalogRequest();
    twin->VideoCatalogRequest();
    twin->SongTemplateRequest("12");
    twin->SongTemplateRequest("no digits");
    twin->SongTemplateRequest("12x");  // not a decimal number as a whole
    twin->DefaultSongRequest();
    auto all = observer->waitFor([](const std::vector<kztest::ObservedMessage>& ms) { return ms.size() >= 6; });
    ASSERT_EQ(6u, all.size());
    for (auto& m : all) {
        auto d = json(m.bytes);
        // The body repeats the topic it was sent on, and the sender is the name SetUp gave the bus
        // handle.
        EXPECT_EQ(m.topic, d["id"].GetString());
        EXPECT_STREQ("veduviruvuz", d["sender"].GetString());
    }
    // The catalogue requests are at 0 and 1, so the three template requests are at 2 to 4 in call
    // order. An id that is not wholly a number is still sent, as 0.
    EXPECT_EQ(12, json(all[2].bytes)["SongId"].GetInt());
    EXPECT_EQ(0, json(all[3].bytes)["SongId"].GetInt());
    EXPECT_EQ(0, json(all[4].bytes)["SongId"].GetInt());
    // A music service that subscribes later still finds both catalogue requests.
    kztest::MqttObserver late(broker.port(), {"kavex/music/command/catalogrequest",
                                              "kavex/music/command/videocatalogrequest",
                                              "kavex/music/command/defaultsongrequest"});
    auto kept = late.waitFor([](const std::vector<kztest::ObservedMessage>& ms) { return ms.size() >= 2; });
    ASSERT_EQ(2u, kept.size());
    // The retain flag on a delivered message marks one the broker had stored before the
    // subscription.
    for (auto& m : kept)
        EXPECT_TRUE(m.retain) << m.topic;
}

TEST_F(MusicProxyBus, WaveformRequestFieldsAreValidated) {
    // The values are duration, samples, start and length, and are read only when the request is
    // sent. Leading blanks, a plus sign and trailing letters are tolerated, so " +12abc" gives 12.
    // An empty start or length becomes 0, while an empty duration, a word, or a number too large
    // for an int stops the request.
    struct Case {
        const char *duration, *samples, *start, *length;
        bool sent;
        int values[4];
    } cases[] = {
        {"30", "400", "", "", true, {30, 400, 0, 0}},
        {" +12abc", "8", "10", "20", true, {12, 8, 10, 20}},
        {"", "8", "0", "0", false, {}},
        {"30", "many", "0", "0", false, {}},
        {"30", "8", "-1", "0", true, {30, 8, -1, 0}},
        {"30", "8", "0", "99999999999", false, {}},
    };
    for (const Case& c : cases) {
        // Without this the marker of the previous case would end the wait at once.
        observer->clear();
        twin->WaveformDataRequest("5", c.duration, c.samples, c.start, c.length);
        twin->DefaultSongRequest();  // marks the end
        // A request that is not sent cannot be waited for. The marker is sent after it, so once
        // the marker is here a waveform request would be here too.
        auto all = observer->waitFor([](const std::vector<kztest::ObservedMessage>& ms) {
            return !proxytest::onTopic(ms, "kavex/music/command/defaultsongrequest").empty();
        });
        auto sent = proxytest::onTopic(all, "kavex/music/command/waveformdatarequest");
        ASSERT_EQ(c.sent ? 1u : 0u, sent.size()) << c.duration << "/" << c.samples << "/" << c.start << "/" << c.length;
        if (!c.sent)
            continue;
        auto d = json(sent[0].bytes);
        EXPECT_EQ(5, d["SongId"].GetInt());
        EXPECT_EQ(c.values[0], d["DurationSecs"].GetInt());
        EXPECT_EQ(c.values[1], d["NumSamples"].GetInt());
        EXPECT_EQ(c.values[2], d["OffsetStartKey"].GetInt());
        EXPECT_EQ(c.values[3], d["OffsetDurationKey"].GetInt());
    }
}

TEST_F(MusicProxyBus, AnswersBecomePageJson) {
    KXMusicCatalogResponseMsg catalog;
    catalog.setMusicCatalog(R"({"songs":[1,2]})");
    publish(catalog);
    KXSongTemplateResponseMsg tmpl;
    tmpl.setSongId(3);
    tmpl.setSongFilePath("/music/3.m4a");
    tmpl.setSongTemplate("{\"beats\":[]}");
    publish(tmpl);
    KXWaveformDataResponseMsg wave;
    wave.setSongId(4);
    wave.setDurationSecs(30);
    wave.setNumSamples(2);
    wave.setOffsetStartKey(10);
    wave.setOffsetDurationKey(20);
    wave.setWaveformDataKey("[0.1,0.2]");
    publish(wave);
    KXSongUpdateMsg info;
    info.setSongId(7);
    info.setSongInfoJSON(R"({"title":"x"})");
    publish(info);
    KXSongDownloadingMsg downloading;
    downloading.setSongId(8);
    publish(downloading);
    // Broken input on the catalogue topic must raise no signal; the whole-list comparison below
    // would show a second catalogue entry.
    ASSERT_TRUE(observer->publish("kavex/music/command/catalogresponse", "not a message", 2));
    KXMusicVideoCatalogResponseMsg videos;
    videos.setVideoCatalogKey("[]");
    publish(videos);
    // The videos answer is published last, so its signal means the earlier answers have been
    // handled.
    ASSERT_TRUE(sigs.waitFor("videos"));

    EXPECT_EQ((std::vector<std::string>{R"({"songs":[1,2]})"}), sigs.named("catalog"));
    // Song ids leave as strings, and the template is embedded as an escaped string, not as a
    // nested object.
    EXPECT_EQ(R"({"song_id":"3","song_file_path":"/music/3.m4a","song_data":"{\"beats\":[]}"})",
              sigs.named("template").at(0));
    EXPECT_EQ(R"({"song_id":"4","duration_secs":30,"num_samples":2,"offset_start":10,"offset_duration":20,)"
              R"("waveform_data":"[0.1,0.2]"})",
              sigs.named("waveform").at(0));
    EXPECT_EQ(R"({"song_id":"7","song_info":"{\"title\":\"x\"}"})", sigs.named("info").at(0));
    EXPECT_EQ(R"({"song_id":"8"})", sigs.named("downloading").at(0));
    EXPECT_EQ("[]", sigs.named("videos").at(0));
}

}  // namespace
