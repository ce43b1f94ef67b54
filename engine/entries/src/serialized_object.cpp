/*
 * Stores one value at a time, with a type tag that says which member holds it. Each setter first
 * calls clear(), then stores the value and sets the tag last. Each getter refuses a null output,
 * then a tag other than its own, and only then copies out. Byte buffers and child objects belong
 * to the holder and are deleted by clear(), which the destructor runs too.
 */
#include "engine/entries/serialized_object.h"

#include <cstdio>
#include <cstring>
#include <new>

// The fifteen names fill the array exactly, with no null pointer to mark the end, so a caller has
// to keep its index within 0..14.
const char* const* trSerializedTypeKeyTable() {
    static const char* const kTable[15] = {"BaseClass", "ClassName", "Version",      "Enum",       "Int32",
                                           "Int64",     "UInt32",    "UInt64",       "Double",     "GUID",
                                           "EnumIndexMap", "Properties", "String", "Data", "BOOL"};
    return kTable;
}

// Joins prefix and number, so "Item" and 3 give "Item3". A null prefix counts as empty, and
// snprintf cuts a result longer than 255 characters to fit the buffer.
std::string trListKey(const char* prefix, int32_t number) {
    char key[256] = {};
    std::snprintf(key, sizeof key, "%s%d", prefix ? prefix : "", number);
    return key;
}

TRMediaPlayerSerializedObject::~TRMediaPlayerSerializedObject() { clear(); }

TRMediaPlayerSerializedObject* TRMediaPlayerSerializedObject::create() {
    return new (std::nothrow) TRMediaPlayerSerializedObject();
}

// Deletes the children before the maps are emptied, because the maps hold plain pointers and would
// drop them undeleted. Scalars, the GUID and the string keep their old contents; resetting the tag
// is what makes them unreachable through the getters.
TRStatus TRMediaPlayerSerializedObject::clear() {
    delete[] m_data;
    m_data = nullptr;
    m_dataSize = 0;
    for (auto& child : indexedChildren) delete child.second;
    for (auto& child : namedChildren) delete child.second;
    indexedChildren.clear();
    namedChildren.clear();
    m_valueType = kTRValueNone;
    return kTROk;
}

// Some kinds share a member: Enum and Int32 both use m_intValue, UInt32 and BOOL both use
// m_uintValue. The tag alone tells them apart, so reading an Int32 as Enum gives kTRNotAllowed.
#define KZ_SCALAR_VALUE(Name, Type, member, typeCode)                            \
    TRStatus TRMediaPlayerSerializedObject::set##Name(Type value) {             \
        clear();                                                                \
        member = value;                                                         \
        m_valueType = typeCode;                                                 \
        return kTROk;                                                           \
    }                                                                           \
    TRStatus TRMediaPlayerSerializedObject::get##Name(Type* out) const {        \
        if (!out) return kTRBadArgument;                                        \
        if (m_valueType != typeCode) return kTRNotAllowed;                      \
        *out = Type(member);                                                    \
        return kTROk;                                                           \
    }
KZ_SCALAR_VALUE(Enum, int32_t, m_intValue, kTRValueEnum)
KZ_SCALAR_VALUE(Int32, int32_t, m_intValue, kTRValueInt32)
KZ_SCALAR_VALUE(UInt32, uint32_t, m_uintValue, kTRValueUInt32)
KZ_SCALAR_VALUE(Double, double, doubleValue, kTRValueDouble)
#undef KZ_SCALAR_VALUE

TRStatus TRMediaPlayerSerializedObject::setGUID(const TRMediaPlayerGUID& value) {
    clear();
    guidValue = value;
    m_valueType = kTRValueGUID;
    return kTROk;
}

TRStatus TRMediaPlayerSerializedObject::getGUID(TRMediaPlayerGUID* out) const {
    if (!out) return kTRBadArgument;
    if (m_valueType != kTRValueGUID) return kTRNotAllowed;
    *out = guidValue;
    return kTROk;
}

TRStatus TRMediaPlayerSerializedObject::setBool(bool value) {
    clear();
    m_uintValue = value ? 1 : 0;
    m_valueType = kTRValueBOOL;
    return kTROk;
}

TRStatus TRMediaPlayerSerializedObject::getBool(bool* out) const {
    if (!out) return kTRBadArgument;
    if (m_valueType != kTRValueBOOL) return kTRNotAllowed;
    *out = m_uintValue == 1;
    return kTROk;
}

TRStatus TRMediaPlayerSerializedObject::setString(const std::string& value) {
    clear();
    stringValue = value;
    m_valueType = kTRValueString;
    return kTROk;
}

TRStatus TRMediaPlayerSerializedObject::getString(std::string* out) const {
    if (!out) return kTRBadArgument;
    if (m_valueType != kTRValueString) return kTRNotAllowed;
    *out = stringValue;
    return kTROk;
}

// Empty input is refused before clear(), so the old value survives it. If the allocation fails the
// old value is already gone and the object is left with no type.
TRStatus TRMediaPlayerSerializedObject::setData(const void* bytes, uint64_t length) {
    if (!bytes || length == 0) return kTRBadArgument;
    clear();
    if (length > SIZE_MAX) return kTROutOfMemory;
    m_data = new (std::nothrow) unsigned char[size_t(length)];
    if (!m_data) return kTROutOfMemory;
    std::memcpy(m_data, bytes, size_t(length));
    m_dataSize = length;
    m_valueType = kTRValueData;
    return kTROk;
}

// Either output may be null, so a caller can ask for the length first and then pass a buffer. That
// buffer must hold all m_dataSize bytes: length is only written, not read as a capacity.
TRStatus TRMediaPlayerSerializedObject::getData(void* bytes, uint64_t* length) const {
    if (!bytes && !length) return kTRBadArgument;
    if (m_valueType != kTRValueData) return kTRNotAllowed;
    if (!m_data) return kTRNotValid;
    if (length) *length = m_dataSize;
    if (bytes) std::memcpy(bytes, m_data, size_t(m_dataSize));
    return kTROk;
}

// Swapping after clear() moves the children in and leaves the caller's map empty, so that each
// child has one owner.
TRStatus TRMediaPlayerSerializedObject::setProperties(TRSerializedProperties* children) {
    if (!children) return kTRBadArgument;
    clear();
    namedChildren.swap(*children);
    m_valueType = kTRValueProperties;
    return kTROk;
}

// The map is copied but its pointers still refer to children owned here; they dangle after the
// next setter or clear().
TRStatus TRMediaPlayerSerializedObject::getProperties(TRSerializedProperties* out) const {
    if (!out) return kTRBadArgument;
    if (m_valueType != kTRValueProperties) return kTRNotAllowed;
    *out = namedChildren;
    return kTROk;
}

TRStatus TRMediaPlayerSerializedObject::setEnumIndexMap(TRSerializedIndexMap* children) {
    if (!children) return kTRBadArgument;
    clear();
    indexedChildren.swap(*children);
    m_valueType = kTRValueEnumIndexMap;
    return kTROk;
}

TRStatus TRMediaPlayerSerializedObject::getEnumIndexMap(TRSerializedIndexMap* out) const {
    if (!out) return kTRBadArgument;
    if (m_valueType != kTRValueEnumIndexMap) return kTRNotAllowed;
    *out = indexedChildren;
    return kTROk;
}
