#pragma once
// The JSON tree of the bus wire format: cJSON-like items plus an exact signed
// 64-bit integer kind, a length-bounded parser with a nesting limit and the
// formatted printer whose layout and number forms every process shares.
// A tree of our own rather than cJSON: cJSON has no exact 64-bit integers,
// prints numbers in other forms and parses without a nesting limit, so a
// hostile payload could run a receiver's stack out.
// Items are plain values: not thread-safe, used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KXMessageBus {

enum class JsonKind { False, True, Null, Number, String, Array, Object, Int64 };

class JsonItem {
public:
    explicit JsonItem(JsonKind kind = JsonKind::Null) : m_kind(kind) {}
    JsonItem(const JsonItem&) = delete;
    JsonItem& operator=(const JsonItem&) = delete;

    // The makers throw std::bad_alloc when memory runs out: the trees of the
    // stored forms and the cloud calls dereference what they make. A bus value
    // whose item cannot be made is left out by SerializableObj::write.
    static std::unique_ptr<JsonItem> makeObject() { return std::make_unique<JsonItem>(JsonKind::Object); }
    static std::unique_ptr<JsonItem> makeArray() { return std::make_unique<JsonItem>(JsonKind::Array); }
    static std::unique_ptr<JsonItem> makeString(std::string text);
    static std::unique_ptr<JsonItem> makeNumber(double value);
    static std::unique_ptr<JsonItem> makeInt64(int64_t value);
    static std::unique_ptr<JsonItem> makeBool(bool value);
    static std::unique_ptr<JsonItem> makeNull() { return std::make_unique<JsonItem>(JsonKind::Null); }

    JsonKind kind() const { return m_kind; }
    bool isObject() const { return m_kind == JsonKind::Object; }
    bool isArray() const { return m_kind == JsonKind::Array; }
    bool isString() const { return m_kind == JsonKind::String; }
    bool isNumber() const { return m_kind == JsonKind::Number; }
    bool isInt64() const { return m_kind == JsonKind::Int64; }
    bool isNull() const { return m_kind == JsonKind::Null; }
    bool isBool() const { return m_kind == JsonKind::True || m_kind == JsonKind::False; }

    // Member name when the item sits in an object.
    const std::string& name() const { return m_name; }
    const std::string& text() const { return m_text; }
    // Double view: the number, or the 64-bit integer as a double.
    double number() const { return m_kind == JsonKind::Int64 ? static_cast<double>(m_int64) : m_number; }
    // Integer view. Plain numbers: value +0.01 (above 0) or -0.01, truncated,
    // clamped to the int64 range; 64-bit items: the exact value.
    int64_t integer() const;

    size_t size() const { return m_children.size(); }
    const JsonItem* child(size_t i) const { return m_children[i].get(); }
    JsonItem* child(size_t i) { return m_children[i].get(); }

    // First member whose name equals name, ASCII case ignored; null when none.
    const JsonItem* find(const std::string& name) const { return find(name.data(), name.size()); }
    const JsonItem* find(const char* name, size_t length) const;
    // Appends a member (objects) or an element (arrays; the name is kept but not
    // printed). Returns the added item, or null when item is null.
    JsonItem* add(std::string name, std::unique_ptr<JsonItem> item);
    JsonItem* append(std::unique_ptr<JsonItem> item) { return add(std::string(), std::move(item)); }

    JsonItem* addString(std::string name, std::string text) { return add(std::move(name), makeString(std::move(text))); }
    JsonItem* addNumber(std::string name, double v) { return add(std::move(name), makeNumber(v)); }
    JsonItem* addInt64(std::string name, int64_t v) { return add(std::move(name), makeInt64(v)); }
    JsonItem* addBool(std::string name, bool v) { return add(std::move(name), makeBool(v)); }
    JsonItem* addObject(std::string name) { return add(std::move(name), makeObject()); }
    JsonItem* addArray(std::string name) { return add(std::move(name), makeArray()); }

private:
    friend class JsonParser;
    JsonKind m_kind;
    std::string m_name;
    std::string m_text;
    // One or the other by kind: large answers hold millions of items.
    union {
        double m_number = 0.0;
        int64_t m_int64;
    };
    std::vector<std::unique_ptr<JsonItem>> m_children;
};

// Deepest nesting of arrays and objects the parser accepts.
constexpr int kJsonMaxDepth = 512;

// Parses at most len bytes, stopping at the first NUL. Leading bytes 1..32 are
// skipped; bytes after the first complete value are not examined. Returns null
// (and a reason in *error when given) for text that does not parse.
std::unique_ptr<JsonItem> jsonParse(const char* data, size_t len, std::string* error = nullptr);
inline std::unique_ptr<JsonItem> jsonParse(const std::string& text, std::string* error = nullptr) {
    return jsonParse(text.data(), text.size(), error);
}

// The formatted wire text (tabs, "[a, b]" arrays, the bus's number forms).
std::string jsonPrint(const JsonItem& item);
// The same without any white space, for fixed payloads such as presence.
std::string jsonPrintCompact(const JsonItem& item);
// A JSON string literal (with quotes) escaped as the printer does it: quote,
// backslash and the named control characters, other bytes below 0x20 as
// \u00xx, bytes that are not well-formed UTF-8 as their wire text (below), so
// the wire always carries valid UTF-8.
std::string jsonQuote(const std::string& text);
void jsonAppendQuoted(std::string* out, const char* data, size_t length);

// Texts are bytes (a file name need not be UTF-8); the wire carries UTF-8. The
// wire text of bytes keeps every well-formed UTF-8 sequence byte for byte and
// writes each byte b of a broken one as the private-use character U+F700 + b
// (U+F780 to U+F7FF). The parser turns them back into the bytes, so a path
// survives the bus, the library and the pages whole; a page or a program that
// gets a path from a page turns it back with jsonWireBytes before opening it.
// A run of such characters that the printer could not have written (it holds
// a well-formed sequence) stays as it is.
std::string jsonWireText(const std::string& bytes);
std::string jsonWireBytes(const std::string& text);
// The bytes as a person can read them: well-formed UTF-8 as it is, each byte of
// a broken sequence read as Latin-1 (names from old disks read as they were
// meant), the C1 control bytes 0x80 to 0x9F as U+FFFD.
std::string jsonReadableText(const std::string& bytes);
// The bus's printed form of a plain number.
std::string jsonNumberText(double value);

}  // namespace KXMessageBus
