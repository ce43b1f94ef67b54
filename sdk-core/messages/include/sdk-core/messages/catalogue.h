#pragma once
// The catalogue of every message class: type name, default topic and a
// factory, one row per class. Receivers on a topic shared by several classes
// use readMessage, which tries the classes of that topic in turn.
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/messages/field_table.h"
#include "sdk-core/msgbus/msg_base.h"

namespace KXMessageBus {

struct CatalogueEntry {
    const char* className;  // qualified below KXMessageBus, e.g. "MediaService::KXMsgMediaInfo"
    const char* msgGUID;
    const char* topic;      // empty for replies and topics computed per message
    std::unique_ptr<KXMsgBase> (*make)();
    // Walks the fields of a message of this class (base-class fields first).
    void (*visitFields)(KXMsgBase& message, fields::FieldVisitor& visitor);
};

template <class M>
CatalogueEntry catalogueEntry(const char* className) {
    return {className, M::kMsgGUID, M::kTopic, []() -> std::unique_ptr<KXMsgBase> { return std::make_unique<M>(); },
            [](KXMsgBase& m, fields::FieldVisitor& v) {
                if constexpr (fields::IsTableMessage<M>::value)
                    static_cast<M&>(m).visitAllFields(
                        [&](const char* k, SerializableObj& f, unsigned fl) { v.visit(k, f, fl); });
            }};
}
#define KX_CATALOGUE_ENTRY(M) ::KXMessageBus::catalogueEntry<M>(#M)

namespace catalogue {
std::vector<CatalogueEntry> mediaService();
std::vector<CatalogueEntry> launcher();
std::vector<CatalogueEntry> systemStatus();
std::vector<CatalogueEntry> updateService();
std::vector<CatalogueEntry> alerts();
std::vector<CatalogueEntry> identity();
std::vector<CatalogueEntry> transcoder();
std::vector<CatalogueEntry> exportStatus();
std::vector<CatalogueEntry> pushNotification();
std::vector<CatalogueEntry> mediaFolder();
std::vector<CatalogueEntry> sync();
std::vector<CatalogueEntry> music();
std::vector<CatalogueEntry> share();
std::vector<CatalogueEntry> analytics();
std::vector<CatalogueEntry> deviceService();
}  // namespace catalogue

// Every class, built once; safe to call from any thread.
const std::vector<CatalogueEntry>& messageCatalogue();
// A fresh message of the class with this type name; null when none has it.
std::unique_ptr<KXMsgBase> makeMessage(const std::string& msgGUID);
// The text read as each class whose default topic is topic, in catalogue
// order; the first class that accepts it wins. Null when none does.
std::unique_ptr<KXMsgBase> readMessage(const std::string& topic, const std::string& text);

}  // namespace KXMessageBus
