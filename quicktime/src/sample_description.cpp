/*
 * Reads, writes and prints the sample description entries of a track (video, sound, timecode, text
 * and metadata) and the small atoms nested in them. A Read gets from openEntry a reader that ends
 * where the entry does, takes the fixed fields, puts known children into typed members and keeps
 * the rest raw, so that Write can give back what is not interpreted. Write uses the same field
 * order behind writeCommon, which stores the size from GetSize, so the size functions have to
 * change together with what is written. The caller's reader moves to the entry's end only on
 * success.
 */
#include "quicktime/sample_description.h"

#include <cstdio>
#include <cstring>

#include "child_reading.h"

namespace TessarinQuickTime64Atom {

using detail::Children;
using detail::num;

namespace {

// Text beyond 63 characters is cut off by snprintf, which a huge double read from a file can reach
// with %f.
std::string fmtf(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

template <class T>
AtomStatus readKnown(const MemoryByteReader& b, Children& c, uint32_t type, CopyPtr<T>& child) {
    return detail::readOptional(b, c, type, child, [] { return new T(); });
}

// The base Dump has to be named in full: the callers are themselves Dump overrides, and a virtual
// call would come back here without end.
void dumpPayloadAtom(const char* name, const QuickTimeAtom& a, std::string& text, int indent) {
    dumpLine(text, indent, std::string("***** ") + name + " Begin");
    a.QuickTimeAtom::Dump(text, indent);
    dumpLine(text, indent, std::string("***** ") + name + " End");
}

}  // namespace

// ---- FieldsAtomBase ----

AtomStatus FieldsAtomBase::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    // Another type fails the read as short data does.
    if (openAtom(r, m_type, b) != kAtomOk) return kAtomReadFailed;
    // readFields takes the fields of the derived atom, and what it leaves becomes the tail. A
    // pixel aspect atom of 20 bytes has 8 of header and 8 of fields, so 4 go to m_tail and are
    // written back after the fields.
    readFields(b);
    if (!b.ok()) return kAtomReadFailed;
    const uint64_t n = uint64_t(b.remaining());
    const uint8_t* p = b.take(n);
    m_tail.assign(p, p + n);
    return finishRead(r, b);
}

// writeFields has to mirror readFields in order and widths, and the size in the header has to
// cover fields and tail, since a reader finds the next atom by it.
AtomStatus FieldsAtomBase::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    writeFields(w);
    w.writeBytes(m_tail.data(), m_tail.size());
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void AVCCAtom::Dump(std::string& text, int indent) const { dumpPayloadAtom("AVCCAtom", *this, text, indent); }
void GenericSoundCompressionAtom::Dump(std::string& text, int indent) const {
    dumpPayloadAtom("GenericSoundCompressionAtom", *this, text, indent);
}

// ---- common entry header ----

void SampleDescriptionTR::Assign(const SampleDescriptionTR& other) {
    // memcpy may not copy a region onto itself, so self-assignment leaves first. The entry header
    // is all that is copied here; m_rest stays as it was.
    if (&other == this) return;
    Size = other.Size;
    DataFormat = other.DataFormat;
    std::memcpy(Reserved, other.Reserved, sizeof Reserved);
    DataReferenceIndex = other.DataReferenceIndex;
}

// Reads the 16 header bytes (4 + 4 + 6 + 2) on a copy, so r does not move; the Read that called
// moves it at its end. An entry at position 16 with size 86 gives a body that stands at 32 and
// ends at 102, and body.size() is that end position, which is why the callers pass it to
// setPosition.
AtomStatus SampleDescriptionTR::openEntry(const MemoryByteReader& r, MemoryByteReader& body) {
    MemoryByteReader c = r;
    const int64_t start = c.position();
    const uint32_t size = c.u32();
    const uint32_t format = c.u32();
    uint8_t reserved[6];
    c.read(reserved, 6);
    const uint16_t index = c.u16();
    // The size comes from the input: below 16 it could not hold this header, and past the end of r
    // the body would reach for bytes that are not there.
    if (!c.ok() || size < 16 || size > uint64_t(r.size() - start)) return kAtomReadFailed;
    // The members change only once the header has passed, so a refused one leaves the old values.
    Size = size;
    DataFormat = format;
    std::memcpy(Reserved, reserved, 6);
    DataReferenceIndex = index;
    body = c.limitedTo(start + size);
    return kAtomOk;
}

bool SampleDescriptionTR::writeCommon(MemoryByteWriter& w) {
    // The size is worked out anew, so a value read earlier does not outlive a change of children.
    // It has to fit the 32-bit field.
    const uint64_t size = GetSize();
    if (size > 0xFFFFFFFFULL) return false;
    Size = uint32_t(size);
    // u16 and u32 return true for success, while writeBytes returns 0.
    return w.u32(Size) && w.u32(DataFormat) && w.writeBytes(Reserved, 6) == 0 && w.u16(DataReferenceIndex);
}

AtomStatus SampleDescriptionTR::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openEntry(r, b)) return kAtomReadFailed;
    // The body is not interpreted here: all after the header goes to m_rest, which is empty for an
    // entry of 16 bytes.
    const uint64_t n = uint64_t(b.remaining());
    const uint8_t* p = b.take(n);
    m_rest.assign(p, p + n);
    r.setPosition(b.size());
    return kAtomOk;
}

