#pragma once
// The sample table ("stbl") and its tables. Counts are kept in NumberOfEntries
// beside the entries: a read whose count disagrees with the entries (or exceeds
// what the atom can hold) fails with 4, a write whose count disagrees fails with 5.
// A failed read keeps the entries held before and puts the cursor back on the
// atom's first byte, a repeated sync sample number included: a caller that goes
// on with the table keeps a whole one, and never starts inside an atom.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "quicktime/atom.h"
#include "quicktime/sample_description.h"

namespace TessarinQuickTime64Atom {

// The table entries here and EditListAtom's are plain records without a virtual
// destructor or a byte-length operation: a table pointer in each entry would double
// the memory of the tables of long recordings, nothing deletes an entry through a
// base, and the entry's byte length is its atom's entryBytes (which also knows a
// version-1 edit's 20 bytes).
class TimeToSampleAtom : public QuickTimeAtomStandardToFlags {
public:
    // The table entries here and in "ctts" and "stsc" are plain values without a
    // virtual destructor or entry size: the tables are vectors of them, nothing
    // derives from them, and each table's payload size gives the entry size.
    struct TimeToSampleTableEntry {
        uint32_t SampleCount = 0;
        uint32_t SampleDuration = 0;
    };
    TimeToSampleAtom() : QuickTimeAtomStandardToFlags(fourcc("stts")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<TimeToSampleAtom>(*this); }
    // Adds count samples of the duration, joining the last entry when it has the same duration.
    void addSamples(uint32_t count, uint32_t duration);
    // Appends the entries (1 without them): one entry of the one entry's duration
    // joins it; otherwise all are appended, and 12 when the table then does not
    // hold its old entries and the new ones together. The input may be this table's own.
    uint32_t append(const std::vector<TimeToSampleTableEntry>* entries);

    uint32_t NumberOfEntries = 0;
    std::vector<TimeToSampleTableEntry> Entries;

protected:
    uint64_t payloadSize() const override { return 8 + 8 * uint64_t(Entries.size()); }
};

class CompositionOffsetsAtom : public QuickTimeAtomStandardToFlags {
public:
    struct CompositionOffsetsTableEntry {
        uint32_t SampleCount = 0;
        uint32_t SampleDelta = 0;  // carried bit for bit; signed in version 1
    };
    CompositionOffsetsAtom() : QuickTimeAtomStandardToFlags(fourcc("ctts")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<CompositionOffsetsAtom>(*this); }

    uint32_t NumberOfEntries = 0;
    std::vector<CompositionOffsetsTableEntry> Entries;

protected:
    uint64_t payloadSize() const override { return 8 + 8 * uint64_t(Entries.size()); }
};

// Rewrites destination as one (1, offset) entry per sample of source; 4 when the
// destination is missing or is the source, 12 when the samples overflow a count,
// 7 when the entries cannot be held.
uint32_t expandCompositionOffsets(const CompositionOffsetsAtom& source, CompositionOffsetsAtom* destination);

class SyncSampleAtom : public QuickTimeAtomStandardToFlags {
public:
    SyncSampleAtom() : QuickTimeAtomStandardToFlags(fourcc("stss")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SyncSampleAtom>(*this); }

    uint32_t NumberOfEntries = 0;
    std::set<uint32_t> Entries;  // 1-based sample numbers, ascending, each once

protected:
    uint64_t payloadSize() const override { return 8 + 4 * uint64_t(Entries.size()); }
};

class SampleDependenciesAtom : public QuickTimeAtomStandardToFlags {
public:
    SampleDependenciesAtom() : QuickTimeAtomStandardToFlags(fourcc("sdtp")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SampleDependenciesAtom>(*this); }

    std::vector<uint8_t> Entries;  // one byte per sample, to the atom's end

protected:
    uint64_t payloadSize() const override { return 4 + uint64_t(Entries.size()); }
};

class SampleToChunkAtom : public QuickTimeAtomStandardToFlags {
public:
    struct SampleToChunkTableEntry {
        uint32_t FirstChunk = 0;  // 1-based
        uint32_t SamplesPerChunk = 0;
        uint32_t SampleDescriptionID = 0;
    };
    SampleToChunkAtom() : QuickTimeAtomStandardToFlags(fourcc("stsc")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SampleToChunkAtom>(*this); }
    // Records the next chunk (numbered from 1, one more on every call) of n
    // samples; a run with the same layout only counts.
    void addChunk(uint32_t samplesPerChunk, uint32_t descriptionId = 1);
    // The number the next added chunk gets (a table read from a file continues after its chunks).
    void setNextChunk(uint32_t chunk) { m_nextChunk = chunk; }
    // Chunk (1-based), place in the chunk and samples per chunk of a 0-based sample.
    void LocateSample(uint32_t sample, uint32_t* chunk, uint32_t* position, uint32_t* perChunk) const;

