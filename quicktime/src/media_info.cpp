/*
 * Reads, writes and dumps the atoms that make up a QuickTime media information atom, from the
 * handler and media headers up to the typed and base kinds of "minf". A Read opens its atom into a
 * second reader b, takes its fields from b and ends by passing both readers to finishRead.
 * Container atoms scan their children into spans, read the ones they know and hand spans and
 * trailer to Layout; Write gives the known children back to Layout, whose extra bytes also count
 * in payloadSize. A status of 0 is success, so statuses are tested as truth values, while the
 * header writers return true on success.
 */
#include "quicktime/media_info.h"

#include <cstdio>

#include "child_reading.h"

namespace TessarinQuickTime64Atom {

using detail::Children;
using detail::num;
using detail::readOptional;

namespace {

// v has to point at three values; the callers here pass the colour arrays, printed as "OpColor: 1
// 2 3".
std::string triple(const char* label, const uint16_t* v) {
    return std::string(label) + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
}

// Reads a child that must be the first one of the body.
AtomStatus readFirst(const MemoryByteReader& b, Children& c, uint32_t type, QuickTimeAtom& child) {
    // The empty test comes first because front() on an empty vector is undefined. A child of the
    // right type further down does not count: with "gmin" wanted, a body that starts with another
    // atom is refused even if a "gmin" follows.
    if (c.spans.empty() || c.spans.front().type != type) return kAtomReadFailed;
    return readChildAt(b, c.spans.front(), child, type);
}

}  // namespace

// ---- hdlr ----

AtomStatus HandlerReferenceAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    // Version and flags are taken by openFullAtom, so b starts at ComponentType.
    if (openFullAtom(r, fourcc("hdlr"), b)) return kAtomReadFailed;
    ComponentType = b.u32();
    ComponentSubtype = b.u32();
    ComponentManufacturer = b.u32();
    ComponentFlags = b.u32();
    ComponentFlagsMask = b.u32();
    // One test covers the five reads above, which relies on ok() remembering an earlier failure.
    // It has to come before the name is taken, or a body cut short would pass for a handler
    // without a name.
    if (!b.ok()) return kAtomReadFailed;
    // Whatever is left of the body is the name. It is kept as raw bytes, count byte or closing
    // zero included, so that Write can give back the form that was read; GetComponentName does the
    // decoding.
    const uint64_t n = uint64_t(b.remaining());
    const uint8_t* p = b.take(n);
    m_nameBytes.assign(p, p + n);
    return finishRead(r, b);
}

// Writes the fields in the order in which Read takes them, so the two lists have to change
// together. The writer is asked once at the end whether all of it went well.
AtomStatus HandlerReferenceAtom::Write(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return kAtomWriteFailed;
    w.u32(ComponentType), w.u32(ComponentSubtype), w.u32(ComponentManufacturer), w.u32(ComponentFlags),
        w.u32(ComponentFlagsMask);
    // An empty name goes out as a single zero byte. Read back, that is a counted name of length 0,
    // for which GetComponentName gives an empty string.
    if (m_nameBytes.empty())
        w.u8(0);
    else
        w.writeBytes(m_nameBytes.data(), m_nameBytes.size());
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

// Decodes both forms of the name. The bytes {5, 'V', 'i', 'd', 'e', 'o'} have size 6 and a first
// byte of 5, so decoding starts at index 1; {'V', 'i', 'd', 'e', 'o', 0} starts with 86, not 5, so
// it is read from index 0 up to the zero. Both give "Video".
std::string HandlerReferenceAtom::GetComponentName() const {
    // The test of the first byte below needs at least one byte, and size() - 1 would wrap on an
    // empty vector.
    if (!HasComponentName()) return {};
    size_t begin = 0, end = m_nameBytes.size();
    // A counted name: its first byte is the number of bytes that follow.
    if (m_nameBytes[0] == m_nameBytes.size() - 1) begin = 1;
    // The scan runs for a counted name too, so a zero inside the counted bytes ends it early.
    for (size_t i = begin; i < end; ++i)
        if (m_nameBytes[i] == 0) {
            end = i;
            break;
        }
    return std::string(m_nameBytes.begin() + long(begin), m_nameBytes.begin() + long(end));
}

// Stores the name in the counted form whatever form was read before. Since the count is a single
// byte, the name is cut at 255 bytes, and also at its first zero, where GetComponentName would
// stop anyway: "ab", a zero and "c" are stored as {2, 'a', 'b'}.
void HandlerReferenceAtom::SetComponentName(const std::string& name) {
    const size_t n = std::min<size_t>(name.find('\0') == std::string::npos ? name.size() : name.find('\0'), 255);
    m_nameBytes.assign(1, uint8_t(n));
    m_nameBytes.insert(m_nameBytes.end(), name.begin(), name.begin() + long(n));
}

// Prints the decoded name, not the stored bytes, so a counted and a zero-ended name look the same
// in the text.
void HandlerReferenceAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** HandlerReferenceAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, "ComponentType: " + dumpCode(ComponentType));
    dumpLine(text, indent + 1, "ComponentSubype: " + dumpCode(ComponentSubtype));
    dumpLine(text, indent + 1, "ComponentManufacturer: " + dumpCode(ComponentManufacturer));
    dumpLine(text, indent + 1, num("ComponentFlags: ", ComponentFlags));
    dumpLine(text, indent + 1, num("ComponentFlagsMask: ", ComponentFlagsMask));
    dumpLine(text, indent + 1, "ComponentName: " + GetComponentName());
    dumpLine(text, indent, "***** HandlerReferenceAtom End");
}

