#pragma once
// "udta": user data. Every child is kept, in file order, and written back.
#include <cstdint>

#include "quicktime/atom.h"

namespace TessarinQuickTime64Atom {

class UserDataAtom : public QuickTimeAtom {
public:
    UserDataAtom() : QuickTimeAtom(fourcc("udta")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<UserDataAtom>(*this); }

    // Copies the payload of the first raw child of the type (see
    // UnparsedAtom::copyPayload); 1 when there is no such child.
    uint32_t getChildPayload(uint32_t type, uint8_t* buffer, uint64_t capacity, uint64_t* length) const;

    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override { return Layout.extraSize(); }
};

}  // namespace TessarinQuickTime64Atom
