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

class AVIIndexBase {
public:
    virtual ~AVIIndexBase() = default;
    // File offset of the sample's data and its size.
    virtual uint32_t lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const = 0;
    virtual bool isKeyFrame(uint32_t sample) const = 0;
    virtual uint32_t count() const = 0;
};

// OpenDML "indx": entries pointing at standard index chunks, loaded on demand.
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

// Stream header fields ("strh") the readers use.
struct AVIStreamHeader {
    uint32_t type = 0, handler = 0, flags = 0;
    uint32_t initialFrames = 0, scale = 0, rate = 0, start = 0, length = 0;
    uint32_t suggestedBufferSize = 0, quality = 0, sampleSize = 0;
};

class AVIStream {
public:
    virtual ~AVIStream() = default;
    virtual void reset();
    // Loads the standard indexes when the stream has a super index; E_FAIL when
    // the stream has no index at all.
    uint32_t ensureIndex(FileIO* file);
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
    uint32_t getCodec() const { return header.handler ? header.handler : compression; }
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    std::vector<uint8_t> codecData;
};

class AVIAudioStream : public AVIStream {
public:
    void reset() override;
    uint32_t seekToStart(FileIO* file);
    uint32_t seekToSample(FileIO* file, uint64_t sample, uint32_t bytesPerSample);
    // Reads up to count samples across chunks; samplesRead is set in every case.
    uint32_t readSamples(FileIO* file, void* buffer, uint32_t count, uint32_t bytesPerSample, uint32_t* samplesRead);

    uint16_t formatTag = 0;
    int16_t channels = 0;
    uint32_t samplesPerSecond = 0, averageBytesPerSecond = 0;
    uint16_t blockAlign = 0, bitsPerSample = 0;
    uint32_t chunkIndex = 0;
    uint64_t consumed = 0;  // samples of the current chunk already read
};

class AVIFileParser {
public:
    AVIFileParser() = default;
    ~AVIFileParser() { close(); }
    AVIFileParser(const AVIFileParser&) = delete;
    AVIFileParser& operator=(const AVIFileParser&) = delete;
    void close();
    // The total frame count: the OpenDML header's, else the main header's.
    uint32_t totalFrames() const { return m_hasDmlh ? m_dmlhFrames : m_avihFrames; }
    FileIO* file() const { return m_file.get(); }
    BlockFileIO* blockFile() const { return m_block.get(); }

    AVIVideoStream video;
    AVIAudioStream audio;

private:
    friend uint32_t parseAviRiff(AVIFileParser& parser, const std::string& path);
    std::unique_ptr<FileIO> m_file;
    std::unique_ptr<BlockFileIO> m_block;
    bool m_hasAvih = false, m_hasDmlh = false;
    uint32_t m_avihFrames = 0, m_dmlhFrames = 0;
};

// Opens the file and reads its headers and legacy index. 0 or E_FAIL.
uint32_t parseAviRiff(AVIFileParser& parser, const std::string& path);

}  // namespace TessarinQuickTime64Atom
