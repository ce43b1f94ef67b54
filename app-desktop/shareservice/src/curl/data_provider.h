#pragma once
// Upload bodies as the HTTP request module pulls them: an in-memory text, the
// empty body, a whole media file or one byte range of it. Files stream through
// the media file's own upload reader and are never held in memory.
//
// Not thread-safe: a provider lives inside one request on the destination's
// worker thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kxshare {

class MediaFile;

class IDataProvider {
public:
    virtual ~IDataProvider() = default;
    // Bytes the body will have; -1 for no body (sent as length 0).
    virtual int64_t size() = 0;
    // The current read position, or -1 when there is none.
    virtual int64_t position() = 0;
    virtual void seek(int64_t offset) {}
    // Copies up to size x count bytes; 0 ends the body.
    virtual size_t read(void* buffer, size_t size, size_t count) = 0;
};

class StringProvider : public IDataProvider {
public:
    explicit StringProvider(std::string text) : m_text(std::move(text)) {}
    int64_t size() override { return static_cast<int64_t>(m_text.size()); }
    int64_t position() override { return 0; }
    size_t read(void* buffer, size_t size, size_t count) override;

private:
    std::string m_text;
    size_t m_offset = 0;
};

// The shared empty body.
class nullProvider_t : public IDataProvider {
public:
    int64_t size() override { return -1; }
    int64_t position() override { return 0; }
    size_t read(void*, size_t, size_t) override { return 0; }
};
IDataProvider& nullProvider();

// A whole media file, read through its upload reader. Closes the reader on
// destruction when this provider was the one that used it.
class DerivativeDataProvider : public IDataProvider {
public:
    explicit DerivativeDataProvider(std::shared_ptr<MediaFile> mediaFile) : m_mediaFile(std::move(mediaFile)) {}
    ~DerivativeDataProvider() override;
    DerivativeDataProvider(const DerivativeDataProvider&) = delete;
    DerivativeDataProvider& operator=(const DerivativeDataProvider&) = delete;

    // The file's size; 0 when it cannot be opened.
    int64_t size() override;
    int64_t position() override;
    // From the start of the file; a negative offset changes nothing.
    void seek(int64_t offset) override;
    size_t read(void* buffer, size_t size, size_t count) override;

protected:
    size_t readFile(void* buffer, size_t length);
    bool openReader();
    std::shared_ptr<MediaFile> m_mediaFile;
    bool m_opened = false;
};

// One byte range of a media file: the caller seeks to its first byte and sets
// its length before each request. Both lengths start at the file's size.
class ChunkDataProvider : public DerivativeDataProvider {
public:
    explicit ChunkDataProvider(std::shared_ptr<MediaFile> file);
    int64_t size() override { return chunkLength; }
    // To the chunk's first byte: the whole chunk is served again from there.
    void seek(int64_t offset) override;
    size_t read(void* buffer, size_t size, size_t count) override;
    void setChunk(int64_t length) { chunkLength = m_remaining = length; }
    int64_t remaining() const { return m_remaining; }

private:
    int64_t chunkLength = 0;
    int64_t m_remaining = 0;
};

}  // namespace kxshare
