// Test scripts driving the test plug-in's page inside the host.
#include <QListWidget>
#include <QWebFrame>
#include <QWebView>

#include <filesystem>

#include "app-desktop/host/kavex_host_impl.h"
#include "host_fixture.h"
#include "qt_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs a real host with the test plug-in in a temporary program folder. Options are read while
// plug-ins load and a script starts when the page is shown, so each test calls load first and
// showPluginWidget after it.
class TestScriptHostTest : public hosttest::HostEnv {
protected:
    void SetUp() override {
        HostEnv::SetUp();
        hosttest::qtApp();
        // The plug-in has to be in the program folder before load, which points the host at that
        // folder.
        fs::copy_file(TEST_PLUGIN, m_programs.file(fs::path(TEST_PLUGIN).filename()),
                      fs::copy_options::overwrite_existing);
        newHost();
    }
    // The old host is destroyed before the new one is made, so two never exist side by side. A
    // test can call this again to start with fresh options.
    void newHost() {
        m_host.reset();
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
    // The pointers in argv lead into the strings of args, so args must not change once they are
    // taken. The closing null follows the C convention and is not counted in the size passed on.
    void load(std::vector<std::string> args) {
        args.insert(args.begin(), "KavexZuno");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_host->loadPluginLibraries(QString::fromStdString(m_programs.path()), int(args.size()), argv.data());
    }
    // Needs a loaded plug-in whose widget is a QWebView: neither lookup is checked.
    QVariant eval(const QString& script) {
        auto* view = qobject_cast<QWebView*>(m_host->getPlugin("KavexTestPlugin")->getWidget());
        return view->page()->mainFrame()->evaluateJavaScript(script);
    }
    kztest::TempDir m_settings;
    std::unique_ptr<KavexHostImpl> m_host;
};

TEST_F(TestScriptHostTest, ScriptRunsInTheShownPageOnceAndAFailingResultGivesMinusOne) {
    const std::string script = m_programs.file("script.js");
    // Each line is one step. On the first pass n is 1 and the script jumps back to "loop"; on the
    // second it is 2 and goes on.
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
    // The 50 asked for is raised to the lowest interval, 100.
    EXPECT_EQ(m_host->testInterval(), 100);
    // Made with the options, shown only when the script starts.
    ASSERT_NE(m_host->testLogWindow(), nullptr);
    EXPECT_EQ(m_host->testLogWindow()->windowTitle(), "Test Logging");
    EXPECT_FALSE(m_host->testLogWindow()->isVisible());

    ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    // The script is already running when showPluginWidget returns, so the wait below cannot end
    // before it has started.
    ASSERT_TRUE(m_host->testScriptRunning());
    ASSERT_TRUE(hosttest::processUntil([&] { return !m_host->testScriptRunning(); }, 20000));
    // The final 3 is the exit code of the shell command, handed back to the script.
    EXPECT_EQ(eval("document.getElementById('t').textContent + ',' + window.n + ',' + window.code").toString(),
              "driven,2,3");
    EXPECT_EQ(m_host->testPaths().mediaSourceFile, "/media/clip.mp4");
    EXPECT_EQ(m_host->getSourceFile(), "/media/clip.mp4") << "the chooser answers with the test path";
    EXPECT_EQ(m_host->testExitCode(), -1);
    EXPECT_TRUE(m_host->testLogWindow()->isVisible());
    // Eight is the number of lines in the script, not of steps run: the loop's lines run twice.
    EXPECT_EQ(m_host->testLogWindow()->count(), 8);

    // The script starts once per run: showing the page again runs nothing.
    eval("window.n = 0");
    m_host->showPluginWidget("KavexTestPlugin", "{}", false);
    hosttest::processUntil([] { return false; }, 300);
    EXPECT_FALSE(m_host->testScriptRunning());
    EXPECT_EQ(eval("window.n").toInt(), 0);
}

// Empty lines are steps that do nothing, a held line runs again on the next tick, a
// line that does not parse is dropped, a jump to a label nobody wrote goes on with the
// next line, and a script program runs in the page in test mode.
TEST_F(TestScriptHostTest, LabelsWaitsHoldsBadLinesAndPrograms) {
    kztest::writeFile(m_programs.file("program.js"), "window.programRan = 1;");
    const std::string script = m_programs.file("script.js");
    // n goes 1, 2, 3, with a jump back after the first two. The polls line holds itself at 1 and
    // runs again to reach 2. The last line passes only if both counts are exact, so a step lost or
    // repeated ends with a failing result.
    kztest::writeFile(script,
                      "window.n = 0; window.polls = 0;\n"
                      "\n"
                      "loop:\n"
                      "window.n++;\n"
                      "if (window.n < 3) qkavexapp.gotoTestLabel('loop');\n"
                      "qkavexapp.waitTest(150);\n"
                      "window.polls++; if (window.polls < 2) qkavexapp.pauseTest(true);\n"
                      "this is not valid script (\n"
                      "qkavexapp.gotoTestLabel('nowhere');\n"
                      "qkavexapp.executeTestProgram('" + m_programs.file("program.js") + "');\n"
                      "qkavexapp.testResult(window.n === 3 && window.polls === 2, 'counted', 'miscounted');");
    load({"-testscript", script, "-testinterval", "100"});
    ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    ASSERT_TRUE(hosttest::processUntil([&] { return !m_host->testScriptRunning(); }, 20000));
    EXPECT_EQ(eval("window.n + ',' + window.polls + ',' + window.programRan").toString(), "3,2,1");
    EXPECT_EQ(m_host->testExitCode(), 0);
}

// "-testscript" with a value puts the host in test mode whatever the value (an empty
// path starts no script); a script that cannot be opened is reported when the first
// page shows.
TEST_F(TestScriptHostTest, AScriptOptionWithAValueSetsTestModeAndAMissingScriptIsReported) {
    // A null message means the row checks only test mode and that the page shows, not that the
    // host stays silent.
    struct Row {
        std::vector<std::string> args;
        bool testMode;
        const char* message;
    } rows[] = {
        {{"-testscript", ""}, true, nullptr},
        {{"-testscript", "/nonexistent/script.js"}, true, "Cannot open test file:"},
        {{"-testscript"}, false, "Missing test script file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.size() > 1 ? "\"" + row.args[1] + "\"" : "no value");
        // A new host for each row, so that test mode set by one row cannot carry over to the next.
        newHost();
        // Capturing starts before load, because a message may come while the options are read as
        // well as when the page shows.
        hosttest::captureQtMessages();
        load(row.args);
        EXPECT_EQ(m_host->testMode(), row.testMode);
        ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
        if (row.message)
            EXPECT_FALSE(hosttest::capturedMessages().filter(row.message).isEmpty())
                << hosttest::capturedMessages().join("\n").toStdString();
        // A null handler puts Qt's default output back, so later messages are not captured.
        qInstallMessageHandler(nullptr);
    }
}

// The marker file and window.programRan are the proof: a return value alone would not show that
// nothing ran.
TEST_F(TestScriptHostTest, WithoutAScriptProgramsAreRefused) {
    kztest::TempDir dir;
    const std::string marker = dir.file("ran");
    load({"-testinterval", "100"});
    EXPECT_FALSE(m_host->testMode());
    ASSERT_EQ(m_host->showPluginWidget("KavexTestPlugin", "{}", false), 0);
    // No script runs here to wait for, so the test waits for the page itself before calling into
    // it.
    ASSERT_TRUE(hosttest::processUntil([&] { return m_host->getPlugin("KavexTestPlugin")->isUILoaded(); }));
    // The program file really exists, so it is not a missing file that keeps it from running.
    kztest::writeFile(dir.file("program.js"), "window.programRan = 1;");
    EXPECT_EQ(eval(QString("qkavexapp.executeTestProcess('sh', ['-c', 'touch %1'])").arg(QString::fromStdString(marker)))
                  .toInt(),
              -1);
    eval(QString("qkavexapp.executeTestProgram('%1')").arg(QString::fromStdString(dir.file("program.js"))));
    EXPECT_FALSE(fs::exists(marker));
    // The comparison is made in the page, where a value that was never set gives false.
    EXPECT_FALSE(eval("window.programRan === 1").toBool());
    EXPECT_EQ(m_host->testExitCode(), 0);
}

}  // namespace
