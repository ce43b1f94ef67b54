#pragma once
// Drives the shown page from a script file, one line per timer tick, for
// automated UI tests ("-testscript"). Lines reach the runner back through the
// page object (wait, hold, jump, results). Running programs and script files is
// possible only in test mode; elsewhere those calls refuse, since any page (and
// what it shows from outside) reaches them. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QWebView>

#include <functional>
#include <memory>

class QListWidget;

class TestScriptRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool testMode = false;   // "-testscript" was given
        int intervalMs = 3000;   // "-testinterval"; values below 100 become 100
        int messageMs = 2000;    // how long showTestMessage blocks
        bool logWindow = false;  // "-testlog": a window listing the script, current line marked
        // Where test messages are logged besides the program log (the host's page log).
        std::function<void(const QString&)> log;
    };
    // The view of the shown plug-in at this tick; null while it is not a web view.
    using ViewSource = std::function<QWebView*()>;
    explicit TestScriptRunner(const Options& options, QObject* parent = nullptr);
    ~TestScriptRunner() override;

    // Loads the script and starts stepping in the page that views() gives at
    // each tick. False when the file cannot be read.
    bool start(const QString& scriptPath, ViewSource views);
    // The same for one fixed view.
    bool start(const QString& scriptPath, QWebView* view);
    bool testMode() const { return m_options.testMode; }
    // The test logging window (null without "-testlog" or before the start).
    QListWidget* logWindow() const { return m_logWindow.get(); }
    bool running() const { return m_timer.isActive(); }
    bool lastResult() const { return m_lastResult; }
    // The program's exit code after a run: -1 when the last result was a failure.
    int exitCode() const { return m_lastResult ? 0 : -1; }
    int intervalMs() const { return m_interval; }

signals:
    void finished(int exitCode);

public slots:
    void waitTest(int msecs);
    void pauseTest(bool b);
    void gotoTestLabel(const QString& label);
    void setTestTimerInterval(int msecs);
    void showTestMessage(const QString& message);
    void testResult(bool result, const QString& passMessage, const QString& failMessage);
    int executeTestProcess(const QString& cmd, const QStringList& args);
    void executeTestProgram(const QString& programName);

private slots:
    void readNextTestScriptLine();

private:
    void markCurrentLine();

    Options m_options;
    int m_interval;
    QStringList m_lines;
    int m_current = 0;
    int m_wait = 0;
    bool m_hold = false;
    bool m_lastResult = true;
    QTimer m_timer;
    ViewSource m_views;
    std::unique_ptr<QListWidget> m_logWindow;
};
