#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pd_error.h"

// Fixed-size element pool: blocks of four elements from the host allocator, a
// free list threaded through the free elements' first word. Objects are very
// numerous (every number of a content stream is one), so no pooled object ever
// calls the allocator on its own. Pools are process-wide and single-threaded.
class PD_POOL {
public:
    enum { BLOCK_ELEMENTS = 4 };
    // Blocks kept for reuse when every element has come back (the documents
    // that used them are closed); the others go back to the host allocator.
    enum { RESERVE_BLOCKS = 256 };

    // Constant-initialised, so a pool is usable before any dynamic initialiser.
    constexpr explicit PD_POOL(uint32_t nElemSize)
        : m_nElemSize(roundSize(nElemSize)), m_pFree(nullptr), m_pBlocks(nullptr),
          m_nBlocks(0), m_nLive(0), m_bClosed(false)
    {
    }
    // Releases the blocks when every element has come back; otherwise the blocks
    // stay (objects destroyed later at process end still return here safely).
    ~PD_POOL();

    PD_POOL(const PD_POOL&) = delete;
    PD_POOL& operator=(const PD_POOL&) = delete;

    void* take();           // throws PD_STATUS_NO_MEMORY
    void give(void* pElem); // null is allowed

    uint32_t elemSize() const { return m_nElemSize; }
    uint32_t blockCount() const { return m_nBlocks; }
    uint32_t liveCount() const { return m_nLive; }

private:
    static constexpr uint32_t roundSize(uint32_t n)
    {
        return n < sizeof(void*) ? static_cast<uint32_t>(sizeof(void*)) : (n + 7u) & ~7u;
    }
    void releaseBlocks();
    void trimToReserve();

    uint32_t m_nElemSize;
    void* m_pFree;    // first free element
    void* m_pBlocks;  // blocks chained through a header word
    uint32_t m_nBlocks;
    uint32_t m_nLive; // elements handed out and not yet given back
    bool m_bClosed;   // the process is ending: release the blocks once empty
};

// Declares class-specific allocation from the class's own pool. Every pooled
// class (and every pooled subclass) names it once in its body and defines the
// pool with PD_DEFINE_POOLED in its .cpp file.
#define PD_DECLARE_POOLED(cls)                                                        \
public:                                                                               \
    static void* operator new(size_t nSize);                                          \
    static void operator delete(void* p, size_t nSize);                               \
    static PD_POOL& pool();                                                           \
                                                                                      \
private:

// A subclass that does not declare its own pool but is bigger than its base
// (a mistake) still works: such sizes go to ordinary allocation.
#define PD_DEFINE_POOLED(cls)                                                         \
    static PD_POOL s_pool_##cls(sizeof(cls));                                         \
    PD_POOL& cls::pool() { return s_pool_##cls; }                                     \
    void* cls::operator new(size_t nSize)                                             \
    {                                                                                 \
        if (nSize != sizeof(cls))                                                     \
            return ::operator new(nSize);                                             \
        return s_pool_##cls.take();                                                   \
    }                                                                                 \
    void cls::operator delete(void* p, size_t nSize)                                  \
    {                                                                                 \
        if (nSize != sizeof(cls))                                                     \
            ::operator delete(p);                                                     \
        else                                                                          \
            s_pool_##cls.give(p);                                                     \
    }
