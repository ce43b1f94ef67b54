#pragma once
// Typed, named JSON values: one value object per member of a message or record.
// A value knows its key, holds one value and whether it was ever set, writes
// itself only when set and reads itself only from a member of a kind it accepts.
// Not thread-safe: a message and its values are used by one thread at a time.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/msgbus/json.h"

namespace KXMessageBus {

// A key that lives as long as the program (a literal of a field table): the
// value keeps the pointer instead of a copy of the text, so records of many
// fields are built and copied without a string per field.
struct StaticKey {
    explicit constexpr StaticKey(const char* key) : text(key) {}
    const char* text;
};

class SerializableObj {
public:
    explicit SerializableObj(std::string key = std::string()) : m_key(std::move(key)) {}
    explicit SerializableObj(StaticKey key) : m_staticKey(key.text) {}
    virtual ~SerializableObj() = default;
    SerializableObj(const SerializableObj&) = default;
    SerializableObj& operator=(const SerializableObj&) = default;

    std::string getKey() const { return m_staticKey ? std::string(m_staticKey) : m_key; }
    void setKey(std::string key) {
        m_key = std::move(key);
        m_staticKey = nullptr;
    }

    // Adds the value to parent when it is set.
    virtual void write(JsonItem* parent) const;
    // Reads the first member named like the key (ASCII case ignored) unless it
    // is missing or null.
    virtual void read(const JsonItem* parent);
    // Reads the value from the item itself.
    virtual void readItem(const JsonItem* item);

    virtual bool isSet() const = 0;
    // Adds the value under the key, unconditionally.
    virtual void writeValue(JsonItem* parent) const = 0;
    // Takes the value when the item is of a kind the type accepts.
    virtual void readValue(const JsonItem* item) = 0;

private:
    const char* m_staticKey = nullptr;  // when set, the key (m_key is then unused)
    std::string m_key;
};

template <typename T>
class SerializableValueObj : public SerializableObj {
public:
    explicit SerializableValueObj(std::string key = std::string(), T initial = T())
        : SerializableObj(std::move(key)), m_value(std::move(initial)) {}
    explicit SerializableValueObj(StaticKey key, T initial = T()) : SerializableObj(key), m_value(std::move(initial)) {}

    bool isSet() const override { return m_set; }
    virtual void setValue(T value) {
        m_value = std::move(value);
        m_set = true;
    }
    virtual T getValue() const { return m_value; }

protected:
    bool m_set = false;
    T m_value;
};

class IntValueObj : public SerializableValueObj<int32_t> {
public:
    using SerializableValueObj::SerializableValueObj;
    void writeValue(JsonItem* parent) const override;
    // Plain numbers give the low 32 bits of their integer view, 64-bit items
    // are not taken; decimal text is clamped; true/false read as 1/0.
    void readValue(const JsonItem* item) override;
};

class Int64ValueObj : public SerializableValueObj<int64_t> {
public:
    using SerializableValueObj::SerializableValueObj;
    void writeValue(JsonItem* parent) const override;
    void readValue(const JsonItem* item) override;
};

class StringValueObj : public SerializableValueObj<std::string> {
public:
    using SerializableValueObj::SerializableValueObj;
    void writeValue(JsonItem* parent) const override;
    void readValue(const JsonItem* item) override;
};

// A request id: text, and a client that sends a number gets it back as that
// number's text ("id": 17 is answered with "17"). A plain text value would
// drop the number, and such a client could not match its answers.
class RequestIdValueObj : public StringValueObj {
public:
    using StringValueObj::StringValueObj;
    void readValue(const JsonItem* item) override;
};

class BoolValueObj : public SerializableValueObj<bool> {
public:
    using SerializableValueObj::SerializableValueObj;
    void writeValue(JsonItem* parent) const override;
    void readValue(const JsonItem* item) override;
};

class FloatingPtValueObj : public SerializableValueObj<double> {
public:
    using SerializableValueObj::SerializableValueObj;
    void writeValue(JsonItem* parent) const override;
    void readValue(const JsonItem* item) override;
};

// An owned byte buffer. length is 0 whenever there is no buffer, also when
// one was made from a length without bytes: a reader taking the length would
// otherwise walk bytes that are not there.
class BinaryData {
public:
    BinaryData(const void* bytes, int32_t length);
    virtual ~BinaryData() = default;
    BinaryData(const BinaryData& other);
    BinaryData& operator=(const BinaryData& other);

