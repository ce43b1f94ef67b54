#pragma once
// A page plug-in's real view in the host's window offscreen, on a real broker
// and without services: the host, the page's log and script evaluation.
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "testsupport/testsupport.h"
#include "catalog_test_host.h"
#include "qt_fixture.h"

namespace catalogtest {

class PageViewTest : public ::testing::Test {
protected:
    // The first plug-in is the page under test; the others only bring their resources.
    void startHost(const std::vector<std::pair<std::string, std::string>>& plugins) {
        hosttest::qtApp();
        unsetenv("KAVEX_BUS_USER");
        unsetenv("KAVEX_BUS_PASSWORD");
        hosttest::captureQtMessages();
        m_host = makePageHost(m_programs, m_settings, m_broker.port(), plugins);
        m_plugin = m_host->getPlugin(QString::fromStdString(plugins.front().first));
        ASSERT_NE(m_plugin, nullptr);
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

}  // namespace catalogtest
