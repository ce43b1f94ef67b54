// A test plug-in: a web page that reports ready to the host when it has
// loaded, and records what the host asked of it as properties of its widget.
#include <QString>
#include <QWebEngineView>
#include <QWebFrame>
#include <QWebView>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/kavex_host.h"
#include "plugin/kavex_plugin.h"

namespace {

class TestPlugin : public KavexPlugin {
public:
    explicit TestPlugin(KavexHost* host) : m_host(host), m_view(new QWebView()) {
        QObject::connect(m_view, &QWebView::loadFinished, m_view, [this](bool) {
            m_view->page()->mainFrame()->addToJavaScriptWindowObject("qkavexapp", m_host->appObject());
            m_loaded = true;
            QMetaObject::invokeMethod(m_host->appObject(), "uiReady", Qt::QueuedConnection, Q_ARG(QString, name()));
            // KAVEX_TEST_PLUGIN_SCRIPT: run once in the loaded page, as a page of the suite would.
            if (const char* script = std::getenv("KAVEX_TEST_PLUGIN_SCRIPT"))
                m_view->page()->mainFrame()->evaluateJavaScript(QString::fromUtf8(script));
        });
    }
    ~TestPlugin() override {
        delete m_engineView;
        delete m_view;
    }
    // KAVEX_TEST_PLUGIN_WEBENGINE=1: the widget is a web-engine view (it never loads a page).
    QWidget* getWidget() override {
        if (m_engineView) return m_engineView;
        return m_view;
    }
    void parseCommandLine(int argc, char** argv) override {
        QString root = ":/";
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "-qrc-test") == 0) root = QString::fromLocal8Bit(argv[i + 1]);
        m_host->addResourceMapping("qrc-test", root);
    }
    const char* name() override { return m_name.c_str(); }
    void loadUI(const KavexResourceMap&) override {
        m_view->setProperty("loadUICalls", m_view->property("loadUICalls").toInt() + 1);
        m_view->setHtml("<html><body><h1 id='t'>Kavex test page</h1></body></html>");
    }
    void showPlugin(QString config) override {
        m_view->setProperty("shownWith", config);
        m_view->setProperty("showCalls", m_view->property("showCalls").toInt() + 1);
    }
    void configurationSchema(QString& out) override {
        std::string quoted;
        m_host->quoteJSON("{'type':'object'}", quoted, '\'');
        out = QString::fromStdString(quoted);
    }
    void hidePlugin() override { m_view->setProperty("hideCalls", m_view->property("hideCalls").toInt() + 1); }
    void defaultConfiguration(QString& out) override { out = "{}"; }
    int setPluginPreferences(QString) override { return 0; }
    bool isUILoaded() override { return m_loaded; }
    void connectMessageBus() override { m_view->setProperty("busPort", msgbus_port); }
    void offloadDirectoryChanged(KavexFileURI folder) override {
        m_view->setProperty("offloadFolder", QString::fromStdString(folder->getAbsolutePath()));
    }
    void addWatchFolder(KavexFileURI folder, bool index) override {
        m_view->setProperty("watchFolder", QString::fromStdString(folder->getAbsolutePath()));
        m_view->setProperty("watchIndex", index);
    }
    void shutdown() override { m_view->setProperty("shutdownCalls", m_view->property("shutdownCalls").toInt() + 1); }
    void hostResized(QResizeEvent*) override {}
    void exitFullScreen(QWindowStateChangeEvent*) override {}
    void startShutdown() override {}
    // Not a QObject: it announces nothing, and the host connects no signal of it.
    void onPluginShow(QString) override {}
    void onPluginHide() override {}

private:
    KavexHost* m_host;
    // KAVEX_TEST_PLUGIN_NAME lets a test load it under a real plug-in's name.
    const std::string m_name = std::getenv("KAVEX_TEST_PLUGIN_NAME") ? std::getenv("KAVEX_TEST_PLUGIN_NAME") : "KavexTestPlugin";
    QWebView* m_view;
    QWebEngineView* m_engineView = std::getenv("KAVEX_TEST_PLUGIN_WEBENGINE") ? new QWebEngineView() : nullptr;
    bool m_loaded = false;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return new TestPlugin(host);
}
