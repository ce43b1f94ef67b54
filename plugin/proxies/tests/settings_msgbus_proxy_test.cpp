/*
 * Sends two messages of different classes on one topic and checks that only the text of the
 * expected class reaches the callback. The recording callback guards its list with a mutex,
 * because the test polls the count while the bus may still be delivering.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "plugin/proxies/settings_msgbus_proxy.h"
#include "proxies_test_support.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

TEST(SettingsBus, RemoteSettingsAnswerReachesTheCallbackAndAnotherMessageClassDoesNot) {
    struct Recording : SettingsServiceCallback {
        std::mutex m;
        std::vector<std::string> remote;
        void updateCheckAnswered(const std::string&) override {}
        void remoteSettingsReceived(const std::string& text) override {
            std::lock_guard<std::mutex> lock(m);
            remote.push_back(text);
        }
        void firmwareUpdateProgress(const KXMessageBus::DeviceService::KXFirmwareUpdateProgressMsg&) override {}
        void firmwareUpdateFinished(const KXMessageBus::DeviceService::KXFirmwareUpdateCompletedMsg&) override {}
        void authenticationStatus(const KXMessageBus::Authentication::KXMsgAuthenticationResp&) override {}
        size_t count() {
            std::lock_guard<std::mutex> lock(m);
            return remote.size();
        }
    } callback;
    kztest::MosquittoBroker broker;
    plugintest::BusHandle h(broker.port(), "zmr");
    // The observer exists before the bus connects, so that it can see the proxy's message on the
    // ready topic; the test publishes only after that.
    kztest::MqttObserver obs(broker.port(), {"kavex/#"});
    SettingsMsgBusProxy proxy(h.bus.get(), &callback);
    ASSERT_EQ(0, h.bus->connect());
    ASSERT_TRUE(obs.waitForTopic(SettingsMsgBusProxy::kReadyTopic));

    // The foreign class goes first on purpose: if it were accepted, its "{}" would stand first in
    // the list and the comparison at the end would fail.
    obs.publish("kavex/update/command/fetchsettingsresponse", "{\"msgGUID\":\"Other\",\"RemoteSettings\":\"{}\"}");
    obs.publish("kavex/update/command/fetchsettingsresponse",
                "{\"msgGUID\":\"ZMR::KXMsgFetchRemoteSettingsResponse\",\"RemoteSettings\":\"{\\\"a\\\":1}\",\"TTL\":60}");
    ASSERT_TRUE(kztest::eventually([&] { return callback.count() >= 1; }));
    // RemoteSettings is a JSON string that itself holds JSON, so the callback gets the inner text
    // with its escapes removed.
    EXPECT_EQ(std::vector<std::string>{"{\"a\":1}"}, callback.remote);
}
