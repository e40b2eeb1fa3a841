/*
 * Grows the blocks behind the growable lists, deletes objects cut from an owning list, and keeps
 * counted arrays of borrowed pointers. Block capacity is recomputed from the element count, so
 * callers must pass the list's true count and its own granule. Shrinking an owning list, clear()
 * included, ends in deleteRange; the counted list frees only its array.
 */
#include "objects/pd_list.h"

#include "objects/pd_obj.h"
#include "velmor/kelvane.h"

void* pdListGrow(void* pArray, uint32_t nOldCount, uint32_t nNewCount, uint32_t nElemSize,
                 uint32_t nGranule)
{
    uint32_t nOldCap = pdListCapacity(nOldCount, nGranule);
    if (nNewCount <= nOldCap && pArray)
        return pArray;
    // Reached only with a null array, which stays null.
    if (nNewCount == 0)
        return pArray;
    // For example, 129 elements at granule 8 make 17 granules, rounded up to 18: room for 144.
    uint64_t nBytes = static_cast<uint64_t>(pdListCapacity(nNewCount, nGranule)) * nElemSize;
    if (nBytes > 0xFFFFFFFFu)
        pdThrowNoMemory();
    void* pNew = KlvReallocate(pArray, static_cast<uint32_t>(nBytes), 0);
    if (!pNew)
        pdThrowNoMemory();
    return pNew;
}

void pdListFree(void* pArray)
{
    KlvFree(pArray);
}

PD_OBJ_LIST::~PD_OBJ_LIST()
{
    for (uint32_t i = m_nCount; i > 0; --i)
        delete m_pItems[i - 1];
    m_nCount = 0;
}

void PD_OBJ_LIST::resize(uint32_t n)
{
    // Growth leaves the new slots unset; fill them before anything can delete them.
    if (n >= m_nCount) {
        PD_LIST<CPD_OBJ*>::resize(n);
        return;
    }
    deleteRange(n, m_nCount - n);
}

void PD_OBJ_LIST::deleteRange(uint32_t i, uint32_t n)
{
    if (i >= m_nCount)
        return;
    // Subtracting avoids the overflow that i + n could have.
    if (n > m_nCount - i)
        n = m_nCount - i;
    // Take the range out first, so that a destructor reaching this list sees it whole.
    for (uint32_t k = 0; k < n; ++k) {
        CPD_OBJ* pObj = m_pItems[i + k];
        m_pItems[i + k] = nullptr;
        delete pObj;
    }
    // With 5 elements, i = 1 and n = 2, the last two move to slot 1.
    std::memmove(m_pItems + i, m_pItems + i + n, (m_nCount - i - n) * sizeof(CPD_OBJ*));
    m_nCount -= n;
}

void PD_OBJ_LIST::add(CPD_OBJ* pObj)
{
    pdPushOwned<CPD_OBJ>(*this, pObj);
}

CPD_OBJ* PD_OBJ_LIST::detach(uint32_t i)
{
    // Null can also mean a stored null.
    if (i >= m_nCount)
        return nullptr;
    CPD_OBJ* pObj = m_pItems[i];
    std::memmove(m_pItems + i, m_pItems + i + 1, (m_nCount - i - 1) * sizeof(CPD_OBJ*));
    --m_nCount;
    return pObj;
}

static PD_POOL s_countedListPool(sizeof(PD_COUNTED_LIST));

PD_COUNTED_LIST* PD_COUNTED_LIST::create()
{
    PD_COUNTED_LIST* pList = static_cast<PD_COUNTED_LIST*>(s_countedListPool.take());
    pList->nCount = 0;
    pList->ppItems = nullptr;
    return pList;
}

void PD_COUNTED_LIST::release(PD_COUNTED_LIST* pList)
{
    if (!pList)
        return;
    KlvFree(pList->ppItems);
    s_countedListPool.give(pList);
}

void PD_COUNTED_LIST::append(CPD_OBJ* pObj)
{
    uint64_t nBytes = (static_cast<uint64_t>(nCount) + 1) * sizeof(CPD_OBJ*);
    if (nBytes > 0xFFFFFFFFu)
        pdThrowNoMemory();
    void* pNew = KlvReallocate(ppItems, static_cast<uint32_t>(nBytes), 0);
    if (!pNew)
        pdThrowNoMemory();
    // Reached only after success, so a throw leaves the list unchanged.
    ppItems = static_cast<CPD_OBJ**>(pNew);
    ppItems[nCount++] = pObj;
}

bool PD_COUNTED_LIST::contains(const CPD_OBJ* pObj) const
{
    for (uint32_t i = 0; i < nCount; ++i)
        if (ppItems[i] == pObj)
            return true;
    return false;
}
