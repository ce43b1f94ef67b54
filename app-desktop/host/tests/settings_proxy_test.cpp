/*
 * Runs SettingsProxyQt on a bus connected to a test broker, with an MQTT observer playing the
 * other services. The observer publishes account and update messages and sees what the proxy
 * sends. Effects are read back from the settings folder or from the proxy's signals. Messages are
 * handled asynchronously, so the tests poll for a visible effect before they check values.
 */
#include <mutex>
#include <thread>

#include "plugin/settings_proxy_qt.h"
#include "host_fixture.h"
#include "qt_fixture.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"

namespace {

using KXMessageBus::Authentication::KXMsgAuthenticationResp;

class SettingsProxyTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        m_port = startBroker();
        ASSERT_GT(m_port, 0);
        // Subscribed to the whole kavex tree before the bus connects, so that messages sent on
        // connecting are seen as well.
        m_observer = std::make_unique<kztest::MqttObserver>(m_port, std::vector<std::string>{"kavex/#"},
                                                            hosttest::kUser, hosttest::kPassword);
        m_bus = std::make_unique<KXMsgBus>("zmr", "127.0.0.1", m_port);
        m_settings = std::make_unique<SettingsProxyQt>(m_bus.get(), m_folder.path());
        ASSERT_EQ(m_bus->connect(), 0);
    }
    void TearDown() override {
        // The bus stops first, so that no message reaches a proxy being destroyed. The proxy was
        // given a plain pointer to the bus and therefore goes before it.
        m_bus->disconnect();
        m_settings.reset();
        m_bus.reset();
        HostEnv::TearDown();
    }
    // Publishes an account status and waits until the proxy has handled it (its date key is written).
    void status(bool loggedIn, int opt, const std::string& date, int code = 0, int waitMs = 3000) {
        KXUserSettings s = newUserSettings(m_folder.path());
        // With the key removed beforehand, its return shows that this status was handled, even if
        // the date is the same as before.
        s->RemoveValueForKey("AllowSendAnalyticsDate");
        KXMsgAuthenticationResp resp;
        resp.setLoggedIn(loggedIn);
        resp.setAnalyticsOpt(opt);
        resp.setAnalyticsOptDate(date);
        resp.fieldReturnCode().setCode(code);
        ASSERT_TRUE(m_observer->publish("kavex/identity/status/authentication", resp.serialize()));
        // Looks every 10 ms, so 3000 gives up to 300 looks. Running out of time is no failure
        // here; the caller's checks decide. Each look opens the settings anew to see what is
        // stored.
        for (int i = 0; i < waitMs / 10 && !newUserSettings(m_folder.path())->ValueExistsForKey("AllowSendAnalyticsDate"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int dateStored() { return newUserSettings(m_folder.path())->ValueForKeyInt("AllowSendAnalyticsDate"); }
    bool allowStored() { return newUserSettings(m_folder.path())->ValueForKeyBool("AllowSendAnalytics"); }
    bool dateExists() { return newUserSettings(m_folder.path())->ValueExistsForKey("AllowSendAnalyticsDate"); }

    kztest::TempDir m_folder;
    int m_port = 0;
    std::unique_ptr<kztest::MqttObserver> m_observer;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<SettingsProxyQt> m_settings;
};

TEST_F(SettingsProxyTest, AccountStatusesSetConsentAndSignOutClearsOnlyTheDate) {
    // Waiting for the proxy's ready message keeps the first status from being published before it
    // listens.
    ASSERT_TRUE(m_observer->waitForTopic("kavex/settings/command/ready"));
    status(true, 1, "2024-01-02T03:04:05Z");
    EXPECT_TRUE(allowStored());
    // The stored date is in seconds since 1970, in UTC: 1704153600 for the start of 2 January
    // 2024, plus 11045 for 03:04:05.
    EXPECT_EQ(dateStored(), 1704164645);

    // Signed out with an empty date: the opt value 0 is not taken over, so consent stays true,
    // while the date becomes 0.
    status(false, 0, "");
    EXPECT_TRUE(allowStored());
    EXPECT_EQ(dateStored(), 0);

    // Still signed out, but with a date: now the opt value 0 is stored as consent, and the date
    // remains 0.
    status(false, 0, "2024-01-02");
    EXPECT_FALSE(allowStored());
    EXPECT_EQ(dateStored(), 0);

    // A failed status changes nothing: the date key stays removed.
    status(true, 1, "2024-01-02T03:04:05Z", -3, 300);
    EXPECT_FALSE(dateExists());
    EXPECT_FALSE(allowStored());
}

TEST_F(SettingsProxyTest, LanguageIsRetainedUpdateAnswerReachesThePagesAndPageKeysStayInTheirDomain) {
    std::mutex lock;
    QStringList updates;
    QObject::connect(m_settings.get(), &SettingsProxyQt::UpdaterAvailableNow, m_settings.get(),
                     [&](QString json) {
                         // A direct connection runs this on whichever thread emits the signal,
                         // hence the lock around the list.
                         std::lock_guard<std::mutex> g(lock);
                         updates << json;
                     }, Qt::DirectConnection);
    m_settings->sendSystemLanguage();
    ASSERT_TRUE(m_observer->waitForTopic("kavex/system/status/language"));
    {
        // A subscriber that arrives after the message was sent receives it only if the broker
        // retained it, and the retain flag is set on such a delivery.
        kztest::MqttObserver late(m_port, {"kavex/system/status/language"}, hosttest::kUser, hosttest::kPassword);
        kztest::ObservedMessage lang;
        ASSERT_TRUE(late.waitForTopic("kavex/system/status/language", &lang));
        EXPECT_TRUE(lang.retain);
    }
    KXMessageBus::UpdateService::KXMsgUpdateZMRCheckNowResponse resp;
    resp.setServerversion("9.9.9");
    ASSERT_TRUE(m_observer->publish("kavex/update/command/checkresponse", resp.serialize()));
    for (int i = 0; i < 300; ++i) {
        {
            // The lock is released before events are processed below: the slot may run inside that
            // call and takes the same mutex, which would otherwise deadlock.
            std::lock_guard<std::mutex> g(lock);
            if (!updates.isEmpty()) break;
        }
        QCoreApplication::processEvents();  // the signal leaves on the main thread
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(updates.size(), 1);
        EXPECT_EQ(updates[0], "{\"server_version\":\"9.9.9\"}");
    }

    m_settings->localStorage_setItem("theme", "dark");
    EXPECT_EQ(m_settings->localStorage_getItem("theme"), "dark");
    // The prefix keeps a page's keys apart from the proxy's own, such as AllowSendAnalytics.
    EXPECT_EQ(newUserSettings(m_folder.path())->ValueForKeyString("LocalStorageDomain_theme"), "dark");
    m_settings->localStorage_removeItem("theme");
    EXPECT_EQ(m_settings->localStorage_getItem("theme"), "");
    // Pages read the change as {key: value}, through the framework's meta-object.
    QStringList globals;
    QObject::connect(m_settings.get(), &SettingsProxyQt::GlobalSettingUpdate, [&](QString json) { globals << json; });
    // No events run before the list is checked, so the signal must be sent within the setter
    // itself, and just once.
    EXPECT_EQ(m_settings->SetAutoPlayVideos(true), 0);
    EXPECT_TRUE(m_settings->GetAutoPlayVideos());
    EXPECT_EQ(globals, QStringList{"{\"AutoPlayVideos\":true}"});
    EXPECT_EQ(m_settings->metaObject(), &SettingsProxyQt::staticMetaObject);
    EXPECT_TRUE(m_settings->property("show_hevc_warning").isValid());
}

}  // namespace
