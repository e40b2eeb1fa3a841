/* Host memory service: the allocator every growable array of the library uses.
 * A host frees the array that PdGetFonts hands it with KlvFree. */
#ifndef VELMOR_KELVANE_H
#define VELMOR_KELVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns a block of `size` bytes, or null when memory is exhausted. `flags` is always 0. */
void* KlvAllocate(uint32_t flags, uint32_t size);
/* Resizes `block` (null allocates); contents kept up to the smaller size.
 * Returns null for a nonzero size when memory is exhausted; `block` is then untouched. */
void* KlvReallocate(void* block, uint32_t size, uint32_t flags);
/* Releases a block from KlvAllocate or KlvReallocate; null is allowed. */
void KlvFree(void* block);

#ifdef __cplusplus
}
#endif

#endif
