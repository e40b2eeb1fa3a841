#include "velmor/kelvane.h"

#include <cstdlib>

#define KLV_EXPORT __attribute__((visibility("default")))

extern "C" KLV_EXPORT void* KlvAllocate(uint32_t /*flags*/, uint32_t size)
{
    // A zero-byte request still yields a distinct block, as callers free it.
    return std::malloc(size ? size : 1);
}

extern "C" KLV_EXPORT void* KlvReallocate(void* block, uint32_t size, uint32_t /*flags*/)
{
    if (size == 0) {
        std::free(block);
        return std::malloc(1);
    }
    return std::realloc(block, size);
}

extern "C" KLV_EXPORT void KlvFree(void* block)
{
    std::free(block);
}
