#include "sdk-core/messages/launcher.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::launcher() {
    return {
        KX_CATALOGUE_ENTRY(Launcher::KXMsgLaunchServices),
        KX_CATALOGUE_ENTRY(Launcher::KXMsgLaunchServicesResp),
    };
}

}  // namespace KXMessageBus
