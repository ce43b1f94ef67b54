#pragma once
// Declarative field tables for bus messages and records.
//
// A class lists its fields once, as rows of an X-macro:
//     X(Name, Kind, "key", writePosition, default, flags)
// and KX_FIELDS(Self, LIST) turns that list into value-object members
// (constructed in row order, with their defaults), typed accessors
// (getName/setName/hasName/fieldName; KX_VIRTUAL_FIELDS makes the getters and
// setters virtual) and one static table that the shared
// code below uses for writing (in write-position order), reading (by key) and
// the record's is-set rule. A write position of 0 keeps a field in memory
// only. Flags: kRequired marks the fields a record's is-set rule looks at,
// kProtected the text fields that travel in protected form.
//
// Messages derive from TableMessage<Self, Base> and list their fields with
// KX_FIELDS (or KX_VIRTUAL_FIELDS), records derive from TableRecord<Self, Rule>
// and list them with KX_RECORD_FIELDS, named record arrays are made by
// KX_RECORD_ARRAY_CLASS. The macros declare each class's own writeFields and
// readFields (messages), isSet, writeValue and readValue (records and arrays);
// the bases hold only the bodies those call. Objects are used by one thread at
// a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk-core/messages/field_text.h"
#include "sdk-core/msgbus/msg_base.h"
#include "sdk-core/msgbus/serializable.h"

