// libFuzzer target: arbitrary page messages to the host: a menu catalogue
// (createMenus), a menu item update (updateMenus) and its shortcuts, and a
// media list handed to the older desktop editor (its file list with chapter
// files, the hand-off bytes, and the hand-off itself with no editor
// installed). The parts of the input are separated by "\n~~\n". Runs on the
// offscreen platform.
#include <QAction>
#include <QMenuBar>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app-desktop/host/menus.h"
#include "app-desktop/host/vestra_handoff.h"
#include "testsupport/fuzz_qt.h"

namespace {

std::vector<QString> parts(const uint8_t* data, size_t size, size_t count) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<QString> out;
    size_t at = 0;
    while (out.size() + 1 < count) {
        const size_t end = text.find("\n~~\n", at);
        if (end == std::string::npos) break;
        out.push_back(QString::fromUtf8(text.data() + at, int(end - at)));
        at = end + 4;
    }
    out.push_back(QString::fromUtf8(text.data() + at, int(text.size() - at)));
    out.resize(count);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kztest::startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (kztest::qtJsonReaderLeaksOn(data, size)) return 0;
    const std::vector<QString> p = parts(data, size, 3);
    {
        QMenuBar bar;
        MenuBuilder menus(&bar);
        menus.createMenus(p[0], "request-1");
        menus.updateMenus(p[1]);
        for (QAction* a : bar.actions()) {
            const QString id = a->data().toString();
            menus.removeMenuShortcut(id);
            menus.restoreMenuShortcut(id, "Ctrl+Shift+E");
        }
        menus.triggerMenuItem("deleteMenuItem");
        menus.createMenus(p[0], "request-2");
    }
    bool isList = false;
    const QStringList files = VestraHandOff::fileList(p[2], &isList);
    (void)VestraHandOff::handOffBytes(files);
    VestraHandOff::Options options;
    options.installFolder = QString::fromStdString(kztest::fuzzScratchFolder() + "/no-editor");
    options.tempFolder = QString::fromStdString(kztest::fuzzScratchFolder());
    VestraHandOff handOff(options, [](const std::string&, const std::string&, int) {}, [] { return std::string("1"); });
    handOff.openVestra(p[2]);
    return 0;
}
