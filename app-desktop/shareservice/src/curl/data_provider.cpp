#include "curl/data_provider.h"

#include <algorithm>
#include <cstring>

#include "app-desktop/shareservice/media_file.h"
#include "quicktime/file_io.h"

namespace kxshare {

size_t StringProvider::read(void* buffer, size_t size, size_t count) {
    const size_t n = std::min(size * count, m_text.size() - m_offset);
    std::memcpy(buffer, m_text.data() + m_offset, n);
    m_offset += n;
    return n;
}

IDataProvider& nullProvider() {
    static nullProvider_t provider;
    return provider;
}

DerivativeDataProvider::~DerivativeDataProvider() {
    if (m_opened && m_mediaFile && m_mediaFile->isUploadFileOpen())
        m_mediaFile->closeUploadFile();
}

bool DerivativeDataProvider::openReader() {
    if (!m_mediaFile || m_mediaFile->openForUpload() != 0)
        return false;
    m_opened = true;
    return true;
}

int64_t DerivativeDataProvider::size() {
    if (!m_mediaFile || m_mediaFile->openForUpload() != 0)
        return 0;
    return static_cast<int64_t>(m_mediaFile->getFileSize());
}

int64_t DerivativeDataProvider::position() {
    if (!openReader())
        return -1;
    auto reader = m_mediaFile->getUploadFile();
    return reader ? static_cast<int64_t>(reader->Tell()) : -1;
}

void DerivativeDataProvider::seek(int64_t offset) {
    if (offset < 0 || !openReader())
        return;
    if (auto reader = m_mediaFile->getUploadFile())
        reader->Seek(offset, 0);
}

size_t DerivativeDataProvider::readFile(void* buffer, size_t length) {
    if (!openReader())
        return 0;
    auto reader = m_mediaFile->getUploadFile();
    if (!reader)
        return 0;
    uint64_t got = 0;
    const uint32_t rc = reader->Read(buffer, length, &got);
    // 1 is a short read at the end of the file.
    return rc == 0 || rc == 1 ? static_cast<size_t>(got) : 0;
}

size_t DerivativeDataProvider::read(void* buffer, size_t size, size_t count) {
    return readFile(buffer, size * count);
}

ChunkDataProvider::ChunkDataProvider(std::shared_ptr<MediaFile> file) : DerivativeDataProvider(std::move(file)) {
    const int64_t whole = DerivativeDataProvider::size();
    chunkLength = m_remaining = whole;
}

void ChunkDataProvider::seek(int64_t offset) {
    DerivativeDataProvider::seek(offset);
    m_remaining = chunkLength;
}

size_t ChunkDataProvider::read(void* buffer, size_t size, size_t count) {
    if (m_remaining <= 0)
        return 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size * count), m_remaining));
    const size_t got = readFile(buffer, want);
    m_remaining -= static_cast<int64_t>(got);
    return got;
}

}  // namespace kxshare
