// One message of each service area published through a real bus client to a
// real broker; what mosquitto_sub receives must be the golden text and its NUL.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "catalogue_fixture.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/msgbus_client.h"

using namespace KXMessageBus;

namespace {

// Only publishes, so the callbacks do nothing. The destructor calls detach() itself, while this
// class's overrides still exist.
class Publisher : public KXMsgBusClient {
public:
    using KXMsgBusClient::KXMsgBusClient;
    ~Publisher() override { detach(); }
    void onConnect(int) override {}
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage*, int) override {}
};

// className is the key looked up in messageCatalogue(); name only labels the test.
struct Area {
    const char* name;
    const char* className;
};
// Test discovery puts the printed parameter into each test's name: the area's
// name keeps it the same from build to build, where the default prints the
// struct's pointer bytes.
void PrintTo(const Area& area, std::ostream* os) { *os << area.name; }

// One broker, bus and client serve all the areas, so the tests share what the broker retains.
class BrokerSmoke : public ::testing::TestWithParam<Area> {
protected:
    static void SetUpTestSuite() {
        // The order matters: the bus needs the broker's port and the client needs the bus. No
        // connection is tried if the broker is not running.
        s_broker = std::make_unique<kztest::MosquittoBroker>();
        s_bus = std::make_unique<KXMsgBus>("catalogue_smoke", "127.0.0.1", s_broker->port());
        s_client = std::make_unique<Publisher>(s_bus.get(), "catalogue-test");
        s_connected = s_broker->running() && s_bus->connect() == 0;
    }
    // Takes things down in reverse, since the client was given a raw pointer to the bus.
    static void TearDownTestSuite() {
        if (s_connected) s_bus->disconnect();
        s_client.reset();
        s_bus.reset();
        s_broker.reset();
    }
    static std::unique_ptr<kztest::MosquittoBroker> s_broker;
    static std::unique_ptr<KXMsgBus> s_bus;
    static std::unique_ptr<Publisher> s_client;
    static bool s_connected;
};
std::unique_ptr<kztest::MosquittoBroker> BrokerSmoke::s_broker;
std::unique_ptr<KXMsgBus> BrokerSmoke::s_bus;
std::unique_ptr<Publisher> BrokerSmoke::s_client;
bool BrokerSmoke::s_connected = false;

TEST_P(BrokerSmoke, SubscriberReceivesTheGoldenText) {
    if (!kztest::haveProgram("mosquitto_sub")) GTEST_SKIP() << "mosquitto_sub missing";
    ASSERT_TRUE(s_connected);
    const CatalogueEntry* entry = nullptr;
    for (const CatalogueEntry& e : messageCatalogue())
        if (std::string(e.className) == GetParam().className) entry = &e;
    ASSERT_NE(entry, nullptr) << GetParam().className;

    auto message = kzmsg::makeFull(*entry);
    // Retained, so that the subscriber started afterwards still gets it.
    ASSERT_EQ(s_client->publishMessage(message.get(), true, 1), 0);
    // -C 1 ends after one message, -W 10 gives up after ten seconds, and -N adds no newline, so
    // the output is the bare payload.
    auto r = kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(s_broker->port()), "-t",
                                 entry->topic, "-C", "1", "-W", "10", "-N"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string golden = kztest::readFile(kzmsg::goldenPath(*entry, "full"));
    // The NUL is built by count, because appending the literal "\0" would add nothing.
    EXPECT_EQ(r.output, golden + std::string(1, '\0'));
    // The broker outlives this test, so a message left retained would be handed to any later
    // subscriber of the topic.
    s_client->clearRetainedTopic(entry->topic);
}

// Each class name must equal a catalogue entry's className, namespace included, or the test fails
// at its look-up.
const Area kAreas[] = {
    {"MediaRecords", "MediaService::KXMsgMediaUpdated"},
    {"MediaService", "MediaService::KXMsgAddMediaReq"},
    {"LauncherAndSystem", "UpdateService::KXMsgFetchRemoteSettingsResponse"},
    {"Alerts", "KXMsgAlertNewRequest"},
    {"Identity", "Authentication::KXMsgAuthenticationResp"},
    {"DerivativesAndCollections", "MediaService::KXMsgAddCloudMediaReq"},
    {"Notifications", "PushNotificationMsgs::KXMsgMediaNotification"},
    {"MediaFolders", "MediaFolderService::KXWatchFolderListResponseMsg"},
    {"CloudSync", "SyncMsgs::KXMsgMediaDownloadURLReq"},
    {"Music", "MusicService::KXWaveformDataResponseMsg"},
    {"Share", "ShareService::KXMsgUploadStatus"},
    {"Analytics", "ZMR::KXMsgCameraAnalyticsEvent"},
    {"Devices", "DeviceService::KXConnectedDevicesMsg"},
};

// GoogleTest needs these names to be unique and free of spaces and punctuation. "Alerts" gives
// Areas/BrokerSmoke.SubscriberReceivesTheGoldenText/Alerts.
std::string areaName(const ::testing::TestParamInfo<Area>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Areas, BrokerSmoke, ::testing::ValuesIn(kAreas), areaName);

}  // namespace
