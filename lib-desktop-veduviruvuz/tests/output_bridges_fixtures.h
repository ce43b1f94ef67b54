#pragma once
// Shared by the tests of the output, audio, statics and metadata bridges: the
// offscreen application, a page whose main frame carries bridges, outside
// tools, and child runs of this test program for process-wide state (the
// engine statics, OpenAL's one configuration per process).
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "qt_fixture.h"

namespace outputstest {

// The test program's one offscreen application; another test file of this
// program may have made it already.
inline QApplication* app() { return hosttest::qtApp(); }

using hosttest::processUntil;

// A web view whose main frame the bridges register on; load() once they exist.
class Page {
public:
    QWebFrame* frame() { return m_view.page()->mainFrame(); }
    bool load() {
        bool done = false;
        const QMetaObject::Connection c =
            QObject::connect(&m_view, &QWebView::loadFinished, [&done](bool) { done = true; });
        m_view.setHtml("<html><body></body></html>");
        const bool loaded = processUntil([&] { return done; });
        QObject::disconnect(c);
        return loaded;
    }
    QVariant js(const QString& code) { return frame()->evaluateJavaScript(code); }

private:
    QApplication* m_app = app();  // before the view
    QWebView m_view;
};

inline bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

// testsrc2 with (or without) a 1 kHz sine on both channels, H.264 + AAC.
inline bool makeClip(const std::string& path, const std::string& size, const std::string& rate, double seconds,
                     bool sound) {
    const std::string d = std::to_string(seconds);
    std::vector<std::string> a{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + d};
    if (sound)
        a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=" + d, "-ac", "2",
                           "-c:a", "aac", "-b:a", "128k", "-shortest"});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    return ffmpeg(a);
}

// Runs this test program again as the child role with the extra environment
// ("NAME=value"); its exit code and output.
inline kztest::CommandResult runRole(const std::string& role, const std::vector<std::string>& env) {
    std::vector<std::string> argv{"env", "KZTEST_CHILD_ROLE=" + role};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    return kztest::runCommand(argv);
}

}  // namespace outputstest
