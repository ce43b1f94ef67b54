#pragma once
// Handler reference, the three media information forms ("minf") and what they hold.
#include <cstdint>
#include <string>
#include <vector>

#include "quicktime/sample_table.h"

namespace TessarinQuickTime64Atom {

class HandlerReferenceAtom : public QuickTimeAtomStandardToFlags {
public:
    HandlerReferenceAtom() : QuickTimeAtomStandardToFlags(fourcc("hdlr")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<HandlerReferenceAtom>(*this); }

    // The name's characters: a counted name without its length byte, a
    // NUL-terminated one up to the NUL.
    std::string GetComponentName() const;
    bool HasComponentName() const { return !m_nameBytes.empty(); }
    // Stores the name as a counted string (length byte, at most 255 characters).
    void SetComponentName(const std::string& name);
    void ClearComponentName() { m_nameBytes.clear(); }

    uint32_t ComponentType = fourcc("mhlr");
    uint32_t ComponentSubtype = fourcc("vide");
    uint32_t ComponentManufacturer = fourcc("appl");
    uint32_t ComponentFlags = 0;
    uint32_t ComponentFlagsMask = 0;

protected:
    uint64_t payloadSize() const override { return 24 + (m_nameBytes.empty() ? 1 : m_nameBytes.size()); }

private:
    // The name bytes exactly as stored (counted or NUL-terminated), so a rewrite
    // keeps the atom unchanged; without a name a single 0 byte is written.
    std::vector<uint8_t> m_nameBytes;
};

class VideoMediaInformationHeaderAtom : public QuickTimeAtomStandardToFlags {
public:
    VideoMediaInformationHeaderAtom() : QuickTimeAtomStandardToFlags(fourcc("vmhd"), 1) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override {
        return std::make_unique<VideoMediaInformationHeaderAtom>(*this);
    }
    uint16_t GraphicsMode = 0x0040;
    uint16_t OpColor[3] = {0x8000, 0x8000, 0x8000};

protected:
    uint64_t payloadSize() const override { return 12; }
};

class SoundMediaInformationHeaderAtom : public QuickTimeAtomStandardToFlags {
public:
    SoundMediaInformationHeaderAtom() : QuickTimeAtomStandardToFlags(fourcc("smhd")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override {
        return std::make_unique<SoundMediaInformationHeaderAtom>(*this);
    }
    int16_t Balance = 0;
    uint16_t Reserved = 0;

protected:
    uint64_t payloadSize() const override { return 8; }
};

class BaseMediaInfoAtom : public QuickTimeAtomStandardToFlags {
public:
    BaseMediaInfoAtom() : QuickTimeAtomStandardToFlags(fourcc("gmin")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<BaseMediaInfoAtom>(*this); }
    uint16_t GraphicsMode = 0x0040;
    uint16_t OpColor[3] = {0x8000, 0x8000, 0x8000};
    int16_t Balance = 0;
    uint16_t Reserved = 0;

protected:
    uint64_t payloadSize() const override { return 16; }
};

class TimeCodeMediaInformationAtom : public QuickTimeAtomStandardToFlags {
public:
    TimeCodeMediaInformationAtom();
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override {
        return std::make_unique<TimeCodeMediaInformationAtom>(*this);
    }
    int16_t TextFont = 21;
    int16_t TextFace = 0;
    int16_t TextSize = 10;
    uint16_t Reserved = 0;
    uint16_t TextColor[3] = {0, 0, 0};
    uint16_t BackgroundColor[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    std::vector<uint8_t> Name;  // the stored bytes: a counted string (length byte first)

protected:
    uint64_t payloadSize() const override { return 24 + Name.size(); }
};

// Plain container with one embedded child read right after its header.
class TimeCodeMediaHandlerAtom : public QuickTimeAtom {
public:
    TimeCodeMediaHandlerAtom() : QuickTimeAtom(fourcc("tmcd")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<TimeCodeMediaHandlerAtom>(*this); }
    TimeCodeMediaInformationAtom TimeCodeMediaInformation;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override { return TimeCodeMediaInformation.GetSize() + Layout.extraSize(); }
};

class BaseMediaInformationHeaderAtom : public QuickTimeAtom {
public:
    BaseMediaInformationHeaderAtom() : QuickTimeAtom(fourcc("gmhd")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override {
        return std::make_unique<BaseMediaInformationHeaderAtom>(*this);
    }
    BaseMediaInfoAtom BaseMediaInfo;
    CopyPtr<TimeCodeMediaHandlerAtom> TimeCodeMediaHandler;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override;
};

class DataReferenceAtom : public QuickTimeAtomStandardToFlags {
public:
    // One entry: type "alis", "rsrc", "url " or "cios"; payload kept raw.
    class DataReference : public QuickTimeAtomStandardToFlags {
    public:
        DataReference() : QuickTimeAtomStandardToFlags(fourcc("alis"), 1) {}
        AtomStatus Read(MemoryByteReader& r) override;
        AtomStatus Write(MemoryByteWriter& w) override;
        void Dump(std::string& text, int indent) const override;
        std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<DataReference>(*this); }
        std::vector<uint8_t> Data;

