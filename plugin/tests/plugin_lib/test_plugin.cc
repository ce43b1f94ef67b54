// A plug-in library as the host loads it: a web view with its own page, a
// resource key and two page bridges.
#include <QWebFrame>
#include <memory>

#include "plugin/kavex_host.h"
#include "plugin/kavex_web_view.h"
#include "plugin/qt_alert_proxy.h"
#include "plugin/qt_identity_proxy.h"

namespace {

class TestPlugin : public KavexWebView {
public:
    TestPlugin(KavexHost* host, QWidget* parent) : KavexWebView(host, parent, "KavexTestPlugin") {}
    ~TestPlugin() override {
        m_alerts.reset();
        m_identity.reset();
    }

    void parseCommandLine(int argc, char** argv) override {
        if (host())
            host()->addResourceMapping(resourceKey(), rootFromCommandLine(argc, argv, resourceKey()));
    }
    const char* name() override { return "testplugin"; }
    void showPlugin(QString configuration) override { emit onPluginShow(configuration); }
    void configurationSchema(QString& out) override { out = "{}"; }
    void defaultConfiguration(QString& out) override { out = "{}"; }
    int setPluginPreferences(QString) override { return 0; }
    void connectMessageBus() override {}
    QString pagePath() override { return "/kavex/html/test.html"; }
    QString resourceKey() override { return "qrc-test"; }
    void createJSObjects() override {
        if (m_identity)
            return;
        QWebFrame* frame = page()->mainFrame();
        m_identity = std::make_unique<QtIdentityMsgBusProxy>(frame, nullptr);
        m_alerts = std::make_unique<QtAlertServiceMsgBusProxy>(frame, nullptr);
    }

protected:
    // Tests must not start a browser.
    void openExternalUrl(const QUrl& url) override { emit externalLinkRequested(url); }

private:
    std::unique_ptr<QtIdentityMsgBusProxy> m_identity;
    std::unique_ptr<QtAlertServiceMsgBusProxy> m_alerts;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return new TestPlugin(host, nullptr);
}
