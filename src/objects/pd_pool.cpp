/*
 * Serves elements from a last-in, first-out free list and allocates a new block only when that
 * list is empty. Returned elements go back on the list, and blocks are freed only once no element
 * is live. At that point give() either releases every block or trims the surplus, depending on
 * whether the pool is closed.
 */
#include "objects/pd_pool.h"

#include "velmor/kelvane.h"

PD_POOL::~PD_POOL()
{
    m_bClosed = true;
    if (m_nLive == 0)
        releaseBlocks();
}

void PD_POOL::releaseBlocks()
{
    void* pBlock = m_pBlocks;
    while (pBlock) {
        // The link lies inside the block, so it must be read before the block is freed.
        void* pNext = *static_cast<void**>(pBlock);
        KlvFree(pBlock);
        pBlock = pNext;
    }
    m_pBlocks = nullptr;
    m_pFree = nullptr;
    m_nBlocks = 0;
}

void PD_POOL::trimToReserve()
{
    // Every element is free: keep the newest RESERVE_BLOCKS blocks, give the
    // others back and thread the free list through what stays.
    const uint32_t nHeader = 8 > sizeof(void*) ? 8 : static_cast<uint32_t>(sizeof(void*));
    void* pBlock = m_pBlocks;
    void* pFree = nullptr;
    for (uint32_t n = 0; pBlock && n < RESERVE_BLOCKS; ++n) {
        uint8_t* pFirst = static_cast<uint8_t*>(pBlock) + nHeader;
        // Pushing from last to first leaves each block's elements in ascending address order on
        // the list.
        for (int i = BLOCK_ELEMENTS; i-- > 0;) {
            *reinterpret_cast<void**>(pFirst + i * m_nElemSize) = pFree;
            pFree = pFirst + i * m_nElemSize;
        }
        void** ppNext = static_cast<void**>(pBlock);
        pBlock = *ppNext;
        if (n + 1 == RESERVE_BLOCKS)
            *ppNext = nullptr;
    }
    while (pBlock) {
        void* pNext = *static_cast<void**>(pBlock);
        KlvFree(pBlock);
        pBlock = pNext;
    }
    m_pFree = pFree;
    // Holds because give() calls this only with more than RESERVE_BLOCKS blocks.
    m_nBlocks = RESERVE_BLOCKS;
}

void* PD_POOL::take()
{
    if (!m_pFree) {
        // One header word (block chain) followed by four elements; the header is
        // padded to 8 bytes so that doubles in the elements stay aligned.
        const uint32_t nHeader = 8 > sizeof(void*) ? 8 : static_cast<uint32_t>(sizeof(void*));
        // With 8-byte pointers and 24-byte elements this is 8 + 24 * 4 = 104 bytes, with elements
        // at offsets 8, 32, 56 and 80.
        uint8_t* pBlock = static_cast<uint8_t*>(
            KlvAllocate(0, nHeader + m_nElemSize * BLOCK_ELEMENTS));
        if (!pBlock)
            pdThrowNoMemory();
        *reinterpret_cast<void**>(pBlock) = m_pBlocks;
        m_pBlocks = pBlock;
        ++m_nBlocks;
        uint8_t* pFirst = pBlock + nHeader;
        for (int i = 0; i < BLOCK_ELEMENTS; ++i) {
            void* pNext = i + 1 < BLOCK_ELEMENTS ? pFirst + (i + 1) * m_nElemSize : nullptr;
            *reinterpret_cast<void**>(pFirst + i * m_nElemSize) = pNext;
        }
        m_pFree = pFirst;
    }
    void* pElem = m_pFree;
    m_pFree = *static_cast<void**>(pElem);
    ++m_nLive;
    return pElem;
}

void PD_POOL::give(void* pElem)
{
    if (!pElem)
        return;
    *static_cast<void**>(pElem) = m_pFree;
    m_pFree = pElem;
    --m_nLive;
    // Both calls below need zero live elements: one frees the elements' memory, the other
    // overwrites their first words.
    if (m_nLive == 0) {
        if (m_bClosed)
            releaseBlocks();
        else if (m_nBlocks > RESERVE_BLOCKS)
            trimToReserve();
    }
}
