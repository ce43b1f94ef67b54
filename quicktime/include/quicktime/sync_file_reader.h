#pragma once
// Loading byte ranges of a media file into memory for the atom parser: a read
// buffer with a sector-aligned block and a window on the requested bytes, and the
// synchronous reader that fills it with one unbuffered read. Not thread-safe.
#include <cstdint>
#include <memory>
#include <string>

#include "quicktime/byte_io.h"
#include "quicktime/file_io.h"

namespace TessarinQuickTime64Atom {

// Optional allocator for a DataBuffer's block.
class DataBufferAllocator {
public:
    virtual ~DataBufferAllocator() = default;
    virtual void* allocate(uint64_t size) = 0;
    virtual void free(void* block) = 0;
    virtual void* allocateAligned(uint64_t size, uint64_t alignment) = 0;
    virtual void freeAligned(void* block) = 0;
};

class DataBuffer {
public:
    DataBuffer() = default;
    ~DataBuffer() { release(); }
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    // Makes the block at least size bytes with the alignment, reusing an owned
    // block that fits; callerMemory is adopted (never freed here). 0, or 1 on no memory.
    uint32_t Allocate(uint64_t size, uint64_t alignment, void* callerMemory = nullptr);
    // Frees an owned block and clears the block fields; the buffer can be reused.
    uint32_t release();
    // Sizes the block for count bytes at offset read in whole blocks and points the
    // window at them. 0, or 1 on no memory.
    uint32_t setReadWindow(uint64_t count, uint64_t offset, uint32_t blockSize, uint32_t alignment = 512);
    // The valid bytes (memory + dataOffset, length) as an atom reader.
    MemoryByteReader reader() const;
    const uint8_t* bytes() const { return memory ? memory + dataOffset : nullptr; }
    void setAllocator(DataBufferAllocator* a) { allocator = a; }

    uint8_t* memory = nullptr;
    uint64_t capacity = 0;
    uint64_t alignment = 0;
    bool borrowed = false;
    DataBufferAllocator* allocator = nullptr;
    uint64_t dataOffset = 0;
    uint64_t allocatedLength = 0;
    int64_t position = 0;
    int64_t remaining = 0;
    int64_t length = 0;
};

class FileReader {
public:
    virtual ~FileReader() = default;
    virtual uint32_t Open(const std::string& path) = 0;
    virtual uint32_t Read(DataBuffer& buffer, uint64_t offset, uint64_t count) = 0;
    virtual uint32_t WaitForRead(DataBuffer& buffer) = 0;
    virtual uint32_t Close() = 0;
};

// Reads byte ranges of one file through a BlockFileIO it owns (or a caller's
// FileIO it borrows).
class SyncFileReader : public FileReader {
public:
    SyncFileReader() = default;
    explicit SyncFileReader(const std::string& path) { Open(path); }
    ~SyncFileReader() override { Close(); }
    SyncFileReader(const SyncFileReader&) = delete;
    SyncFileReader& operator=(const SyncFileReader&) = delete;

    // 0, or 1 when the file cannot be opened.
    uint32_t Open(const std::string& path) override;
    // Loads [offset, offset + count) into the buffer. 1 no file, 2 the file is not
    // readable, 6 no memory, 10 the file ended before the range did, 4 read error.
    uint32_t Read(DataBuffer& buffer, uint64_t offset, uint64_t count) override;
    uint32_t WaitForRead(DataBuffer&) override { return 0; }
    uint32_t Close() override;
    // Reads through a caller's open file, which the reader never closes.
    void attach(FileIO* file);
    uint32_t blockSize() const { return m_blockSize; }
    // Size of the open file; 0 without one.
    uint64_t fileSize() const;

private:
    FileIO* m_file = nullptr;
    bool m_ownsFile = true;
    uint32_t m_blockSize = 512;
    uint32_t m_alignment = 512;
};

}  // namespace TessarinQuickTime64Atom
