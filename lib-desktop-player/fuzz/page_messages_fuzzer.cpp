// libFuzzer target: arbitrary texts as what reaches the player plug-in: the
// configuration its page is shown with (showPlugin) and the media service's
// announcements of added or downloaded photos, whose photo files it lets the
// page read. A plug-in view without a host, on the offscreen platform, made
// anew every few thousand inputs (the photo files it lets the page read only
// grow).
#include <QMetaObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app_web_view.h"
#include "testsupport/fuzz_qt.h"

namespace {
AppWebView* view = nullptr;
unsigned inputs = 0;
}  // namespace

// The plug-in's engine shell brings up Mesa, whose JIT keeps a block it points
// to only from generated code: the check at exit would count it. Leaks of an
// input are still found as it runs.
extern "C" const char* __lsan_default_options() { return "leak_check_at_exit=0"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kztest::startFuzzApplication(argc, argv);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    view = new AppWebView(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (kztest::qtJsonReaderLeaksOn(data, size)) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    if (++inputs % 4096 == 0) {
        delete view;
        view = new AppWebView(nullptr, nullptr);
    }
    view->showPlugin(text);
    QMetaObject::invokeMethod(view, "allowAnnouncedPhotos", Qt::DirectConnection, Q_ARG(QString, text));
    return 0;
}
