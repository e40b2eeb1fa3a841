#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "objects/pd_pool.h"

class CPD_OBJ;

// Shared growth code of the growable lists: the capacity is never stored, it is
// the count rounded up to the list's granule (8 elements, 16 for byte lists), and for long
// lists to a step of an eighth of their size or more (see pdListGrow).
void* pdListGrow(void* pArray, uint32_t nOldCount, uint32_t nNewCount, uint32_t nElemSize,
                 uint32_t nGranule); // throws PD_STATUS_NO_MEMORY
void pdListFree(void* pArray);

// The capacity of a list of n elements, a multiple of the granule g: up to
// 8 granules, n rounded up to the granule; beyond, in units of g, m between
// 2^e and 2^(e+1) rounds up to a multiple of 2^(e-3). The capacities form one
// fixed set, so every count up to a capacity gives that same capacity (the
// block is never smaller than the count's capacity), and a list that grows
// one element at a time is reallocated a few dozen times over its life, not
// once every granule: an allocator that moves the block on every
// reallocation would otherwise copy it quadratically often (a page's letters,
// appended one at a time, went through 56 reallocations from 64 to 512).
inline uint32_t pdListCapacity(uint32_t n, uint32_t nGranule)
{
    uint64_t m = (static_cast<uint64_t>(n) + nGranule - 1) / nGranule;
    if (m > 8) {
        // 2^(e-3) for the e with 2^e <= m < 2^(e+1); every append asks.
        int e = 63 - __builtin_clzll(m);
        uint64_t nStep = uint64_t(1) << (e - 3);
        m = (m + nStep - 1) & ~(nStep - 1); // a power of two: no division on every append
    }
    uint64_t nCap = m * nGranule;
    return nCap > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(nCap);
}

// Growable array of plain records (bytes, 32-bit values, letters...) in memory
// from the host allocator. New elements are left unset.
template <class T>
class PD_LIST {
    static_assert(std::is_trivially_copyable<T>::value, "PD_LIST holds plain records");

public:
    enum { GRANULE = sizeof(T) == 1 ? 16 : 8 };

    PD_LIST() : m_pItems(nullptr), m_nCount(0) {}
    virtual ~PD_LIST() { pdListFree(m_pItems); }

    PD_LIST(const PD_LIST&) = delete;
    PD_LIST& operator=(const PD_LIST&) = delete;

    // Address of the first of n new elements at the end.
    virtual T* append(uint32_t n)
    {
        uint32_t nOld = m_nCount;
        reserveFor(nOld, n);
        m_nCount = nOld + n;
        return m_pItems + nOld;
    }
    // Moves the elements from i on up by n; returns the address of element i.
    // An index beyond the end appends.
    virtual T* insertAt(uint32_t i, uint32_t n)
    {
        if (i >= m_nCount)
            return append(n);
        uint32_t nOld = m_nCount;
        reserveFor(nOld, n);
        std::memmove(m_pItems + i + n, m_pItems + i, (nOld - i) * sizeof(T));
        m_nCount = nOld + n;
        return m_pItems + i;
    }
    virtual void resize(uint32_t n)
    {
        if (n > m_nCount)
            append(n - m_nCount);
        else
            m_nCount = n;
    }

    uint32_t count() const { return m_nCount; }
    T* items() { return m_pItems; }
    const T* items() const { return m_pItems; }
    T& operator[](uint32_t i) { return m_pItems[i]; }
    const T& operator[](uint32_t i) const { return m_pItems[i]; }
    void push(const T& value) { *append(1) = value; }
    void clear() { resize(0); }

protected:
    void reserveFor(uint32_t nOld, uint32_t n)
    {
        if (n > 0xFFFFFFFFu - nOld)
            pdThrowNoMemory();
        // Appends within the block never leave the header. A block, once
        // made, holds a granule at least, whatever the count fell to since
        // (a cleared operand stack pushed its first operand through realloc).
        if (m_pItems && (nOld + n <= pdListCapacity(nOld, GRANULE) || nOld + n <= GRANULE))
            return;
        m_pItems = static_cast<T*>(
            pdListGrow(m_pItems, nOld, nOld + n, static_cast<uint32_t>(sizeof(T)), GRANULE));
    }

    T* m_pItems;
    uint32_t m_nCount;
};

// Appends p to a list that owns its elements; deletes p when the list cannot grow.
template <class T>
void pdPushOwned(PD_LIST<T*>& list, T* p)
{
    try {
        list.push(p);
    } catch (...) {
        delete p;
        throw;
    }
}

// Owning list of object pointers (nulls allowed): array elements, trailers.
class PD_OBJ_LIST : public PD_LIST<CPD_OBJ*> {
public:
    PD_OBJ_LIST() {}
    ~PD_OBJ_LIST() override;
    void resize(uint32_t n) override; // deletes the elements cut off
    // Deletes the elements [i, i + n) and closes the gap.
    virtual void deleteRange(uint32_t i, uint32_t n);

    // Takes element i out of the list without deleting it.
    CPD_OBJ* detach(uint32_t i);
    // Appends pObj, which the list then owns; deletes it when the list cannot grow.
    void add(CPD_OBJ* pObj);
};

// Count-and-array list of borrowed object pointers, growing by one element per
// append (dictionary key lists, font scans). Made and released through the
// functions below; the object itself comes from its own pool.
struct PD_COUNTED_LIST {
    uint32_t nCount;
    CPD_OBJ** ppItems;

    static PD_COUNTED_LIST* create();             // throws PD_STATUS_NO_MEMORY
    static void release(PD_COUNTED_LIST* pList);  // null is allowed; the items are borrowed
    void append(CPD_OBJ* pObj);                   // throws PD_STATUS_NO_MEMORY
    bool contains(const CPD_OBJ* pObj) const;
};
