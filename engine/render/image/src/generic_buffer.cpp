/*
 * Gives a buffer its memory from a caller, an allocator interface or the C runtime, and records
 * which one so that release takes the matching path. Replacing memory releases the old block
 * first, so its contents are lost even when the new request fails.
 */
#include "engine/render/image/generic_buffer.h"

#include <cstdlib>

namespace {

bool isPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

TRMediaPlayerGenericBuffer::~TRMediaPlayerGenericBuffer() { freeMemory(); }

TRStatus TRMediaPlayerGenericBuffer::allocate(int64_t size, int64_t alignment, void* external) {
    if (size == 0) return kTROk;
    if (size < 0) return kTRBadArgument;
    if (!external && alignment >= 1 && !isPowerOfTwo(alignment)) return kTRBadArgument;
    // A 100-byte request on an own block of 4096 bytes sets the used size to 100 and leaves the
    // capacity at 4096.
    if (m_data && !m_borrowed && !external && m_capacity >= size && m_alignment >= alignment) {
        m_used = size;
        return kTROk;
    }
    freeMemory();
    if (external) {
        m_data = external;
        m_borrowed = true;
    } else if (m_allocator) {
        m_data = alignment < 1 ? m_allocator->allocate(size) : m_allocator->allocateAligned(size, alignment);
        m_source = m_allocator;
    } else if (alignment < 1) {
        m_data = std::malloc(size_t(size));
    } else {
        void* p = nullptr;
        // posix_memalign refuses alignments below the pointer size, so 1, 2 or 4 is raised to it.
        const int64_t a = alignment < int64_t(sizeof(void*)) ? int64_t(sizeof(void*)) : alignment;
        if (posix_memalign(&p, size_t(a), size_t(size)) == 0) m_data = p;
    }
    if (!m_data) {
        m_capacity = m_alignment = 0;
        m_borrowed = false;
        m_source = nullptr;
        return kTROutOfMemory;
    }
    m_capacity = m_used = size;
    m_alignment = alignment;
    return kTROk;
}

void TRMediaPlayerGenericBuffer::freeMemory() {
    if (m_data && !m_borrowed) {
        if (m_source) {
            // The recorded alignment repeats the choice made in allocate, so it must be read
            // before it is cleared.
            if (m_alignment <= 0)
                m_source->free(m_data);
            else
                m_source->freeAligned(m_data);
        } else {
            std::free(m_data);  // posix_memalign memory is freed the same way
        }
    }
    m_data = nullptr;
    m_capacity = m_alignment = m_used = 0;
    m_borrowed = false;
    m_source = nullptr;
}