namespace KXMessageBus {
namespace fields {

struct NoDefault {};
inline constexpr NoDefault none{};

enum : unsigned { kRequired = 1u, kProtected = 2u };

enum class IsSetRule {
    Always,       // always written (an empty object when nothing is set)
    AllRequired,  // every kRequired field set
    AnyRequired,  // at least one kRequired field set
};

// Run-time walk over the fields of a record or message (tools, tests,
// generic transforms). visit is called once per field, in constructor order.
class FieldVisitor {
public:
    virtual ~FieldVisitor() = default;
    virtual void visit(const char* key, SerializableObj& field, unsigned flags) = 0;
};

// Implemented by table records, embedded messages and record arrays.
class VisitableFields {
public:
    virtual ~VisitableFields() = default;
    // Records: every field. Record arrays: appends one fresh element after
    // letting the visitor fill it.
    virtual void visitFields(FieldVisitor& visitor) = 0;
};

// The header members in wire order without "priority" (and without "id"
// unless withId): for classes whose own fields own those keys, so that a
// message, also one received and written again, carries each member once.
void writeHeader(const KXMsgBase& message, JsonItem* object, bool withId);

// Unsigned 64-bit decimal text: leading white space skipped, digits up to
// the first non-digit, 0 without digits, UINT64_MAX when too large.
uint64_t parseU64(const std::string& text);

// How a field of each kind writes its value as text (fallback: via the tree).
template <class Kind>
struct TextOf {
    static void write(const SerializableObj& f, int depth, std::string* out) { appendViaTree(out, f, depth); }
};

// ---- kinds: the value object class of a field and the type its accessors use

template <class O, class V>
struct Scalar {
    using Obj = O;
    using Value = V;
    static V get(const O& o) { return o.getValue(); }
    static void set(O& o, V v) { o.setValue(std::move(v)); }
};
using Int = Scalar<IntValueObj, int>;
using Int64 = Scalar<Int64ValueObj, int64_t>;
using Str = Scalar<StringValueObj, std::string>;
// A request id: a number reads as its text, so that a client that numbers its
// requests still finds its answers (RequestIdValueObj).
using IdText = Scalar<RequestIdValueObj, std::string>;
using Bool = Scalar<BoolValueObj, bool>;
using Real = Scalar<FloatingPtValueObj, double>;
using StrList = Scalar<StringArrayValueObj, std::vector<std::string>>;
using IntList = Scalar<IntArrayValueObj, std::vector<int>>;

struct Bytes {
    using Obj = BinaryDataValueObj;
    using Value = std::vector<uint8_t>;
    static Value get(const Obj& o) {
        const BinaryData* d = o.getValue();
        if (!d || !d->data()) return {};
        return Value(d->data(), d->data() + d->length());
    }
    static void set(Obj& o, const Value& v) { o.setBytes(v.data(), static_cast<int32_t>(v.size())); }
};

// A nested record; setting copies values and flags but keeps the field's key:
// a record made under another key would otherwise move its message's field
// to a member the readers do not look for.
template <class R>
struct Rec {
    using Obj = R;
    using Value = R;
    static R get(const R& o) { return o; }
    static void set(R& o, const R& v) {
        std::string key = o.getKey();
        o = v;
        o.setKey(key);
    }
};

template <class R, bool NonEmpty>
class RecordArrayBase;
template <class R, bool NonEmpty>
class RecordArray;

// The array class of a record: the one its header names with
// KX_RECORD_ARRAY_CLASS (found in the record's namespace), else a plain RecordArray.
template <class R, bool NonEmpty, class = void>
struct ArrayClassOf {
    using type = RecordArray<R, NonEmpty>;
};
template <class R, bool NonEmpty>
struct ArrayClassOf<R, NonEmpty,
                    std::void_t<decltype(kxRecordArrayClass(static_cast<R*>(nullptr), std::bool_constant<NonEmpty>()))>> {
    using type = std::remove_pointer_t<decltype(kxRecordArrayClass(static_cast<R*>(nullptr), std::bool_constant<NonEmpty>()))>;
};

// NonEmpty: the list counts as set only while it holds an element.
template <class R, bool NonEmpty = false>
struct List {
    using Obj = typename ArrayClassOf<R, NonEmpty>::type;
    using Value = std::vector<R>;
    static Value get(const Obj& o) { return o.getValue(); }
    static void set(Obj& o, Value v) { o.setValue(std::move(v)); }
};

// A whole message carried as its complete wire text inside a JSON string.
// Always written; a text that does not read as M leaves the message as it was.
// Marker bases, so that tools can tell records and embedded messages from arrays.
class TableRecordBase {
public:
    virtual ~TableRecordBase() = default;
};
class EmbeddedMessageBase {
public:
    virtual ~EmbeddedMessageBase() = default;
};

template <class M>
class EmbeddedMessage : public SerializableObj, public VisitableFields, public EmbeddedMessageBase {
public:
    void visitFields(FieldVisitor& visitor) override {
        m_message.visitAllFields([&](const char* k, SerializableObj& f, unsigned fl) { visitor.visit(k, f, fl); });
    }
    explicit EmbeddedMessage(const std::string& key = std::string()) : SerializableObj(key) {}
    explicit EmbeddedMessage(StaticKey key) : SerializableObj(key) {}
    bool isSet() const override { return true; }
    void writeValue(JsonItem* parent) const override {
        if (parent) parent->addString(getKey(), m_message.serialize());
    }
    void readValue(const JsonItem* item) override {
        if (!item || !item->isString()) return;
        M m;
        if (m.deserialize(item->text())) m_message = m;
    }
    M& message() { return m_message; }
    const M& message() const { return m_message; }

private:
    M m_message;
};

template <class M>
struct MsgText {
    using Obj = EmbeddedMessage<M>;
    using Value = M;
    static M get(const Obj& o) { return o.message(); }
    static void set(Obj& o, const M& v) { o.message() = v; }
};

template <>
struct TextOf<Str> {
    static void write(const SerializableObj& f, int, std::string* out) {
        appendQuoted(out, ValuePeek<std::string>::of(static_cast<const StringValueObj&>(f)));
    }
};
template <>
struct TextOf<IdText> : TextOf<Str> {};
template <>
struct TextOf<Int> {
    static void write(const SerializableObj& f, int, std::string* out) {
        appendInt(out, static_cast<const IntValueObj&>(f).getValue());
    }
};
template <>
struct TextOf<Int64> {
    static void write(const SerializableObj& f, int, std::string* out) {
        appendInt(out, static_cast<const Int64ValueObj&>(f).getValue());
    }
};
template <>
struct TextOf<Bool> {
    static void write(const SerializableObj& f, int, std::string* out) {
        out->append(static_cast<const BoolValueObj&>(f).getValue() ? "true" : "false");
    }
};
template <>
struct TextOf<Real> {
    static void write(const SerializableObj& f, int, std::string* out) {
        out->append(jsonNumberText(static_cast<const FloatingPtValueObj&>(f).getValue()));
    }
};
template <>
struct TextOf<StrList> {
    static void write(const SerializableObj& f, int, std::string* out) {
        const auto& v = ValuePeek<std::vector<std::string>>::of(static_cast<const StringArrayValueObj&>(f));
        out->push_back('[');
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out->append(", ");
            appendQuoted(out, v[i]);
        }
        out->push_back(']');
    }
};
template <>
struct TextOf<IntList> {
    static void write(const SerializableObj& f, int, std::string* out) {
        const auto& v = ValuePeek<std::vector<int32_t>>::of(static_cast<const IntArrayValueObj&>(f));
        out->push_back('[');
        for (size_t i = 0; i < v.size(); ++i) {
            if (i) out->append(", ");
            appendInt(out, v[i]);
        }
        out->push_back(']');
    }
};
template <class M>
struct TextOf<MsgText<M>> {
    static void write(const SerializableObj& f, int, std::string* out) {
        appendQuoted(out, static_cast<const EmbeddedMessage<M>&>(f).message().serialize());
    }
};

// ---- construction of a member with its key and default

// Value objects keep the table's literal key (no text per field and object);
// nested records, which take a text, get a copy.
template <class Obj>
Obj makeObj(const char* key) {
    if constexpr (std::is_constructible_v<Obj, StaticKey>) {
        return Obj(StaticKey(key));
    } else if constexpr (std::is_constructible_v<Obj, std::string>) {
        return Obj(std::string(key));
    } else {
        Obj o;
        o.setKey(key);
        return o;
    }
}

template <class Kind, class D>
typename Kind::Obj make(const char* key, const D& def) {
    typename Kind::Obj o = makeObj<typename Kind::Obj>(key);
    if constexpr (!std::is_same_v<D, NoDefault>) Kind::set(o, typename Kind::Value(def));
    return o;
}

// ---- the table

// Names of tables whose write positions are not exactly 1..n (a table fault:
// two fields would share a place or one would be skipped). Filled as tables
// are built; thread-safe.
void noteInvalidTable(const char* name);
std::vector<std::string> invalidTables();

// One field of a table. field() finds the member in the object that self
// points to (the class the table belongs to); the table code itself is
// untyped, so that it is compiled once rather than for every class.
struct Row {
    const char* key;
    int writePos;
    unsigned flags;
    SerializableObj& (*field)(void* self);
    void (*text)(const SerializableObj& field, int depth, std::string* out);
};

class TableBase {
public:
    TableBase(std::initializer_list<Row> rows, const char* typeName);
    ~TableBase();
    TableBase(const TableBase&) = delete;
    TableBase& operator=(const TableBase&) = delete;

