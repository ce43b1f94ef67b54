/*
 * Parses, rewrites and prints as text a movie's "moov" tree: movie header, tracks, media headers,
 * edit lists and track references. A Read opens its atom into a bounded reader b, takes fields or
 * children from b, and ends with finishRead, which moves the caller's reader r past the atom.
 * Container atoms first scan their children into spans, read the known types into objects, then
 * let a layout keep the spans so that Write can put children back where they stood. Sizes are
 * computed separately from writing, so payloadSize and Write have to agree;
 * MovieAtom::writeToBytes compares the two. Status values are zero on success, while the header
 * writers return true on success, hence the differing tests.
 */
#include "quicktime/movie_atoms.h"

#include <cstdio>
#include <cstring>

#include "sdk-core/gcore/logger.h"

#include "child_reading.h"

namespace TessarinQuickTime64Atom {

using detail::Children;
using detail::num;
using detail::readRepeated;
using detail::readOptional;

namespace {

// A 16.16 value as the text shows it: converted to single precision first
// (signed, or unsigned for the rate and the track's size).
float single16(uint32_t v) { return float(int32_t(v)) / 65536.0f; }
// 0xFFFF0000 gives 65535.0 here but -1.0 through single16. The detour through float is visible in
// the text: a float holds 24 significant bits, so 0x01000001 rounds to 0x01000000 and prints
// 256.000000 where a double would print 256.000015.
float singleUnsigned16(uint32_t v) { return float(v) / 65536.0f; }

// Takes nine raw words. The third of each row (2, 5, 8) is 2.30 fixed point and the rest are
// 16.16, so 1.0 is 0x40000000 in the former and 0x00010000 in the latter. The text lists the six
// 16.16 values first and the three 2.30 values last, not in storage order.
std::string matrixText(const uint32_t* m) {
    char buf[256];
    auto f16 = [](uint32_t v) { return double(single16(v)); };
    auto f30 = [](uint32_t v) { return int32_t(v) / 1073741824.0; };
    std::snprintf(buf, sizeof buf, "Matrix: %f %f %f %f %f %f %f %f %f", f16(m[0]), f16(m[1]), f16(m[3]), f16(m[4]),
                  f16(m[6]), f16(m[7]), f30(m[2]), f30(m[5]), f30(m[8]));
    return buf;
}

// A 32-bit duration shows as "%d" shows it; the 64-bit form of version 1 whole.
long long shownDuration(uint64_t v, bool longForm) { return longForm ? (long long)v : int32_t(uint32_t(v)); }

// The buffer leaves room for the short labels and 16-bit whole parts used here; snprintf would cut
// a longer text rather than overrun.
std::string fixed(const char* label, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%f", label, v);
    return buf;
}

// Looks the child up by type, so its place among its siblings does not matter. A missing child
// fails the parent's read, unlike readOptional, which the parents use for children that may be
// absent.
AtomStatus readRequired(const MemoryByteReader& b, Children& c, uint32_t type, QuickTimeAtom& child) {
    ChildSpan* s = findChildSpan(c.spans, type);
    if (!s) return kAtomReadFailed;
    return readChildAt(b, *s, child, type);
}

}  // namespace

// ---- mvhd ----

MovieHeaderAtom::MovieHeaderAtom() : QuickTimeAtomStandardToModificationTime(fourcc("mvhd")) {
    // These defaults reach real output: readChildren starts from a fresh MovieHeaderAtom, so a
    // movie without an "mvhd" ends up with this matrix.
    std::memcpy(Matrix, kIdentityMatrix, sizeof Matrix);
}

// Fields go straight into the members in file order, so a failed read can leave this object partly
// overwritten. MovieAtom avoids that for its held header by reading into a local one first.
AtomStatus MovieHeaderAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openTimedAtom(r, fourcc("mvhd"), b)) return kAtomReadFailed;
    TimeScale = b.u32();
    // The long form stores eight bytes and the short form four. Write makes the same isLongForm()
    // choice; if the two differed, each field after this one would shift by four bytes.
    Duration = isLongForm() ? b.u64() : b.u32();
    PreferredRate = b.u32();
    PreferredVolume = b.u16();
    b.read(Reserved, sizeof Reserved);
    for (uint32_t& m : Matrix) m = b.u32();
    PreviewTime = b.u32();
    PreviewDuration = b.u32();
    PosterTime = b.u32();
    SelectionTime = b.u32();
    SelectionDuration = b.u32();
    CurrentTime = b.u32();
    NextTrackNumber = b.u32();
    // The reader is checked once, after the last field, so a body too short for the whole header
    // is refused here and not field by field.
    return b.ok() ? finishRead(r, b) : kAtomReadFailed;
}

