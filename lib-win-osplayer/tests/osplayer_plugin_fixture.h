#pragma once
// The OS player module as a host loads it: by QLibrary, in a recording test
// host, with a page that only lists its page objects and reports ready, on a
// real broker. The application (offscreen or on Xvfb) is the suite's own.
#include <QLibrary>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib-win-osplayer/app_web_view.h"
#include "lib-win-osplayer/app_widget.h"
#include "plugin/kavex_plugin.h"
#include "plugin/settings_proxy_qt.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/testsupport.h"
#include "qt_fixture.h"
#include "recording_host.h"

namespace osptest {

inline std::vector<std::string> strings(const QVariant& list) {
    std::vector<std::string> out;
    for (const QString& s : list.toStringList()) out.push_back(s.toStdString());
    std::sort(out.begin(), out.end());
    return out;
}

class PluginFixture {
public:
    PluginFixture() {
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        m_hostBus = std::make_unique<KXMsgBus>("testhost", "127.0.0.1", m_broker.port());
        m_host.settings = std::make_unique<SettingsProxyQt>(m_hostBus.get(), m_settingsFolder.path());
    }
    ~PluginFixture() { unload(); }

    bool brokerRunning() const { return m_broker.running(); }
    KavexPlugin* load(std::vector<std::string> args = {}) {
        QString error;
        m_plugin = m_host.load(OSPLAYER_PLUGIN, m_broker.port(), std::move(args), &error);
        EXPECT_NE(nullptr, m_plugin) << error.toStdString();
        return m_plugin;
    }
    void unload() {
        m_host.unload();
        m_plugin = nullptr;
    }
    // The test page, loaded; waits until the host connected and showed it and the video widget is there.
    bool showPage() {
        m_plugin->loadUI({{"qrc-desktop", "qrc:"}, {"qrc-osplayer", OSPLAYER_TEST_PAGES}});
        return hosttest::processUntil([&] {
            return m_host.ready.contains("KavexOSPlayerPlugin") && eval("window.shownWith.length").toInt() == 1 &&
                   shell()->videoWidget();
        });
    }
    QVariant eval(const QString& script) {
        auto* view = qobject_cast<QWebView*>(m_plugin->getWidget());
        return view ? view->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
    }
    AppWebView* shell() {
        // The library's own copy of the class's meta-object: matched by name.
        QWidget* w = m_plugin ? m_plugin->getWidget() : nullptr;
        return w && w->inherits("AppWebView") ? static_cast<AppWebView*>(w) : nullptr;
    }
    bool invoke(const char* slot) { return QMetaObject::invokeMethod(m_plugin->getWidget(), slot); }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_settingsFolder;
    std::unique_ptr<KXMsgBus> m_hostBus;
    hosttest::RecordingHost m_host;
    KavexPlugin* m_plugin = nullptr;
};

}  // namespace osptest