    const std::vector<Row>& rows() const { return m_rows; }
    // Write positions of the wire fields are exactly 1..n.
    bool positionsValid() const;

protected:
    void writeUntyped(void* self, JsonItem* obj) const;
    // The set fields as members of an object whose members sit at depth;
    // *first says whether a member was written before (for the separators).
    void appendMembersUntyped(const void* self, int depth, std::string* out, bool* first) const;
    // Each field takes the first member whose name equals its key, ASCII
    // case ignored, unless that member is null. Objects are read in one pass
    // over their members rather than one search per field.
    void readUntyped(void* self, const JsonItem* obj) const;
    bool isSetUntyped(const void* self, IsSetRule rule) const;

private:
    int pos(size_t i) const { return m_rows[i].writePos; }
    std::unordered_map<std::string, size_t> m_index;  // lower-cased key -> row
    bool m_indexUsable = true;                         // false when two keys differ only in case
    std::vector<Row> m_rows;          // constructor order
    std::vector<size_t> m_wire;       // rows on the wire, constructor order
    std::vector<size_t> m_writeOrder; // rows on the wire, write order
};

template <class Self>
class Table : public TableBase {
public:
    using TableBase::TableBase;
    void write(Self& s, JsonItem* obj) const { writeUntyped(&s, obj); }
    void appendMembers(const Self& s, int depth, std::string* out, bool* first) const {
        appendMembersUntyped(&s, depth, out, first);
    }
    void read(Self& s, const JsonItem* obj) const { readUntyped(&s, obj); }
    bool isSet(const Self& s, IsSetRule rule) const { return isSetUntyped(&s, rule); }
};

// A message's wire text: the header through writeJSON, then the members that
// appendMembers writes. lastSize keeps the size of the class's last text.
std::string serializeMessage(const KXMsgBase& message, std::atomic<size_t>* lastSize,
                             void (*appendMembers)(const KXMsgBase& message, std::string* out, bool* first));

// ---- records and messages built on a table

// Records derive from this (a SerializableObj) so that each class's fields,
// write order and is-set rule live in its one table. isSet, writeValue and
// readValue are the record class's own, declared by KX_RECORD_FIELDS in it;
// they stay pure here and run the table bodies below. Messages derive from
// TableMessage (a KXMsgBase) for the same reason.
template <class Self, IsSetRule Rule>
class TableRecord : public SerializableObj, public VisitableFields, public TableRecordBase {
public:
    explicit TableRecord(const std::string& key) : SerializableObj(key) {}

