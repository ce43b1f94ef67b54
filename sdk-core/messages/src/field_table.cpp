#include "sdk-core/messages/field_table.h"

#include <cctype>
#include <limits>
#include <mutex>
#include <new>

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
void toLowerAsciiInPlace(std::string* text) {
    for (char& c : *text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}
}  // namespace

TableBase::TableBase(std::initializer_list<Row> rows, const char* typeName) : m_rows(rows) {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].writePos <= 0) continue;
        m_wire.push_back(i);
        std::string key = m_rows[i].key;
        toLowerAsciiInPlace(&key);
        if (!m_index.emplace(std::move(key), i).second) m_indexUsable = false;
    }
    m_writeOrder = m_wire;
    // insertion sort: tables are short and built once
    for (size_t i = 1; i < m_writeOrder.size(); ++i)
        for (size_t j = i; j > 0 && pos(m_writeOrder[j]) < pos(m_writeOrder[j - 1]); --j)
            std::swap(m_writeOrder[j], m_writeOrder[j - 1]);
    if (!positionsValid()) noteInvalidTable(typeName);
}

TableBase::~TableBase() = default;

bool TableBase::positionsValid() const {
    for (size_t k = 0; k < m_writeOrder.size(); ++k)
        if (pos(m_writeOrder[k]) != static_cast<int>(k) + 1) return false;
    return true;
}

void TableBase::writeUntyped(void* self, JsonItem* obj) const {
    for (size_t i : m_writeOrder) m_rows[i].field(self).write(obj);
}

void TableBase::appendMembersUntyped(const void* cself, int depth, std::string* out, bool* first) const {
    void* self = const_cast<void*>(cself);
    for (size_t i : m_writeOrder) {
        const Row& r = m_rows[i];
        const SerializableObj& f = r.field(self);
        if (!f.isSet()) continue;
        if (!*first) out->append(",\n");
        *first = false;
        out->append(static_cast<size_t>(depth), '\t');
        appendQuoted(out, r.key);
        out->append(":\t");
        r.text(f, depth, out);
    }
}

void TableBase::readUntyped(void* self, const JsonItem* obj) const {
    if (!obj) return;
    if (!obj->isObject() || !m_indexUsable) {
        for (size_t i : m_wire) m_rows[i].field(self).read(obj);
        return;
    }
    // Which fields were read; on the stack for any table of usual size.
    char onStack[128];
    std::vector<char> onHeap;
    char* taken = onStack;
    if (m_rows.size() > sizeof onStack) {
        onHeap.resize(m_rows.size());
        taken = onHeap.data();
    }
    for (size_t i = 0; i < m_rows.size(); ++i) taken[i] = 0;
    std::string name;
    for (size_t c = 0; c < obj->size(); ++c) {
        const JsonItem* member = obj->child(c);
        name = member->name();
        toLowerAsciiInPlace(&name);
        auto it = m_index.find(name);
        if (it == m_index.end() || taken[it->second]) continue;
        taken[it->second] = 1;
        if (!member->isNull()) m_rows[it->second].field(self).readItem(member);
    }
}

bool TableBase::isSetUntyped(const void* cself, IsSetRule rule) const {
    if (rule == IsSetRule::Always) return true;
    void* self = const_cast<void*>(cself);
    bool all = true, any = false;
    for (const Row& r : m_rows) {
        if (!(r.flags & kRequired)) continue;
        bool set = r.field(self).isSet();
        all = all && set;
        any = any || set;
    }
    return rule == IsSetRule::AllRequired ? all : any;
}

namespace {

std::string writeMessageText(const KXMsgBase& message, std::atomic<size_t>* lastSize,
                             void (*appendMembers)(const KXMsgBase& message, std::string* out, bool* first)) {
    auto header = JsonItem::makeObject();
    {
        HeaderOnlyScope scope;
        message.writeJSON(header.get());
    }
    // Sized from the last text of this class: growing a text of many
    // megabytes step by step costs more than writing it.
    std::string out;
    out.reserve(lastSize->load(std::memory_order_relaxed) + 64);
    out.append("{\n");
    bool first = true;
    for (size_t i = 0; i < header->size(); ++i) {
        if (!first) out.append(",\n");
        first = false;
        out.push_back('\t');
        appendQuoted(&out, header->child(i)->name());
        out.append(":\t");
        appendItem(&out, *header->child(i), 1);
    }
    appendMembers(message, &out, &first);
    out.append(first ? "}" : "\n}");
    lastSize->store(out.size(), std::memory_order_relaxed);
    if (out.capacity() > 2 * out.size() + 4096) out.shrink_to_fit();
    return out;
}

}  // namespace

std::string serializeMessage(const KXMsgBase& message, std::atomic<size_t>* lastSize,
                             void (*appendMembers)(const KXMsgBase& message, std::string* out, bool* first)) {
    // As the tree's serialize: a text that cannot be had is the empty text.
    try {
        return writeMessageText(message, lastSize, appendMembers);
    } catch (const std::bad_alloc&) {
        return std::string();
    }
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