// Must emit the same fields, in the same order and widths, as Read takes them. Reserved bytes are
// written back as held, so they survive a read and write.
AtomStatus MovieHeaderAtom::Write(MemoryByteWriter& w) {
    if (!writeTimedHeader(w)) return kAtomWriteFailed;
    w.u32(TimeScale);
    isLongForm() ? w.u64(Duration) : w.u32(uint32_t(Duration));
    w.u32(PreferredRate), w.u16(PreferredVolume), w.writeBytes(Reserved, sizeof Reserved);
    for (uint32_t m : Matrix) w.u32(m);
    w.u32(PreviewTime), w.u32(PreviewDuration), w.u32(PosterTime), w.u32(SelectionTime), w.u32(SelectionDuration),
        w.u32(CurrentTime), w.u32(NextTrackNumber);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void MovieHeaderAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** MovieHeaderAtom Begin");
    QuickTimeAtomStandardToModificationTime::Dump(text, indent + 1);
    const int i = indent + 1;
    dumpLine(text, i, num("TimeScale: ", TimeScale));
    // In the short form the value passes through a signed 32-bit integer, so 0xFFFFFFFF prints as
    // -1; in the long form the 64-bit value is printed.
    dumpLine(text, i, num("Duration: ", shownDuration(Duration, isLongForm())));
    dumpLine(text, i, fixed("PreferredRate: ", singleUnsigned16(PreferredRate)));
    // Volume is 8.8 fixed point: 0x0100 prints as 1.000000.
    dumpLine(text, i, fixed("PreferredVolume: ", PreferredVolume / 256.0));
    std::string res = "Reserved:";
    for (uint8_t v : Reserved) res += " " + std::to_string(v);
    dumpLine(text, i, res);
    dumpLine(text, i, matrixText(Matrix));
    dumpLine(text, i, num("PreviewTime: ", PreviewTime));
    dumpLine(text, i, num("PreviewDuration: ", PreviewDuration));
    dumpLine(text, i, num("PosterTime: ", PosterTime));
    dumpLine(text, i, num("SelectionTime: ", SelectionTime));
    dumpLine(text, i, num("SelectionDuration: ", SelectionDuration));
    dumpLine(text, i, num("CurrentTime: ", CurrentTime));
    dumpLine(text, i, num("NextTrackNumber: ", NextTrackNumber));
    dumpLine(text, indent, "***** MovieHeaderAtom End");
}

// ---- tkhd ----

TrackHeaderAtom::TrackHeaderAtom(uint32_t trackId)
    : QuickTimeAtomStandardToModificationTime(fourcc("tkhd"), 0x00000F), TrackID(trackId) {
    std::memcpy(Matrix, kIdentityMatrix, sizeof Matrix);
}

// Unlike "mvhd" and "mdhd", the track's ID and a reserved word come before the duration, so the
// long form moves only the fields from Reserved2 on.
AtomStatus TrackHeaderAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openTimedAtom(r, fourcc("tkhd"), b)) return kAtomReadFailed;
    TrackID = b.u32();
    Reserved1 = b.u32();
    Duration = isLongForm() ? b.u64() : b.u32();
    Reserved2 = b.u64();
    // The casts keep the sign: 0xFFFF becomes layer -1, and Write's cast back to uint16_t restores
    // 0xFFFF.
    Layer = int16_t(b.u16());
    AlternateGroup = int16_t(b.u16());
    Volume = b.u16();
    Reserved3 = b.u16();
    for (uint32_t& m : Matrix) m = b.u32();
    Width = b.u32();
    Height = b.u32();
    return b.ok() ? finishRead(r, b) : kAtomReadFailed;
}