// ---- vmhd / smhd / gmin ----

AtomStatus VideoMediaInformationHeaderAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("vmhd"), b)) return kAtomReadFailed;
    GraphicsMode = b.u16();
    // A reference, so that the loop fills OpColor itself; the loop in Write can copy.
    for (uint16_t& c : OpColor) c = b.u16();
    // A short body is noticed here, after the fields were assigned: on failure the atom may hold a
    // mix of old and new values.
    return b.ok() ? finishRead(r, b) : kAtomReadFailed;
}

AtomStatus VideoMediaInformationHeaderAtom::Write(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return kAtomWriteFailed;
    w.u16(GraphicsMode);
    for (uint16_t c : OpColor) w.u16(c);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void VideoMediaInformationHeaderAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** VideoMediaInformationHeaderAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("GraphicsMode: ", GraphicsMode));
    dumpLine(text, indent + 1, triple("OpColor: ", OpColor));
    dumpLine(text, indent, "***** VideoMediaInformationHeaderAtom End");
}

AtomStatus SoundMediaInformationHeaderAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("smhd"), b)) return kAtomReadFailed;
    // The 16 bits are reinterpreted as signed, so 0xFF00 becomes -256. Write casts back to the
    // same bits.
    Balance = int16_t(b.u16());
    Reserved = b.u16();
    return b.ok() ? finishRead(r, b) : kAtomReadFailed;
}

AtomStatus SoundMediaInformationHeaderAtom::Write(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return kAtomWriteFailed;
    w.u16(uint16_t(Balance)), w.u16(Reserved);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void SoundMediaInformationHeaderAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SoundMediaInformationHeaderAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("Balance: ", Balance));
    dumpLine(text, indent + 1, num("Reserved: ", Reserved));
    dumpLine(text, indent, "***** SoundMediaInformationHeaderAtom End");
}

// The body is that of "vmhd" followed by that of "smhd": mode and three colours, then the signed
// balance and the reserved word. Write has to keep this order.
AtomStatus BaseMediaInfoAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("gmin"), b)) return kAtomReadFailed;
    GraphicsMode = b.u16();
    for (uint16_t& c : OpColor) c = b.u16();
    Balance = int16_t(b.u16());
    Reserved = b.u16();
    return b.ok() ? finishRead(r, b) : kAtomReadFailed;
}

AtomStatus BaseMediaInfoAtom::Write(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return kAtomWriteFailed;
    w.u16(GraphicsMode);
    for (uint16_t c : OpColor) w.u16(c);
    w.u16(uint16_t(Balance)), w.u16(Reserved);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void BaseMediaInfoAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** BaseMediaInfoAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("GraphicsMode: ", GraphicsMode));
    dumpLine(text, indent + 1, triple("OpColor: ", OpColor));
    dumpLine(text, indent + 1, num("Balance: ", Balance));
    dumpLine(text, indent + 1, num("Reserved: ", Reserved));
    dumpLine(text, indent, "***** BaseMediaInfoAtom End");
}

