#pragma once
// A page of the test pages folder in a plug-in's web view on a real host, started the way every
// plug-in page starts. The framework, its libraries and templates come from "qrc-desktop"; only the
// page and its own translation file are on disk (tests/pages), under the "qrc-settings" root.
#include <QString>
#include <QWebFrame>
#include <QWebPage>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "host_fixture.h"
#include "plugin/kavex_web_view.h"
#include "qt_fixture.h"

namespace hosttest {

constexpr const char* kTestPagePlugin = "KavexSettingsPlugin";

class TestPageView : public KavexWebView {
public:
    // makeBridges runs at every page-load start, as a plug-in's createJSObjects does.
    TestPageView(KavexHost* host, QString path, std::function<void(QWebFrame*)> makeBridges = nullptr)
        : KavexWebView(host, nullptr, kTestPagePlugin), m_path(std::move(path)), m_makeBridges(std::move(makeBridges)) {}
    QString pagePath() override { return m_path; }
    QString resourceKey() override { return "qrc-settings"; }
    void showPlugin(QString) override {}
    void parseCommandLine(int, char**) override {}
    const char* name() override { return kTestPagePlugin; }
    void configurationSchema(QString& out) override { out = "{}"; }
    void defaultConfiguration(QString& out) override { out = "{}"; }
    int setPluginPreferences(QString) override { return 0; }
    void connectMessageBus() override {}
    void createJSObjects() override {
        if (m_makeBridges) m_makeBridges(page()->mainFrame());
    }

private:
    QString m_path;
    std::function<void(QWebFrame*)> m_makeBridges;
};

class PageFixture : public HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        qtApp();
        captureQtMessages();
        std::filesystem::copy(HOST_TEST_PAGES, m_pages.path(), std::filesystem::copy_options::recursive);
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        m_host = std::make_unique<KavexHostImpl>(options);
        std::vector<std::string> args = {"KavexZuno", "-qrc-settings", m_pages.path()};
        for (const auto& a : extraHostArguments()) args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_host->loadPluginLibraries(QString::fromStdString(m_plugins.path()), int(args.size()), argv.data());
    }
    void TearDown() override {
        m_page.reset();
        m_host.reset();
        qInstallMessageHandler(nullptr);
        HostEnv::TearDown();
    }
    // Further "-qrc-<key> <root>" pairs for the host's command line.
    virtual std::vector<std::string> extraHostArguments() const { return {}; }
    bool logged(const QString& text) const { return !capturedMessages().filter(text).isEmpty(); }
    QString log() const { return capturedMessages().join("\n"); }

    kztest::TempDir m_settings;
    kztest::TempDir m_pages;
    kztest::TempDir m_plugins;
    std::unique_ptr<KavexHostImpl> m_host;
    std::unique_ptr<TestPageView> m_page;
};

}  // namespace hosttest