AtomStatus SampleDescriptionTR::Write(MemoryByteWriter& w) {
    if (!writeCommon(w)) return kAtomWriteFailed;
    return w.writeBytes(m_rest.data(), m_rest.size()) ? kAtomWriteFailed : kAtomOk;
}

void SampleDescriptionTR::dumpCommon(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SampleDescriptionTR Begin");
    dumpLine(text, indent + 1, num("Size: ", Size));
    dumpLine(text, indent + 1, "DataFormat: " + dumpCode(DataFormat));
    std::string res = "Reserved: ";
    // Decimal digits without separators: five zeros and a 12 print as 0000012.
    for (uint8_t b : Reserved) res += std::to_string(b);
    dumpLine(text, indent + 1, res);
    dumpLine(text, indent + 1, num("DataReferenceIndex: ", DataReferenceIndex));
    dumpLine(text, indent, "***** SampleDescriptionTR End");
}

void SampleDescriptionTR::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SampleDescription Begin");
    dumpCommon(text, indent);
    dumpLine(text, indent, "***** SampleDescription End");
}

// The description always claims its "avcC" child, so no raw copy of one is
// left among the other children to drop.
uint32_t VideoSampleDescription::SetAVCConfiguration(const AVCCAtom& config) {
    // The entry takes its own copy. It is made before reset frees the old atom, so config may even
    // be the one held now.
    AVCC.reset(new AVCCAtom(config));
    Extensions.removeUnknown(fourcc("avcC"));
    return 0;
}

void SampleDescriptionTR::Print(int indent) const {
    std::string text;
    {
        // PrintScope covers Dump but not printText: the inner braces end it first.
        PrintScope printing;
        Dump(text, indent);
    }
    printText(text);
}

// ---- video extension atoms ----

void VideoSampleDescription::PixelAspectAtom::readFields(MemoryByteReader& b) {
    HorizontalSpacing = b.u32();
    VerticalSpacing = b.u32();
}
void VideoSampleDescription::PixelAspectAtom::writeFields(MemoryByteWriter& w) const {
    w.u32(HorizontalSpacing), w.u32(VerticalSpacing);
}
void VideoSampleDescription::PixelAspectAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** PixelAspectAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    // The labels say width and height, but the values are the two terms of the pixel's shape: 4
    // and 3 mean a pixel a third wider than high.
    dumpLine(text, indent + 1, num("Width: ", HorizontalSpacing));
    dumpLine(text, indent + 1, num("Height: ", VerticalSpacing));
    dumpLine(text, indent, "***** PixelAspectAtom End");
}

void VideoSampleDescription::GammaAtom::readFields(MemoryByteReader& b) { Gamma = b.u32(); }
void VideoSampleDescription::GammaAtom::writeFields(MemoryByteWriter& w) const { w.u32(Gamma); }
void VideoSampleDescription::GammaAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** GammaAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    // Gamma is 16.16 fixed point: 144179 / 65536 prints as 2.200.
    dumpLine(text, indent + 1, fmtf("Gamma: %0.3f", float(Gamma) / 65536.0f));
    dumpLine(text, indent, "***** GammaAtom End");
}

