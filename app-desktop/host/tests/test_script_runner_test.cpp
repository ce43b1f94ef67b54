/*
 * Runs line-by-line scripts through TestScriptRunner in a bare web view, without a host. runScript
 * builds the view, puts the runner in the page as "qkavexapp", writes the script to a file and
 * processes events until finished reports an exit code. The tests then read counters the script
 * left on window, so they see both what the runner reported and what really ran in the page. The
 * page must be loaded before the runner's object is added and the signal connected before the
 * start.
 */
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include <gtest/gtest.h>

#include "app-desktop/host/test_script_runner.h"
#include "qt_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// The runner is declared after the view, so it is destroyed first and does not outlive the page it
// drives.
struct Run {
    std::unique_ptr<QWebView> view;
    std::unique_ptr<TestScriptRunner> runner;
    // Starts at 1, a code no test expects, so a run that never finishes is not taken for a pass.
    int exit = 1;
    bool done = false;
};

// The page reaches the runner as "qkavexapp", as script lines do in the host.
std::unique_ptr<Run> runScript(const std::string& script, bool testMode, const std::string& dir) {
    auto run = std::make_unique<Run>();
    run->view = std::make_unique<QWebView>();
    run->view->setHtml("<html><body></body></html>");
    // The wait comes before the runner's object is added, because loading a page clears the
    // objects added to its window.
    hosttest::processUntil([&] { return run->view->page()->mainFrame()->documentElement().tagName() == "HTML"; }, 3000);
    TestScriptRunner::Options o;
    o.testMode = testMode;
    o.intervalMs = 50;  // raised to the 100 ms floor
    o.messageMs = 0;
    run->runner = std::make_unique<TestScriptRunner>(o);
    run->view->page()->mainFrame()->addToJavaScriptWindowObject("qkavexapp", run->runner.get());
    // The lambda keeps a plain pointer to the Run. It stays valid when the unique_ptr is returned,
    // since only ownership moves and not the object.
    QObject::connect(run->runner.get(), &TestScriptRunner::finished, [r = run.get()](int code) {
        r->exit = code;
        r->done = true;
    });
    kztest::writeFile(dir + "/script.js", script);
    EXPECT_TRUE(run->runner->start(QString::fromStdString(dir + "/script.js"), run->view.get()));
    EXPECT_EQ(run->runner->intervalMs(), 100);
    // After 20 seconds the run is returned unfinished with done still false, so callers that need
    // the end must check it.
    hosttest::processUntil([&] { return run->done; }, 20000);
    return run;
}

TEST(TestScriptRunnerTest, LabelsWaitsHoldsAndAFailingResultEndWithMinusOne) {
    hosttest::qtApp();
    kztest::TempDir dir;
    // The jump back happens at n = 1 and n = 2, and the held line runs twice, giving "3,2". Both
    // results are reported, the first passing and the second failing, and the failing one decides
    // the exit code.
    const std::string script =
        "window.n = 0; window.polls = 0;\n"
        "\n"
        "loop:\n"
        "window.n++;\n"
        "if (window.n < 3) qkavexapp.gotoTestLabel('loop');\n"
        "qkavexapp.waitTest(150);\n"
        "window.polls++; if (window.polls < 2) qkavexapp.pauseTest(true);\n"
        "this is not valid script (\n"
        "qkavexapp.gotoTestLabel('nowhere');\n"
        "qkavexapp.testResult(window.n === 3 && window.polls === 2, 'counted', 'miscounted');\n"
        "qkavexapp.testResult(false, 'x', 'expected failure');";
    auto run = runScript(script, true, dir.path());
    ASSERT_TRUE(run->done);
    EXPECT_EQ(run->exit, -1);
    EXPECT_EQ(run->view->page()->mainFrame()->evaluateJavaScript("window.n + ',' + window.polls").toString(), "3,2");
}

TEST(TestScriptRunnerTest, ProgramsRunOnlyInTestMode) {
    hosttest::qtApp();
    kztest::TempDir dir;
    kztest::writeFile(dir.path() + "/program.js", "window.programRan = 1;");
    const std::string script = "window.code = qkavexapp.executeTestProcess('sh', ['-c', 'exit 7']);\n"
                               "qkavexapp.executeTestProgram('" + dir.path() + "/program.js');\n"
                               "qkavexapp.testResult(true, 'ok', '');";
    auto test = runScript(script, true, dir.path());
    EXPECT_EQ(test->exit, 0);
    EXPECT_EQ(test->view->page()->mainFrame()->evaluateJavaScript("window.code + ',' + window.programRan").toString(), "7,1");

    // The same script with test mode off: the process call gives -1 where it gave 7, and the
    // program leaves window.programRan unset.
    auto plain = runScript(script, false, dir.path());
    EXPECT_EQ(plain->view->page()->mainFrame()->evaluateJavaScript("window.code + ',' + window.programRan").toString(),
              "-1,undefined");
}

TEST(TestScriptRunnerTest, MissingScriptIsReported) {
    hosttest::qtApp();
    TestScriptRunner runner(TestScriptRunner::Options{});
    // The return value tells of the failure, and running() stays false afterwards.
    EXPECT_FALSE(runner.start("/nonexistent/script.js", nullptr));
    EXPECT_FALSE(runner.running());
}

}  // namespace