    protected:
        uint64_t payloadSize() const override { return 4 + Data.size(); }
    };

    DataReferenceAtom() : QuickTimeAtomStandardToFlags(fourcc("dref")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<DataReferenceAtom>(*this); }
    uint32_t NumberOfEntries = 0;
    std::vector<DataReference> Entries;

protected:
    uint64_t payloadSize() const override;
};

class DataInformationAtom : public QuickTimeAtom {
public:
    DataInformationAtom() : QuickTimeAtom(fourcc("dinf")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<DataInformationAtom>(*this); }
    DataReferenceAtom DataReference;
    ChildLayout Layout;

protected:
    uint64_t payloadSize() const override { return DataReference.GetSize() + Layout.extraSize(); }
};

// "minf": the media kind decides the form. Queries on the samples go through the
// sample table; GetHandlerType gives the media type (0 without a sample table).
class MediaInformationAtom : public QuickTimeAtom {
public:
    MediaInformationAtom() : QuickTimeAtom(fourcc("minf")) {}
    virtual uint32_t GetHandlerType() const { return SampleTable ? SampleTable->mediaType() : 0; }
    std::unique_ptr<QuickTimeAtom> clone() const override = 0;

    CopyPtr<DataInformationAtom> DataInformation;
    CopyPtr<SampleTableAtom> SampleTable;
    ChildLayout Layout;
};

// Video and sound forms: a required media header, an embedded handler, data
// information and sample table.
template <class Header>
class TypedMediaInformationAtom : public MediaInformationAtom {
public:
    explicit TypedMediaInformationAtom(uint32_t mediaType) : m_mediaType(mediaType) {
        // The handler inside "minf" names the data handler; a media kind here would
        // make readers take the track for that kind.
        HandlerReference.ComponentType = fourcc("dhlr");
        HandlerReference.ComponentSubtype = fourcc("alis");
    }
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    uint32_t GetHandlerType() const override { return m_mediaType; }

    Header MediaHeader;
    HandlerReferenceAtom HandlerReference;
    // Written only when present: a new atom has one, a read one when the file had one
    // (MP4 files have none, and adding one would change them).
    bool HasHandlerReference = true;

protected:
    uint64_t payloadSize() const override;
    virtual const char* dumpName() const = 0;

private:
    uint32_t m_mediaType;
};

class VideoMediaInformationAtom : public TypedMediaInformationAtom<VideoMediaInformationHeaderAtom> {
public:
    VideoMediaInformationAtom() : TypedMediaInformationAtom(fourcc("vide")) {}
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<VideoMediaInformationAtom>(*this); }

protected:
    const char* dumpName() const override { return "VideoMediaInformationAtom"; }
};

class SoundMediaInformationAtom : public TypedMediaInformationAtom<SoundMediaInformationHeaderAtom> {
public:
    SoundMediaInformationAtom() : TypedMediaInformationAtom(fourcc("soun")) {}
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SoundMediaInformationAtom>(*this); }

protected:
    const char* dumpName() const override { return "SoundMediaInformationAtom"; }
};

// "minf" of "meta", "text" and "tmcd" tracks.
class BaseMediaInformationAtom : public MediaInformationAtom {
public:
    explicit BaseMediaInformationAtom(uint32_t mediaType = fourcc("meta")) : m_mediaType(mediaType) {}
    // Reads the whole atom; the sample table takes the given media type.
    AtomStatus ReadHeader(MemoryByteReader& r, uint32_t mediaType) override;
    AtomStatus Read(MemoryByteReader& r) override { return ReadHeader(r, m_mediaType); }
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<BaseMediaInformationAtom>(*this); }
    uint32_t GetHandlerType() const override { return m_mediaType; }

    BaseMediaInformationHeaderAtom BaseMediaInformationHeader;
    CopyPtr<HandlerReferenceAtom> HandlerReference;

protected:
    uint64_t payloadSize() const override;

private:
    uint32_t m_mediaType;
};

}  // namespace TessarinQuickTime64Atom
