#pragma once
// Handler reference, the three media information forms ("minf") and what they hold.
#include <cstdint>
#include <set>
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
    // NUL-terminated one up to the NUL. Fewer than two bytes after the flags
    // mask hold no name.
    std::string GetComponentName() const;
    bool HasComponentName() const { return m_nameBytes.size() >= 2; }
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
    // The stored bytes: a counted string (length byte first). Written back whole,
    // so that a read and write gives the atom back byte for byte.
    std::vector<uint8_t> Name;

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
//
// Query statuses: 0 success; 1 a null output, or an index/time/chunk beyond its
// table; 2 no sample table, a missing table, a description of another kind, or a
// query this kind of media information does not answer; 3 the table to add to is
// absent; 8 the colour atom is absent, or the time table is empty; 9 a video
// table's query or mutator asked of a sound track; 10 a sync-sample set would hold
// a number twice (left unchanged); 12 a chunk's layout does not hold the sample.
//
// Each kind answers its own queries: video the sample, time, table and colour
// queries; sound the time, chunk, packet, PCM and sound-description queries;
// base (metadata, text, timecode) the sample and timecode queries. Every kind
// answers the sample and chunk counts and HasSamples.
class MediaInformationAtom : public QuickTimeAtom {
public:
    // Which kinds answer a query: 0 for a kind that does, else the status it gives.
    struct Served {
        uint8_t video, sound, base;
    };
    enum class QueryKind : uint8_t { Video, Sound, Base };

    explicit MediaInformationAtom(QueryKind kind) : QuickTimeAtom(fourcc("minf")), m_kind(kind) {}
    virtual uint32_t GetHandlerType() const { return SampleTable ? SampleTable->mediaType() : 0; }
    std::unique_ptr<QuickTimeAtom> clone() const override = 0;
    // Kept in the query order; no effect: 0 for video and sound, 2 for base.
    virtual uint32_t ReservedQuery() const;