    void visitFields(FieldVisitor& visitor) override {
        visitAllFields([&](const char* k, SerializableObj& f, unsigned fl) { visitor.visit(k, f, fl); });
    }

    template <class Fn>
    void visitAllFields(Fn&& fn) {
        static_cast<Self&>(*this).visitOwnFields(fn);
    }

protected:
    // The record's rule over its kRequired fields.
    bool tableIsSet() const { return Self::fieldTable().isSet(static_cast<const Self&>(*this), Rule); }
    // One object under the key, holding the set fields in write order.
    void tableWriteValue(JsonItem* parent) const {
        if (!parent) return;
        JsonItem* obj = parent->addObject(getKey());
        if (obj) Self::fieldTable().write(const_cast<Self&>(static_cast<const Self&>(*this)), obj);
    }
    // Every field from its own member of the item.
    void tableReadValue(const JsonItem* item) {
        if (item) Self::fieldTable().read(static_cast<Self&>(*this), item);
    }
};

// An object value at depth: "{", members, the closing brace (an empty
// object keeps one tab less, as the printer does).
template <class Self>
void appendTableObject(const Self& r, int depth, std::string* out) {
    out->append("{\n");
    bool first = true;
    Self::fieldTable().appendMembers(r, depth + 1, out, &first);
    if (first) {
        if (depth >= 2) out->append(static_cast<size_t>(depth - 1), '\t');
    } else {
        out->push_back('\n');
        out->append(static_cast<size_t>(depth), '\t');
    }
    out->push_back('}');
}

template <class R>
struct TextOf<Rec<R>> {
    static void write(const SerializableObj& f, int depth, std::string* out) {
        if constexpr (std::is_base_of_v<TableRecordBase, R>)
            appendTableObject(static_cast<const R&>(f), depth, out);
        else
            appendViaTree(out, f, depth);
    }
};

template <class R, bool NonEmpty>
struct TextOf<List<R, NonEmpty>> {
    static void write(const SerializableObj& f, int depth, std::string* out) {
        const auto& v = ValuePeek<std::vector<R>>::of(static_cast<const RecordArrayBase<R, NonEmpty>&>(f));
        out->push_back('[');
        bool any = false;
        for (const R& r : v) {
            if (!r.isSet()) continue;
            if (any) out->append(", ");
            any = true;
            appendTableObject(r, depth + 1, out);
        }
        out->push_back(']');
    }
};

template <class T, class = void>
struct IsTableMessage : std::false_type {};
template <class T>
struct IsTableMessage<T, std::void_t<decltype(T::kIsTableMessage)>> : std::true_type {};

template <class Self, class Base = KXMsgBase>
class TableMessage : public Base {
public:
    static constexpr bool kIsTableMessage = true;

