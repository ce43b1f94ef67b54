#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

const std::vector<CatalogueEntry>& messageCatalogue() {
    static const std::vector<CatalogueEntry> all = [] {
        std::vector<CatalogueEntry> v;
        for (auto part : {catalogue::mediaService, catalogue::launcher, catalogue::systemStatus,
                          catalogue::updateService, catalogue::alerts, catalogue::identity, catalogue::transcoder,
                          catalogue::exportStatus, catalogue::pushNotification, catalogue::mediaFolder,
                          catalogue::sync, catalogue::music, catalogue::share, catalogue::analytics,
                          catalogue::deviceService}) {
            std::vector<CatalogueEntry> rows = part();
            v.insert(v.end(), rows.begin(), rows.end());
        }
        return v;
    }();
    return all;
}

std::unique_ptr<KXMsgBase> makeMessage(const std::string& msgGUID) {
    for (const CatalogueEntry& e : messageCatalogue())
        if (msgGUID == e.msgGUID) return e.make();
    return nullptr;
}

std::unique_ptr<KXMsgBase> readMessage(const std::string& topic, const std::string& text) {
    for (const CatalogueEntry& e : messageCatalogue()) {
        if (topic != e.topic) continue;
        std::unique_ptr<KXMsgBase> m = e.make();
        if (m->deserialize(text)) return m;
    }
    return nullptr;
}

}  // namespace KXMessageBus
