// libFuzzer target: arbitrary page calls to the media bridge every plug-in
// page gets (media sets, deletions, updates, date changes, Lumitags, file
// checks), the requests it makes written in their wire form (nothing is sent:
// a bus that is not connected would queue them without end), and the
// plug-ins' installed configuration files, the page
// addresses "com.kavex.pages.json" and the share sign-in settings
// "com.kavex.share.json". The parts of the input are separated by "\n~~\n".
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/page_addresses.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/proxies/share_auth_settings.h"
#include "plugin/qt_media_proxy.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/fuzz_qt.h"

namespace {

std::vector<std::string> parts(const uint8_t* data, size_t size, size_t count) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() + 1 < count) {
        const size_t end = text.find("\n~~\n", at);
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end + 4;
    }
    out.push_back(text.substr(at));
    out.resize(count);
    return out;
}

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

// The media service side of the bridge: the requests that are messages are
// written as they would travel.
struct WireOnly : KXMediaServiceInterface {
    int sendMessage(KXMsgBase* m) override { return m ? int(m->serialize().size() == 0) : 1; }
    KXMsgReturnCode addMediaAndWait(KXMsgAddMediaReq& r) override {
        r.serialize();
        return KXMsgReturnCode();
    }
    void updateMedia(KXMsgUpdateMediaReq& r) override { r.serialize(); }
    void changeMediaDateTime(const KXSerializableMediaDateTime&) override {}
    void deleteMedia(const std::string&, bool) override {}
    void requestMedia(const KXMsgMediaFilter&) override {}
    void requestRecentMedia(const KXMsgMediaFilter&) override {}
    void requestExportedMedia(const KXMsgMediaFilter&) override {}
    void requestMediaSet(KXMsgMediaSetRequest& r) override { r.serialize(); }
    void addLumitag(const std::string&, uint32_t) override {}
    void deleteLumitag(const std::string&, uint32_t) override {}
    void removeMedia(const std::string&) override {}
};

struct Bridge {
    KXMsgBus bus{"fuzz", "127.0.0.1", 1};
    QtMediaServiceMsgBusProxy media{nullptr, &bus};
    WireOnly service;
    Bridge() { media.setServiceInterface(&service); }
};
Bridge* bridge = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kztest::startFuzzApplication(argc, argv);
    bridge = new Bridge;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (kztest::qtJsonReaderLeaksOn(data, size)) return 0;
    const std::vector<std::string> p = parts(data, size, 3);
    const QString call = QString::fromStdString(p[0]), other = QString::fromStdString(p[1]);
    QtMediaServiceMsgBusProxy& media = bridge->media;
    media.getMediaSet("r1", call);
    media.getMediaForParentZemi("r2", other);
    media.getMediaForBatchId("r3", other);
    media.deleteMedia(call);
    media.updateMedia(call);
    media.changeMediaDateTime(other, call);
    media.addMediaLumitag(other, ulong(size));
    media.deleteMediaLumitag(other, ulong(size));
    media.fileAvailable(other);

    const std::string pages = kztest::writeFuzzInput("com.kavex.pages.json", p[2].data(), p[2].size());
    for (const char* page : {"players", "library", "settings"}) (void)PageAddresses::pageJson(pages, page);
    ShareAuthSettings share;
    std::string error;
    ShareAuthSettings::load(kztest::writeFuzzInput("com.kavex.share.json", p[2].data(), p[2].size()), &share, &error);
    return 0;
}