    // Calls fn(key, valueObject, flags) for every field, base classes first.
    template <class Fn>
    void visitAllFields(Fn&& fn) {
        if constexpr (IsTableMessage<Base>::value) Base::visitAllFields(fn);
        static_cast<Self&>(*this).visitOwnFields(fn);
    }

    // Header through writeJSON (whatever a class does with it), fields straight
    // from the tables. The bytes are those of KXSerializableObj::serialize over
    // writeJSON (the catalogue's golden test compares the two for every class);
    // the override is kept for speed only: a media answer runs to hundreds of
    // MiB, and the tree would hold it a second time and print it in a second pass.
    std::string serialize() const override {
        static std::atomic<size_t> s_lastSize{0};
        return serializeMessage(*this, &s_lastSize, [](const KXMsgBase& m, std::string* out, bool* first) {
            static_cast<const TableMessage&>(m).appendAllMembers(out, first);
        });
    }

    void appendAllMembers(std::string* out, bool* first) const {
        if constexpr (IsTableMessage<Base>::value) Base::appendAllMembers(out, first);
        Self::fieldTable().appendMembers(static_cast<const Self&>(*this), 1, out, first);
    }

protected:
    // The bodies of the message class's own writeFields and readFields, which
    // KX_FIELDS declares in it: the base class's fields, then this table's.
    void writeTableFields(JsonItem* obj) const {
        if (HeaderOnlyScope::active()) return;
        Base::writeFields(obj);
        Self::fieldTable().write(const_cast<Self&>(static_cast<const Self&>(*this)), obj);
    }
    void readTableFields(const JsonItem* obj) {
        Base::readFields(obj);
        Self::fieldTable().read(static_cast<Self&>(*this), obj);
    }
};

// The elements of a record array; elements whose is-set rule fails are left
// out when written. NonEmpty arrays count as set only while they hold an
// element. isSet, writeValue and readValue are the array class's own
// (KX_RECORD_ARRAY_CLASS, or RecordArray for a list the catalogue gives no
// class name); the bodies here keep the record-array rules written once.
template <class R, bool NonEmpty = false>
class RecordArrayBase : public ArrayValueObj<R>, public VisitableFields {
public:
    explicit RecordArrayBase(const std::string& key = std::string())
        : ArrayValueObj<R>(key), m_elementKey(elementKey()) {}
    explicit RecordArrayBase(StaticKey key) : ArrayValueObj<R>(key), m_elementKey(elementKey()) {}