AtomStatus TrackHeaderAtom::Write(MemoryByteWriter& w) {
    if (!writeTimedHeader(w)) return kAtomWriteFailed;
    w.u32(TrackID), w.u32(Reserved1);
    isLongForm() ? w.u64(Duration) : w.u32(uint32_t(Duration));
    w.u64(Reserved2), w.u16(uint16_t(Layer)), w.u16(uint16_t(AlternateGroup)), w.u16(Volume), w.u16(Reserved3);
    for (uint32_t m : Matrix) w.u32(m);
    w.u32(Width), w.u32(Height);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void TrackHeaderAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TrackHeaderAtom Begin");
    QuickTimeAtomStandardToModificationTime::Dump(text, indent + 1);
    const int i = indent + 1;
    dumpLine(text, i, num("TrackID: ", TrackID));
    dumpLine(text, i, num("Reserved1: ", Reserved1));
    dumpLine(text, i, num("Duration: ", shownDuration(Duration, isLongForm())));
    dumpLine(text, i, "Reserved2: " + std::to_string(Reserved2));
    dumpLine(text, i, num("Layer: ", Layer));
    dumpLine(text, i, num("AlternateGroup: ", AlternateGroup));
    // Printed as the raw 8.8 word, so 0x0100 shows as 256, while the movie header's volume is
    // divided by 256 first.
    dumpLine(text, i, num("Volume: ", Volume));
    dumpLine(text, i, num("Reserved3: ", Reserved3));
    dumpLine(text, i, matrixText(Matrix));
    dumpLine(text, i, fixed("Width: ", singleUnsigned16(Width)));
    dumpLine(text, i, fixed("Height: ", singleUnsigned16(Height)));
    dumpLine(text, indent, "***** TrackHeaderAtom End");
}

// ---- mdhd ----

AtomStatus MediaHeaderAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openTimedAtom(r, fourcc("mdhd"), b)) return kAtomReadFailed;
    TimeScale = b.u32();
    // As in the other timed headers, the version decides between eight and four bytes, and Write
    // has to choose by the same test.
    Duration = isLongForm() ? b.u64() : b.u32();
    Language = b.u16();
    Quality = b.u16();
    return b.ok() ? finishRead(r, b) : kAtomReadFailed;
}

AtomStatus MediaHeaderAtom::Write(MemoryByteWriter& w) {
    if (!writeTimedHeader(w)) return kAtomWriteFailed;
    w.u32(TimeScale);
    isLongForm() ? w.u64(Duration) : w.u32(uint32_t(Duration));
    w.u16(Language), w.u16(Quality);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void MediaHeaderAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** MediaHeaderAtom Begin");
    QuickTimeAtomStandardToModificationTime::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("TimeScale: ", TimeScale));
    dumpLine(text, indent + 1, num("Duration: ", shownDuration(Duration, isLongForm())));
    dumpLine(text, indent + 1, num("Language: ", Language));
    dumpLine(text, indent + 1, num("Quality: ", Quality));
    dumpLine(text, indent, "***** MediaHeaderAtom End");
}

// ---- elst / edts ----

AtomStatus EditListAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("elst"), b)) return kAtomReadFailed;
    // The loop below takes 8+8+4 = 20 bytes per entry in version 1 and 4+4+4 = 12 otherwise, and
    // entryBytes() has to match that. With 24 bytes left in version 0, a count of 2 passes and 3
    // fails. Dividing the remaining bytes, rather than multiplying the count, cannot overflow.
    const uint32_t count = b.u32();
    // A count beyond the atom fails: its last entries would be taken from the
    // atoms that follow it.
    if (!b.ok() || count > uint64_t(b.remaining()) / entryBytes()) return kAtomReadFailed;
    // The count is already held to what the atom's bytes can fill, so a huge count in a tiny atom
    // cannot cause a huge allocation.
    std::vector<EditListTableEntry> entries(count);
    for (EditListTableEntry& e : entries) {
        if (Version == 1) {
            e.TrackDuration = b.u64();
            e.MediaTime = int64_t(b.u64());
        } else {
            e.TrackDuration = b.u32();
            // Going through int32_t extends the sign: a stored 0xFFFFFFFF becomes -1, not
            // 4294967295, and so means the same as a version 1 entry of -1.
            e.MediaTime = int32_t(b.u32());
        }
        e.MediaRate = b.u32();
    }
    // Count and table are replaced together, after the loop, so they agree after a read.
    NumberOfEntries = count;
    Entries = std::move(entries);
    return finishRead(r, b);
}