    // Samples (0-based indexes, times in media time-scale units).
    virtual uint32_t LookupSample(uint32_t sample, uint64_t* offset, uint32_t* size) const;
    // The sample's chunk: chunk offset, bytes of the samples before it in the chunk, its size.
    uint32_t LookupSampleChunk(uint32_t sample, uint64_t* chunkOffset, uint64_t* offsetInChunk, uint32_t* size) const;
    virtual uint32_t LookupSampleAtTime(uint64_t time, uint64_t* offset, uint32_t* size) const;
    // The chunk form with the chunk's byte length as well (uniform sizes only; 0
    // with a per-sample table, which must then cover the whole chunk).
    virtual uint32_t LookupSampleChunk(uint32_t sample, uint64_t* chunkOffset, uint64_t* chunkBytes, uint64_t* offsetInChunk,
                               uint32_t* size) const;
    virtual uint32_t LookupSampleChunkAtTime(uint64_t time, uint64_t* chunkOffset, uint64_t* chunkBytes,
                                     uint64_t* offsetInChunk, uint32_t* size) const;
    virtual uint32_t LookupFirstSampleChunk(uint64_t* chunkOffset, uint64_t* chunkBytes, uint64_t* offsetInChunk,
                                    uint32_t* size) const;
    // Uncompressed sound with a version-1 description: offset of a frame and the bytes per frame.
    virtual uint32_t LookupPcmSample(uint32_t sample, uint64_t* offset, uint32_t* bytesPerFrame) const;
    // The same with the whole chunk: its offset and bytes, the frame's place in it.
    virtual uint32_t LookupPcmSampleChunk(uint32_t sample, uint64_t* chunkOffset, uint64_t* chunkBytes,
                                  uint64_t* offsetInChunk, uint32_t* bytesPerFrame) const;
    // Size of one sample; 2 also without a time table or for a null output.
    virtual uint32_t GetSampleSize(uint32_t sample, uint32_t* size) const;
    // 8 for an empty time table.
    virtual uint32_t GetMaxSampleDuration(uint32_t* maximum) const;
    // Compressed sound: offset and size of a sample (8 for "sowt"/"twos").
    virtual uint32_t LookupSoundSample(uint32_t sample, uint64_t* offset, uint32_t* size) const;
    // Video only (2 for other media): the payload of an extension atom of the first
    // video description, "avcC" included (see UnparsedAtom::copyPayload); 1 when
    // there is none of that type.
    uint32_t GetExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity, uint64_t* length) const;
    // Sound only (2 for other media): the payload of the first sound description's
    // unrecognised extension atom of that type, as UnparsedAtom::copyPayload gives it;
    // 1 when it holds none of that type.
    virtual uint32_t GetSoundExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity, uint64_t* length) const;
    // Whether a sample is a sync sample (every one without a sample table or an
    // "stss"); 1 for a null flag.
    virtual uint32_t IsSyncSample(uint32_t sample, bool* flag) const;
    virtual uint32_t GetSampleAtTime(uint64_t time, uint32_t* sample) const;
    virtual uint32_t GetSampleTime(uint32_t sample, uint64_t* time) const;
    virtual uint32_t GetSampleCount(uint32_t* count) const;
    virtual uint32_t GetChunkCount(uint32_t* count) const;
    virtual bool HasSamples() const;
    virtual uint32_t GetSampleDurationRange(uint32_t* minimum, uint32_t* maximum) const;
    // One chunk (0-based): offset, bytes, its sample count and sizes. Cached per chunk.
    // Version-1 "sowt"/"twos" answer bytes from the frame size, a count of 0 and no
    // sizes; version 0 is summed from the sample table like compressed sound; any other
    // description of those formats answers 2.
    virtual uint32_t ReadChunkLayout(uint32_t chunk, uint64_t* offset, uint64_t* bytes, uint32_t* sampleCount,
                             std::vector<uint32_t>* sizes) const;
    // The same, with the index of the chunk's first sample in place of its count
    // (the movie's sound chunk query).
    uint32_t ReadChunkLayoutFrom(uint32_t chunk, uint64_t* offset, uint64_t* bytes, uint32_t* firstSample,
                                 std::vector<uint32_t>* sizes) const;

    // Tables copied out, replaced and appended.
    virtual uint32_t GetSyncSamples(std::set<uint32_t>* samples) const;
    virtual uint32_t SetSyncSamples(const std::vector<uint32_t>& samples);
    virtual uint32_t AddSyncSamples(const std::vector<uint32_t>& samples);
    virtual uint32_t GetTimeToSample(std::vector<TimeToSampleAtom::TimeToSampleTableEntry>* entries) const;
    virtual uint32_t SetTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>& entries);
    virtual uint32_t AddTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>& entries);
    virtual uint32_t GetCompositionOffsets(std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>* entries) const;
    virtual uint32_t SetCompositionOffsets(const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>& entries);
    virtual uint32_t AddCompositionOffsets(const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>& entries);
    virtual uint32_t GetSampleDependencies(std::vector<uint8_t>* bytes) const;
    virtual uint32_t SetSampleDependencies(const std::vector<uint8_t>& bytes);
    virtual uint32_t AddSampleDependencies(const std::vector<uint8_t>& bytes);

    // The first sample description.
    virtual uint32_t GetDataFormat(uint32_t* format) const;
    virtual uint32_t GetChannelCount(uint32_t* channels) const;
    virtual uint32_t GetSampleRate(uint32_t* rate16_16) const;
    virtual uint32_t GetBitsPerSample(uint16_t* bits) const;
    virtual uint32_t GetBytesPerPacket(uint32_t* bytes) const;
    virtual uint32_t GetBytesPerFrame(uint32_t* bytes) const;
    // 1 little-endian, 2 big-endian.
    virtual uint32_t GetSampleEndianness(uint16_t* endian) const;
    virtual uint32_t GetColorParameters(uint16_t* primaries, uint16_t* transfer, uint16_t* matrix) const;
    virtual uint32_t GetPixelAspect(uint32_t* horizontal, uint32_t* vertical) const;
    // The "colr" parameter type ("nclc", "nclx", "prof"); 8 without a "colr" atom.
    virtual uint32_t GetColorParameterType(uint32_t* type) const;
    virtual uint32_t SetColorParameterType(uint32_t type);
    // The three timecode fields through the single queries, each asked only for
    // an output that is given (10 when one fails); then a given name buffer is
    // zero-filled and takes at most capacity bytes of the name, with no
    // terminator when the name fills it.
    virtual uint32_t GetTimecodeInfo(uint32_t* timeScale, uint32_t* frameDuration, uint8_t* frames, char* name,
                                     size_t capacity) const;
    // Single timecode fields: 10 without a sample table, 2 when the first entry is
    // not a timecode one, 1 for a null output.
    virtual uint32_t GetTimecodeTimeScale(uint32_t* value) const;
    virtual uint32_t GetTimecodeFrameDuration(uint32_t* value) const;
    virtual uint32_t GetTimecodeFrameCount(uint8_t* value) const;
    const SampleDescriptionTR* firstDescription() const;

    CopyPtr<DataInformationAtom> DataInformation;
    CopyPtr<SampleTableAtom> SampleTable;
    ChildLayout Layout;