    void visitFields(FieldVisitor& visitor) override {
        R r;
        r.visitFields(visitor);
        append(r);
    }
    void append(const R& r) {
        this->m_value.push_back(r);
        this->m_set = true;
    }
    size_t size() const { return this->m_value.size(); }
    const R& at(size_t i) const { return this->m_value.at(i); }

protected:
    bool elementsSet() const { return NonEmpty ? !this->m_value.empty() : this->m_set; }
    void writeElements(JsonItem* parent) const { writeRecordArray(parent, this->getKey(), this->m_value); }
    void readElements(const JsonItem* item) {
        if (readRecordArray(item, this->m_value, m_elementKey))
            this->m_set = true;
    }

private:
    // The key a default-made element carries, found once per record type.
    static const std::string& elementKey() {
        static const std::string key = R().getKey();
        return key;
    }
    std::string m_elementKey;
};

#define KX_DETAIL_RECORD_ARRAY_OPERATIONS                                                        \
    bool isSet() const override { return this->elementsSet(); }                                  \
    void writeValue(::KXMessageBus::JsonItem* parent) const override { this->writeElements(parent); } \
    void readValue(const ::KXMessageBus::JsonItem* item) override { this->readElements(item); }

// A list of records that the catalogue gives no array class of its own.
template <class R, bool NonEmpty = false>
class RecordArray : public RecordArrayBase<R, NonEmpty> {
public:
    using RecordArrayBase<R, NonEmpty>::RecordArrayBase;
    KX_DETAIL_RECORD_ARRAY_OPERATIONS
};

}  // namespace fields
}  // namespace KXMessageBus

// Names the array class of a record; used right after the record, in its
// namespace, so that every list field of that record is of this class.
#define KX_RECORD_ARRAY_CLASS(Name, Record, NonEmpty)                                     \
    class Name : public ::KXMessageBus::fields::RecordArrayBase<Record, NonEmpty> {       \
    public:                                                                               \
        using ::KXMessageBus::fields::RecordArrayBase<Record, NonEmpty>::RecordArrayBase; \
        KX_DETAIL_RECORD_ARRAY_OPERATIONS                                                 \
    };                                                                                    \
    Name* kxRecordArrayClass(Record*, std::bool_constant<NonEmpty>)

#define KX_DETAIL_MEMBER(Name, Kind, Key, Pos, Def, Flags) Kind::Obj m_##Name = ::KXMessageBus::fields::make<Kind>(Key, Def);

#define KX_DETAIL_ACCESSOR(Name, Kind, Key, Pos, Def, Flags)                         \
    Kind::Value get##Name() const { return Kind::get(m_##Name); }                    \
    void set##Name(const Kind::Value& v) { Kind::set(m_##Name, v); }                 \
    bool has##Name() const { return m_##Name.isSet(); }                              \
    Kind::Obj& field##Name() { return m_##Name; }                                    \
    const Kind::Obj& field##Name() const { return m_##Name; }

// The same with the setter and getter as virtual operations, setter first.
#define KX_DETAIL_VIRTUAL_ACCESSOR(Name, Kind, Key, Pos, Def, Flags)                 \
    virtual void set##Name(const Kind::Value& v) { Kind::set(m_##Name, v); }         \
    virtual Kind::Value get##Name() const { return Kind::get(m_##Name); }            \
    bool has##Name() const { return m_##Name.isSet(); }                              \
    Kind::Obj& field##Name() { return m_##Name; }                                    \
    const Kind::Obj& field##Name() const { return m_##Name; }

// Virtual as above, with the getter of a flag named is<Name>, getter first.
#define KX_DETAIL_VIRTUAL_IS_ACCESSOR(Name, Kind, Key, Pos, Def, Flags)              \
    virtual Kind::Value is##Name() const { return Kind::get(m_##Name); }             \
    virtual void set##Name(const Kind::Value& v) { Kind::set(m_##Name, v); }         \
    bool has##Name() const { return m_##Name.isSet(); }                              \
    Kind::Obj& field##Name() { return m_##Name; }                                    \
    const Kind::Obj& field##Name() const { return m_##Name; }

