#pragma once
// Media records to and from their bus text, through the catalogue's record wrapper.
#include <string>

#include "app-desktop/mediaservice/media_service.h"

namespace mediaservice_detail {

template <class R>
std::string recordText(const R& record) {
    KXMessageBus::KXSerializableRecord<R> wrapped;
    static_cast<R&>(wrapped) = record;
    return wrapped.serialize();
}

template <class R>
bool recordFrom(const std::string& text, R* record) {
    KXMessageBus::KXSerializableRecord<R> wrapped;
    if (!wrapped.deserialize(text)) return false;
    *record = static_cast<const R&>(wrapped);
    return true;
}

}  // namespace mediaservice_detail
