#pragma once
// AVI (RIFF "AVI ") header and index reader: one video and one audio stream, the
// OpenDML two-level index and the legacy "idx1" index, and sequential audio reads.
// Results are the platform's result codes below. Every chunk size is checked
// against the file before anything is read or allocated. Not thread-safe.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quicktime/file_io.h"

namespace TessarinQuickTime64Atom {

constexpr uint32_t kAviOk = 0;
constexpr uint32_t kAviFail = 0x80004005;         // E_FAIL
constexpr uint32_t kAviPointer = 0x80004003;      // E_POINTER
constexpr uint32_t kAviInvalidArg = 0x80070057;   // E_INVALIDARG
constexpr uint32_t kAviOutOfMemory = 0x8007000E;  // E_OUTOFMEMORY

// One RIFF chunk as read: its id, its size (raised to an even number), the list
// type of a "RIFF" or "LIST", the data of any other chunk but "JUNK", and the
// file position of its first byte.
struct RiffChunk {
    uint32_t id = 0;  // four-character code, first character most significant
    uint64_t size = 0;
    uint32_t listType = 0;
    std::vector<uint8_t> data;
    uint64_t position = 0;
    uint64_t next() const { return position + 8 + size; }
    uint64_t listBody() const { return position + 12; }
    // Reads the chunk at pos, which must lie inside the file; a list's type, or
    // the data (unless loadData is false). 0, E_FAIL or E_OUTOFMEMORY.
    uint32_t read(FileIO& file, uint64_t fileSize, uint64_t pos, bool loadData = true);
};

// The main AVI header ("avih"): the first 64 bytes of its data.
struct AVIMainHeader {
    uint32_t microSecPerFrame = 0, maxBytesPerSec = 0, paddingGranularity = 0, flags = 0;
    uint32_t totalFrames = 0, initialFrames = 0, streams = 0, suggestedBufferSize = 0;
    uint32_t width = 0, height = 0;
    uint32_t reserved[4] = {};
};

// The OpenDML extended header ("dmlh"): its first 248 bytes.
struct AVIExtendedHeader {
    uint32_t totalFrames = 0;
    uint32_t reserved[61] = {};
};

// A stream header ("strh"): the first 56 bytes of its data.
struct AVIStreamHeader {
    uint32_t type = 0, handler = 0, flags = 0;
    uint16_t priority = 0, language = 0;
    uint32_t initialFrames = 0, scale = 0, rate = 0, start = 0, length = 0;
    uint32_t suggestedBufferSize = 0, quality = 0, sampleSize = 0;
    int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
};

// A video stream's format ("strf"): the bitmap information header, 40 bytes.
struct AVIBitmapHeader {
    uint32_t size = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t compression = 0, sizeImage = 0;
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    uint32_t colorsUsed = 0, colorsImportant = 0;
};

// An audio stream's format ("strf"): the wave format, 18 bytes.
struct AVIWaveFormat {
    uint16_t formatTag = 0, channels = 0;
    uint32_t samplesPerSec = 0, avgBytesPerSec = 0;
    uint16_t blockAlign = 0, bitsPerSample = 0, extraSize = 0;
};

class AVIFileParser;
uint32_t parseAviRiff(AVIFileParser& parser, const std::string& path);

class AVIIndexBase {
public:
    virtual ~AVIIndexBase() = default;
    // File offset of the sample's data and its size.
    virtual uint32_t lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const = 0;
    virtual bool isKeyFrame(uint32_t sample) const = 0;
    // Virtual beyond the two lookups: the AVI fuzz target walks every entry of
    // either index through this base.
    virtual uint32_t count() const = 0;
};

// OpenDML "indx": entries pointing at standard index chunks, loaded on demand. Only
// what the lookups read is kept: the entries and, per loaded standard index, its
// base, first sample and entry pairs, not the chunk id, size, index header or the
// standard index chunks' bytes.
class AVISuperIndex : public AVIIndexBase {
public:
    struct Entry {
        uint64_t offset;
        uint32_t size;
        uint32_t duration;
    };
    struct StandardIndex {
        uint64_t baseOffset = 0;
        uint32_t firstSample = 0;
        std::vector<std::pair<uint32_t, uint32_t>> entries;  // offset from base, size (bit 31: not key)
    };
    uint32_t lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const override;
    bool isKeyFrame(uint32_t sample) const override;
    uint32_t count() const override;
    bool loaded() const { return !m_indexes.empty(); }
    uint32_t load(FileIO& file);