// 4 bytes of type, 6 for three 16-bit indexes, and one more for nclx, the same count that
// writeFields puts out. Without indexes, whatever follows the type stays in the atom's tail.
uint64_t VideoSampleDescription::ColorAtom::fieldsSize() const {
    if (!hasIndexes()) return 4;
    return ColorParamType == fourcc("nclx") ? 11 : 10;
}
void VideoSampleDescription::ColorAtom::readFields(MemoryByteReader& b) {
    ColorParamType = b.u32();
    if (!hasIndexes()) return;
    Primaries = b.u16();
    TransferFunction = b.u16();
    Matrix = b.u16();
    // ISO base media files keep the full-range flag in the top bit of this byte. It is stored
    // whole, so full range reads as 128 rather than 1, and the other bits survive a rewrite.
    if (ColorParamType == fourcc("nclx")) FullRange = b.u8();
}
void VideoSampleDescription::ColorAtom::writeFields(MemoryByteWriter& w) const {
    w.u32(ColorParamType);
    if (!hasIndexes()) return;
    w.u16(Primaries), w.u16(TransferFunction), w.u16(Matrix);
    if (ColorParamType == fourcc("nclx")) w.u8(FullRange);
}
void VideoSampleDescription::ColorAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** ColorAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    dumpLine(text, indent + 1, "ColorParamType: " + dumpCode(ColorParamType));
    if (hasIndexes()) {
        dumpLine(text, indent + 1, num("Primaries: ", Primaries));
        dumpLine(text, indent + 1, num("TransferFunction: ", TransferFunction));
        dumpLine(text, indent + 1, num("Matrix: ", Matrix));
        if (ColorParamType == fourcc("nclx")) dumpLine(text, indent + 1, num("nclx reserved byte: ", FullRange));
    }
    dumpLine(text, indent, "***** ColorAtom End");
}

// In QuickTime files Fields is 1 for progressive and 2 for interlaced pictures, and Detail tells
// the order of the two fields.
void VideoSampleDescription::FieldsAtom::readFields(MemoryByteReader& b) {
    Fields = b.u8();
    Detail = b.u8();
}
void VideoSampleDescription::FieldsAtom::writeFields(MemoryByteWriter& w) const { w.u8(Fields), w.u8(Detail); }
void VideoSampleDescription::FieldsAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** FieldsAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("Fields: ", Fields));
    dumpLine(text, indent + 1, num("Detail: ", Detail));
    dumpLine(text, indent, "***** FieldsAtom End");
}

// Four numerator and denominator pairs. The words are read unsigned and cast, because the offsets
// may be negative: 0xFFFFFFFC becomes -4.
void VideoSampleDescription::ClearApertureAtom::readFields(MemoryByteReader& b) {
    for (int32_t& v : Values) v = int32_t(b.u32());
}
void VideoSampleDescription::ClearApertureAtom::writeFields(MemoryByteWriter& w) const {
    for (int32_t v : Values) w.u32(uint32_t(v));
}
void VideoSampleDescription::ClearApertureAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** ClearApertureAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    const char* labels[] = {"Width", "Height", "HorizOff", "VertOff"};
    for (int i = 0; i < 4; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s N: %d / D: %d", labels[i], Values[2 * i], Values[2 * i + 1]);
        dumpLine(text, indent + 1, buf);
    }
    dumpLine(text, indent, "***** ClearApertureAtom End");
}

// ---- video entry ----

VideoSampleDescription::VideoSampleDescription() {
    setCompressorName("Tessarin HD");
    // New entries end with four zero bytes, as QuickTime writers do. The trailer of
    // Extensions is the description's terminator: written after every child, 0 for
    // a new entry, and as read for a read one (Read keeps the bytes it found).
    Extensions.setTrailer(std::vector<uint8_t>(4, 0));
}

// The first byte is a count and the name follows it, up to 31 bytes. A count of 200 from a file is
// taken as 31, which keeps the copy inside the array, and the name also ends at its first zero
// byte.
std::string VideoSampleDescription::compressorName() const {
    const size_t n = std::min<size_t>(CompressorName[0], 31);
    std::string s(reinterpret_cast<const char*>(CompressorName + 1), n);
    return s.substr(0, s.find('\0'));
}

// The array is cleared first because Write stores all 32 bytes, and the end of a longer earlier
// name would go out with them. A name of 40 characters is cut to 31; Tessarin HD gets the count
// 11.
void VideoSampleDescription::setCompressorName(const std::string& name) {
    std::memset(CompressorName, 0, sizeof CompressorName);
    const size_t n = std::min<size_t>(name.size(), 31);
    CompressorName[0] = uint8_t(n);
    std::memcpy(CompressorName + 1, name.data(), n);
}

