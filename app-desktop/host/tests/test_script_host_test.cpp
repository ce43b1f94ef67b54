// Test scripts driving the test plug-in's page inside the host.
#include <QListWidget>
#include <QWebFrame>
#include <QWebView>

#include <filesystem>

#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/test_script_runner.h"
#include "host_fixture.h"
#include "qt_fixture.h"

namespace {

namespace fs = std::filesystem;

class TestScriptHostTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        fs::copy_file(TEST_PLUGIN, m_programs.file(fs::path(TEST_PLUGIN).filename()),
                      fs::copy_options::overwrite_existing);
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(m_settings.path());
        options.startMonitors = false;
        options.testMessageMs = 0;
        m_host = std::make_unique<KavexHostImpl>(options);
    }
    void TearDown() override {
        m_host.reset();
        HostEnv::TearDown();
    }
    void load(std::vector<std::string> args) {
        args.insert(args.begin(), "KavexZuno");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), int(args.size()), argv.data());
    }
    QVariant eval(const QString& script) {
        auto* view = qobject_cast<QWebView*>(m_host->getPlugin("KavexTestPlugin")->getWidget());
        return view->page()->mainFrame()->evaluateJavaScript(script);
    }
    kztest::TempDir m_settings;
    std::unique_ptr<KavexHostImpl> m_host;
};

TEST_F(TestScriptHostTest, ScriptRunsInTheShownPageOnceAndAFailingResultGivesMinusOne) {
    const std::string script = m_programs.file("script.js");
    kztest::writeFile(script,
                      "document.getElementById('t').textContent = 'driven';\n"
                      "qkavexapp.waitTest(200);\n"
                      "loop:\n"
                      "window.n = (window.n || 0) + 1;\n"
                      "if (window.n < 2) qkavexapp.gotoTestLabel('loop');\n"
                      "window.code = qkavexapp.executeTestProcess('sh', ['-c', 'exit 3']);\n"
                      "qkavexapp.setTestMediaSourceFile('/media/clip.mp4');\n"
                      "qkavexapp.testResult(false, 'unexpected', 'expected failure');");
    load({"-testscript", script, "-testinterval", "50", "-testlog"});
    ASSERT_TRUE(m_host->testMode());
    TestScriptRunner* runner = m_host->testScript();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->intervalMs(), 100);
    bool finished = false;
    QObject::connect(runner, &TestScriptRunner::finished, [&finished](int) { finished = true; });

    ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return finished; }, 20000));
    EXPECT_EQ(eval("document.getElementById('t').textContent + ',' + window.n + ',' + window.code").toString(),
              "driven,2,3");
    EXPECT_EQ(m_host->testPaths().mediaSourceFile, "/media/clip.mp4");
    EXPECT_EQ(m_host->getSourceFile(), "/media/clip.mp4") << "the chooser answers with the test path";
    EXPECT_EQ(m_host->testExitCode(), -1);
    ASSERT_NE(runner->logWindow(), nullptr);
    EXPECT_EQ(runner->logWindow()->count(), 8);
    EXPECT_EQ(runner->logWindow()->windowTitle(), "Test Logging");

    // The script starts once per run: showing the page again runs nothing.
    eval("window.n = 0");
    m_host->showPluginWidget("KavexTestPlugin", "{}", false);
    hosttest::processUntil([] { return false; }, 300);
    EXPECT_FALSE(runner->running());
    EXPECT_EQ(eval("window.n").toInt(), 0);
}

TEST_F(TestScriptHostTest, WithoutAScriptProgramsAreRefused) {
    kztest::TempDir dir;
    const std::string marker = dir.file("ran");
    load({"-testinterval", "100"});
    EXPECT_FALSE(m_host->testMode());
    ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->getPlugin("KavexTestPlugin")->isUILoaded(); }));
    kztest::writeFile(dir.file("program.js"), "window.programRan = 1;");
    EXPECT_EQ(eval(QString("qkavexapp.executeTestProcess('sh', ['-c', 'touch %1'])").arg(QString::fromStdString(marker)))
                  .toInt(),
              -1);
    eval(QString("qkavexapp.executeTestProgram('%1')").arg(QString::fromStdString(dir.file("program.js"))));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(eval("window.programRan === 1").toBool());
    EXPECT_EQ(m_host->testExitCode(), 0);
}

}  // namespace
