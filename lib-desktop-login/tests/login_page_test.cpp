// The login page itself, from the plug-in library's resources, in the
// host's window offscreen: it starts on its welcome view on a first run and shows
// failure texts escaped.
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "testsupport/testsupport.h"
#include "qt_fixture.h"

namespace {

class LoginPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        hosttest::captureQtMessages();
        std::filesystem::copy_file(LOGIN_PLUGIN, m_programs.file("KavexLoginPlugin.kavex"),
                                   std::filesystem::copy_options::overwrite_existing);
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        m_host = std::make_unique<KavexHostImpl>(options);
        std::string program = "KavexZuno";
        char* argv[] = {program.data(), nullptr};
        m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), 1, argv);
        m_plugin = m_host->getPlugin("KavexLoginPlugin");
        ASSERT_NE(m_plugin, nullptr);
        m_plugin->msgbus_port = m_broker.port();
    }
    void TearDown() override {
        m_host.reset();
        qInstallMessageHandler(nullptr);
    }
    bool logged(const QString& text) const { return !hosttest::capturedMessages().filter(text).isEmpty(); }
    QString log() const { return hosttest::capturedMessages().join("\n"); }
    QVariant eval(const QString& script) {
        auto* view = qobject_cast<QWebView*>(m_plugin->getWidget());
        return view->page()->mainFrame()->evaluateJavaScript(script);
    }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_programs, m_settings;
    std::unique_ptr<KavexHostImpl> m_host;
    KavexPlugin* m_plugin = nullptr;
};

TEST_F(LoginPageTest, FirstRunShowsTheWelcomeViewAndFailuresShowAsText) {
    ASSERT_EQ(m_host->showPluginWidget("KavexLoginPlugin", "{\"first_run\": true}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexLoginPlugin][KavexLoginController] initialization complete"); }, 60000))
        << log().toStdString();
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("document.querySelector('.view--welcome').style.display === ''").toBool(); }))
        << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    EXPECT_EQ(eval("document.querySelector('.view--login').style.display").toString(), "none");
    EXPECT_FALSE(eval("/_[A-Z][A-Z0-9]*(?:[_-][A-Z0-9]+)*_/.test(document.querySelector('main').innerHTML)").toBool())
        << eval("document.querySelector('main').innerHTML").toString().toStdString();
    EXPECT_EQ(eval("document.querySelector('.view--welcome h1').textContent").toString(), "Offload. Edit. Enjoy.");

    // The identity service's own failure text is shown as text.
    eval("KavexApp.controller.models.login.signup.state = 2;"
         
         "KavexApp.controller.models.login.onSignupReply(JSON.stringify({CreateUserSuccess: false, "
         "create_user_errors: '<img src=x onerror=alert(1)>'}))");
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return eval("document.querySelector('#signup-status').textContent.length > 0").toBool(); }));
    EXPECT_EQ(eval("document.querySelector('#signup-status').textContent").toString(), "<img src=x onerror=alert(1)>");
    EXPECT_EQ(eval("document.querySelectorAll('#signup-status img').length").toInt(), 0);
}

}  // namespace
