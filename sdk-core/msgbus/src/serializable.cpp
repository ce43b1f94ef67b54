#include "sdk-core/msgbus/serializable.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace KXMessageBus {

namespace {

// Base-10 text with optional leading white space and sign, taken only when the
// conversion ends at the end of the text (so "" reads as 0, " 7" as 7, "4x" not).
bool decimalText(const std::string& text, int64_t* out) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(start, &end, 10);
    if (end != start + text.size())
        return false;
    *out = v;  // strtoll clamps to the int64 range on overflow
    return true;
}

}  // namespace

void SerializableObj::write(JsonItem* parent) const {
    if (!parent || !isSet())
        return;
    // A value whose item cannot be allocated is left out and the fields after
    // it are still written; nothing throws out of a message being built.
    try {
        writeValue(parent);
    } catch (const std::bad_alloc&) {
    }
}

void SerializableObj::read(const JsonItem* parent) {
    if (!parent)
        return;
    const JsonItem* member = m_staticKey ? parent->find(m_staticKey, std::strlen(m_staticKey)) : parent->find(m_key);
    if (member && !member->isNull())
        readValue(member);
}

void SerializableObj::readItem(const JsonItem* item) {
    if (item)
        readValue(item);
}

void IntValueObj::writeValue(JsonItem* parent) const {
    if (parent)
        parent->addNumber(getKey(), m_value);
}

void IntValueObj::readValue(const JsonItem* item) {
    if (!item)
        return;
    switch (item->kind()) {
    case JsonKind::False: setValue(0); return;
    case JsonKind::True: setValue(1); return;
    case JsonKind::Number:
        // The low 32 bits: an unsigned 32-bit value a peer writes as such
        // (above 2^31) keeps its bit pattern. 64-bit items are not taken.
        setValue(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(item->integer()))));
        return;
    case JsonKind::String: {
        int64_t v;
        if (!decimalText(item->text(), &v))
            return;
        if (v < std::numeric_limits<int32_t>::min())
            v = std::numeric_limits<int32_t>::min();
        if (v > std::numeric_limits<int32_t>::max())
            v = std::numeric_limits<int32_t>::max();
        setValue(static_cast<int32_t>(v));
        return;
    }
    default:
        return;
    }
}

void Int64ValueObj::writeValue(JsonItem* parent) const {
    if (parent)
        parent->addInt64(getKey(), m_value);
}

void Int64ValueObj::readValue(const JsonItem* item) {
    if (!item)
        return;
    switch (item->kind()) {
    case JsonKind::False: setValue(0); return;
    case JsonKind::True: setValue(1); return;
    case JsonKind::Number:
    case JsonKind::Int64: setValue(item->integer()); return;
    case JsonKind::String: {
        int64_t v;
        if (decimalText(item->text(), &v))
            setValue(v);
        return;
    }
    default:
        return;
    }
}

void StringValueObj::writeValue(JsonItem* parent) const {
    if (parent)
        parent->addString(getKey(), m_value);
}

void StringValueObj::readValue(const JsonItem* item) {
    if (item && item->isString())
        setValue(item->text());
}

void RequestIdValueObj::readValue(const JsonItem* item) {
    if (!item)
        return;
    if (item->isInt64()) {
        setValue(std::to_string(item->integer()));
    } else if (item->isNumber()) {
        const double v = item->number();
        char buf[32];
        if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.0e15)
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
        else
            std::snprintf(buf, sizeof buf, "%.17g", v);
        setValue(buf);
    } else {
        StringValueObj::readValue(item);
    }
}

void BoolValueObj::writeValue(JsonItem* parent) const {
    if (parent)
        parent->addBool(getKey(), m_value);
}

void BoolValueObj::readValue(const JsonItem* item) {
    if (item && item->isBool())
        setValue(item->kind() == JsonKind::True);
}

void FloatingPtValueObj::writeValue(JsonItem* parent) const {
    if (parent)
        parent->addNumber(getKey(), m_value);
}

void FloatingPtValueObj::readValue(const JsonItem* item) {
    if (item && (item->isNumber() || item->isInt64()))
        setValue(item->number());
}

BinaryData::BinaryData(const void* bytes, int32_t length) { setData(bytes, length); }

BinaryData::BinaryData(const BinaryData& other) = default;
BinaryData& BinaryData::operator=(const BinaryData& other) = default;

