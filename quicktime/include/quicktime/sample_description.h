#pragma once
// Sample descriptions ("stsd" entries) by media kind, with their extension atoms.
// Every extension atom an entry carries is kept in file order and written back,
// known ones with their fields and any bytes beyond those fields, so an unedited
// entry writes the bytes it was read from.
#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/atom.h"

namespace TessarinQuickTime64Atom {

// An atom with fixed fields; bytes after the fields are kept as read. A base
// between QuickTimeAtom and the extension atoms so that each keeps the bytes
// after its fields in one place, and a read entry writes back byte-exact; the
// classes below it are still QuickTimeAtoms with every operation of the root.
class FieldsAtomBase : public QuickTimeAtom {
public:
    using QuickTimeAtom::QuickTimeAtom;
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    const std::vector<uint8_t>& tail() const { return m_tail; }

protected:
    uint64_t payloadSize() const override { return fieldsSize() + m_tail.size(); }
    virtual void readFields(MemoryByteReader& b) = 0;
    virtual void writeFields(MemoryByteWriter& w) const = 0;
    virtual uint64_t fieldsSize() const = 0;
    std::vector<uint8_t> m_tail;
};

#define KX_QT_CLONE(Class) \
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<Class>(*this); }

// "avcC" and sound-compression atoms ("esds" and the like): raw payload. They
// derive from UnparsedAtom to reuse its payload read, write and copy, and are
// QuickTimeAtoms through it. A read loads the payload, so that the codec
// configuration a file carries is handed out and written back. A copy takes the
// class's own type ("avcC", "esds"), whatever the source held.
class AVCCAtom : public UnparsedAtom {
public:
    AVCCAtom() : UnparsedAtom(fourcc("avcC")) {}
    AVCCAtom(const AVCCAtom& other) : UnparsedAtom(other) { m_type = fourcc("avcC"); }
    AVCCAtom& operator=(const AVCCAtom& other) {
        UnparsedAtom::operator=(other);
        m_type = fourcc("avcC");
        return *this;
    }
    void Dump(std::string& text, int indent) const override;
    KX_QT_CLONE(AVCCAtom)
};

class GenericSoundCompressionAtom : public UnparsedAtom {
public:
    explicit GenericSoundCompressionAtom(uint32_t type = fourcc("esds")) : UnparsedAtom(type) {}
    GenericSoundCompressionAtom(const GenericSoundCompressionAtom& other) : UnparsedAtom(other) {
        m_type = fourcc("esds");
    }
    GenericSoundCompressionAtom& operator=(const GenericSoundCompressionAtom& other) {
        UnparsedAtom::operator=(other);
        m_type = fourcc("esds");
        return *this;
    }
    void Dump(std::string& text, int indent) const override;
    KX_QT_CLONE(GenericSoundCompressionAtom)
};

// Root of every entry: the common 16-byte header. An entry of a kind the library
// does not model keeps the rest of its bytes raw.
class SampleDescriptionTR {
public:
    explicit SampleDescriptionTR(uint32_t dataFormat = fourcc("TRHD")) : DataFormat(dataFormat) {}
    virtual ~SampleDescriptionTR() = default;
    // Copies the common header fields only.
    virtual void Assign(const SampleDescriptionTR& other);
    virtual AtomStatus Read(MemoryByteReader& r);
    virtual AtomStatus Write(MemoryByteWriter& w);
    virtual void Print(int indent) const;
    virtual void Dump(std::string& text, int indent) const;
    virtual uint64_t GetSize() const { return 16 + bodySize(); }
    virtual std::unique_ptr<SampleDescriptionTR> clone() const { return std::make_unique<SampleDescriptionTR>(*this); }

    uint32_t Size = 0;
    uint32_t DataFormat;
    uint8_t Reserved[6] = {};
    uint16_t DataReferenceIndex = 1;

protected:
    virtual uint64_t bodySize() const { return m_rest.size(); }
    // Reads the header at r's position (r unmoved) and gives a reader over the
    // entry's bytes after the header. 4 when the entry does not fit.
    AtomStatus openEntry(const MemoryByteReader& r, MemoryByteReader& body);
    bool writeCommon(MemoryByteWriter& w);
    void dumpCommon(std::string& text, int indent) const;
    std::vector<uint8_t> m_rest;
};

#define KX_QT_ENTRY_CLONE(Class) \
    std::unique_ptr<SampleDescriptionTR> clone() const override { return std::make_unique<Class>(*this); }

class VideoSampleDescription : public SampleDescriptionTR {
public:
    class PixelAspectAtom : public FieldsAtomBase {
    public:
        PixelAspectAtom() : FieldsAtomBase(fourcc("pasp")) {}
        void Dump(std::string& text, int indent) const override;
        KX_QT_CLONE(PixelAspectAtom)
        uint32_t HorizontalSpacing = 1;
        uint32_t VerticalSpacing = 1;

