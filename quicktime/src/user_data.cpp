/*
 * Reads, writes and prints a udta atom together with its camera children. UserDataAtom::Read scans
 * the payload into spans, offers them to a typed member for each known type and then has Layout
 * keep what it needs of the same spans; size, writing and printing later combine Layout with the
 * list from slots(). The simple children hold their payload as raw bytes and interpret it only
 * when text, words or a dump is asked for. The Lumitag child instead parses a fixed table and
 * carries the bytes after it along unchanged.
 */
#include "quicktime/user_data.h"

#include <cstdio>
#include <cstring>

#include "child_reading.h"

namespace TessarinQuickTime64Atom {

using detail::readRepeated;

// ---- payload atoms ----

AtomStatus KavexPayloadAtom::Read(MemoryByteReader& r) {
    if (r.peekChildType() != m_type) return kAtomReadFailed;
    const uint32_t type = m_type;
    AtomStatus s = UnparsedAtom::Read(r);
    // Restored on failure too, whatever the base read left there, because the check above and the
    // KURI case in Dump go by this type.
    m_type = type;
    return s == kAtomOk ? kAtomOk : kAtomReadFailed;
}

std::string KavexPayloadAtom::text() const {
    const std::vector<uint8_t>& p = payload();
    std::string s(p.begin(), p.end());
    // Without a NUL, find returns npos and the whole payload is the text; the bytes A, B, NUL, C
    // give "AB".
    return s.substr(0, s.find('\0'));
}

void KavexPayloadAtom::Dump(std::string& text, int indent) const {
    // Print spells the KURI atom's begin label short by one letter; Dump does not.
    const bool shortKuri = printing() && m_type == fourcc("KURI");
    dumpLine(text, indent, std::string("***** ") + (shortKuri ? "KURItom" : m_dumpName) + " Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    const std::string end = std::string("***** ") + m_dumpName + " End";
    const std::vector<uint8_t>& p = payload();
    switch (body()) {
    case Body::Text: dumpLine(text, indent + 1, m_label + this->text()); break;
    case Body::FirstChar: dumpLine(text, indent + 1, m_label + (p.empty() ? std::string() : std::string(1, char(p[0])))); break;
    case Body::Count: dumpLine(text, indent + 1, m_label + std::to_string(p.size()) + " bytes of binary data"); break;
    case Body::Hex: {
        // Continuation lines carry the depth d + 2 indentation alone; without
        // bytes the end label follows the label on its line.
        const std::vector<uint8_t> shown = dumpBytes();
        if (shown.empty()) {
            // The end label is already part of this line, so the early return skips the closing
            // line at the bottom.
            dumpLine(text, indent + 1, m_label + dumpIndent(indent) + end);
            return;
        }
        // The line carries its own indentation, which is why it is handed to dumpLine with depth
        // 0.
        std::string line = dumpIndent(indent + 1) + m_label + dumpIndent(indent + 2);
        for (size_t i = 0; i < shown.size(); ++i) {
            // A full line is flushed only once a further byte follows, so the flush after the loop
            // always has bytes to print: 50 bytes give two lines, 60 give lines of 25, 25 and 10.
            if (i && i % 25 == 0) {
                dumpLine(text, 0, line);
                line = dumpIndent(indent + 2);
            }
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", shown[i]);
            line += hex;
        }
        dumpLine(text, 0, line);
        break;
    }
    }
    dumpLine(text, indent, end);
}

// Packs the payload into big-endian words and fills the last one with zero bytes: 01 02 03 04 05
// becomes 0x01020304 and 0x05000000.
std::vector<uint32_t> KavexCameraSettingsAtom::words() const {
    const std::vector<uint8_t>& p = payload();
    std::vector<uint32_t> out((p.size() + 3) / 4, 0);
    for (size_t i = 0; i < p.size(); ++i) out[i / 4] |= uint32_t(p[i]) << (24 - 8 * (i % 4));
    return out;
}

// The words are copied as they lie in memory, so the dump follows the host's byte order and the
// padded length. On a little-endian machine the payload 01 02 03 04 05 shows as 04 03 02 01 00 00
// 00 05.
std::vector<uint8_t> KavexCameraSettingsAtom::dumpBytes() const {
    const std::vector<uint32_t> w = words();
    std::vector<uint8_t> bytes(w.size() * 4);
    if (!w.empty()) std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

// ---- Lumitag ----

AtomStatus KavexLumitagTagAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    // Count and times are replaced only by a read that succeeds, as every table
    // is: a caller that goes on with the atom keeps a whole one.
    if (openAtom(r, fourcc("LMMT"), b)) return kAtomReadFailed;
    // The table must lie inside the atom's own size, not merely the buffer: a
    // shorter atom would take its times from the atoms that follow it.
    if (b.remaining() < int64_t(4 + 4 * kSlots)) return kAtomReadFailed;
    const uint32_t count = b.u32();
    // A larger count in the file is cut to the table size, and Write then stores the cut value.
    // The loop below still reads all slots, used or not, since the table has a fixed length.
    Count = count > kSlots ? kSlots : count;
    for (uint32_t& t : Times) t = b.u32();
    // What follows the table is kept as raw bytes so that Write can put it back behind the times.
    const uint64_t n = uint64_t(b.remaining());
    const uint8_t* p = b.take(n);
    m_tail.assign(p, p + n);
    return finishRead(r, b);
}

AtomStatus KavexLumitagTagAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    w.u32(Count);
    for (uint32_t t : Times) w.u32(t);
    w.writeBytes(m_tail.data(), m_tail.size());
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void KavexLumitagTagAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** Lumitag Tags Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    dumpLine(text, indent + 1, "COUNT: " + std::to_string(Count));
    // The second bound protects Times should Count hold more than Read would have let through.
    for (uint32_t i = 0; i < Count && i < kSlots; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "TAG: %u.%u sec", Times[i] / 1000, Times[i] % 1000);
        // Print writes the tag lines unindented, with a blank before the line end.
        if (printing())
            dumpLine(text, 0, std::string(buf) + " ");
        else
            dumpLine(text, indent + 2, buf);
    }
    dumpLine(text, indent, "***** Lumitag Tags End");
}