// The pixel aspect and fields atoms are counted and written whenever held, beside
// a colour atom of any kind or none: leaving them out would lose the picture's
// aspect ratio and field order.
std::vector<ChildSlot> VideoSampleDescription::slots() {
    // The pointers stay owned by the members, and a null one stands for a child not held. A new
    // kind of child needs a place here, in bodySize, in Read and in Dump; missing from bodySize,
    // it would make the entry longer than its stated size.
    return {{fourcc("colr"), Color.get()},   {fourcc("pasp"), PixelAspect.get()},
            {fourcc("fiel"), Fields.get()},  {fourcc("gama"), Gamma.get()},
            {fourcc("clap"), ClearAperture.get()}, {fourcc("avcC"), AVCC.get()}};
}

// The fixed fields take 70 bytes: 34 through FrameCount, 32 of compressor name, and 4 for Depth
// and ColorTableID.
uint64_t VideoSampleDescription::bodySize() const {
    uint64_t n = 70 + Extensions.extraSize();
    for (const QuickTimeAtom* a : std::initializer_list<const QuickTimeAtom*>{
             Color.get(), PixelAspect.get(), Fields.get(), Gamma.get(), ClearAperture.get(), AVCC.get()})
        if (a) n += a->GetSize();
    return n;
}

AtomStatus VideoSampleDescription::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openEntry(r, b)) return kAtomReadFailed;
    // The fields go straight into the members, so a failed read can leave the entry partly
    // changed.
    Version = b.u16();
    RevisionLevel = b.u16();
    Vendor = b.u32();
    TemporalQuality = b.u32();
    SpatialQuality = b.u32();
    Width = b.u16();
    Height = b.u16();
    HorizontalResolution = b.u32();
    VerticalResolution = b.u32();
    DataSize = b.u32();
    FrameCount = b.u16();
    b.read(CompressorName, 32);
    Depth = b.u16();
    ColorTableID = int16_t(b.u16());
    if (!b.ok()) return kAtomReadFailed;
    Children c;
    if (ChildLayout::scan(b, c.spans, c.trailer)) return kAtomReadFailed;
    // The "avcC" is read with the other known children and so goes with them:
    // kept across a read of an entry without one, it would write another
    // file's codec configuration into this one.
    // A later extension atom of a type replaces an earlier one: every one is read
    // (any unreadable one fails the entry), the last is held, the earlier ones stay raw.
    if (detail::readRepeated(b, c.spans, fourcc("pasp"), PixelAspect) ||
        detail::readRepeated(b, c.spans, fourcc("gama"), Gamma) ||
        detail::readRepeated(b, c.spans, fourcc("colr"), Color) ||
        detail::readRepeated(b, c.spans, fourcc("fiel"), Fields) ||
        detail::readRepeated(b, c.spans, fourcc("clap"), ClearAperture) || readKnown(b, c, fourcc("avcC"), AVCC))
        return kAtomReadFailed;
    // keep runs last because it holds what the typed reads did not take.
    if (Extensions.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    r.setPosition(b.size());
    return kAtomOk;
}

AtomStatus VideoSampleDescription::Write(MemoryByteWriter& w) {
    if (!writeCommon(w)) return kAtomWriteFailed;
    w.u16(Version), w.u16(RevisionLevel), w.u32(Vendor), w.u32(TemporalQuality), w.u32(SpatialQuality);
    w.u16(Width), w.u16(Height), w.u32(HorizontalResolution), w.u32(VerticalResolution), w.u32(DataSize);
    w.u16(FrameCount), w.writeBytes(CompressorName, 32), w.u16(Depth), w.u16(uint16_t(ColorTableID));
    // The single results above are dropped; ok() answers for all of them.
    if (!w.ok()) return kAtomWriteFailed;
    return Extensions.write(w, slots());
}

// Fills in the missing extension atoms and leaves the held ones alone. Width and Height must be
// set before: for 1920 x 1080 the clean aperture gets Values[0] = 1920 and Values[2] = 1080, and
// as a later call finds the atom held, it will not follow a new size. The added atoms enlarge the
// entry, so sizes and offsets have to be taken after this call.
uint32_t VideoSampleDescription::PrepareForWrite() {
    if (!Gamma) Gamma.reset(new GammaAtom());
    if (!PixelAspect) PixelAspect.reset(new PixelAspectAtom());
    if (!Color) Color.reset(new ColorAtom());
    if (!Fields) Fields.reset(new FieldsAtom());
    if (!ClearAperture) {
        ClearAperture.reset(new ClearApertureAtom());
        ClearAperture->Values[0] = Width;
        ClearAperture->Values[2] = Height;
    }
    return 0;
}

