// The settings page itself, from the plug-in library's resources, in the
// host's window offscreen: it starts, renders its components and shows
// folder paths as text.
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

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        hosttest::qtApp();
        hosttest::captureQtMessages();
        std::filesystem::copy_file(SETTINGS_PLUGIN, m_programs.file("KavexSettingsPlugin.kavex"),
                                   std::filesystem::copy_options::overwrite_existing);
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        m_host = std::make_unique<KavexHostImpl>(options);
        std::string program = "KavexZuno";
        char* argv[] = {program.data(), nullptr};
        m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), 1, argv);
        m_plugin = m_host->getPlugin("KavexSettingsPlugin");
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

TEST_F(SettingsPageTest, PageStartsRendersItsViewsAndShowsPathsAsText) {
    ASSERT_EQ(m_host->showPluginWidget("KavexSettingsPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil(
        [&] { return logged("[KavexSettingsPlugin][KavexSettingsController] initialization complete"); }, 60000))
        << log().toStdString();
    EXPECT_FALSE(logged("PAGE ALERT")) << log().toStdString();
    for (const char* id : {"sidebar-general", "sidebar-cloud", "general", "cloud", "remove-folder"})
        EXPECT_TRUE(eval(QString("document.getElementById('%1').innerHTML.trim().length > 0").arg(id)).toBool()) << id;
    EXPECT_FALSE(eval("/_[A-Z][A-Z0-9]*(?:[_-][A-Z0-9]+)*_/.test(document.querySelector('main').innerHTML)").toBool())
        << eval("document.querySelector('main').innerHTML").toString().toStdString();
    EXPECT_EQ(eval("document.querySelector('#sidebar-general').textContent.trim()").toString(), "GENERAL");
    EXPECT_EQ(eval("document.querySelector('.settings--offload-dir').textContent").toString(),
              "Please select a camera offload directory");

    eval("KavexApp.publish('modelPublishWatchFolderData', {folders: [{watch_path: '/m/<b>x</b>', "
         "watch_reference_number: 1}]}, true)");
    EXPECT_EQ(eval("document.querySelector('.settings--folder-path').textContent").toString(), "/m/<b>x</b>");
    EXPECT_EQ(eval("document.querySelectorAll('.settings--folders b').length").toInt(), 0);
}

}  // namespace
