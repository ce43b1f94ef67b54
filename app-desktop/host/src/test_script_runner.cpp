#include "app-desktop/host/test_script_runner.h"

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <QWebFrame>
#include <QWebView>

#include "sdk-core/gcore/logger.h"

TestScriptRunner::TestScriptRunner(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_interval(std::max(100, options.intervalMs)) {
    connect(&m_timer, &QTimer::timeout, this, &TestScriptRunner::readNextTestScriptLine);
}

TestScriptRunner::~TestScriptRunner() = default;

bool TestScriptRunner::start(const QString& scriptPath, QWebView* view) {
    QPointer<QWebView> guarded(view);
    return start(scriptPath, [guarded]() -> QWebView* { return guarded.data(); });
}

bool TestScriptRunner::start(const QString& scriptPath, ViewSource views) {
    QFile f(scriptPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "ERROR: Cannot find test script" << scriptPath;
        qDebug() << "Cannot open test file:" << scriptPath;
        return false;
    }
    m_lines = QTextStream(&f).readAll().split('\n');
    m_current = 0;
    m_views = std::move(views);
    m_timer.start(m_interval);
    if (m_options.logWindow) {
        m_logWindow = std::make_unique<QListWidget>();
        m_logWindow->setWindowTitle("Test Logging");
        m_logWindow->setWindowFlags(m_logWindow->windowFlags() | Qt::WindowStaysOnTopHint);
        m_logWindow->setSelectionMode(QAbstractItemView::NoSelection);
        m_logWindow->addItems(m_lines);
        m_logWindow->show();
        markCurrentLine();
    }
    return true;
}

void TestScriptRunner::markCurrentLine() {
    if (!m_logWindow) return;
    for (int i = 0; i < m_logWindow->count(); ++i)
        m_logWindow->item(i)->setBackground(i == m_current ? QColor(0, 255, 0) : QColor(Qt::white));
}

void TestScriptRunner::readNextTestScriptLine() {
    if (!m_timer.isActive() || m_current >= m_lines.size()) return;
    if (m_wait) {
        m_wait = 0;
        m_timer.start(m_interval);
    }
    QWebView* view = m_views ? m_views() : nullptr;
    if (!view) return;
    m_hold = false;
    const QString line = m_lines.at(m_current);
    qDebug() << "Execute Test Script:" << line;
    // A line that throws or does not parse is dropped like any other result.
    view->page()->mainFrame()->evaluateJavaScript(line);
    if (m_hold) return;
    ++m_current;
    markCurrentLine();
    if (m_current >= m_lines.size()) {
        m_timer.stop();
        emit finished(exitCode());
    }
}

void TestScriptRunner::waitTest(int msecs) {
    m_wait = msecs;
    m_timer.stop();
    m_timer.start(msecs);
}

void TestScriptRunner::pauseTest(bool b) { m_hold = b; }

void TestScriptRunner::gotoTestLabel(const QString& label) {
    const QString marker = label + ":";
    for (int i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).contains(marker)) {
            qDebug() << "Jumping to test label - " << label;
            // The step that ran this call advances past the label line: its own
            // statements are not run again by the jump.
            m_current = i;
            return;
        }
    }
    qDebug() << "ERROR - Test cannot jump to label - " << label;
}

void TestScriptRunner::setTestTimerInterval(int msecs) {
    if (!m_timer.isActive()) return;
    m_interval = msecs;
    m_timer.stop();
    m_timer.start(m_interval);
}

void TestScriptRunner::showTestMessage(const QString& message) {
    if (m_options.log) m_options.log(message);
    else qDebug() << message;
    if (m_options.messageMs <= 0) return;
    QLabel label(message);
    label.setFont(QFont("Arial", 30, QFont::Bold));
    label.setStyleSheet(m_lastResult ? "QLabel { background-color : black; color : green; }"
                                     : "QLabel { background-color : black; color : red; }");
    label.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::NoDropShadowWindowHint);
    label.setWindowOpacity(0.5);
    label.show();
    QCoreApplication::processEvents();
    QThread::msleep(static_cast<unsigned long>(m_options.messageMs));
    label.hide();
}

void TestScriptRunner::testResult(bool result, const QString& passMessage, const QString& failMessage) {
    m_lastResult = result;
    showTestMessage(result ? "Test pass: " + passMessage : "Test failed: " + failMessage);
}

int TestScriptRunner::executeTestProcess(const QString& cmd, const QStringList& args) {
    if (!m_options.testMode) {
        KX_LOG_ERROR("TestScriptRunner::executeTestProcess refused: not in test mode\n");
        return -1;
    }
    QProcess process;
    process.start(cmd, args, QIODevice::ReadWrite);
    if (!process.waitForStarted()) return -1;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestScriptRunner::executeTestProgram(const QString& programName) {
    if (!m_options.testMode) {
        KX_LOG_ERROR("TestScriptRunner::executeTestProgram refused: not in test mode\n");
        return;
    }
    QFile f(programName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "ERROR: Cannot find test program" << programName;
        return;
    }
    if (QWebView* view = m_views ? m_views() : nullptr)
        view->page()->mainFrame()->evaluateJavaScript(QTextStream(&f).readAll());
}