void VideoSampleDescription::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** VideoSampleDescription Begin");
    const int i = indent + 1;
    dumpCommon(text, indent);
    dumpLine(text, i, num("Version: ", Version));
    dumpLine(text, i, num("RevisionLevel: ", RevisionLevel));
    dumpLine(text, i, "Vendor: " + dumpCode(Vendor));
    dumpLine(text, i, num("TemporalQuality: ", TemporalQuality));
    dumpLine(text, i, num("SpatialQuality: ", SpatialQuality));
    dumpLine(text, i, num("Width: ", Width));
    dumpLine(text, i, num("Height: ", Height));
    // Resolutions are 16.16 fixed point, 4718592 for 72 dots per inch.
    dumpLine(text, i, fmtf("HorizontalResolution: %f", float(HorizontalResolution / 65536.0)));
    dumpLine(text, i, fmtf("VerticalResolution: %f", float(VerticalResolution / 65536.0)));
    dumpLine(text, i, num("DataSize: ", DataSize));
    dumpLine(text, i, num("FrameCount: ", FrameCount));
    // The 31 bytes after the count byte, whatever the count says.
    dumpLine(text, i, "CompressorName: " + dumpChars(CompressorName + 1, 31));
    dumpLine(text, i, num("Depth: ", Depth));
    dumpLine(text, i, num("ColorTableID: ", ColorTableID));
    for (const QuickTimeAtom* a : std::initializer_list<const QuickTimeAtom*>{
             PixelAspect.get(), Gamma.get(), Color.get(), Fields.get(), ClearAperture.get(), AVCC.get()})
        if (a) a->Dump(text, i + 1);
    Extensions.dumpUnknown(text, i + 1);
    dumpLine(text, indent, "***** VideoSampleDescription End");
}

// ---- sound entry ----

void SoundSampleDescription::WaveAtom::FormatAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** FormatAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    dumpLine(text, indent + 1, "DataFormat: " + dumpCode(DataFormat));
    dumpLine(text, indent, "***** FormatAtom End");
}

void SoundSampleDescription::WaveAtom::EndianAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** EndianAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    dumpLine(text, indent + 1, num("Endian: ", Endian));
    dumpLine(text, indent, "***** EndianAtom End");
}

// A new atom holds both children with their default values; Read replaces them with what the input
// has.
SoundSampleDescription::WaveAtom::WaveAtom() : QuickTimeAtom(fourcc("wave")) {
    Format.reset(new FormatAtom());
    Endian.reset(new EndianAtom());
}

uint64_t SoundSampleDescription::WaveAtom::payloadSize() const {
    return (Format ? Format->GetSize() : 0) + (Endian ? Endian->GetSize() : 0) + Layout.extraSize();
}

// The format and endian atoms are found by their types, not taken as the first two
// children: a wave atom often carries other atoms between them, which would
// otherwise be read as the endian flag.
AtomStatus SoundSampleDescription::WaveAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("wave"), b)) return kAtomReadFailed;
    Children c;
    // The order of the chain matters: scan fills the spans, the typed reads use them, and keep
    // gets what is left. The first failure skips the rest.
    if (ChildLayout::scan(b, c.spans, c.trailer) || readKnown(b, c, fourcc("frma"), Format) ||
        readKnown(b, c, fourcc("enda"), Endian) || Layout.keep(b, c.spans, c.trailer))
        return kAtomReadFailed;
    return finishRead(r, b);
}

AtomStatus SoundSampleDescription::WaveAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return Layout.write(w, {{fourcc("frma"), Format.get()}, {fourcc("enda"), Endian.get()}});
}

void SoundSampleDescription::WaveAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** WaveAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    if (Format) Format->Dump(text, indent + 1);
    if (Endian) Endian->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, "***** WaveAtom End");
}

// 20 bytes run from Version through SampleRate. Write then adds 16 for version 1 and 36 for
// version 2, and versionBlock() has to give the same numbers.
uint64_t SoundSampleDescription::bodySize() const {
    return 20 + versionBlock() + (Wave ? Wave->GetSize() : 0) + (SoundCompression ? SoundCompression->GetSize() : 0) +
           Extensions.extraSize();
}