// ---- tcmi / tmcd / gmhd ----

TimeCodeMediaInformationAtom::TimeCodeMediaInformationAtom()
    : QuickTimeAtomStandardToFlags(fourcc("tcmi"), 1), Name{7, 'C', 'o', 'u', 'r', 'i', 'e', 'r'} {}

// Reads eleven 16-bit fields, ten of them before or after the reserved word, then takes the rest
// of the body as the font name. Name stays a counted string with its count byte in front, the form
// in which the constructor sets it to 7 and "Courier".
AtomStatus TimeCodeMediaInformationAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("tcmi"), b)) return kAtomReadFailed;
    TextFont = int16_t(b.u16());
    TextFace = int16_t(b.u16());
    TextSize = int16_t(b.u16());
    Reserved = b.u16();
    for (uint16_t& c : TextColor) c = b.u16();
    for (uint16_t& c : BackgroundColor) c = b.u16();
    // Checked before the name is taken, so that a body which ends among the fixed fields fails
    // instead of giving an empty name.
    if (!b.ok()) return kAtomReadFailed;
    const uint64_t n = uint64_t(b.remaining());
    const uint8_t* p = b.take(n);
    Name.assign(p, p + n);
    return finishRead(r, b);
}

AtomStatus TimeCodeMediaInformationAtom::Write(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return kAtomWriteFailed;
    w.u16(uint16_t(TextFont)), w.u16(uint16_t(TextFace)), w.u16(uint16_t(TextSize)), w.u16(Reserved);
    for (uint16_t c : TextColor) w.u16(c);
    for (uint16_t c : BackgroundColor) w.u16(c);
    // Name goes out as it stands, so code that changes it has to keep the count in Name[0] right.
    // An empty Name adds no bytes, unlike the component name of the handler atom.
    w.writeBytes(Name.data(), Name.size());
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void TimeCodeMediaInformationAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TimeCodeMediaInformationAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("TextFont: ", TextFont));
    dumpLine(text, indent + 1, num("TextFace: ", TextFace));
    dumpLine(text, indent + 1, num("TextSize: ", TextSize));
    dumpLine(text, indent + 1, triple("TextColor: ", TextColor));
    dumpLine(text, indent + 1, triple("BackgroundColor: ", BackgroundColor));
    std::string name;
    if (!Name.empty()) {
        // The count byte may claim more than is stored, so it is limited to the bytes behind it:
        // the default name gives min(7, 7) = 7, while a count of 20 in front of the same seven
        // letters still prints seven. The test for an empty Name keeps size() - 1 from wrapping.
        const size_t n = std::min<size_t>(Name[0], Name.size() - 1);
        name.assign(Name.begin() + 1, Name.begin() + 1 + long(n));
    }
    dumpLine(text, indent + 1, "Name: " + name);
    dumpLine(text, indent, "***** TimeCodeMediaInformationAtom End");
}

AtomStatus TimeCodeMediaHandlerAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("tmcd"), b)) return kAtomReadFailed;
    Children c;
    // The order matters: scan fills c.spans, and readFirst looks at the front one. The "tcmi"
    // child is required and has to be the first.
    if (c.scan(b) || readFirst(b, c, fourcc("tcmi"), TimeCodeMediaInformation)) return kAtomReadFailed;
    // Done after the known child is read. Layout takes the spans and the trailer here and is what
    // Write goes through later.
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

namespace {
// The embedded info atoms of "tmcd" and "gmhd" tell their failed write as 4,
// where every other child's failure is 5.
AtomStatus embeddedWriteFailure(AtomStatus s, uint32_t failedKey, uint32_t embedded) {
    // With "gmin" as the embedded atom, a failure of "gmin" becomes kAtomReadFailed, while a
    // failure of its sibling "tmcd" keeps the status it came with. Success passes through as 0.
    return s && failedKey == embedded ? kAtomReadFailed : s;
}
}  // namespace

AtomStatus TimeCodeMediaHandlerAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    // Layout.write reports the type of the child that failed through this variable; 0 matches no
    // four-character code used here.
    uint32_t failed = 0;
    const AtomStatus s = Layout.write(w, {{fourcc("tcmi"), &TimeCodeMediaInformation}}, &failed);
    return embeddedWriteFailure(s, failed, fourcc("tcmi"));
}

void TimeCodeMediaHandlerAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TimeCodeMediaHandlerAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    TimeCodeMediaInformation.Dump(text, indent + 1);
    dumpLine(text, indent, "***** TimeCodeMediaHandlerAtom End");
}

// Has to add up to what Write puts out after the header: the "gmin" atom in any case, the "tmcd"
// atom only when there is one, and the bytes Layout keeps besides them.
uint64_t BaseMediaInformationHeaderAtom::payloadSize() const {
    return BaseMediaInfo.GetSize() + (TimeCodeMediaHandler ? TimeCodeMediaHandler->GetSize() : 0) +
           Layout.extraSize();
}

AtomStatus BaseMediaInformationHeaderAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("gmhd"), b)) return kAtomReadFailed;
    Children c;
    // "gmin" is required as the first child, whereas "tmcd" below may be missing.
    if (c.scan(b) || readFirst(b, c, fourcc("gmin"), BaseMediaInfo)) return kAtomReadFailed;
    // The lambda creates the handler atom for readOptional, so the pointer can stay null;
    // payloadSize, Write and Dump each allow for that.
    if (readOptional(b, c, fourcc("tmcd"), TimeCodeMediaHandler, [] { return new TimeCodeMediaHandlerAtom(); }))
        return kAtomReadFailed;
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus BaseMediaInformationHeaderAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    uint32_t failed = 0;
    // An absent "tmcd" is passed as a null pointer, not left out of the list.
    const AtomStatus s =
        Layout.write(w, {{fourcc("gmin"), &BaseMediaInfo}, {fourcc("tmcd"), TimeCodeMediaHandler.get()}}, &failed);
    return embeddedWriteFailure(s, failed, fourcc("gmin"));
}

void BaseMediaInformationHeaderAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** BaseMediaInformationHeaderAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    BaseMediaInfo.Dump(text, indent + 1);
    if (TimeCodeMediaHandler) TimeCodeMediaHandler->Dump(text, indent + 1);
    dumpLine(text, indent, "***** BaseMediaInformationHeaderAtom End");
}

// ---- dref / dinf ----

AtomStatus DataReferenceAtom::DataReference::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    // Type 0 lets openAtom accept an atom of any type; the type is then checked against the four
    // known ones. A failed open gives back its own status, and an unknown type gets
    // kAtomUnexpectedType, so a direct caller can tell the cases apart.
    AtomStatus s = openAtom(r, 0, b);
    if (s) return s;
    if (m_type != fourcc("alis") && m_type != fourcc("rsrc") && m_type != fourcc("url ") &&
        m_type != fourcc("cios"))
        return kAtomUnexpectedType;
    // Version and flags are read by hand because the atom was opened with openAtom, which leaves
    // them in the body.
    Version = b.u8();
    const uint8_t* f = b.take(3);
    // take gives null when fewer than three bytes are left, so this has to be tested before f is
    // indexed.
    if (!f) return kAtomReadFailed;
    Flags[0] = f[0], Flags[1] = f[1], Flags[2] = f[2];
    const uint64_t n = uint64_t(b.remaining());
    const uint8_t* p = b.take(n);
    Data.assign(p, p + n);
    return finishRead(r, b);
}

AtomStatus DataReferenceAtom::DataReference::Write(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return kAtomWriteFailed;
    // writeBytes returns a status, where nonzero is failure, the opposite sense of writeFullHeader
    // above.
    return w.writeBytes(Data.data(), Data.size()) ? kAtomWriteFailed : kAtomOk;
}

// Prints at most the first 1024 bytes, 50 to a line and each as a plain character. With 120 bytes
// the line is flushed at i = 50 and i = 100, and the last 20 go out after the loop. The test of i
// keeps a bare "Data: " line from being printed before the first byte.
void DataReferenceAtom::DataReference::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** DataReference Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    std::string line = "Data: ";
    const size_t n = std::min<size_t>(Data.size(), 1024);
    for (size_t i = 0; i < n; ++i) {
        if (i && i % 50 == 0) {
            dumpLine(text, indent + 1, line);
            line.clear();
        }
        line += char(Data[i]);
    }
    dumpLine(text, indent + 1, line);
    dumpLine(text, indent, "***** DataReference End");
}

