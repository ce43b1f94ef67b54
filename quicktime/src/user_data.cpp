#include "quicktime/user_data.h"

namespace TessarinQuickTime64Atom {

AtomStatus UserDataAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("udta"), b)) return kAtomReadFailed;
    std::vector<ChildSpan> spans;
    int64_t trailer = 0;
    if (ChildLayout::scan(b, spans, trailer) || Layout.keep(b, spans, trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus UserDataAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return Layout.write(w, {});
}

uint32_t UserDataAtom::getChildPayload(uint32_t type, uint8_t* buffer, uint64_t capacity, uint64_t* length) const {
    for (const UnparsedAtom& a : Layout.unknown())
        if (a.GetType() == type) return a.copyPayload(buffer, capacity, length);
    return 1;
}

void UserDataAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** UserDataAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    for (const UnparsedAtom& a : Layout.unknown()) a.Dump(text, indent + 1);
    dumpLine(text, indent, "***** UserDataAtom End");
}

}  // namespace TessarinQuickTime64Atom