AtomStatus SoundSampleDescription::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openEntry(r, b)) return kAtomReadFailed;
    Version = b.u16();
    // The version decides how many bytes lie before the children, so with an unknown one they
    // could not be found.
    if (Version > 2) return kAtomReadFailed;
    RevisionLevel = b.u16();
    Vendor = b.u32();
    NumberOfChannels = b.u16();
    SampleSize = b.u16();
    // Signed, as QuickTime marks variable-rate compressed sound with -2, which is 0xFFFE in the
    // file.
    CompressionID = int16_t(b.u16());
    PacketSize = b.u16();
    SampleRate = b.u32();
    // A version fills its own block at most; the members of the other block keep the values they
    // had.
    if (Version == 1) {
        SamplesPerPacket = b.u32();
        BytesPerPacket = b.u32();
        BytesPerFrame = b.u32();
        BytesPerSample = b.u32();
    } else if (Version == 2) {
        SizeOfStructOnly = b.u32();
        const uint64_t bits = b.u64();
        // The 64 bits are an IEEE double and are copied as bits, not converted as a number:
        // 0x40E7700000000000 becomes 48000.0. Write does the reverse.
        std::memcpy(&AudioSampleRate, &bits, sizeof bits);
        NumAudioChannels = b.u32();
        Always7F000000 = b.u32();
        ConstBitsPerChannel = b.u32();
        FormatSpecificFlags = b.u32();
        ConstBytesPerAudioPacket = b.u32();
        ConstLPCMFramesPerAudioPacket = b.u32();
    }
    if (!b.ok()) return kAtomReadFailed;
    Children c;
    if (ChildLayout::scan(b, c.spans, c.trailer) || readKnown(b, c, fourcc("wave"), Wave)) return kAtomReadFailed;
    // Cleared before the search, so an entry without esds does not keep the one from an earlier
    // read. The new atom is moved in only after its read has succeeded.
    SoundCompression.reset();
    if (ChildSpan* s = findChildSpan(c.spans, fourcc("esds"))) {
        CopyPtr<GenericSoundCompressionAtom> esds(new GenericSoundCompressionAtom());
        if (readChildAt(b, *s, *esds, fourcc("esds"))) return kAtomReadFailed;
        SoundCompression = std::move(esds);
    }
    if (Extensions.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    r.setPosition(b.size());
    return kAtomOk;
}

AtomStatus SoundSampleDescription::Write(MemoryByteWriter& w) {
    if (!writeCommon(w)) return kAtomWriteFailed;
    w.u16(Version), w.u16(RevisionLevel), w.u32(Vendor), w.u16(NumberOfChannels), w.u16(SampleSize);
    w.u16(uint16_t(CompressionID)), w.u16(PacketSize), w.u32(SampleRate);
    if (Version == 2) {
        uint64_t bits = 0;
        std::memcpy(&bits, &AudioSampleRate, sizeof bits);
        w.u32(SizeOfStructOnly), w.u64(bits), w.u32(NumAudioChannels), w.u32(Always7F000000);
        w.u32(ConstBitsPerChannel), w.u32(FormatSpecificFlags), w.u32(ConstBytesPerAudioPacket);
        w.u32(ConstLPCMFramesPerAudioPacket);
    } else if (Version != 0) {
        w.u32(SamplesPerPacket), w.u32(BytesPerPacket), w.u32(BytesPerFrame), w.u32(BytesPerSample);
    }
    if (!w.ok()) return kAtomWriteFailed;
    return Extensions.write(w, {{fourcc("wave"), Wave.get()}, {fourcc("esds"), SoundCompression.get()}});
}