uint64_t DataReferenceAtom::payloadSize() const {
    // Four bytes of version and flags plus four of the entry count. Two entries without data, 12
    // bytes each, make 8 + 24 = 32.
    uint64_t n = 8;
    for (const DataReference& e : Entries) n += e.GetSize();
    return n;
}

AtomStatus DataReferenceAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("dref"), b)) return kAtomReadFailed;
    const uint32_t count = b.u32();
    // An entry takes at least 12 bytes: size, type, and version with flags. Limiting the count by
    // that before the vector is created keeps a huge count from asking for memory the body cannot
    // fill; with 30 bytes left, a count of 3 is refused.
    if (!b.ok() || count > uint64_t(b.remaining()) / 12) return kAtomReadFailed;
    // Entries are read into a local vector and moved in when all of them succeeded, so a bad entry
    // leaves the former Entries and NumberOfEntries as they were.
    std::vector<DataReference> entries(count);
    for (DataReference& e : entries)
        if (e.Read(b) != kAtomOk) return kAtomReadFailed;
    NumberOfEntries = count;
    Entries = std::move(entries);
    return finishRead(r, b);
}

AtomStatus DataReferenceAtom::Write(MemoryByteWriter& w) {
    // Code that adds or removes entries has to set NumberOfEntries too. A mismatch is refused
    // before a byte is written.
    if (NumberOfEntries != Entries.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    for (DataReference& e : Entries)
        if (e.Write(w)) return kAtomWriteFailed;
    return kAtomOk;
}

void DataReferenceAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** DataReferenceAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("NumberOfEntries: ", NumberOfEntries));
    dumpLine(text, indent + 1, "DataReferences: ");
    for (const DataReference& e : Entries) e.Dump(text, indent + 1);
    dumpLine(text, indent, "***** DataReferenceAtom End");
}

AtomStatus DataInformationAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("dinf"), b)) return kAtomReadFailed;
    Children c;
    // "dref" has to be the first child; other children are left to Layout.
    if (c.scan(b) || readFirst(b, c, fourcc("dref"), DataReference)) return kAtomReadFailed;
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus DataInformationAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return Layout.write(w, {{fourcc("dref"), &DataReference}});
}

void DataInformationAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** DataInformationAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    DataReference.Dump(text, indent + 1);
    dumpLine(text, indent, "***** DataInformationAtom End");
}

// ---- minf (video, sound) ----

template <class Header>
uint64_t TypedMediaInformationAtom<Header>::payloadSize() const {
    // MediaHeader is counted in any case, the others under the same conditions as in Write. A
    // child added to Write needs its term here as well, or the size in the header no longer fits
    // the body.
    return MediaHeader.GetSize() + (HasHandlerReference ? HandlerReference.GetSize() : 0) + (DataInformation ? DataInformation->GetSize() : 0) +
           (SampleTable ? SampleTable->GetSize() : 0) + Layout.extraSize();
}

template <class Header>
AtomStatus TypedMediaInformationAtom<Header>::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("minf"), b)) return kAtomReadFailed;
    Children c;
    if (c.scan(b)) return kAtomReadFailed;
    // The media header is required but may stand anywhere in the body, unlike the first-child rule
    // of "gmhd" and "dinf". Its type comes from the member, so one template serves "vmhd" and
    // "smhd".
    ChildSpan* h = findChildSpan(c.spans, MediaHeader.GetType());
    if (!h || readChildAt(b, *h, MediaHeader, MediaHeader.GetType())) return kAtomReadFailed;
    ChildSpan* handler = findChildSpan(c.spans, fourcc("hdlr"));
    if (handler && readChildAt(b, *handler, HandlerReference, fourcc("hdlr"))) return kAtomReadFailed;
    // Set on each read, so reading a body without "hdlr" into a used object drops the old handler
    // from the size, the output and the dump, although the member still holds its fields.
    HasHandlerReference = handler != nullptr;
    // The sample table is created with the media type of this object, so m_mediaType has to be set
    // before Read is called.
    if (readOptional(b, c, fourcc("dinf"), DataInformation, [] { return new DataInformationAtom(); }) ||
        readOptional(b, c, fourcc("stbl"), SampleTable, [this] { return new SampleTableAtom(m_mediaType); }))
        return kAtomReadFailed;
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

