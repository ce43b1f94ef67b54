#include "sdk-core/messages/transcoder.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::transcoder() {
    return {
        KX_CATALOGUE_ENTRY(TranscoderService::KXMsgCreateMediaDerivative),
        KX_CATALOGUE_ENTRY(TranscoderService::KXMsgCreateMediaDerivativeResp),
    };
}

}  // namespace KXMessageBus