void SoundSampleDescription::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SoundSampleDescription Begin");
    const int i = indent + 1;
    dumpCommon(text, indent);
    dumpLine(text, i, num("Version: ", Version));
    dumpLine(text, i, num("RevisionLevel: ", RevisionLevel));
    dumpLine(text, i, "Vendor: " + dumpCode(Vendor));
    dumpLine(text, i, num("NumberOfChannels: ", NumberOfChannels));
    dumpLine(text, i, num("SampleSize: ", SampleSize));
    dumpLine(text, i, num("CompressionID: ", CompressionID));
    dumpLine(text, i, num("PacketSize: ", PacketSize));
    // 16.16 fixed point: 3145728000 prints as 48000.
    dumpLine(text, i, fmtf("SampleRate: %f", float(SampleRate / 65536.0)));
    // The blocks of versions 1 and 2 are printed whatever Version says, so some of these values
    // may not come from the file.
    dumpLine(text, i, num("SamplePerPacket: ", SamplesPerPacket));
    dumpLine(text, i, num("BytesPerPacket: ", BytesPerPacket));
    dumpLine(text, i, num("BytesPerFrame: ", BytesPerFrame));
    dumpLine(text, i, num("BytesPerSample: ", BytesPerSample));
    dumpLine(text, i, num("SizeOfStructOnly: ", SizeOfStructOnly));
    dumpLine(text, i, fmtf("AudioSampleRate: %f", AudioSampleRate));
    dumpLine(text, i, num("NumAudioChannels: ", NumAudioChannels));
    dumpLine(text, i, num("ConstBitsPerChannel: ", ConstBitsPerChannel));
    dumpLine(text, i, num("FormatSpecificFlags: ", FormatSpecificFlags));
    dumpLine(text, i, num("ConstBytesPerAudioPacket: ", ConstBytesPerAudioPacket));
    dumpLine(text, i, num("ConstLPCMFramesPerAudioPacket: ", ConstLPCMFramesPerAudioPacket));
    if (Wave) Wave->Dump(text, i + 1);
    if (SoundCompression) SoundCompression->Dump(text, i + 1);
    Extensions.dumpUnknown(text, i + 1);
    dumpLine(text, indent, "***** SoundSampleDescription End");
}

// ---- timecode entry ----

void TimeCodeSampleDescription::NameAtom::readFields(MemoryByteReader& b) {
    // The text itself is not read here: it follows these 4 bytes, and FieldsAtomBase::Read puts it
    // in m_tail.
    TextLength = b.u16();
    Language = b.u16();
}
void TimeCodeSampleDescription::NameAtom::writeFields(MemoryByteWriter& w) const {
    w.u16(TextLength), w.u16(Language);
}
// Replaces the tail, which is what gets written as the text. TextLength counts bytes in 16 bits,
// so the text may have 65535 at most.
void TimeCodeSampleDescription::NameAtom::setText(const std::string& t) {
    m_tail.assign(t.begin(), t.end());
    TextLength = uint16_t(t.size());
}
void TimeCodeSampleDescription::NameAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** NameAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    const std::string t = this->text();
    dumpLine(text, indent + 1, t.empty() ? std::string("No Name Supplied") : "Name: " + t.substr(0, t.find('\0')));
    dumpLine(text, indent, "***** NameAtom End");
}

AtomStatus TimeCodeSampleDescription::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openEntry(r, b)) return kAtomReadFailed;
    Reserved2 = b.u32();
    Flags = b.u32();
    TimeScale = b.u32();
    FrameDuration = b.u32();
    NumberOfFrames = b.u8();
    Reserved3 = b.u8();
    if (!b.ok()) return kAtomReadFailed;
    // The children begin 34 bytes into the entry, after 16 of header and 18 of fields. For an
    // entry at position 16 that is 50; a name atom of 20 bytes there, followed by 3 stray bytes,
    // sets the trailer to 70. With no whole child at all the trailer starts at 50 and takes
    // everything.
    Children c;
    // The name is searched for, not required: bytes after the fields that do not
    // form whole children end the search and are kept as they are.
    if (c.scan(b)) c.trailer = c.spans.empty() ? b.position() : c.spans.back().position + int64_t(c.spans.back().size);
    if (readKnown(b, c, fourcc("name"), Name) || Extensions.keep(b, c.spans, c.trailer)) return kAtomReadFailed;
    r.setPosition(b.size());
    return kAtomOk;
}

AtomStatus TimeCodeSampleDescription::Write(MemoryByteWriter& w) {
    if (!writeCommon(w)) return kAtomWriteFailed;
    w.u32(Reserved2), w.u32(Flags), w.u32(TimeScale), w.u32(FrameDuration), w.u8(NumberOfFrames), w.u8(Reserved3);
    if (!w.ok()) return kAtomWriteFailed;
    return Extensions.write(w, {{fourcc("name"), Name.get()}});
}

