#include "sdk-core/messages/field_table.h"

#include <cctype>
#include <limits>
#include <mutex>

namespace KXMessageBus {
namespace fields {

uint64_t parseU64(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    uint64_t value = 0;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (value > (kMax - digit) / 10) {
            value = kMax;
            // keep consuming digits: the result saturates
            continue;
        }
        value = value * 10 + digit;
    }
    return value;
}

void writeHeader(const KXMsgBase& message, JsonItem* object, bool withId) {
    if (!object) return;
    const std::string guid = message.getMsgGUID();
    if (!guid.empty()) object->addString("msgGUID", guid);
    const std::pair<const char*, std::string> header[] = {{"id", withId ? message.KXMsgBase::getId() : ""},
                                                          {"sender", message.getSender()},
                                                          {"replyTopic", message.getReplyTopic()},
                                                          {"version", message.getVersion()}};
    for (const auto& h : header)
        if (!h.second.empty()) object->addString(h.first, h.second);
}

namespace {
std::mutex g_invalidMutex;
std::vector<std::string>& invalidList() {
    static std::vector<std::string> list;
    return list;
}
}  // namespace

void noteInvalidTable(const char* name) {
    std::lock_guard<std::mutex> lock(g_invalidMutex);
    invalidList().push_back(name);
}

std::vector<std::string> invalidTables() {
    std::lock_guard<std::mutex> lock(g_invalidMutex);
    return invalidList();
}

}  // namespace fields
}  // namespace KXMessageBus
