#pragma once
// Writes a class's children into a node by the tree's common rules: children
// are collected in a local map, and only a complete map becomes the node's
// "Properties" with the class's tag and version. A child that cannot be
// created gives 6 and leaves the node as it was (unless the writer is made
// to clear it on every failure); a failing value or member gives its
// status, a key written twice 5, and both clear the node.
#include <iterator>
#include <string>

#include "engine/entries/serialized_object.h"

class TRNodeWriter {
public:
    enum class OnFailure { KeepNodeWhenOutOfMemory, ClearNode, KeepNodeWhenAnyNodeIsOutOfMemory };
    // Video and title entries and engine data objects clear the caller's node
    // on every failure, out of memory included, so that no caller keeps an
    // older tree that it could take for the object's. A title style keeps it
    // also when a node deeper down (a map's item) cannot be made.
    explicit TRNodeWriter(OnFailure onFailure = OnFailure::KeepNodeWhenOutOfMemory) : m_onFailure(onFailure) {}
    ~TRNodeWriter() {
        for (auto& child : m_children) delete child.second;
    }
    TRNodeWriter(const TRNodeWriter&) = delete;
    TRNodeWriter& operator=(const TRNodeWriter&) = delete;

    // fill(child) gives the new child its value; nothing happens after a failure.
    template <typename Fill>
    void add(const std::string& key, Fill fill) {
        if (m_status != kTROk) return;
        TRMediaPlayerSerializedObject* child = TRMediaPlayerSerializedObject::create();
        if (!child) {
            m_status = kTROutOfMemory;
            m_clearNode = m_onFailure == OnFailure::ClearNode;
            return;
        }
        if (TRStatus s = fill(child); s != kTROk) {
            delete child;
            if (s == kTROutOfMemory && m_onFailure == OnFailure::KeepNodeWhenAnyNodeIsOutOfMemory) {
                m_status = s;
                return;
            }
            fail(s);
            return;
        }
        if (!m_children.emplace(key, child).second) {
            delete child;
            fail(kTRFailed);
        }
    }
    void addDouble(const std::string& key, double v) {
        add(key, [v](TRMediaPlayerSerializedObject* c) { return c->setDouble(v); });
    }
    void addUInt32(const std::string& key, uint32_t v) {
        add(key, [v](TRMediaPlayerSerializedObject* c) { return c->setUInt32(v); });
    }
    void addInt32(const std::string& key, int32_t v) {
        add(key, [v](TRMediaPlayerSerializedObject* c) { return c->setInt32(v); });
    }
    void addEnum(const std::string& key, int32_t v) {
        add(key, [v](TRMediaPlayerSerializedObject* c) { return c->setEnum(v); });
    }
    void addBool(const std::string& key, bool v) {
        add(key, [v](TRMediaPlayerSerializedObject* c) { return c->setBool(v); });
    }
    void addGUID(const std::string& key, const TRMediaPlayerGUID& v) {
        add(key, [&v](TRMediaPlayerSerializedObject* c) { return c->setGUID(v); });
    }
    void addObject(const std::string& key, TRMediaPlayerSerializable& member) {
        add(key, [&member](TRMediaPlayerSerializedObject* c) { return member.serialize(c); });
    }

    TRStatus finish(TRMediaPlayerSerializedObject* node, const char* className, uint32_t version) {
        if (m_status != kTROk) {
            if (m_clearNode) node->clear();
            return m_status;
        }
        TRStatus s = node->setProperties(&m_children);
        if (s == kTROk) s = node->setClassName(className);
        if (s == kTROk) s = node->setVersion(version);
        if (s != kTROk) node->clear();
        return s;
    }

private:
    void fail(TRStatus s) {
        m_status = s;
        m_clearNode = true;
    }

    TRSerializedProperties m_children;
    TRStatus m_status = kTROk;
    bool m_clearNode = false;
    const OnFailure m_onFailure;
};

// The children of a node in either stored layout: by key in "Properties"
// nodes, by number in "EnumIndexMap" nodes.
class TRNodeChildren {
public:
    // 4 when the node is not of the asked layout.
    TRStatus open(const TRMediaPlayerSerializedObject* node, bool numbered) {
        m_numbered = numbered;
        return numbered ? node->getEnumIndexMap(&m_indexed) : node->getProperties(&m_named);
    }
    TRMediaPlayerSerializedObject* find(const std::string& key, uint64_t number) const {
        if (m_numbered) {
            auto it = m_indexed.find(number);
            return it == m_indexed.end() ? nullptr : it->second;
        }
        auto it = m_named.find(key);
        return it == m_named.end() ? nullptr : it->second;
    }
    size_t size() const { return m_numbered ? m_indexed.size() : m_named.size(); }
    bool numbered() const { return m_numbered; }
    const TRSerializedIndexMap& indexed() const { return m_indexed; }

private:
    bool m_numbered = false;
    TRSerializedProperties m_named;
    TRSerializedIndexMap m_indexed;
};

