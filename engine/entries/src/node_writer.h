#pragma once
// Writes a class's children into a node by the tree's common rules: children
// are collected in a local map, and only a complete map becomes the node's
// "Properties" with the class's tag and version. A child that cannot be
// created gives 6 and leaves the node as it was; a failing value or member
// gives its status, a key written twice 5, and both clear the node.
#include <string>

#include "engine/entries/serialized_object.h"

class TRNodeWriter {
public:
    TRNodeWriter() = default;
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
            return;
        }
        if (TRStatus s = fill(child); s != kTROk) {
            delete child;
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
