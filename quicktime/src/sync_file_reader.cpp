/*
 * Serves byte ranges of a file through a buffer whose reads start and end on block borders. Read
 * lets setReadWindow widen the wanted range and get the memory, then fetches the widened range;
 * dataOffset marks the first wanted byte, so that reader() shows only what was asked for. Open
 * creates and owns a BlockFileIO and takes over its sector size and alignment, while attach uses a
 * file that stays the caller's.
 */
#include "quicktime/sync_file_reader.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace TessarinQuickTime64Atom {

// ---- DataBuffer ----

uint32_t DataBuffer::Allocate(uint64_t size, uint64_t align, void* callerMemory) {
    if (size == 0) return 0;
    if (memory) {
        // Caller memory is always adopted, also where the held block would fit:
        // the caller fills its own memory, and a reused block would leave those
        // bytes unseen.
        if (!borrowed && !callerMemory && capacity >= size && alignment >= align) return 0;
        // The old block goes before a new one is sought, so its bytes are lost even if the
        // allocation below fails.
        release();
    }
    if (callerMemory) {
        memory = static_cast<uint8_t*>(callerMemory);
        borrowed = true;
        capacity = size;
        alignment = align;
        return 0;
    }
    void* block = nullptr;
    if (allocator) {
        block = align ? allocator->allocateAligned(size, align) : allocator->allocate(size);
    } else if (align) {
        // posix_memalign takes no alignment below the size of a pointer, so a smaller one is
        // raised to it.
        if (posix_memalign(&block, size_t(std::max<uint64_t>(align, sizeof(void*))), size_t(size)) != 0)
            block = nullptr;
    } else {
        block = std::malloc(size_t(size));
    }
    if (!block) {
        capacity = 0;
        alignment = 0;
        borrowed = false;
        return 1;
    }
    memory = static_cast<uint8_t*>(block);
    capacity = size;
    alignment = align;
    borrowed = false;
    return 0;
}

uint32_t DataBuffer::release() {
    if (memory && !borrowed) {
        // The stored alignment picks the matching free call, so it must stay what Allocate was
        // given.
        if (allocator)
            alignment ? allocator->freeAligned(memory) : allocator->free(memory);
        else
            std::free(memory);  // posix_memalign's blocks are freed by free as well
    }
    memory = nullptr;
    capacity = 0;
    alignment = 0;
    borrowed = false;
    return 0;
}

uint32_t DataBuffer::setReadWindow(uint64_t count, uint64_t offset, uint32_t blockSize, uint32_t align) {
    if (blockSize == 0) blockSize = 512;
    const uint64_t inBlock = offset % blockSize;
    // Keeps the rounding sum below from wrapping around.
    if (count > UINT64_MAX - inBlock - blockSize) return 1;
    // Rounds up to whole blocks: offset 1000 and count 100 with blocks of 512 give inBlock 488 and
    // 1024 bytes, which Read fetches from file offset 512.
    allocatedLength = (count + inBlock + blockSize - 1) / blockSize * blockSize;
    if (Allocate(allocatedLength, std::max<uint32_t>(align, 512))) return 1;
    dataOffset = inBlock;
    position = 0;
    remaining = int64_t(count);
    length = int64_t(count);
    return 0;
}

MemoryByteReader DataBuffer::reader() const {
    if (!memory) return MemoryByteReader();
    MemoryByteReader r(memory + dataOffset, length);
    r.setPosition(position);
    return r;
}

// ---- SyncFileReader ----

uint32_t SyncFileReader::Open(const std::string& path) {
    Close();
    auto* file = new (std::nothrow) BlockFileIO();
    if (!file) return 1;
    m_file = file;
    m_ownsFile = true;
    // A failed open leaves the object in m_file, where the next Close deletes it.
    if (file->Open(path)) return 1;
    m_blockSize = file->sectorSize();
    m_alignment = file->memoryAlignment();
    return 0;
}

void SyncFileReader::attach(FileIO* file) {
    Close();
    m_file = file;
    m_ownsFile = false;
}

uint32_t SyncFileReader::Close() {
    if (m_file && m_ownsFile) {
        m_file->Close();
        delete m_file;
    }
    m_file = nullptr;
    m_ownsFile = true;
    return 0;
}

uint64_t SyncFileReader::fileSize() const {
    uint64_t size = 0;
    if (m_file) m_file->GetSize(&size);
    return size;
}

// When a step after setReadWindow fails, the buffer already describes the new window without
// holding its bytes, so use reader() only after a return of 0.
uint32_t SyncFileReader::Read(DataBuffer& buffer, uint64_t offset, uint64_t count) {
    if (!m_file) return 1;
    if (!m_file->IsReadable()) return 2;
    if (buffer.setReadWindow(count, offset, m_blockSize, m_alignment)) return 6;
    uint64_t got = 0;
    const uint32_t s = m_file->ReadAt(buffer.memory, buffer.allocatedLength, &got, offset - buffer.dataOffset);
    if (s != 0 && s != 1) return 4;
    // The block reader accepts a read that stops in the last sector; the window
    // must still be covered, or its tail would be stale memory.
    if (got < buffer.dataOffset + count) return 10;
    buffer.position = 0;
    buffer.remaining = int64_t(count);
    buffer.length = int64_t(count);
    return 0;
}

}  // namespace TessarinQuickTime64Atom