AtomStatus EditListAtom::Write(MemoryByteWriter& w) {
    // Code that adds or removes entries must also update NumberOfEntries, or the write is refused
    // before a byte goes out; otherwise the stored count would not match the table behind it.
    if (NumberOfEntries != Entries.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    for (const EditListTableEntry& e : Entries) {
        if (Version == 1) {
            w.u64(e.TrackDuration), w.u64(uint64_t(e.MediaTime));
        } else {
            w.u32(uint32_t(e.TrackDuration)), w.u32(uint32_t(int32_t(e.MediaTime)));
        }
        w.u32(e.MediaRate);
    }
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void EditListAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** EditListAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("NumberOfEntries In Edit List Table: ", NumberOfEntries));
    dumpLine(text, indent + 1, "Edit List Table: (TrackDuration, MediaTime, MediaRate) ");
    std::string line;
    // Three entries share a line: seven entries give lines of three, three and one, the last
    // written after the loop. An empty table writes no entry line.
    for (size_t i = 0; i < Entries.size(); ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%lld, %lld, %f  ", shownDuration(Entries[i].TrackDuration, Version == 1),
                      (long long)Entries[i].MediaTime, double(single16(Entries[i].MediaRate)));
        line += buf;
        if ((i + 1) % 3 == 0) {
            dumpLine(text, indent + 1, line);
            line.clear();
        }
    }
    if (!line.empty()) dumpLine(text, indent + 1, line);
    dumpLine(text, indent, "***** EditListAtom End");
}

AtomStatus EditAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("edts"), b)) return kAtomReadFailed;
    Children c;
    // "elst" is optional, so an "edts" without one still reads, and EditList may be null
    // afterwards. Write and Dump allow for that.
    if (c.scan(b) || readOptional(b, c, fourcc("elst"), EditList, [] { return new EditListAtom(); }))
        return kAtomReadFailed;
    // Runs after the children are read, because reading a child marks its span's key, and the
    // layout uses the keys to tell typed children from those kept raw.
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus EditAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return Layout.write(w, {{fourcc("elst"), EditList.get()}});
}

void EditAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** EditAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    if (EditList) EditList->Dump(text, indent + 1);
    dumpLine(text, indent, "***** EditAtom End");
}

// ---- tref ----

AtomStatus TrackReferenceAtom::TrackReferenceTypeAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    // Passes 0 in place of a type, since the type of a reference atom varies with the kind of
    // reference. A zero size is turned into a plain read failure here, so the parent's loop stops
    // with an error.
    if (AtomStatus s = openAtom(r, 0, b)) return s == kAtomZeroSize ? kAtomReadFailed : s;
    // Taken before any read because remaining() shrinks as IDs are consumed. A 10-byte body gives
    // 10 / 4 = 2 IDs and 10 % 4 = 2 tail bytes.
    const uint64_t n = uint64_t(b.remaining());
    TrackIDs.resize(n / 4);
    for (uint32_t& id : TrackIDs) id = b.u32();
    const uint8_t* tail = b.take(n % 4);
    // Bytes that do not fill a whole ID are held so that Write can emit them after the IDs and the
    // atom keeps its length. Dump does not show them.
    m_tail.assign(tail, tail + n % 4);
    return finishRead(r, b);
}

