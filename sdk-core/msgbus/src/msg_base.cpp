/*
 * Turns message objects into JSON text and back: the base class handles the text and the root
 * object, KXMsgBase the header and GUID, and the list from messageFields() the rest.
 */
#include "sdk-core/msgbus/msg_base.h"

#include <new>

namespace KXMessageBus {

std::string KXSerializableObj::serialize() const {
    // A tree that cannot be made or printed gives the empty text; nothing
    // throws out to the publisher.
    try {
        auto object = JsonItem::makeObject();
        writeJSON(object.get());
        return jsonPrint(*object);
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

bool KXSerializableObj::deserialize(std::string text) {
    std::unique_ptr<JsonItem> root = jsonParse(text);
    // Text such as "[1]" parses but is no object, so it ends here and readJSON never sees it.
    if (!root || !root->isObject())
        return false;
    return readJSON(root.get());
}

void KXMsgBase::writeJSON(JsonItem* object) const {
    if (!object)
        return;
    std::string guid = getMsgGUID();
    if (!guid.empty())
        object->addString("msgGUID", guid);
    // Empty header texts are left out; a priority set to 0 is written.
    for (const StringValueObj* v : {static_cast<const StringValueObj*>(&m_id), &m_sender, &m_replyTopic, &m_version})
        if (!v->getValue().empty())
            v->writeValue(object);
    m_priority.write(object);
    writeFields(object);
}

bool KXMsgBase::readJSON(const JsonItem* object) {
    if (!object)
        return false;
    m_id.read(object);
    m_sender.read(object);
    m_replyTopic.read(object);
    m_version.read(object);
    m_priority.read(object);
    // A text without msgGUID is accepted; one that is present must be a string equal to this
    // type's own. The header members have been read by now, so a false result can leave them
    // changed.
    if (const JsonItem* guid = object->find("msgGUID")) {
        if (!guid->isString() || guid->text() != getMsgGUID())
            return false;
    }
    // What the field reads find does not alter the result: true does not prove that every field
    // was present.
    readFields(object);
    return true;
}

void KXMsgBase::writeFields(JsonItem* object) const {
    // The cast lets this const method use the same list as readFields, so a field listed once is
    // both written and read.
    for (SerializableObj* f : const_cast<KXMsgBase*>(this)->messageFields())
        f->write(object);
}

void KXMsgBase::readFields(const JsonItem* object) {
    for (SerializableObj* f : messageFields())
        f->read(object);
}

}  // namespace KXMessageBus