protected:
    // Asked on every query: kept in a member and inline so it costs a compare.
    uint32_t notServed(Served served) const {
        return m_kind == QueryKind::Video ? served.video : m_kind == QueryKind::Sound ? served.sound : served.base;
    }

private:
    // ReadChunkLayout's work: both the count and the first sample (either output may be null).
    uint32_t chunkLayoutOf(uint32_t chunk, uint64_t* offset, uint64_t* bytes, uint32_t* sampleCount,
                           uint32_t* firstSample, std::vector<uint32_t>* sizes) const;
    QueryKind m_kind;
};

// Video and sound forms: a required media header, an embedded handler, data
// information and sample table.
template <class Header>
class TypedMediaInformationAtom : public MediaInformationAtom {
public:
    TypedMediaInformationAtom(uint32_t mediaType, QueryKind kind) : MediaInformationAtom(kind), m_mediaType(mediaType) {
        // The handler inside "minf" names the data handler; a media kind here would
        // make readers take the track for that kind.
        HandlerReference.ComponentType = fourcc("dhlr");
        HandlerReference.ComponentSubtype = fourcc("alis");
    }
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;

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
    VideoMediaInformationAtom() : TypedMediaInformationAtom(fourcc("vide"), QueryKind::Video) {}
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<VideoMediaInformationAtom>(*this); }

protected:
    const char* dumpName() const override { return "VideoMediaInformationAtom"; }
};

class SoundMediaInformationAtom : public TypedMediaInformationAtom<SoundMediaInformationHeaderAtom> {
public:
    SoundMediaInformationAtom() : TypedMediaInformationAtom(fourcc("soun"), QueryKind::Sound) {}
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SoundMediaInformationAtom>(*this); }

protected:
    const char* dumpName() const override { return "SoundMediaInformationAtom"; }
};

// "minf" of "meta", "text" and "tmcd" tracks.
class BaseMediaInformationAtom : public MediaInformationAtom {
public:
    explicit BaseMediaInformationAtom(uint32_t mediaType = fourcc("meta"))
        : MediaInformationAtom(QueryKind::Base), m_mediaType(mediaType) {}
    // Reads the whole atom, taking the media type in place of an expected atom
    // type; the sample table is made for that type. Callers read it this way.
    AtomStatus ReadHeader(MemoryByteReader& r, uint32_t mediaType) override;
    // The plain header read.
    AtomStatus Read(MemoryByteReader& r) override { return QuickTimeAtom::Read(r); }
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<BaseMediaInformationAtom>(*this); }

    BaseMediaInformationHeaderAtom BaseMediaInformationHeader;
    CopyPtr<HandlerReferenceAtom> HandlerReference;

protected:
    uint64_t payloadSize() const override;

private:
    uint32_t m_mediaType;
};

}  // namespace TessarinQuickTime64Atom