    // Null bytes or a length of 0 or less leave the buffer as it is.
    void setData(const void* bytes, int32_t length);
    const unsigned char* data() const { return m_data.empty() ? nullptr : m_data.data(); }
    int32_t length() const { return static_cast<int32_t>(m_data.size()); }

private:
    std::vector<unsigned char> m_data;
};

// RFC 4648 Base64, no line breaks. Stateless; safe from any thread.
class Base64Encoder {
public:
    virtual ~Base64Encoder() = default;
    static const Base64Encoder& instance();
    std::string encode(const BinaryData& data) const;
    // '=' stands for zero bits wherever it is; each of the last two characters
    // that is '=' takes one byte off. Null for a length that is not a multiple
    // of 4, a byte outside the alphabet, or nothing decoded.
    std::unique_ptr<BinaryData> decode(const std::string& text) const;
};

// Holds its buffer through a unique_ptr, so it is a SerializableObj with its
// own flag rather than a SerializableValueObj over a raw owning pointer.
class BinaryDataValueObj : public SerializableObj {
public:
    explicit BinaryDataValueObj(std::string key = std::string()) : SerializableObj(std::move(key)) {}
    explicit BinaryDataValueObj(StaticKey key) : SerializableObj(key) {}
    BinaryDataValueObj(const BinaryDataValueObj& other);
    BinaryDataValueObj& operator=(const BinaryDataValueObj& other);

    bool isSet() const override { return m_set; }
    void writeValue(JsonItem* parent) const override;
    // Text that is not Base64, and the empty text, set an empty buffer.
    void readValue(const JsonItem* item) override;

    // Copies the source's bytes; a source without bytes keeps those held.
    virtual void setValue(const BinaryData* source);
    // Owned by this object; null while nothing was set.
    virtual BinaryData* getValue() const { return m_data.get(); }
    virtual void setBytes(const void* bytes, int32_t length);

private:
    bool m_set = false;
    std::unique_ptr<BinaryData> m_data;
};

// Arrays grow when read: reading appends to the elements held, and the flag is
// set only when at least one element was taken.
template <typename T>
class ArrayValueObj : public SerializableValueObj<std::vector<T>> {
public:
    using SerializableValueObj<std::vector<T>>::SerializableValueObj;
};

class StringArrayValueObj : public ArrayValueObj<std::string> {
public:
    using ArrayValueObj::ArrayValueObj;
    void addValue(std::string text) {
        m_value.push_back(std::move(text));
        m_set = true;
    }
    void writeValue(JsonItem* parent) const override;
    // Children that are not strings are skipped.
    void readValue(const JsonItem* item) override;
};

class IntArrayValueObj : public ArrayValueObj<int32_t> {
public:
    using ArrayValueObj::ArrayValueObj;
    void writeValue(JsonItem* parent) const override;
    void readValue(const JsonItem* item) override;
};

// The walk over a record's fields, written once. A record derives from
// SerializableObj itself, keeps its own isSet, writeValue and readValue, and
// passes its fields here in wire order.
using RecordFields = std::initializer_list<SerializableObj*>;
using ConstRecordFields = std::initializer_list<const SerializableObj*>;
// The "any field set" rule.
bool anyFieldSet(ConstRecordFields fields);
// Adds an object under key and writes every set field into it.
void writeRecordFields(JsonItem* parent, const std::string& key, ConstRecordFields fields);
// Reads every field from the given object by its own key.
void readRecordFields(const JsonItem* item, RecordFields fields);

// The record-array rules, for classes derived from ArrayValueObj over a record.
// Elements that are not set are left out; the array is written even when empty.
template <typename R>
void writeRecordArray(JsonItem* parent, const std::string& key, const std::vector<R>& elements) {
    if (!parent)
        return;
    auto arr = JsonItem::makeArray();
    for (const R& element : elements)
        element.write(arr.get());
    parent->add(key, std::move(arr));
}

// Each child of item becomes one fresh element, made from args in place (large
// answers would otherwise copy every record as the vector grows) and then
// read. True when at least one element was appended.
template <typename R, typename... Args>
bool readRecordArray(const JsonItem* item, std::vector<R>& elements, const Args&... args) {
    if (!item || item->size() == 0)
        return false;
    elements.reserve(elements.size() + item->size());
    for (size_t i = 0; i < item->size(); ++i) {
        elements.emplace_back(args...);
        elements.back().readValue(item->child(i));
    }
    return true;
}

}  // namespace KXMessageBus