// ---- udta ----

std::vector<ChildSlot> UserDataAtom::slots() const {
    // Pairs each type with its current child, null where there is none; the members keep
    // ownership. A new child type belongs here as well as in the resets and the readRepeated chain
    // of Read, or it would be missing from size, output and dump. "Lens" and "LENS" differ in case
    // and are separate types.
    return {{fourcc("FIRM"), Firmware.get()},        {fourcc("KXMF"), KXMF.get()},
            {fourcc("CAME"), CameraID.get()},        {fourcc("SETT"), CameraSettings.get()},
            {fourcc("Lens"), CameraLens.get()},      {fourcc("LENS"), CameraLENS.get()},
            {KavexCameraFOVAtom::kType, CameraFOV.get()}, {fourcc("KURI"), CameraKURI.get()},
            {fourcc("KUSI"), CameraKUSI.get()},      {fourcc("LMMT"), LumitagTags.get()},
            {fourcc("MUID"), MediaUniqueId.get()}};
}

uint64_t UserDataAtom::payloadSize() const {
    // The sum has to agree with the bytes Layout.write produces from the same slots.
    uint64_t n = Layout.extraSize();
    for (const ChildSlot& s : slots())
        if (s.atom) n += s.atom->GetSize();
    return n;
}

AtomStatus UserDataAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("udta"), b)) return kAtomReadFailed;
    // Nothing of an earlier read outlives this one, also when it fails half way.
    Firmware.reset(), KXMF.reset(), CameraID.reset(), CameraSettings.reset(), CameraLens.reset(), CameraLENS.reset();
    CameraFOV.reset(), CameraKURI.reset(), CameraKUSI.reset(), LumitagTags.reset(), MediaUniqueId.reset();
    Layout.clear();
    std::vector<ChildSpan> spans;
    int64_t trailer = 0;
    if (ChildLayout::scan(b, spans, trailer)) return kAtomReadFailed;
    // The chain stops at the first failure: children read before it stay set, those after it stay
    // null and Layout stays empty, so a failed Read can leave a partly filled atom.
    if (readRepeated(b, spans, fourcc("FIRM"), Firmware) || readRepeated(b, spans, fourcc("KXMF"), KXMF) ||
        readRepeated(b, spans, fourcc("CAME"), CameraID) || readRepeated(b, spans, fourcc("SETT"), CameraSettings) ||
        readRepeated(b, spans, fourcc("Lens"), CameraLens) || readRepeated(b, spans, fourcc("LENS"), CameraLENS) ||
        readRepeated(b, spans, KavexCameraFOVAtom::kType, CameraFOV) ||
        readRepeated(b, spans, fourcc("KURI"), CameraKURI) || readRepeated(b, spans, fourcc("KUSI"), CameraKUSI) ||
        readRepeated(b, spans, fourcc("LMMT"), LumitagTags) || readRepeated(b, spans, fourcc("MUID"), MediaUniqueId))
        return kAtomReadFailed;
    if (Layout.keep(b, spans, trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus UserDataAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    // The slots are collected at this moment, so a child set or dropped since Read changes the
    // list that Layout gets.
    return Layout.write(w, slots());
}

// Searches only the atoms Layout holds as unknown, not the typed members. The first match decides,
// and its copyPayload status is returned as it is; 1 also means that no such atom was found.
uint32_t UserDataAtom::getChildPayload(uint32_t type, uint8_t* buffer, uint64_t capacity, uint64_t* length) const {
    for (const UnparsedAtom& a : Layout.unknown())
        if (a.GetType() == type) return a.copyPayload(buffer, capacity, length);
    return 1;
}

void UserDataAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** UserData Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    // Typed children print in the order of slots(), not in that of the file, and the unknown ones
    // follow.
    for (const ChildSlot& s : slots())
        if (s.atom) s.atom->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, "***** UserData End");
}

}  // namespace TessarinQuickTime64Atom
