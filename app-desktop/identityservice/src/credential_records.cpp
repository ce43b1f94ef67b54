/*
 * Reads and writes credential records as JSON items. Both readers first check that the member
 * under their own key has the right shape, an array or an object, and return false with the record
 * untouched when it has not.
 */
#include "app-desktop/identityservice/credential_records.h"

namespace KXMessageBus {
namespace Authentication {

void KXSerializableExtCredArray::writeJSON(JsonItem* object) const {
    if (!object)
        return;
    // Written even when empty: a cleared store still holds the array.
    if (!hasCredentials()) {
        KXSerializableExtCredArray copy(*this);
        copy.setCredentials({});
        fieldTable().write(copy, object);
        return;
    }
    fieldTable().write(const_cast<KXSerializableExtCredArray&>(*this), object);
}

bool KXSerializableExtCredArray::readJSON(const JsonItem* object) {
    const JsonItem* list = object ? object->find(getKey()) : nullptr;
    if (!list || !list->isArray())
        return false;
    // readValue gets the enclosing object here, while the device record below hands over its
    // nested object.
    readValue(object);
    return true;
}

bool KXSerializableDeviceCredentials::readJSON(const JsonItem* object) {
    const JsonItem* nested = object ? object->find(getKey()) : nullptr;
    if (!nested || !nested->isObject())
        return false;
    readValue(nested);
    return true;
}

}  // namespace Authentication
}  // namespace KXMessageBus
