/*
 * Allocates with posix_memalign, whose blocks plain free() releases; a size of 0 becomes one byte.
 */
#include "engine/render/lib-imgconvert/mem_alloc.h"

#include <stdlib.h>

namespace imgconvert {

void* CMemAlloc::Alloc(size_t size) {
    void* memory = nullptr;
    if (posix_memalign(&memory, 16, size ? size : 1) != 0)
        return nullptr;
    return memory;
}

void CMemAlloc::Free(void* memory) { free(memory); }

}  // namespace imgconvert