#define KX_DETAIL_ROW(Name, Kind, Key, Pos, Def, Flags)                                                    \
    {Key, Pos, Flags, [](void* s) -> ::KXMessageBus::SerializableObj& { return static_cast<Self_*>(s)->m_##Name; }, \
     &::KXMessageBus::fields::TextOf<Kind>::write},

#define KX_DETAIL_VISIT(Name, Kind, Key, Pos, Def, Flags) fn(Key, m_##Name, static_cast<unsigned>(Flags));

// A message class's fields, and its own writeFields and readFields.
#define KX_FIELDS(Self, LIST) KX_DETAIL_FIELDS(Self, LIST, KX_DETAIL_ACCESSOR) KX_DETAIL_MESSAGE_OPERATIONS
// For a message class whose field accessors are among its virtual operations.
#define KX_VIRTUAL_FIELDS(Self, LIST) \
    KX_DETAIL_FIELDS(Self, LIST, KX_DETAIL_VIRTUAL_ACCESSOR) KX_DETAIL_MESSAGE_OPERATIONS
// A message class whose rows choose their accessors: ACCESSOR(Name, ...) is
// one of the KX_DETAIL_*ACCESSOR macros, picked per row by the class's header.
#define KX_FIELDS_WITH(Self, LIST, ACCESSOR) KX_DETAIL_FIELDS(Self, LIST, ACCESSOR) KX_DETAIL_MESSAGE_OPERATIONS
// A record class's fields, and its own isSet, writeValue and readValue.
#define KX_RECORD_FIELDS(Self, LIST) KX_DETAIL_FIELDS(Self, LIST, KX_DETAIL_ACCESSOR) KX_DETAIL_RECORD_OPERATIONS

#define KX_DETAIL_MESSAGE_OPERATIONS                                                         \
    void writeFields(::KXMessageBus::JsonItem* object) const override { writeTableFields(object); } \
    void readFields(const ::KXMessageBus::JsonItem* object) override { readTableFields(object); }

#define KX_DETAIL_RECORD_OPERATIONS                                                          \
    bool isSet() const override { return tableIsSet(); }                                     \
    void writeValue(::KXMessageBus::JsonItem* parent) const override { tableWriteValue(parent); } \
    void readValue(const ::KXMessageBus::JsonItem* item) override { tableReadValue(item); }

#define KX_DETAIL_FIELDS(Self, LIST, ACCESSOR)                                  \
public:                                                                         \
    LIST(ACCESSOR)                                                              \
    static const ::KXMessageBus::fields::Table<Self>& fieldTable() {            \
        using Self_ = Self;                                                     \
        static const ::KXMessageBus::fields::Table<Self> table{{LIST(KX_DETAIL_ROW)}, typeid(Self).name()}; \
        return table;                                                           \
    }                                                                           \
    template <class Fn>                                                         \
    void visitOwnFields(Fn&& fn) {                                              \
        LIST(KX_DETAIL_VISIT)                                                   \
    }                                                                           \
                                                                                \
private:                                                                        \
    LIST(KX_DETAIL_MEMBER)                                                      \
public:

// For a class whose own field Name has the key "priority": setPriority sets
// that field and the header's "priority" is never written beside it. Two
// members of one name would make a text that strict JSON readers refuse, and
// a receiver, which takes the first member into both the header and the field,
// reads the same value from the one member.
#define KX_BODY_PRIORITY(Name)                                                 \
public:                                                                        \
    virtual bool bodyOwnsId() const { return false; }                          \
    void setPriority(int priority) override { set##Name(priority); }           \
    void writeJSON(::KXMessageBus::JsonItem* object) const override {          \
        if (!object) return;                                                   \
        ::KXMessageBus::fields::writeHeader(*this, object, !bodyOwnsId()); \
        writeFields(object);                                                   \
    }

// Type name and default topic of a message class.
#define KX_MSG_TYPE(Guid, Topic)                                     \
public:                                                              \
    static constexpr const char* kMsgGUID = Guid;                    \
    static constexpr const char* kTopic = Topic;                     \
    std::string getMsgGUID() const override { return kMsgGUID; }     \
    std::string getDefaultTopic() const override { return kTopic; }

// Type name of a reply class; its topic is the request's reply topic.
#define KX_REPLY_TYPE(Guid)                                      \
public:                                                          \
    static constexpr const char* kMsgGUID = Guid;                \
    static constexpr const char* kTopic = "";                    \
    std::string getMsgGUID() const override { return kMsgGUID; }