AtomStatus TrackReferenceAtom::TrackReferenceTypeAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    for (uint32_t id : TrackIDs) w.u32(id);
    w.writeBytes(m_tail.data(), m_tail.size());
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void TrackReferenceAtom::TrackReferenceTypeAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TrackReferenceTypeAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    for (uint32_t id : TrackIDs) dumpLine(text, indent + 1, num("TrackID: ", id));
    dumpLine(text, indent, "***** TrackReferenceTypeAtom End");
}

uint64_t TrackReferenceAtom::payloadSize() const {
    uint64_t n = 0;
    for (const TrackReferenceTypeAtom& t : References) n += t.GetSize();
    return n;
}

AtomStatus TrackReferenceAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("tref"), b)) return kAtomReadFailed;
    std::vector<TrackReferenceTypeAtom> refs;
    // Reads children back to back until the body is used up, each one moving b past itself. An
    // empty body gives an empty list and succeeds.
    while (b.remaining() > 0) {
        refs.emplace_back();
        if (refs.back().Read(b) != kAtomOk) return kAtomReadFailed;
    }
    // Replaces the held references only once all of them have parsed; a failure in a later one
    // leaves the old list in place.
    References = std::move(refs);
    return finishRead(r, b);
}

AtomStatus TrackReferenceAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    for (TrackReferenceTypeAtom& t : References)
        if (t.Write(w)) return kAtomWriteFailed;
    return kAtomOk;
}

void TrackReferenceAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TrackReferenceAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    for (const TrackReferenceTypeAtom& t : References) t.Dump(text, indent + 1);
    dumpLine(text, indent, "***** TrackReferenceAtom End");
}

// ---- mdia ----

uint64_t MediaAtom::payloadSize() const {
    // Counts typed children by their present size and adds the layout's extra bytes for what stays
    // raw. A typed child added to Write must be added here too, or the size in the header will not
    // fit the bytes written.
    return MediaHeader.GetSize() + (HandlerReference ? HandlerReference->GetSize() : 0) +
           (MediaInformation ? MediaInformation->GetSize() : 0) + Layout.extraSize();
}

AtomStatus MediaAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("mdia"), b)) return kAtomReadFailed;
    Children c;
    if (c.scan(b) || readRequired(b, c, fourcc("mdhd"), MediaHeader)) return kAtomReadFailed;
    // Must come before the "minf" step, whose choice of class depends on the handler's subtype.
    // Children are found by type, so this order holds even if "minf" stands first in the file.
    if (readOptional(b, c, fourcc("hdlr"), HandlerReference, [] { return new HandlerReferenceAtom(); }))
        return kAtomReadFailed;
    // Clears the result of an earlier read, which would otherwise remain when the new atom has no
    // "minf" or has one of a kind kept raw.
    MediaInformation.reset();
    ChildSpan* minf = findChildSpan(c.spans, fourcc("minf"));
    const uint32_t kind = handlerSubtype();
    // A media kind we do not model keeps its "minf" as raw bytes.
    if (minf) {
        // Filled locally and moved into the member only after a successful read, so a half-read
        // object is never left in MediaInformation.
        CopyPtr<MediaInformationAtom> info;
        if (kind == fourcc("vide") || kind == fourcc("soun")) {
            if (kind == fourcc("vide"))
                info.reset(new VideoMediaInformationAtom());
            else
                info.reset(new SoundMediaInformationAtom());
            if (readChildAt(b, *minf, *info, fourcc("minf"))) return kAtomReadFailed;
        } else if (kind == fourcc("meta") || kind == fourcc("text") || kind == fourcc("tmcd")) {
            // The base kind is read whole through its header read, with the handler's subtype.
            info.reset(new BaseMediaInformationAtom(kind));
            // Works on a copy, leaving b's own position alone. The copy is set to the child's
            // start and limited to its end, so the header read cannot run into the next sibling.
            MemoryByteReader at = b;
            at.setPosition(minf->position);
            MemoryByteReader limited = at.limitedTo(minf->position + int64_t(minf->size));
            if (info->ReadHeader(limited, kind)) return kAtomReadFailed;
            // This branch does not go through readChildAt, so the span is marked by hand. Left
            // unmarked, it would count as raw and not be matched to the "minf" slot in Write.
            minf->key = fourcc("minf");
        }
        // Still empty for a kind not listed above; its span then has no key and its bytes stay
        // with the layout.
        if (info) MediaInformation = std::move(info);
    }
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus MediaAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    // Pairs each type with the object that now supplies it; optional children that are absent go
    // in as null pointers. The layout decides where each is written, not the order of this list.
    return Layout.write(w, {{fourcc("mdhd"), &MediaHeader},
                            {fourcc("hdlr"), HandlerReference.get()},
                            {fourcc("minf"), MediaInformation.get()}});
}

void MediaAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** MediaAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    MediaHeader.Dump(text, indent + 1);
    if (HandlerReference) HandlerReference->Dump(text, indent + 1);
    if (MediaInformation) MediaInformation->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, "***** MediaAtom End");
}

// ---- trak ----

uint64_t TrackAtom::payloadSize() const {
    return TrackHeader.GetSize() + Media.GetSize() + (Edit ? Edit->GetSize() : 0) +
           (TrackReference ? TrackReference->GetSize() : 0) + Layout.extraSize();
}

AtomStatus TrackAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("trak"), b)) return kAtomReadFailed;
    Children c;
    // A track needs both a "tkhd" and an "mdia"; without either the read fails, and with it the
    // read of the whole movie.
    if (c.scan(b) || readRequired(b, c, fourcc("tkhd"), TrackHeader) || readRequired(b, c, fourcc("mdia"), Media))
        return kAtomReadFailed;
    // Edit lists and references may be missing, which leaves null pointers that payloadSize, Write
    // and Dump each allow for.
    if (readOptional(b, c, fourcc("edts"), Edit, [] { return new EditAtom(); }) ||
        readOptional(b, c, fourcc("tref"), TrackReference, [] { return new TrackReferenceAtom(); }))
        return kAtomReadFailed;
    if (Layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus TrackAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return Layout.write(w, {{fourcc("tkhd"), &TrackHeader},
                            {fourcc("mdia"), &Media},
                            {fourcc("edts"), Edit.get()},
                            {fourcc("tref"), TrackReference.get()}});
}

void TrackAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TrackAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    TrackHeader.Dump(text, indent + 1);
    Media.Dump(text, indent + 1);
    if (Edit) Edit->Dump(text, indent + 1);
    if (TrackReference) TrackReference->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, "***** TrackAtom End");
}

// ---- moov ----

uint64_t MovieAtom::payloadSize() const {
    // Must cover the same children as the slots in Write: one header, each track, user data if
    // held, and the layout's raw bytes.
    uint64_t n = MovieHeader.GetSize() + (UserData ? UserData->GetSize() : 0) + Layout.extraSize();
    for (const TrackAtom& t : Tracks) n += t.GetSize();
    return n;
}

AtomStatus MovieAtom::Read(MemoryByteReader& r) {
    // The whole parse, with the allocations of its nested atoms, runs inside withinMemory, which
    // is given kAtomReadFailed as its failure value.
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus { return readChildren(r); });
}

