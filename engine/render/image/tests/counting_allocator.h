#pragma once
// A buffer allocator for tests: counts what goes through the interface and
// can be told to fail.
#include <cstdlib>

#include "engine/render/image/generic_buffer.h"

class CountingAllocator : public TRMediaPlayerAllocator {
public:
    void* allocate(int64_t size) override {
        ++plain;
        return fail ? nullptr : std::malloc(size_t(size));
    }
    void free(void* memory) override {
        ++plainFreed;
        std::free(memory);
    }
    void* allocateAligned(int64_t size, int64_t alignment) override {
        ++aligned;
        void* p = nullptr;
        return fail || posix_memalign(&p, size_t(alignment), size_t(size)) ? nullptr : p;
    }
    void freeAligned(void* memory) override {
        ++alignedFreed;
        std::free(memory);
    }
    int plain = 0, plainFreed = 0, aligned = 0, alignedFreed = 0;
    bool fail = false;
};
