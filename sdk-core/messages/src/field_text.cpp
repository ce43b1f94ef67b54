#include <charconv>
#include <cstdio>

#include "sdk-core/messages/field_text.h"

namespace KXMessageBus {
namespace fields {

namespace {
thread_local int t_headerOnly = 0;
}

HeaderOnlyScope::HeaderOnlyScope() { ++t_headerOnly; }
HeaderOnlyScope::~HeaderOnlyScope() { --t_headerOnly; }
bool HeaderOnlyScope::active() { return t_headerOnly > 0; }

// The bus printer's escapes, up to the text's first NUL.
void appendQuoted(std::string* out, const std::string& text) {
    const size_t nul = text.find('\0');
    jsonAppendQuoted(out, text.data(), nul == std::string::npos ? text.size() : nul);
}

void appendInt(std::string* out, int64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof(buf), value);
    out->append(buf, res.ptr);
}

// The bus printer's formatted layout, for an item that is the value of a
// member at depth.
void appendItem(std::string* out, const JsonItem& item, int depth) {
    switch (item.kind()) {
        case JsonKind::False: out->append("false"); return;
        case JsonKind::True: out->append("true"); return;
        case JsonKind::Null: out->append("null"); return;
        case JsonKind::String: appendQuoted(out, item.text()); return;
        case JsonKind::Int64: appendInt(out, item.integer()); return;
        case JsonKind::Number: out->append(jsonNumberText(item.number())); return;
        case JsonKind::Array:
            out->push_back('[');
            for (size_t i = 0; i < item.size(); ++i) {
                if (i) out->append(", ");
                appendItem(out, *item.child(i), depth + 1);
            }
            out->push_back(']');
            return;
        case JsonKind::Object:
            out->append("{\n");
            if (item.size() == 0) {
                if (depth >= 2) out->append(static_cast<size_t>(depth - 1), '\t');
                out->push_back('}');
                return;
            }
            for (size_t i = 0; i < item.size(); ++i) {
                out->append(static_cast<size_t>(depth + 1), '\t');
                appendQuoted(out, item.child(i)->name());
                out->append(":\t");
                appendItem(out, *item.child(i), depth + 1);
                if (i + 1 < item.size()) out->push_back(',');
                out->push_back('\n');
            }
            out->append(static_cast<size_t>(depth), '\t');
            out->push_back('}');
            return;
    }
}

void appendViaTree(std::string* out, const SerializableObj& field, int depth) {
    JsonItem holder(JsonKind::Object);
    field.writeValue(&holder);
    if (holder.size() > 0)
        appendItem(out, *holder.child(0), depth);
    else
        out->append("null");
}

}  // namespace fields
}  // namespace KXMessageBus