template <class Header>
AtomStatus TypedMediaInformationAtom<Header>::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    // A null pointer stands for an absent child. HandlerReference is a plain member, so its flag
    // decides here, where the other two use their own pointers.
    return Layout.write(w, {{MediaHeader.GetType(), &MediaHeader},
                            {fourcc("hdlr"), HasHandlerReference ? &HandlerReference : nullptr},
                            {fourcc("dinf"), DataInformation.get()},
                            {fourcc("stbl"), SampleTable.get()}});
}

template <class Header>
void TypedMediaInformationAtom<Header>::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, std::string("***** ") + dumpName() + " Begin");
    dumpLine(text, indent + 1, "***** MediaInformationAtom Begin");
    QuickTimeAtom::Dump(text, indent + 2);
    dumpLine(text, indent + 1, "***** MediaInformationAtom End");
    MediaHeader.Dump(text, indent + 1);
    if (HasHandlerReference) HandlerReference.Dump(text, indent + 1);
    if (DataInformation) DataInformation->Dump(text, indent + 1);
    if (SampleTable) SampleTable->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, std::string("***** ") + dumpName() + " End");
}

// The member templates are defined in this source file, so other sources can link only against the
// headers instantiated here. A further header type needs its own line.
template class TypedMediaInformationAtom<VideoMediaInformationHeaderAtom>;
template class TypedMediaInformationAtom<SoundMediaInformationHeaderAtom>;

// ---- minf (base) ----

uint64_t BaseMediaInformationAtom::payloadSize() const {
    // The "gmhd" atom is counted whether or not one was read, since Write passes it without a
    // condition.
    return BaseMediaInformationHeader.GetSize() + (HandlerReference ? HandlerReference->GetSize() : 0) +
           (DataInformation ? DataInformation->GetSize() : 0) + (SampleTable ? SampleTable->GetSize() : 0) +
           Layout.extraSize();
}

// Works like the typed Read, except that the media type comes from the caller and a missing "gmhd"
// is no failure. The type is stored once the atom has opened and is handed to the sample table
// when that is created.
AtomStatus BaseMediaInformationAtom::ReadHeader(MemoryByteReader& r, uint32_t mediaType) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("minf"), b)) return kAtomReadFailed;
    m_mediaType = mediaType;
    Children c;
    if (c.scan(b)) return kAtomReadFailed;
    // Without a "gmhd" the member keeps the values it had.
    if (ChildSpan* s = findChildSpan(c.spans, fourcc("gmhd")))
        if (readChildAt(b, *s, BaseMediaInformationHeader, fourcc("gmhd"))) return kAtomReadFailed;
    if (readOptional(b, c, fourcc("hdlr"), HandlerReference, [] { return new HandlerReferenceAtom(); }) ||
        readOptional(b, c, fourcc("dinf"), DataInformation, [] { return new DataInformationAtom(); }) ||
        readOptional(b, c, fourcc("stbl"), SampleTable, [mediaType] { return new SampleTableAtom(mediaType); }))
        return kAtomReadFailed;
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus BaseMediaInformationAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return Layout.write(w, {{fourcc("gmhd"), &BaseMediaInformationHeader},
                            {fourcc("hdlr"), HandlerReference.get()},
                            {fourcc("dinf"), DataInformation.get()},
                            {fourcc("stbl"), SampleTable.get()}});
}

void BaseMediaInformationAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** BaseMediaInformationAtom Begin");
    dumpLine(text, indent + 1, "***** MediaInformationAtom Begin");
    QuickTimeAtom::Dump(text, indent + 2);
    dumpLine(text, indent + 1, "***** MediaInformationAtom End");
    BaseMediaInformationHeader.Dump(text, indent + 1);
    if (HandlerReference) HandlerReference->Dump(text, indent + 1);
    if (DataInformation) DataInformation->Dump(text, indent + 1);
    if (SampleTable) SampleTable->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, "***** BaseMediaInformationAtom End");
}

}  // namespace TessarinQuickTime64Atom
