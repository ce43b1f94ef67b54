#pragma once
// The allocation interface the scalers allocate through.
#include <stddef.h>

namespace imgconvert {

class IMemAlloc {
public:
    // Memory of at least size bytes, or null.
    virtual void* Alloc(size_t size) = 0;
    virtual void Free(void* memory) = 0;
    virtual ~IMemAlloc() = default;
};

// 16-byte-aligned memory from the C library. Thread-safe.
class CMemAlloc : public IMemAlloc {
public:
    void* Alloc(size_t size) override;
    void Free(void* memory) override;
};

}  // namespace imgconvert
