#include "sdk-core/messages/export_status.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::exportStatus() {
    return {
        KX_CATALOGUE_ENTRY(KXExport::KXMsgExport),
        KX_CATALOGUE_ENTRY(KXExport::KXMsgExportStatus),
        KX_CATALOGUE_ENTRY(KXExport::KXMsgExportProgress),
    };
}

}  // namespace KXMessageBus
