// A test plug-in: a web page that reports ready to the host when it has
// loaded, and records what the host asked of it as properties of its widget.
#include <QString>
#include <QWebFrame>
#include <QWebView>

#include <cstring>
#include <string>

#include "app-desktop/host/kavex_plugin.h"

namespace {

class TestPlugin : public KavexPlugin {
public:
    explicit TestPlugin(KavexHost* host) : m_host(host), m_view(new QWebView()) {
        QObject::connect(m_view, &QWebView::loadFinished, m_view, [this](bool) {
            m_view->page()->mainFrame()->addToJavaScriptWindowObject("qkavexapp", m_host->appObject());
            m_loaded = true;
            QMetaObject::invokeMethod(m_host->appObject(), "uiReady", Qt::QueuedConnection, Q_ARG(QString, "KavexTestPlugin"));
        });
    }
    ~TestPlugin() override { delete m_view; }
    QWidget* getWidget() override { return m_view; }
    void parseCommandLine(int argc, char** argv) override {
        QString root = ":/";
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "-qrc-test") == 0) root = QString::fromLocal8Bit(argv[i + 1]);
        m_host->addResourceMapping("qrc-test", root);
    }
    const char* name() override { return "KavexTestPlugin"; }
    void loadUI(const KavexResourceRoots&) override {
        m_view->setProperty("loadUICalls", m_view->property("loadUICalls").toInt() + 1);
        m_view->setHtml("<html><body><h1 id='t'>Kavex test page</h1></body></html>");
    }
    void showPlugin(const std::string& config) override {
        m_view->setProperty("shownWith", QString::fromStdString(config));
        m_view->setProperty("showCalls", m_view->property("showCalls").toInt() + 1);
    }
    void configurationSchema(std::string& out) override { m_host->quoteJSON("{'type':'object'}", out, '\''); }
    void hidePlugin() override { m_view->setProperty("hideCalls", m_view->property("hideCalls").toInt() + 1); }
    bool isUILoaded() override { return m_loaded; }
    void connectMessageBus() override { m_view->setProperty("busPort", msgbusPort); }
    void shutdown() override { m_view->setProperty("shutdownCalls", m_view->property("shutdownCalls").toInt() + 1); }

private:
    KavexHost* m_host;
    QWebView* m_view;
    bool m_loaded = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return new TestPlugin(host);
}
