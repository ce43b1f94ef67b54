#pragma once
// Drives the shown page from a script file, one line per timer tick, for
// automated UI tests ("-testscript"). Lines reach the runner back through the
// page object (wait, hold, jump, results). Running programs is possible only
// in test mode; elsewhere those calls refuse. Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QWebView>

class TestScriptRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool testMode = false;   // "-testscript" was given
        int intervalMs = 3000;   // "-testinterval"; values below 100 become 100
        int messageMs = 2000;    // how long showTestMessage blocks
    };
    explicit TestScriptRunner(const Options& options, QObject* parent = nullptr);

    // Loads the script and starts stepping in view's page. False when the file cannot be read.
    bool start(const QString& scriptPath, QWebView* view);
    void setView(QWebView* view) { m_view = view; }
    bool running() const { return m_timer.isActive(); }
    bool lastResult() const { return m_lastResult; }
    // The program's exit code after a run: -1 when the last result was a failure.
    int exitCode() const { return m_lastResult ? 0 : -1; }
    int intervalMs() const { return m_interval; }
    const QString& testMediaSourceFile() const { return m_mediaSource; }
    const QString& testWatchFolder() const { return m_watchFolder; }
    const QString& testOffloadFolder() const { return m_offloadFolder; }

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
    void setTestMediaSourceFile(const QString& s) { m_mediaSource = s; }
    void setTestWatchFolder(const QString& s);
    void setTestOffloadFolder(const QString& s) { m_offloadFolder = s; }

private slots:
    void readNextTestScriptLine();

private:
    Options m_options;
    int m_interval;
    QStringList m_lines;
    int m_current = 0;
    int m_wait = 0;
    bool m_hold = false;
    bool m_lastResult = true;
    QTimer m_timer;
    QPointer<QWebView> m_view;
    QString m_mediaSource, m_watchFolder, m_offloadFolder;
};