// The older, numbered layout of a ramp's nodes: an even number of children
// whose values alternate in ascending number (position, then value). A
// missing child gives 1 (a damaged file holds the number without a node);
// one that is not a Double gives 4; add's status is returned when not 0.
template <class Add>
TRStatus readNumberedDoublePairs(const TRSerializedIndexMap& items, Add add) {
    for (auto it = items.begin(); it != items.end(); std::advance(it, 2)) {
        const auto second = std::next(it);
        if (!it->second || !second->second) return kTRNotValid;
        double first = 0, value = 0;
        if (TRStatus s = it->second->getDouble(&first); s != kTROk) return s;
        if (TRStatus s = second->second->getDouble(&value); s != kTROk) return s;
        if (TRStatus s = add(first, value); s != kTROk) return s;
    }
    return kTROk;
}

// One scalar member of a class's node: its key, its number in the older
// layout, and where it lives. A required member that is missing fails a
// read (5); an optional one that is missing becomes 0, false or empty. A
// child of another value type fails the read (4).
struct TRStoredField {
    enum class Kind { UInt32, Int32, Double, Bool, String };
    TRStoredField(const char* k, uint64_t n, uint32_t* v, bool req = true)
        : key(k), number(n), kind(Kind::UInt32), required(req), u32(v) {}
    TRStoredField(const char* k, uint64_t n, int32_t* v, bool req = true)
        : key(k), number(n), kind(Kind::Int32), required(req), i32(v) {}
    TRStoredField(const char* k, uint64_t n, double* v, bool req = true)
        : key(k), number(n), kind(Kind::Double), required(req), d(v) {}
    TRStoredField(const char* k, uint64_t n, bool* v, bool req = true)
        : key(k), number(n), kind(Kind::Bool), required(req), b(v) {}
    TRStoredField(const char* k, uint64_t n, std::string* v, bool req = true)
        : key(k), number(n), kind(Kind::String), required(req), s(v) {}

    const char* key;
    uint64_t number;
    Kind kind;
    bool required;
    uint32_t* u32 = nullptr;
    int32_t* i32 = nullptr;
    double* d = nullptr;
    bool* b = nullptr;
    std::string* s = nullptr;
};

inline void trWriteFields(TRNodeWriter& writer, const TRStoredField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const TRStoredField& f = fields[i];
        switch (f.kind) {
        case TRStoredField::Kind::UInt32: writer.addUInt32(f.key, *f.u32); break;
        case TRStoredField::Kind::Int32: writer.addInt32(f.key, *f.i32); break;
        case TRStoredField::Kind::Double: writer.addDouble(f.key, *f.d); break;
        case TRStoredField::Kind::Bool: writer.addBool(f.key, *f.b); break;
        case TRStoredField::Kind::String: {
            const std::string* text = f.s;
            writer.add(f.key, [text](TRMediaPlayerSerializedObject* c) { return c->setString(*text); });
            break;
        }
        }
    }
}

// Reads the fields in order and stops at the first failure; what was read
// before it keeps its new value.
inline TRStatus trReadFields(const TRNodeChildren& children, const TRStoredField* fields, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const TRStoredField& f = fields[i];
        const TRMediaPlayerSerializedObject* c = children.find(f.key, f.number);
        if (!c) {
            if (f.required) return kTRFailed;
            switch (f.kind) {
            case TRStoredField::Kind::UInt32: *f.u32 = 0; break;
            case TRStoredField::Kind::Int32: *f.i32 = 0; break;
            case TRStoredField::Kind::Double: *f.d = 0; break;
            case TRStoredField::Kind::Bool: *f.b = false; break;
            case TRStoredField::Kind::String: f.s->clear(); break;
            }
            continue;
        }
        TRStatus s = kTROk;
        switch (f.kind) {
        case TRStoredField::Kind::UInt32: s = c->getUInt32(f.u32); break;
        case TRStoredField::Kind::Int32: s = c->getInt32(f.i32); break;
        case TRStoredField::Kind::Double: s = c->getDouble(f.d); break;
        case TRStoredField::Kind::Bool: s = c->getBool(f.b); break;
        case TRStoredField::Kind::String: s = c->getString(f.s); break;
        }
        if (s != kTROk) return s;
    }
    return kTROk;
}
