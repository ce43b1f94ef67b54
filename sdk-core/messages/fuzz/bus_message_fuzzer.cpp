// libFuzzer target: arbitrary text as a bus message. The wire JSON reader and
// printer, then the message class the text names in "msgGUID" (another class
// of the catalogue, by the text's length, when it names none) reading it as a
// service does, and the classes of that class's topic as a receiver tries
// them. A message that reads the text must write a text it reads back, and
// its direct writer must agree with the tree printer; from its second writing
// on the text must stay the same (a record array whose elements all lack a
// required value is written as [] the first time, which reads as unset).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk-core/messages/catalogue.h"
#include "sdk-core/msgbus/json.h"

using namespace KXMessageBus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<CatalogueEntry>& catalogue = messageCatalogue();
    const CatalogueEntry* entry = &catalogue[size % catalogue.size()];
    if (std::unique_ptr<JsonItem> tree = jsonParse(text)) {
        const std::string printed = jsonPrint(*tree);
        std::unique_ptr<JsonItem> again = jsonParse(printed);
        if (!again || jsonPrint(*again) != printed) std::abort();
        (void)jsonPrintCompact(*tree);
        const JsonItem* guid = tree->isObject() ? tree->find("msgGUID") : nullptr;
        for (const CatalogueEntry& e : catalogue)
            if (guid && guid->isString() && guid->text() == e.msgGUID) entry = &e;
    }
    std::unique_ptr<KXMsgBase> m = entry->make();
    if (m->deserialize(text)) {
        const std::string written = m->serialize();
        JsonItem object(JsonKind::Object);
        m->writeJSON(&object);
        if (jsonPrint(object) != written) std::abort();
        std::unique_ptr<KXMsgBase> back = entry->make();
        if (!back->deserialize(written)) std::abort();
        const std::string again = back->serialize();
        std::unique_ptr<KXMsgBase> third = entry->make();
        if (!third->deserialize(again)) std::abort();
        // Its own "priority" shares the header's key, so its text carries the key twice.
        if (std::strcmp(entry->msgGUID, "KXExport") != 0 && third->serialize() != again) std::abort();
    }
    if (*entry->topic) (void)readMessage(entry->topic, text);
    return 0;
}
