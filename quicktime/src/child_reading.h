#pragma once
// Helpers the container atoms share for reading their children and for dump lines.
#include <string>
#include <vector>

#include "quicktime/atom.h"

namespace TessarinQuickTime64Atom {
namespace detail {

inline std::string num(const char* label, long long v) { return label + std::to_string(v); }
// Fields of 32 bits and less show as "%d": an unsigned 32-bit value past 2^31 - 1
// shows negative, as the text form has always shown it.
inline std::string num(const char* label, int v) { return label + std::to_string(v); }
inline std::string num(const char* label, uint32_t v) { return label + std::to_string(int32_t(v)); }

// Lists the children of a container body; the caller claims the known ones.
struct Children {
    std::vector<ChildSpan> spans;
    int64_t trailer = 0;
    AtomStatus scan(const MemoryByteReader& b) { return ChildLayout::scan(b, spans, trailer); }
};

template <class T, class Make>
inline AtomStatus readOptional(const MemoryByteReader& b, Children& c, uint32_t type, CopyPtr<T>& child, Make make) {
    child.reset();
    ChildSpan* s = findChildSpan(c.spans, type);
    if (!s) return kAtomOk;
    CopyPtr<T> fresh(make());
    if (readChildAt(b, *s, *fresh, type)) return kAtomReadFailed;
    child = std::move(fresh);
    return kAtomOk;
}

// Every child of the type is read, so that any unreadable one fails the
// container; the last is the one held and the earlier ones stay as raw children.
template <class T>
inline AtomStatus readRepeated(const MemoryByteReader& b, std::vector<ChildSpan>& spans, uint32_t type,
                                    CopyPtr<T>& member) {
    member.reset();
    ChildSpan* last = nullptr;
    for (ChildSpan& s : spans) {
        if (s.type != type) continue;
        CopyPtr<T> fresh(new T());
        if (readChildAt(b, s, *fresh, type)) return kAtomReadFailed;
        if (last) last->key = 0;
        last = &s;
        member = std::move(fresh);
    }
    return kAtomOk;
}

}  // namespace detail
}  // namespace TessarinQuickTime64Atom
