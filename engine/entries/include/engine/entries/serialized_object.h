#pragma once
// The engine's in-memory serialisation tree. Every persistent engine object
// writes its state into a node (serialize) and reads it back (deserialize).
// A node holds a class-name and version header and one typed value: a scalar,
// a text, a byte block, or children keyed by text ("Properties", the current
// layout) or by number ("EnumIndexMap", the oldest stored layout). A node owns
// its children and block; maps handed out by the getters copy pointers only.
// Nodes have no lock: one thread builds or reads a tree at a time.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/entries/guid.h"
#include "engine/render/image/engine_status.h"

class TRMediaPlayerSerializedObject;

// Every persistent engine object.
class TRMediaPlayerSerializable {
public:
    virtual ~TRMediaPlayerSerializable() = default;
    virtual TRStatus serialize(TRMediaPlayerSerializedObject* node) = 0;
    virtual TRStatus deserialize(TRMediaPlayerSerializedObject* node) = 0;
};

// The value types of a node (the fixed type-key table; 0 holds nothing).
enum TRSerializedValueType : uint32_t {
    kTRValueNone = 0,
    kTRValueEnum = 3,
    kTRValueInt32 = 4,
    kTRValueInt64 = 5,  // reserved
    kTRValueUInt32 = 6,
    kTRValueUInt64 = 7,  // reserved
    kTRValueDouble = 8,
    kTRValueGUID = 9,
    kTRValueEnumIndexMap = 10,
    kTRValueProperties = 11,
    kTRValueString = 12,
    kTRValueData = 13,
    kTRValueBOOL = 14,
};

// The type names by number ("BaseClass" 0 ... "BOOL" 14).
const char* const* trSerializedTypeKeyTable();

// Keys of numbered list items: prefix and number with "%s%d" ("Entry10").
std::string trListKey(const char* prefix, int32_t number);

using TRSerializedProperties = std::map<std::string, TRMediaPlayerSerializedObject*>;
using TRSerializedIndexMap = std::map<uint64_t, TRMediaPlayerSerializedObject*>;

class TRMediaPlayerSerializedObject {
public:
    TRMediaPlayerSerializedObject() = default;
    ~TRMediaPlayerSerializedObject();
    TRMediaPlayerSerializedObject(const TRMediaPlayerSerializedObject&) = delete;
    TRMediaPlayerSerializedObject& operator=(const TRMediaPlayerSerializedObject&) = delete;

    // A new empty node, or null when memory runs out.
    static TRMediaPlayerSerializedObject* create();

    // Deletes every child (whole subtrees) and the data block; the value type
    // becomes 0. The header (class name, version) stays.
    TRStatus clear();

    TRStatus setVersion(uint32_t version) {
        m_version = version;
        return kTROk;
    }
    uint32_t getVersion() const { return m_version; }
    TRStatus setClassName(const std::string& name) {
        m_className = name;
        return kTROk;
    }
    std::string getClassName() const { return m_className; }
    uint32_t getValueType() const { return m_valueType; }

    // Setters clear the node first. Getters: 2 for a missing output, 4 when
    // the node holds another value type.
    TRStatus setEnum(int32_t value);
    TRStatus getEnum(int32_t* out) const;
    TRStatus setInt32(int32_t value);
    TRStatus getInt32(int32_t* out) const;
    TRStatus setUInt32(uint32_t value);
    TRStatus getUInt32(uint32_t* out) const;
    TRStatus setDouble(double value);
    TRStatus getDouble(double* out) const;
    TRStatus setGUID(const TRMediaPlayerGUID& value);
    TRStatus getGUID(TRMediaPlayerGUID* out) const;
    TRStatus setBool(bool value);
    TRStatus getBool(bool* out) const;
    TRStatus setString(const std::string& value);
    TRStatus getString(std::string* out) const;
    // 2 for missing bytes or length 0 (the node stays as it was); 6 when the
    // block cannot be allocated (the node is then empty).
    TRStatus setData(const void* bytes, uint64_t length);
    // 2 when both outputs are missing, 4 for another type, 1 without a block.
    // The bytes output needs room for the whole block.
    TRStatus getData(void* bytes, uint64_t* length) const;

    // Moves the map's children into this node, which owns them from then on;
    // the caller's map is left empty.
    TRStatus setProperties(TRSerializedProperties* children);
    // Replaces the caller's map by the node's children (pointers only).
    TRStatus getProperties(TRSerializedProperties* out) const;
    // The engine reads the numbered layout but never writes it; only tests
    // build such nodes with this setter, which has to live on the node since
    // nothing else can fill its numbered children. Same ownership as
    // setProperties.
    TRStatus setEnumIndexMap(TRSerializedIndexMap* children);
    TRStatus getEnumIndexMap(TRSerializedIndexMap* out) const;

private:
    uint32_t m_version = 0;
    std::string m_className;
    uint32_t m_valueType = kTRValueNone;
    int64_t m_intValue = 0;
    uint64_t m_uintValue = 0;
    double doubleValue = 0.0;
    TRMediaPlayerGUID guidValue = TRMediaPlayerGUID::null();
    TRSerializedIndexMap indexedChildren;
    TRSerializedProperties namedChildren;
    std::string stringValue;
    unsigned char* m_data = nullptr;
    uint64_t m_dataSize = 0;
};
