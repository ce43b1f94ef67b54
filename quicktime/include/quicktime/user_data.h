#pragma once
// "udta": user data with the maker's camera atoms. Every child is kept in file
// order and written back; the maker's eleven atoms are also modelled.
#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/atom.h"

namespace TessarinQuickTime64Atom {

// A maker's atom whose payload is raw bytes (an empty payload is the header alone).
// One base for all of them, derived from UnparsedAtom: their read, write, size
// and copy are the raw payload's, which UnparsedAtom already has for every
// unrecognised child, so a maker's atom writes back exactly the bytes it was
// read from; only the text forms differ by class. Each is a QuickTimeAtom
// through it, with every operation of the root. An empty payload writes the
// header alone, for the camera identifier, settings and media identifier too:
// refusing it would leave a movie that carries one impossible to write back.
class KavexPayloadAtom : public UnparsedAtom {
public:
    KavexPayloadAtom(uint32_t type, const char* label, const char* dumpName)
        : UnparsedAtom(type), m_label(label), m_dumpName(dumpName) {}
    AtomStatus Read(MemoryByteReader& r) override;
    void Dump(std::string& text, int indent) const override;
    // The payload as text, up to its first NUL.
    std::string text() const;

protected:
    enum class Body { Hex, Text, FirstChar, Count };
    virtual Body body() const { return Body::Hex; }
    // The bytes a Hex dump shows: the payload as stored.
    virtual std::vector<uint8_t> dumpBytes() const { return payload(); }

private:
    const char* m_label;
    const char* m_dumpName;
};

#define KX_QT_MAKER_ATOM(Class, Type, Label, Name, Kind)                                              \
    class Class : public KavexPayloadAtom {                                                           \
    public:                                                                                           \
        Class() : KavexPayloadAtom(fourcc(Type), Label, Name) {}                                      \
        std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<Class>(*this); } \
                                                                                                      \
    protected:                                                                                        \
        Body body() const override { return Body::Kind; }                                             \
    };

KX_QT_MAKER_ATOM(KavexFirmwareAtom, "FIRM", "FirmwareVersion: ", "FIRMAtom", Text)
KX_QT_MAKER_ATOM(KavexKXMFAtom, "KXMF", "KXMF: ", "KXMFAtom", Count)
KX_QT_MAKER_ATOM(KavexCameraIDAtom, "CAME", "Camera ID: ", "CAMEAtom", Hex)
KX_QT_MAKER_ATOM(KavexCameraLensAtom, "Lens", "Lens Vendor: ", "LENSAtom", FirstChar)
KX_QT_MAKER_ATOM(KavexCameraLENSAtom, "LENS", "Lens Vendor: ", "LENSAtom", FirstChar)
KX_QT_MAKER_ATOM(KavexCameraKURIAtom, "KURI", "KURI: ", "KURIAtom", Text)
KX_QT_MAKER_ATOM(KavexCameraKUSIAtom, "KUSI", "KUSI: ", "KUSIAtom", Text)
KX_QT_MAKER_ATOM(KavexMediaUniqueIdAtom, "MUID", "MUID: ", "MUIDAtom", Hex)

// "FOV" and a zero byte.
class KavexCameraFOVAtom : public KavexPayloadAtom {
public:
    static constexpr uint32_t kType = 0x464F5600;
    KavexCameraFOVAtom() : KavexPayloadAtom(kType, "FOV: ", "FOVAtom") {}
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<KavexCameraFOVAtom>(*this); }

protected:
    Body body() const override { return Body::Text; }
};

// Camera settings: big-endian 32-bit words; the byte length need not be a multiple of 4.
class KavexCameraSettingsAtom : public KavexPayloadAtom {
public:
    KavexCameraSettingsAtom() : KavexPayloadAtom(fourcc("SETT"), "Camera Settings: ", "SETTAtom") {}
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<KavexCameraSettingsAtom>(*this); }
    // ceil(length / 4) words in host order; a short last word is zero-padded.
    std::vector<uint32_t> words() const;

protected:
    // The dump shows the word array as it lies in memory: each word's bytes in host order.
    std::vector<uint8_t> dumpBytes() const override;
};

// Lumitag highlight times: a count (at most 100) and 100 slots of milliseconds.
class KavexLumitagTagAtom : public QuickTimeAtom {
public:
    static constexpr uint32_t kSlots = 100;
    KavexLumitagTagAtom() : QuickTimeAtom(fourcc("LMMT")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<KavexLumitagTagAtom>(*this); }

    uint32_t Count = 0;
    uint32_t Times[kSlots] = {};

protected:
    uint64_t payloadSize() const override { return 4 + 4 * kSlots + m_tail.size(); }

private:
    std::vector<uint8_t> m_tail;  // bytes beyond the table, kept as read
};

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

    CopyPtr<KavexFirmwareAtom> Firmware;
    CopyPtr<KavexKXMFAtom> KXMF;
    CopyPtr<KavexCameraIDAtom> CameraID;
    CopyPtr<KavexCameraSettingsAtom> CameraSettings;
    CopyPtr<KavexCameraLensAtom> CameraLens;
    CopyPtr<KavexCameraLENSAtom> CameraLENS;
    CopyPtr<KavexCameraFOVAtom> CameraFOV;
    CopyPtr<KavexCameraKURIAtom> CameraKURI;
    CopyPtr<KavexCameraKUSIAtom> CameraKUSI;
    CopyPtr<KavexLumitagTagAtom> LumitagTags;
    CopyPtr<KavexMediaUniqueIdAtom> MediaUniqueId;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override;

private:
    std::vector<ChildSlot> slots() const;
};

}  // namespace TessarinQuickTime64Atom