AtomStatus MovieAtom::readChildren(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("moov"), b)) return kAtomReadFailed;
    Children c;
    if (c.scan(b)) return kAtomReadFailed;
    // Parse into fresh values so a failure leaves the held movie as it was: a
    // caller that goes on with it, or writes it back, keeps its tracks. The
    // movie read is the new bytes' alone: one without "mvhd" gets the header's
    // defaults and one without "udta" no user data, since keeping the last
    // movie's would put another file's camera data into this one.
    MovieHeaderAtom header;
    std::vector<TrackAtom> tracks;
    CopyPtr<UserDataAtom> userData;
    // Each "mvhd" is read over the header and each "udta" replaces the one
    // before; the earlier ones stay raw and are written back where they stood.
    ChildSpan* lastHeader = nullptr;
    // Walks the spans in file order, so Tracks ends up in the order of the "trak" atoms. A single
    // bad track fails the whole movie rather than being dropped.
    for (ChildSpan& s : c.spans) {
        if (s.type == fourcc("mvhd")) {
            if (readChildAt(b, s, header, fourcc("mvhd"))) return kAtomReadFailed;
            // Takes back the mark set when the earlier "mvhd" was read. Write offers a single
            // "mvhd" slot, so only the last span may claim it; with two headers, the first goes
            // back as raw bytes and the second from MovieHeader.
            if (lastHeader) lastHeader->key = 0;
            lastHeader = &s;
        } else if (s.type == fourcc("trak")) {
            tracks.emplace_back();
            if (readChildAt(b, s, tracks.back(), fourcc("trak"))) return kAtomReadFailed;
        }
    }
    if (readRepeated(b, c.spans, fourcc("udta"), userData)) return kAtomReadFailed;
    // Without a track the read fails with the cursor past the atom, where its
    // walk ended: a child of size 0 ends the walk as the atom's end would.
    if (tracks.empty()) {
        finishRead(r, b);
        return kAtomReadFailed;
    }
    ChildLayout layout;
    if (layout.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    // The swap to the new movie starts here, after the last child and the layout have been read.
    // Tracks and Layout must change together, since the layout's keyed spans describe these very
    // tracks.
    MovieHeader = std::move(header);
    Tracks = std::move(tracks);
    UserData = std::move(userData);
    Layout = std::move(layout);
    return finishRead(r, b);
}

AtomStatus MovieAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    // One "trak" slot is added per track, in Tracks order: two tracks give mvhd, trak, trak, udta.
    // The slots hold plain pointers into this movie, so neither Tracks nor UserData may be
    // replaced before Layout.write returns.
    std::vector<ChildSlot> slots{{fourcc("mvhd"), &MovieHeader}};
    for (TrackAtom& t : Tracks) slots.push_back({fourcc("trak"), &t});
    slots.push_back({fourcc("udta"), UserData.get()});
    return Layout.write(w, slots);
}

// Passes the limit to each track's sample table. Tracks whose "minf" was kept raw have no
// MediaInformation and are skipped, as are those without a sample table. Tracks read later do not
// get it, so call this after Read.
void MovieAtom::setDataLimit(uint64_t bytes) {
    for (TrackAtom& t : Tracks)
        if (t.Media.MediaInformation && t.Media.MediaInformation->SampleTable)
            t.Media.MediaInformation->SampleTable->setDataLimit(bytes);
}

uint32_t MovieAtom::writeToBytes(std::vector<uint8_t>& out) {
    try {
        // The buffer gets its exact final size up front, as the writer below works on fixed
        // storage and out must not be resized while it is in use.
        out.assign(GetSize(), 0);
    } catch (const std::bad_alloc&) {
        KX_LOG_ERROR("MovieAtom::writeToBytes failed: no memory for %llu bytes\n", (unsigned long long)GetSize());
        return kAtomWriteFailed;
    }
    MemoryByteWriter w(out.data(), out.size());
    AtomStatus s = Write(w);
    // Catches a payloadSize that disagrees with Write: if GetSize() says 1000 and 992 bytes are
    // written, the last 8 would be stray zeros, so this is reported as a failure. The buffer is
    // not cleared then, so callers must test the status before using it.
    if (s == kAtomOk && w.position() != out.size()) s = kAtomWriteFailed;
    return s;
}

// n counts from zero among the matching tracks only, because the short-circuit lowers it just on a
// match. With tracks vide, soun, soun, asking for "soun" with n = 1 returns the third track. The
// result is null if there are too few, and it points into Tracks, so a new Read or a change to
// that vector makes it invalid.
TrackAtom* MovieAtom::findTrack(uint32_t handlerSubtype, size_t n) {
    for (TrackAtom& t : Tracks)
        if (t.Media.handlerSubtype() == handlerSubtype && n-- == 0) return &t;
    return nullptr;
}

// Prints typed children grouped by kind, then the unknown ones, so the text does not show the
// order in which they stand in the file.
void MovieAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** MovieAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    MovieHeader.Dump(text, indent + 1);
    for (const TrackAtom& t : Tracks) t.Dump(text, indent + 1);
    if (UserData) UserData->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, "***** MovieAtom End");
}

}  // namespace TessarinQuickTime64Atom