void TimeCodeSampleDescription::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TimeCodeSampleDescription Begin");
    const int i = indent + 1;
    dumpCommon(text, indent);
    dumpLine(text, i, num("Reserved2: ", Reserved2));
    dumpLine(text, i, num("Flags: ", Flags));
    dumpLine(text, i, num("TimeScale: ", TimeScale));
    dumpLine(text, i, num("FrameDuration: ", FrameDuration));
    dumpLine(text, i, num("NumberOfFrames: ", NumberOfFrames));
    dumpLine(text, i, num("Reserved3: ", Reserved3));
    if (Name) Name->Dump(text, i + 1);
    Extensions.dumpUnknown(text, i + 1);
    dumpLine(text, indent, "***** TimeCodeSampleDescription End");
}

// ---- text entry ----

AtomStatus TextSampleDescription::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openEntry(r, b)) return kAtomReadFailed;
    // The fields take 43 bytes, so the name starts 59 bytes into the entry; three 16-bit values
    // make a colour and four the text box.
    DisplayFlags = b.u32();
    TextJustification = b.u32();
    for (uint16_t& v : BackgroundColor) v = b.u16();
    for (uint16_t& v : DefaultTextBox) v = b.u16();
    Reserved0 = b.u64();
    FontNumber = b.u16();
    FontFace = b.u16();
    // One byte wide, which puts Reserved2 and the colour after it at odd offsets; a wider read
    // would shift all that follows.
    Reserved1 = b.u8();
    Reserved2 = b.u16();
    for (uint16_t& v : ForegroundColor) v = b.u16();
    if (!b.ok()) return kAtomReadFailed;
    // No child atoms are looked for: all that is left is the name, with a leading count byte if
    // the file has one. Write puts the bytes back as they are.
    const uint64_t n = uint64_t(b.remaining());
    const uint8_t* p = b.take(n);
    TextName.assign(p, p + n);
    r.setPosition(b.size());
    return kAtomOk;
}

AtomStatus TextSampleDescription::Write(MemoryByteWriter& w) {
    if (!writeCommon(w)) return kAtomWriteFailed;
    w.u32(DisplayFlags), w.u32(TextJustification);
    for (uint16_t v : BackgroundColor) w.u16(v);
    for (uint16_t v : DefaultTextBox) w.u16(v);
    w.u64(Reserved0), w.u16(FontNumber), w.u16(FontFace), w.u8(Reserved1), w.u16(Reserved2);
    for (uint16_t v : ForegroundColor) w.u16(v);
    w.writeBytes(TextName.data(), TextName.size());
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void TextSampleDescription::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TextSampleDescription Begin");
    const int i = indent + 1;
    dumpCommon(text, indent);
    dumpLine(text, i, num("DisplayFlags: ", DisplayFlags));
    dumpLine(text, i, num("TextJustificiation: ", TextJustification));
    char buf[128];
    std::snprintf(buf, sizeof buf, "BackgroundColor: %d  %d  %d", BackgroundColor[0], BackgroundColor[1],
                  BackgroundColor[2]);
    dumpLine(text, i, buf);
    // The box values are held unsigned, so a stored -1 prints as 65535.
    std::snprintf(buf, sizeof buf, "DefaultTextBox Rect: %d  %d  %d  %d", DefaultTextBox[0], DefaultTextBox[1],
                  DefaultTextBox[2], DefaultTextBox[3]);
    dumpLine(text, i, buf);
    // The d is part of the printed text: a zero shows as 0d.
    dumpLine(text, i, "Reserved0: " + std::to_string(Reserved0) + "d");
    dumpLine(text, i, num("FontNumber: ", FontNumber));
    dumpLine(text, i, num("FontFace: ", FontFace));
    dumpLine(text, i, num("Reserved1: ", Reserved1));
    dumpLine(text, i, num("Reserved2: ", Reserved2));
    std::snprintf(buf, sizeof buf, "ForegroundColor: %d  %d  %d", ForegroundColor[0], ForegroundColor[1],
                  ForegroundColor[2]);
    dumpLine(text, i, buf);
    const std::string name(TextName.begin(), TextName.end());
    dumpLine(text, i, TextName.empty() ? std::string("No Textname Supplied") : "TextName: " + name.substr(0, name.find('\0')));
    dumpLine(text, indent, "***** TextSampleDescription End");
}

void KavexMetadataSampleDescription::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** KavexMetadataSampleDescription Begin");
    // This kind prints the common header and nothing of the bytes after it.
    dumpCommon(text, indent);
    dumpLine(text, indent, "***** KavexMetadataSampleDescription End");
}

}  // namespace TessarinQuickTime64Atom