    std::vector<Entry> Entries;

private:
    const StandardIndex* find(uint32_t sample) const;
    uint32_t loadIndexes(FileIO& file);
    std::vector<StandardIndex> m_indexes;
};

// Legacy "idx1" entries of one stream.
class AVIOldIndex : public AVIIndexBase {
public:
    struct Entry {
        uint64_t offset;
        uint32_t size;
        uint32_t flags;  // 0x10: key frame
    };
    uint32_t lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const override;
    bool isKeyFrame(uint32_t sample) const override { return sample < Entries.size() && (Entries[sample].flags & 0x10); }
    uint32_t count() const override { return uint32_t(Entries.size()); }
    std::vector<Entry> Entries;
};

class AVIStream {
public:
    virtual ~AVIStream() = default;
    virtual void reset();
    virtual uint32_t getCodec() const { return header.handler; }
    // Loads the standard indexes when the stream has a super index; E_FAIL when
    // the stream has no index at all.
    uint32_t ensureIndex(FileIO* file);
    // The super index's standard index chunks, once: E_POINTER without a file,
    // E_FAIL when already loaded or for a chunk that is not a standard index.
    uint32_t loadStandardIndexes(FileIO* file);
    // The super index when it has entries, else the legacy index.
    const AVIIndexBase& activeIndex() const;

    bool found = false;
    AVIStreamHeader header;
    AVISuperIndex superIndex;
    AVIOldIndex oldIndex;
};

class AVIVideoStream : public AVIStream {
public:
    void reset() override;
    // The handler, or the bitmap header's compression when the handler is 0.
    uint32_t getCodec() const override { return header.handler ? header.handler : bitmap.compression; }
    AVIBitmapHeader bitmap;
    std::vector<uint8_t> codecData;  // the format bytes after the bitmap header, at most 2192
};

class AVIAudioStream : public AVIStream {
public:
    void reset() override;
    uint32_t seekToStart(FileIO* file);
    uint32_t seekToSample(FileIO* file, uint64_t sample, uint32_t bytesPerSample);
    // Reads up to count samples across chunks; samplesRead is set in every case.
    // Through the given file, or without one the parser's own (E_POINTER when
    // the stream belongs to no open parser).
    uint32_t readSamples(void* buffer, uint32_t count, uint32_t bytesPerSample, uint32_t* samplesRead,
                         FileIO* file = nullptr);

    AVIWaveFormat format;
    // The read cursor holds no next-sample position beside these two: nothing reads
    // one, and it follows from the chunk and the samples consumed in it.
    uint32_t chunkIndex = 0;
    uint64_t consumed = 0;  // samples of the current chunk already read

private:
    friend class AVIFileParser;
    friend uint32_t parseAviRiff(AVIFileParser& parser, const std::string& path);
    FileIO* m_parserFile = nullptr;  // the open parser's FileIO, not owned
};

class AVIFileParser {
public:
    AVIFileParser() = default;
    ~AVIFileParser() { close(); }
    AVIFileParser(const AVIFileParser&) = delete;
    AVIFileParser& operator=(const AVIFileParser&) = delete;
    void close();
    // The total frame count: the extended header's (set from the main header's
    // when the file has none).
    uint32_t totalFrames() const { return extendedHeader.totalFrames; }
    FileIO* file() const { return m_file.get(); }
    BlockFileIO* blockFile() const { return m_block.get(); }

    AVIMainHeader mainHeader;
    AVIExtendedHeader extendedHeader;
    AVIVideoStream video;
    AVIAudioStream audio;

private:
    friend uint32_t parseAviRiff(AVIFileParser& parser, const std::string& path);
    std::unique_ptr<FileIO> m_file;
    std::unique_ptr<BlockFileIO> m_block;
};

// Opens the file and reads its headers and legacy index. 0 or E_FAIL.
uint32_t parseAviRiff(AVIFileParser& parser, const std::string& path);

}  // namespace TessarinQuickTime64Atom
