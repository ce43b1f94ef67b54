#pragma once
// One block of sample memory: owned (from an allocator interface or the
// runtime) or borrowed from a caller. Not thread-safe: one owner at a time.
#include <cstdint>

#include "engine/render/image/engine_status.h"

// Where a buffer's own memory comes from when the runtime's allocator is not
// wanted. The four operations in this order: plain allocate and free, aligned
// allocate and free.
class TRMediaPlayerAllocator {
public:
    virtual ~TRMediaPlayerAllocator() = default;
    virtual void* allocate(int64_t size) = 0;
    virtual void free(void* memory) = 0;
    virtual void* allocateAligned(int64_t size, int64_t alignment) = 0;
    virtual void freeAligned(void* memory) = 0;
};

class TRMediaPlayerGenericBuffer {
public:
    TRMediaPlayerGenericBuffer() = default;
    explicit TRMediaPlayerGenericBuffer(TRMediaPlayerAllocator* allocator) : m_allocator(allocator) {}
    ~TRMediaPlayerGenericBuffer();
    TRMediaPlayerGenericBuffer(const TRMediaPlayerGenericBuffer&) = delete;
    TRMediaPlayerGenericBuffer& operator=(const TRMediaPlayerGenericBuffer&) = delete;

    // Makes the buffer hold size bytes. Size 0 changes nothing. Own memory
    // that is large enough and aligned at least as asked is kept (only the
    // used size changes); otherwise it is released and the buffer points at
    // external memory (borrowed, never freed here) or takes new memory
    // (alignment below 1: unaligned). 6 when no memory results (the buffer is
    // then empty), 2 for a negative size or an alignment the runtime cannot
    // give (not a power of two).
    TRStatus allocate(int64_t size, int64_t alignment, void* external = nullptr);
    // Gives own memory back to where it came from, forgets borrowed memory,
    // and clears every field.
    void freeMemory();

    void setAllocator(TRMediaPlayerAllocator* allocator) { m_allocator = allocator; }
    void* getData() const { return m_data; }
    int64_t getCapacity() const { return m_capacity; }
    int64_t getAlignment() const { return m_alignment; }
    int64_t getUsedSize() const { return m_used; }
    bool isBorrowed() const { return m_borrowed; }

private:
    void* m_data = nullptr;
    int64_t m_capacity = 0;
    int64_t m_alignment = 0;
    int64_t m_used = 0;
    bool m_borrowed = false;
    TRMediaPlayerAllocator* m_allocator = nullptr;
    // The allocator that gave the present memory: memory goes back to it even
    // when the interface is swapped meanwhile.
    TRMediaPlayerAllocator* m_source = nullptr;
};
