#pragma once
// A page plug-in library as the host loads it from a program folder of its
// own, offscreen, its bus on a test broker; no services are started.
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app-desktop/host/kavex_host_impl.h"
#include "testsupport/testsupport.h"
#include "page_host.h"
#include "qt_fixture.h"

namespace hosttest {

class PluginPageFixture : public ::testing::Test {
protected:
    // The library file and the plug-in name it registers.
    PluginPageFixture(std::string library, std::string name) : m_library(std::move(library)), m_name(std::move(name)) {}
    void SetUp() override {
        qtApp();
        captureQtMessages();
        m_host = makePageHost(m_programs, m_settings, m_broker.port(), {{m_name, m_library}});
        m_plugin = m_host->getPlugin(QString::fromStdString(m_name));
        ASSERT_NE(m_plugin, nullptr);
    }
    void TearDown() override {
        m_host.reset();
        qInstallMessageHandler(nullptr);
    }
    bool logged(const QString& text) const { return !capturedMessages().filter(text).isEmpty(); }
    QString log() const { return capturedMessages().join("\n"); }
    QVariant eval(const QString& script) {
        auto* view = qobject_cast<QWebView*>(m_plugin->getWidget());
        return view->page()->mainFrame()->evaluateJavaScript(script);
    }

    std::string m_library, m_name;
    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_programs, m_settings;
    std::unique_ptr<KavexHostImpl> m_host;
    KavexPlugin* m_plugin = nullptr;
};

}  // namespace hosttest