void BinaryData::setData(const void* bytes, int32_t length) {
    if (!bytes || length <= 0)
        return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    m_data.assign(p, p + length);
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

const Base64Encoder& Base64Encoder::instance() {
    static const Base64Encoder coder;
    return coder;
}

std::string Base64Encoder::encode(const BinaryData& data) const {
    const unsigned char* p = data.data();
    int32_t n = data.length();
    std::string out;
    if (!p || n <= 0)
        return out;
    out.reserve(static_cast<size_t>((n + 2) / 3) * 4);
    for (int32_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(p[i]) << 16;
        if (i + 1 < n)
            v |= uint32_t(p[i + 1]) << 8;
        if (i + 2 < n)
            v |= p[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < n ? kAlphabet[v & 63] : '=');
    }
    return out;
}

std::unique_ptr<BinaryData> Base64Encoder::decode(const std::string& text) const {
    size_t n = text.size();
    if (n == 0 || n % 4 != 0)
        return nullptr;
    size_t length = n / 4 * 3;
    if (text[n - 1] == '=')
        --length;
    if (text[n - 2] == '=')
        --length;
    std::vector<unsigned char> out;
    out.reserve(n / 4 * 3);
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            int s = c == '=' ? 0 : sextet(c);
            if (s < 0)
                return nullptr;  // outside the alphabet
            v = (v << 6) | uint32_t(s);
        }
        out.push_back(static_cast<unsigned char>(v >> 16));
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v));
    }
    out.resize(length);
    if (out.empty())
        return nullptr;
    return std::make_unique<BinaryData>(out.data(), static_cast<int32_t>(out.size()));
}

BinaryDataValueObj::BinaryDataValueObj(const BinaryDataValueObj& other)
    : SerializableObj(other), m_set(other.m_set),
      m_data(other.m_data ? std::make_unique<BinaryData>(*other.m_data) : nullptr) {}

BinaryDataValueObj& BinaryDataValueObj::operator=(const BinaryDataValueObj& other) {
    if (this != &other) {
        SerializableObj::operator=(other);
        m_set = other.m_set;
        m_data = other.m_data ? std::make_unique<BinaryData>(*other.m_data) : nullptr;
    }
    return *this;
}

void BinaryDataValueObj::writeValue(JsonItem* parent) const {
    if (!parent)
        return;
    parent->addString(getKey(), m_data ? Base64Encoder::instance().encode(*m_data) : std::string());
}

void BinaryDataValueObj::readValue(const JsonItem* item) {
    if (!item || !item->isString())
        return;
    std::unique_ptr<BinaryData> decoded = Base64Encoder::instance().decode(item->text());
    if (decoded) {
        // Into the buffer already held: a pointer taken from getValue() stays valid.
        setValue(decoded.get());
        return;
    }
    // Text that is not Base64 gives an empty buffer, as the empty text does.
    m_data = std::make_unique<BinaryData>(nullptr, 0);
    m_set = true;
}

void BinaryDataValueObj::setValue(const BinaryData* source) {
    setBytes(source ? source->data() : nullptr, source ? source->length() : 0);
}

void BinaryDataValueObj::setBytes(const void* bytes, int32_t length) {
    if (!m_data)
        m_data = std::make_unique<BinaryData>(bytes, length);
    else
        m_data->setData(bytes, length);
    m_set = true;
}

void StringArrayValueObj::writeValue(JsonItem* parent) const {
    if (!parent)
        return;
    auto arr = JsonItem::makeArray();
    for (const std::string& s : m_value)
        arr->append(JsonItem::makeString(s));
    parent->add(getKey(), std::move(arr));
}

void StringArrayValueObj::readValue(const JsonItem* item) {
    if (!item)
        return;
    m_value.reserve(m_value.size() + item->size());
    for (size_t i = 0; i < item->size(); ++i)
        if (item->child(i)->isString())
            addValue(item->child(i)->text());
}

void IntArrayValueObj::writeValue(JsonItem* parent) const {
    if (!parent)
        return;
    auto arr = JsonItem::makeArray();
    for (int32_t v : m_value)
        arr->append(JsonItem::makeNumber(v));
    parent->add(getKey(), std::move(arr));
}

void IntArrayValueObj::readValue(const JsonItem* item) {
    if (!item)
        return;
    m_value.reserve(m_value.size() + item->size());
    for (size_t i = 0; i < item->size(); ++i) {
        IntValueObj element;
        element.readValue(item->child(i));
        if (element.isSet()) {
            m_value.push_back(element.getValue());
            m_set = true;
        }
    }
}

bool anyFieldSet(ConstRecordFields fields) {
    for (const SerializableObj* f : fields)
        if (f->isSet())
            return true;
    return false;
}

void writeRecordFields(JsonItem* parent, const std::string& key, ConstRecordFields fields) {
    if (!parent)
        return;
    JsonItem* obj = parent->addObject(key);
    for (const SerializableObj* f : fields)
        f->write(obj);
}

void readRecordFields(const JsonItem* item, RecordFields fields) {
    if (!item)
        return;
    for (SerializableObj* f : fields)
        f->read(item);
}

}  // namespace KXMessageBus