    uint32_t NumberOfEntries = 0;
    std::vector<SampleToChunkTableEntry> Entries;

protected:
    uint64_t payloadSize() const override { return 8 + 12 * uint64_t(Entries.size()); }

private:
    uint32_t m_nextChunk = 1;
};

class SampleSizeAtom : public QuickTimeAtomStandardToFlags {
public:
    SampleSizeAtom() : QuickTimeAtomStandardToFlags(fourcc("stsz")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SampleSizeAtom>(*this); }
    // n samples of one size; 1 for size 0. Keeps the table empty while sizes repeat.
    uint32_t addSamples(uint32_t size, uint32_t n);
    uint32_t addSample(uint32_t size) { return addSamples(size, 1); }
    // Size of a 0-based sample; false beyond the table.
    bool SizeOf(uint32_t sample, uint32_t* size) const;

    uint32_t SampleSize = 0;       // non-zero: every sample has this size, no table
    uint32_t NumberOfEntries = 0;  // number of samples
    std::vector<uint32_t> SampleSizeTable;

protected:
    uint64_t payloadSize() const override { return 12 + 4 * uint64_t(SampleSizeTable.size()); }

private:
    AtomStatus readTable(MemoryByteReader& r);
};

// "stco" (32-bit offsets) or "co64" (64-bit). Offsets are held 64-bit either way.
class ChunkOffsetAtom : public QuickTimeAtomStandardToFlags {
public:
    ChunkOffsetAtom() : QuickTimeAtomStandardToFlags(fourcc("stco")) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    uint64_t GetSize() const override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<ChunkOffsetAtom>(*this); }
    // Appends an offset; the type becomes "co64" for one above 32 bits and stays so.
    void addChunkOffset(uint64_t offset);

    uint32_t NumberOfEntries = 0;
    std::vector<uint64_t> ChunkOffsetTable;

protected:
    uint64_t payloadSize() const override;

private:
    AtomStatus readTable(MemoryByteReader& r);
};

// "stsd": the sample descriptions; the track's media type decides their class.
class SampleDescriptionAtom : public QuickTimeAtomStandardToFlags {
public:
    explicit SampleDescriptionAtom(uint32_t mediaType = fourcc("vide"))
        : QuickTimeAtomStandardToFlags(fourcc("stsd")), m_mediaType(mediaType) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SampleDescriptionAtom>(*this); }
    uint32_t mediaType() const { return m_mediaType; }
    // A new entry of the class this media type uses.
    // A fresh description of the atom's kind; null for a kind without a class of its own.
    std::unique_ptr<SampleDescriptionTR> makeEntry() const;
    // The i-th entry when it is of class T; null otherwise.
    template <class T>
    T* entry(size_t i = 0) const {
        return i < Entries.size() ? dynamic_cast<T*>(Entries[i].get()) : nullptr;
    }

    uint32_t NumberOfEntries = 0;
    std::vector<CopyPtr<SampleDescriptionTR>> Entries;

protected:
    uint64_t payloadSize() const override;

private:
    uint32_t m_mediaType;
};