    protected:
        void readFields(MemoryByteReader& b) override;
        void writeFields(MemoryByteWriter& w) const override;
        uint64_t fieldsSize() const override { return 8; }
    };
    class GammaAtom : public FieldsAtomBase {
    public:
        GammaAtom() : FieldsAtomBase(fourcc("gama")) {}
        void Dump(std::string& text, int indent) const override;
        KX_QT_CLONE(GammaAtom)
        uint32_t Gamma = 144179;  // 2.2 as 16.16

    protected:
        void readFields(MemoryByteReader& b) override;
        void writeFields(MemoryByteWriter& w) const override;
        uint64_t fieldsSize() const override { return 4; }
    };
    // "colr": "nclc" and "nclx" carry indexes; other kinds ("prof") keep their
    // body in the tail: a "prof" body is an ICC profile, and reading its first
    // bytes as primaries, transfer and matrix would give wrong colour parameters.
    class ColorAtom : public FieldsAtomBase {
    public:
        ColorAtom() : FieldsAtomBase(fourcc("colr")) {}
        void Dump(std::string& text, int indent) const override;
        KX_QT_CLONE(ColorAtom)
        bool hasIndexes() const { return ColorParamType == fourcc("nclc") || ColorParamType == fourcc("nclx"); }
        uint32_t ColorParamType = fourcc("nclc");
        uint16_t Primaries = 1;
        uint16_t TransferFunction = 1;
        uint16_t Matrix = 1;
        uint8_t FullRange = 0;  // "nclx" only

    protected:
        void readFields(MemoryByteReader& b) override;
        void writeFields(MemoryByteWriter& w) const override;
        uint64_t fieldsSize() const override;
    };
    class FieldsAtom : public FieldsAtomBase {
    public:
        FieldsAtom() : FieldsAtomBase(fourcc("fiel")) {}
        void Dump(std::string& text, int indent) const override;
        KX_QT_CLONE(FieldsAtom)
        uint8_t Fields = 1;
        uint8_t Detail = 0;

    protected:
        void readFields(MemoryByteReader& b) override;
        void writeFields(MemoryByteWriter& w) const override;
        uint64_t fieldsSize() const override { return 2; }
    };
    class ClearApertureAtom : public FieldsAtomBase {
    public:
        ClearApertureAtom() : FieldsAtomBase(fourcc("clap")) {}
        void Dump(std::string& text, int indent) const override;
        KX_QT_CLONE(ClearApertureAtom)
        // width N/D, height N/D, horizontal offset N/D, vertical offset N/D
        int32_t Values[8] = {0, 1, 0, 1, 0, 1, 0, 1};

    protected:
        void readFields(MemoryByteReader& b) override;
        void writeFields(MemoryByteWriter& w) const override;
        uint64_t fieldsSize() const override { return 32; }
    };

    VideoSampleDescription();
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    KX_QT_ENTRY_CLONE(VideoSampleDescription)
    // Adds gamma 2.2, pixel aspect 1:1, colour nclc 1/1/1, one field and a full
    // clear aperture wherever one is missing; 0.
    uint32_t PrepareForWrite();
    // Replaces the attached "avcC" by a copy of the given one; 0.
    uint32_t SetAVCConfiguration(const AVCCAtom& config);
    std::string compressorName() const;
    void setCompressorName(const std::string& name);

    uint16_t Version = 1;
    uint16_t RevisionLevel = 0;
    uint32_t Vendor = fourcc("trsn");
    uint32_t TemporalQuality = 0;
    uint32_t SpatialQuality = 1023;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint32_t HorizontalResolution = 0x480000;
    uint32_t VerticalResolution = 0x480000;
    uint32_t DataSize = 0;
    uint16_t FrameCount = 1;
    uint8_t CompressorName[32] = {};
    uint16_t Depth = 24;
    int16_t ColorTableID = -1;
    CopyPtr<PixelAspectAtom> PixelAspect;
    CopyPtr<GammaAtom> Gamma;
    CopyPtr<ColorAtom> Color;
    CopyPtr<FieldsAtom> Fields;
    CopyPtr<ClearApertureAtom> ClearAperture;
    CopyPtr<AVCCAtom> AVCC;
    ChildLayout Extensions;  // unknown extension atoms, order, trailing bytes

protected:
    uint64_t bodySize() const override;

private:
    std::vector<ChildSlot> slots();
};

class SoundSampleDescription : public SampleDescriptionTR {
public:
    // "wave": a format atom, an endian atom and whatever else it carries.
    class WaveAtom : public QuickTimeAtom {
    public:
        class FormatAtom : public FieldsAtomBase {
        public:
            FormatAtom() : FieldsAtomBase(fourcc("frma")) {}
            void Dump(std::string& text, int indent) const override;
            KX_QT_CLONE(FormatAtom)
            uint32_t DataFormat = fourcc("sowt");

        protected:
            void readFields(MemoryByteReader& b) override { DataFormat = b.u32(); }
            void writeFields(MemoryByteWriter& w) const override { w.u32(DataFormat); }
            uint64_t fieldsSize() const override { return 4; }
        };
        class EndianAtom : public FieldsAtomBase {
        public:
            EndianAtom() : FieldsAtomBase(fourcc("enda")) {}
            void Dump(std::string& text, int indent) const override;
            KX_QT_CLONE(EndianAtom)
            uint16_t Endian = 1;

