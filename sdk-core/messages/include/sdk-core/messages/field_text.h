#pragma once
// Text primitives of the field tables' direct writer: the bus's formatted
// layout produced without a JSON tree.
#include <cstdint>
#include <string>

#include "sdk-core/msgbus/json.h"
#include "sdk-core/msgbus/serializable.h"

namespace KXMessageBus {
namespace fields {

// Messages built on tables write their wire text straight from the fields,
// byte for byte what printing their JSON tree gives (the golden tests hold
// both to the same texts), without building the tree: a media answer of
// thousands of records would otherwise need several items per field.

// A JSON string literal as the bus prints it, of the text up to its first NUL.
void appendQuoted(std::string* out, const std::string& text);
// A tree item printed as the value of a member at the given depth.
void appendItem(std::string* out, const JsonItem& item, int depth);
// Any value object, through a one-member tree (kinds without a direct form).
void appendViaTree(std::string* out, const SerializableObj& field, int depth);
void appendInt(std::string* out, int64_t value);

// Suppresses the table fields of writeJSON while the header alone is wanted.
class HeaderOnlyScope {
public:
    HeaderOnlyScope();
    ~HeaderOnlyScope();
    HeaderOnlyScope(const HeaderOnlyScope&) = delete;
    HeaderOnlyScope& operator=(const HeaderOnlyScope&) = delete;
    static bool active();
};

// Reaches the value a value object holds without copying it.
template <class T>
struct ValuePeek : SerializableValueObj<T> {
    static const T& of(const SerializableValueObj<T>& o) { return o.*(&ValuePeek::m_value); }
};

}  // namespace fields
}  // namespace KXMessageBus