class SampleTableAtom : public QuickTimeAtom {
public:
    explicit SampleTableAtom(uint32_t mediaType = fourcc("vide"));
    // Deep copies; the copy starts with an empty chunk cache.
    SampleTableAtom(const SampleTableAtom& other);
    SampleTableAtom& operator=(const SampleTableAtom& other);
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<SampleTableAtom>(*this); }
    uint32_t mediaType() const { return m_mediaType; }

    // Queries (sample indexes 0-based). 0 success; 1 index beyond the tables;
    // 2 a needed table is absent.
    uint32_t GetSampleCount() const { return SampleSize.NumberOfEntries; }

    // Bytes the tables may address: the file's size once the movie came from a
    // file (MovieAtom::setDataLimit); unbounded before. Forged counts are held
    // against it before they size a loop or an allocation.
    void setDataLimit(uint64_t bytes) { m_dataLimit = bytes; }
    uint64_t dataLimit() const { return m_dataLimit; }
    // Samples the tables can really address: the sample count when the size table
    // holds it, or, for a constant size, when count x size fits the data limit;
    // 0 when the count claims more than that.
    uint32_t addressableSamples() const {
        if (SampleSize.SampleSize == 0)
            return SampleSize.NumberOfEntries <= SampleSize.SampleSizeTable.size() ? SampleSize.NumberOfEntries
                                                                                  : uint32_t(SampleSize.SampleSizeTable.size());
        return uint64_t(SampleSize.NumberOfEntries) * SampleSize.SampleSize <= m_dataLimit ? SampleSize.NumberOfEntries
                                                                                            : 0;
    }
    uint32_t LookupSample(uint32_t sample, uint64_t* offset, uint32_t* size) const;
    bool IsSyncSample(uint32_t sample) const;
    uint32_t GetSampleAtTime(uint64_t time, uint32_t* sample) const;
    uint32_t GetSampleTime(uint32_t sample, uint64_t* time) const;

    // Replace the optional tables' entries, making the table when missing; 1
    // without input. Sync samples are 1-based numbers, each once (10 otherwise).
    uint32_t setSyncSamples(const std::vector<uint32_t>* samples);
    uint32_t setCompositionOffsets(const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>* entries);
    uint32_t setSampleDependencies(const std::vector<uint8_t>* bytes);
    uint32_t setTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>* entries);

    // Appends a chunk of samples at a file offset; 10 when a table refuses the update.
    uint32_t AddChunk(uint64_t offset, const std::vector<uint32_t>& sizes, uint32_t duration,
                      uint32_t descriptionId = 1);
    uint32_t AddChunk(uint64_t offset, uint32_t count, uint32_t sampleSize, uint32_t duration,
                      uint32_t descriptionId = 1);

    // One chunk's samples as summed once: sound decoding asks chunk after chunk.
    // With a constant sample size the sizes stay unlisted (uniformSize is set),
    // so a chunk of many samples costs no memory per sample.
    struct ChunkLayout {
        uint32_t firstSample = 0;
        uint64_t nextFirstSample = 0;
        uint64_t bytes = 0;
        uint32_t uniformSize = 0;
        std::vector<uint32_t> sizes;
        uint32_t count() const { return uint32_t(nextFirstSample - firstSample); }
        uint32_t sizeAt(uint32_t i) const { return uniformSize ? uniformSize : sizes[i]; }
        uint64_t bytesBefore(uint32_t i) const {
            if (uniformSize) return uint64_t(i) * uniformSize;
            uint64_t n = 0;
            for (uint32_t k = 0; k < i; ++k) n += sizes[k];
            return n;
        }
    };
    // The layout of a 0-based chunk, cached; null with status 1 when the chunk or
    // its samples lie beyond the tables. The cache is dropped whenever the tables'
    // extents change, so a rebuilt table never answers from stale entries.
    const ChunkLayout* chunkLayout(uint32_t chunk, uint32_t* status) const;
    size_t cachedChunkCount() const { return m_chunkCache.size(); }
    // The cached layout of the chunk holding a 0-based sample, and that chunk
    // (0-based); null with 1 beyond the tables, 12 when no chunk holds it.
    const ChunkLayout* chunkOfSample(uint32_t sample, uint32_t* chunk, uint32_t* status) const;

    SampleDescriptionAtom SampleDescription;
    SampleSizeAtom SampleSize;
    SampleToChunkAtom SampleToChunk;
    ChunkOffsetAtom ChunkOffset;
    CopyPtr<TimeToSampleAtom> TimeToSample;
    CopyPtr<SyncSampleAtom> SyncSample;
    CopyPtr<CompositionOffsetsAtom> CompositionOffsets;
    CopyPtr<SampleDependenciesAtom> SampleDependencies;
    ChildLayout Layout;
    // No free list of bytes is carried beside the tables: nothing fills or reads
    // one, and it is no part of the atom's bytes, so tables copied without it
    // read, answer and write the same.

protected:
    uint64_t payloadSize() const override;

private:
    std::vector<ChildSlot> slots();
    uint64_t chunkCacheKey() const;
    uint32_t m_mediaType;
    uint64_t m_dataLimit = UINT64_MAX;
    mutable std::map<uint32_t, ChunkLayout> m_chunkCache;
    mutable uint64_t m_chunkCacheKey = 0;
    mutable uint32_t m_lastChunk = 0;
};

}  // namespace TessarinQuickTime64Atom