        protected:
            void readFields(MemoryByteReader& b) override { Endian = b.u16(); }
            void writeFields(MemoryByteWriter& w) const override { w.u16(Endian); }
            uint64_t fieldsSize() const override { return 2; }
        };

        WaveAtom();
        AtomStatus Read(MemoryByteReader& r) override;
        AtomStatus Write(MemoryByteWriter& w) override;
        void Dump(std::string& text, int indent) const override;
        KX_QT_CLONE(WaveAtom)
        CopyPtr<FormatAtom> Format;
        CopyPtr<EndianAtom> Endian;
        ChildLayout Layout;

    protected:
        uint64_t payloadSize() const override;
    };

    SoundSampleDescription() = default;
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    KX_QT_ENTRY_CLONE(SoundSampleDescription)

    uint16_t Version = 1;
    uint16_t RevisionLevel = 0;
    uint32_t Vendor = 0;
    uint16_t NumberOfChannels = 2;
    uint16_t SampleSize = 16;
    int16_t CompressionID = 0;
    uint16_t PacketSize = 0;
    uint32_t SampleRate = 0;  // 16.16
    // version 1
    uint32_t SamplesPerPacket = 1;
    uint32_t BytesPerPacket = 0;
    uint32_t BytesPerFrame = 0;
    uint32_t BytesPerSample = 2;
    // version 2
    uint32_t SizeOfStructOnly = 0;
    double AudioSampleRate = 0.0;
    uint32_t NumAudioChannels = 2;
    uint32_t Always7F000000 = 0x7F000000;
    uint32_t ConstBitsPerChannel = 0;
    uint32_t FormatSpecificFlags = 0;
    uint32_t ConstBytesPerAudioPacket = 0;
    uint32_t ConstLPCMFramesPerAudioPacket = 0;
    CopyPtr<WaveAtom> Wave;
    CopyPtr<GenericSoundCompressionAtom> SoundCompression;  // "esds"
    ChildLayout Extensions;

protected:
    uint64_t bodySize() const override;

private:
    uint64_t versionBlock() const { return Version == 0 ? 0 : Version == 2 ? 36 : 16; }
};

class TimeCodeSampleDescription : public SampleDescriptionTR {
public:
    // "name": the source's name (text length, language, text).
    class NameAtom : public FieldsAtomBase {
    public:
        NameAtom() : FieldsAtomBase(fourcc("name")) {}
        // A copy holds the text with the length field set to the text's length.
        NameAtom(const NameAtom& other) : FieldsAtomBase(other), Language(other.Language) {
            TextLength = uint16_t(m_tail.size());
        }
        NameAtom& operator=(const NameAtom& other) {
            FieldsAtomBase::operator=(other);
            Language = other.Language;
            TextLength = uint16_t(m_tail.size());
            return *this;
        }
        void Dump(std::string& text, int indent) const override;
        KX_QT_CLONE(NameAtom)
        std::string text() const { return std::string(m_tail.begin(), m_tail.end()); }
        void setText(const std::string& t);
        uint16_t TextLength = 0;
        uint16_t Language = 0;

    protected:
        void readFields(MemoryByteReader& b) override;
        void writeFields(MemoryByteWriter& w) const override;
        uint64_t fieldsSize() const override { return 4; }
    };

    TimeCodeSampleDescription() : SampleDescriptionTR(fourcc("tmcd")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    KX_QT_ENTRY_CLONE(TimeCodeSampleDescription)
    bool isDropFrame() const { return Flags & 1; }

    uint32_t Reserved2 = 0;
    uint32_t Flags = 2;
    uint32_t TimeScale = 0;
    uint32_t FrameDuration = 0;
    uint8_t NumberOfFrames = 0;
    uint8_t Reserved3 = 0;
    CopyPtr<NameAtom> Name;
    ChildLayout Extensions;

protected:
    uint64_t bodySize() const override { return 18 + (Name ? Name->GetSize() : 0) + Extensions.extraSize(); }
};

class TextSampleDescription : public SampleDescriptionTR {
public:
    TextSampleDescription() = default;
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    KX_QT_ENTRY_CLONE(TextSampleDescription)

    uint32_t DisplayFlags = 0;
    uint32_t TextJustification = 0;
    uint16_t BackgroundColor[3] = {};
    uint16_t DefaultTextBox[4] = {};
    uint64_t Reserved0 = 0;
    uint16_t FontNumber = 0;
    uint16_t FontFace = 0;
    uint8_t Reserved1 = 0;
    uint16_t Reserved2 = 0;
    uint16_t ForegroundColor[3] = {};
    std::vector<uint8_t> TextName;  // the rest of the entry as stored

protected:
    uint64_t bodySize() const override { return 43 + TextName.size(); }
};

// The camera's metadata track: the common header; the rest is kept raw.
class KavexMetadataSampleDescription : public SampleDescriptionTR {
public:
    KavexMetadataSampleDescription() = default;
    void Dump(std::string& text, int indent) const override;
    KX_QT_ENTRY_CLONE(KavexMetadataSampleDescription)
};

}  // namespace TessarinQuickTime64Atom
