#pragma once
// File access under every media reader and writer: positioned reads and writes
// over POSIX descriptors, an unbuffered (O_DIRECT) block variant, and the writers.
// Statuses: 0 success; 1 the system moved fewer bytes than asked or failed; 2 a
// length/offset that is not whole sectors (block files) or a writer not open;
// 3 not open in the needed direction, cannot open, seek failed, not offered;
// 4 (writers) the buffer holds fewer bytes than asked or the write failed.
// One object is used by one thread at a time.
#include <cstdint>
#include <functional>
#include <string>

namespace TessarinQuickTime64Atom {

class MemoryByteWriter;

// Bytes per sector (the direct-I/O offset alignment) of the file system holding
// path; 512 when the system cannot tell. 3 for an empty path, 0 otherwise.
uint32_t querySectorSize(const std::string& path, uint32_t* sectorSize);

class FileIO {
public:
    FileIO() = default;
    virtual ~FileIO();
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    // Opens an existing file for reading; 0 or 3.
    virtual uint32_t Open(const std::string& path);
    // Opens for writing: mode 0 opens or creates, 2 opens an existing file only,
    // any other mode creates or truncates. 0 or 3.
    virtual uint32_t OpenWithMode(const std::string& path, int mode);
    virtual uint32_t OpenReadWrite(const std::string& path) { return 3; }
    // Takes over a descriptor opened for writing (Close closes it); 0, or 3 for none.
    uint32_t AdoptForWriting(int fd);
    virtual uint32_t Close();
    virtual uint32_t ReadAt(void* buffer, uint64_t length, uint64_t* count, uint64_t offset);
    virtual uint32_t Read(void* buffer, uint64_t length, uint64_t* count);
    virtual uint32_t WriteAt(const void* buffer, uint64_t length, uint64_t offset);
    virtual uint32_t Write(const void* buffer, uint64_t length);
    virtual uint64_t Tell();
    // origin 0 start, 1 current, 2 end; 0 or 3.
    virtual uint32_t Seek(int64_t distance, int origin);
    virtual bool IsReadable() const { return m_readable; }
    virtual bool IsWritable() const { return m_writable; }
    virtual uint32_t GetSize(uint64_t* size);
    // ReadAt for the still reader: 0 all bytes came; -2 the range runs past the
    // end of the file; -1 a read error.
    int ReadBlock(uint64_t offset, uint64_t length, void* buffer, uint64_t* count);

    bool isOpen() const { return m_fd >= 0; }
    // The errno of the first write that failed (ENOSPC: the disk is full); 0 when none did.
    int writeError() const { return m_writeError; }
    // Extra open(2) flags used by the next open (O_DIRECT, O_DSYNC).
    void setOpenFlags(int flags) { m_openFlags = flags; }
    int openFlags() const { return m_openFlags; }

protected:
    uint32_t openPath(const std::string& path, int accessFlags);
    uint32_t readLoop(void* buffer, uint64_t length, uint64_t* count);
    uint32_t writeLoop(const void* buffer, uint64_t length);

    int m_fd = -1;
    int m_writeError = 0;
    int m_openFlags = 0;
    bool m_readable = false;
    bool m_writable = false;
};

// Unbuffered access in whole sectors. Opens with O_DIRECT; where the file system
// refuses it (the open or a read answers EINVAL) the object falls back to
// buffered access, which callers cannot tell apart except through isDirect().
class BlockFileIO : public FileIO {
public:
    uint32_t Open(const std::string& path) override;
    uint32_t OpenWithMode(const std::string& path, int mode) override;
    uint32_t OpenReadWrite(const std::string& path) override;
    // A short read that stops inside the last sector (end of file) counts as success.
    uint32_t ReadAt(void* buffer, uint64_t length, uint64_t* count, uint64_t offset) override;
    uint32_t Read(void* buffer, uint64_t length, uint64_t* count) override;
    uint32_t WriteAt(const void* buffer, uint64_t length, uint64_t offset) override;
    uint32_t Write(const void* buffer, uint64_t length) override;

    uint32_t sectorSize() const { return m_sectorSize; }
    // Memory alignment that direct transfers need (at least 512).
    uint32_t memoryAlignment() const { return m_memoryAlignment; }
    bool isDirect() const;

private:
    uint32_t openBlock(const std::string& path, bool forWriting, int mode);
    uint32_t adjustShortRead(uint32_t status, uint64_t length, uint64_t got) const;
    bool dropDirect();

    uint32_t m_sectorSize = 512;
    uint32_t m_memoryAlignment = 512;
};

class FileWriter {
public:
    virtual ~FileWriter() = default;
    virtual uint32_t Open(const std::string& path) = 0;
    // Writes the first length bytes of the buffer.
    virtual uint32_t Write(const void* buffer, uint64_t length) = 0;
    // The same from a write buffer: 4 when it holds fewer than length bytes.
    virtual uint32_t Write(const MemoryByteWriter& buffer, uint64_t length);
    // Writes at an absolute offset and leaves the position after it; 3 where
    // the writer cannot seek. Virtual on the base: the movie writer holds a
    // FileWriter and through it patches the 'mdat' header and writes the
    // movie atom at the end.
    virtual uint32_t WriteAt(const void* /*buffer*/, uint64_t /*offset*/, uint64_t /*length*/) { return 3; }
    virtual uint32_t Flush() = 0;
    virtual uint32_t Close() = 0;
    virtual uint64_t BytesWritten() = 0;
};

class SyncFileWriter : public FileWriter {
public:
    SyncFileWriter() = default;
    // Opens the path; a failure shows as 2 on the first write.
    explicit SyncFileWriter(const std::string& path) { Open(path); }
    ~SyncFileWriter() override { m_file.Close(); }
    using FileWriter::Write;
    // Makes the descriptor Open writes to (-1 on failure); none: create or truncate the path.
    using Opener = std::function<int(const std::string& path)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Creates or truncates (or asks the opener); 0, or 1 on failure.
    uint32_t Open(const std::string& path) override {
        if (m_opener) return m_file.AdoptForWriting(m_opener(path)) ? 1 : 0;
        return m_file.OpenWithMode(path, 1) ? 1 : 0;
    }
    uint32_t Write(const void* buffer, uint64_t length) override;
    // 2 when the file is not open for writing, before the buffer's length is looked at.
    uint32_t Write(const MemoryByteWriter& buffer, uint64_t length) override;
    // Seeks to an absolute offset (4 when the seek fails), then writes.
    uint32_t WriteAt(const void* buffer, uint64_t offset, uint64_t length) override;
    uint32_t Flush() override { return 0; }
    uint32_t Close() override { return m_file.Close(); }
    uint64_t BytesWritten() override { return m_file.Tell(); }
    int writeError() const { return m_file.writeError(); }

private:
    FileIO m_file;
    Opener m_opener;
};

// Writes in order to standard output, or to a borrowed sink when one is set.
class StdOutFileWriter : public FileWriter {
public:
    using FileWriter::Write;
    uint32_t Open(const std::string&) override { return 0; }
    uint32_t Write(const void* buffer, uint64_t length) override;
    uint32_t Flush() override { return 0; }
    uint32_t Close() override { return 0; }
    uint64_t BytesWritten() override { return m_total; }
    void setSink(FileIO* sink) { m_sink = sink; }

private:
    FileIO* m_sink = nullptr;
    uint64_t m_total = 0;
};

}  // namespace TessarinQuickTime64Atom
