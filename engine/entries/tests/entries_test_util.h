#pragma once
// Shared by the entries tests: whole-tree comparison and Debian's Python.
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "engine/entries/serialized_object.h"

// True when both trees hold the same headers, types, values and children.
inline bool sameTree(const TRMediaPlayerSerializedObject& a, const TRMediaPlayerSerializedObject& b) {
    if (a.getClassName() != b.getClassName() || a.getVersion() != b.getVersion() ||
        a.getValueType() != b.getValueType())
        return false;
    switch (a.getValueType()) {
    case kTRValueEnum: case kTRValueInt32: {
        int32_t x = 0, y = 0;
        a.getValueType() == kTRValueEnum ? (a.getEnum(&x), b.getEnum(&y)) : (a.getInt32(&x), b.getInt32(&y));
        return x == y;
    }
    case kTRValueUInt32: {
        uint32_t x = 0, y = 0;
        a.getUInt32(&x), b.getUInt32(&y);
        return x == y;
    }
    case kTRValueDouble: {
        double x = 0, y = 0;
        a.getDouble(&x), b.getDouble(&y);
        return x == y;
    }
    case kTRValueBOOL: {
        bool x = false, y = false;
        a.getBool(&x), b.getBool(&y);
        return x == y;
    }
    case kTRValueGUID: {
        TRMediaPlayerGUID x, y;
        a.getGUID(&x), b.getGUID(&y);
        return x == y && x.isValid() == y.isValid();
    }
    case kTRValueString: {
        std::string x, y;
        a.getString(&x), b.getString(&y);
        return x == y;
    }
    case kTRValueData: {
        uint64_t n = 0, m = 0;
        a.getData(nullptr, &n), b.getData(nullptr, &m);
        if (n != m) return false;
        std::string x(n, '\0'), y(m, '\0');
        a.getData(&x[0], nullptr), b.getData(&y[0], nullptr);
        return x == y;
    }
    case kTRValueProperties: {
        TRSerializedProperties x, y;
        a.getProperties(&x), b.getProperties(&y);
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameTree(*i->second, *j->second)) return false;
        return true;
    }
    case kTRValueEnumIndexMap: {
        TRSerializedIndexMap x, y;
        a.getEnumIndexMap(&x), b.getEnumIndexMap(&y);
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameTree(*i->second, *j->second)) return false;
        return true;
    }
    default:
        return true;
    }
}

// A deep copy of a tree.
inline std::unique_ptr<TRMediaPlayerSerializedObject> cloneTree(const TRMediaPlayerSerializedObject& n) {
    auto c = std::make_unique<TRMediaPlayerSerializedObject>();
    switch (n.getValueType()) {
    case kTRValueEnum: { int32_t v = 0; n.getEnum(&v); c->setEnum(v); break; }
    case kTRValueInt32: { int32_t v = 0; n.getInt32(&v); c->setInt32(v); break; }
    case kTRValueUInt32: { uint32_t v = 0; n.getUInt32(&v); c->setUInt32(v); break; }
    case kTRValueDouble: { double v = 0; n.getDouble(&v); c->setDouble(v); break; }
    case kTRValueBOOL: { bool v = false; n.getBool(&v); c->setBool(v); break; }
    case kTRValueGUID: { TRMediaPlayerGUID v; n.getGUID(&v); c->setGUID(v); break; }
    case kTRValueString: { std::string v; n.getString(&v); c->setString(v); break; }
    case kTRValueData: {
        uint64_t len = 0;
        n.getData(nullptr, &len);
        std::string v(len, '\0');
        n.getData(&v[0], nullptr);
        c->setData(v.data(), len);
        break;
    }
    case kTRValueProperties: {
        TRSerializedProperties kids, copies;
        n.getProperties(&kids);
        for (const auto& k : kids) copies[k.first] = cloneTree(*k.second).release();
        c->setProperties(&copies);
        break;
    }
    case kTRValueEnumIndexMap: {
        TRSerializedIndexMap kids, copies;
        n.getEnumIndexMap(&kids);
        for (const auto& k : kids) copies[k.first] = cloneTree(*k.second).release();
        c->setEnumIndexMap(&copies);
        break;
    }
    }
    c->setClassName(n.getClassName());
    c->setVersion(n.getVersion());
    return c;
}

// Drops one named child of a "Properties" node (the node owns its children,
// so the others are copied over).
inline void removeChild(TRMediaPlayerSerializedObject* node, const std::string& key) {
    TRSerializedProperties kids, copies;
    node->getProperties(&kids);
    for (const auto& k : kids)
        if (k.first != key) copies[k.first] = cloneTree(*k.second).release();
    node->setProperties(&copies);
}

// A ramp node in the older, numbered layout: child 1025 holds the values
// numbered from 0 (an empty value keeps its number with no node, as in a
// damaged file), and child 1026 the multiplier when one is given.
inline std::unique_ptr<TRMediaPlayerSerializedObject> numberedRampNode(
    const std::string& className, std::initializer_list<std::optional<double>> values,
    std::optional<double> multiplier = {}) {
    TRSerializedIndexMap items;
    uint64_t i = 0;
    for (const auto& v : values) {
        TRMediaPlayerSerializedObject* child = nullptr;
        if (v) {
            child = TRMediaPlayerSerializedObject::create();
            child->setDouble(*v);
        }
        items[i++] = child;
    }
    TRSerializedIndexMap top{{1025, TRMediaPlayerSerializedObject::create()}};
    top[1025]->setEnumIndexMap(&items);
    if (multiplier) {
        top[1026] = TRMediaPlayerSerializedObject::create();
        top[1026]->setDouble(*multiplier);
    }
    auto node = std::make_unique<TRMediaPlayerSerializedObject>();
    node->setEnumIndexMap(&top);
    node->setClassName(className);
    node->setVersion(0);
    return node;
}

// Serialises an object into a new tree.
template <typename T>
std::unique_ptr<TRMediaPlayerSerializedObject> treeOf(T& object) {
    auto node = std::make_unique<TRMediaPlayerSerializedObject>();
    object.serialize(node.get());
    return node;
}

// Runs a Python program (Debian's interpreter) and returns its output.
inline std::string runPython(const std::string& program) {
    const std::string path = "/tmp/kz_entries_test_" + std::to_string(::getpid()) + ".py";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs(program.c_str(), f);
        std::fclose(f);
    }
    std::string out;
    if (FILE* p = ::popen(("/usr/bin/python3 " + path).c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    std::remove(path.c_str());
    return out;
}
