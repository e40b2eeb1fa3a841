#pragma once
// Arrays in host memory owned through std::unique_ptr: the block goes back
// to the host allocator with its owner. Only for plain element types, whose
// blocks are never constructed nor destroyed element by element.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "base/pd_error.h"
#include "velmor/kelvane.h"

struct PD_HOST_FREE
{
    void operator()(void* p) const { KlvFree(p); }
};

template <class T>
using PD_HOST_ARRAY = std::unique_ptr<T[], PD_HOST_FREE>;

// A block of nCount elements (contents unset; one element's room for 0), or
// the no-memory status thrown when the host allocator fails or the size
// does not fit its 32 bits.
template <class T>
PD_HOST_ARRAY<T> newHostArray(size_t nCount)
{
    static_assert(std::is_trivially_copyable<T>::value, "host blocks hold plain elements");
    if (nCount == 0)
        nCount = 1;
    if (nCount > 0xFFFFFFFFu / sizeof(T))
        pdThrowNoMemory();
    void* p = KlvAllocate(0, static_cast<uint32_t>(nCount * sizeof(T)));
    if (!p)
        pdThrowNoMemory();
    return PD_HOST_ARRAY<T>(static_cast<T*>(p));
}

// As newHostArray, every byte 0.
template <class T>
PD_HOST_ARRAY<T> newZeroedHostArray(size_t nCount)
{
    PD_HOST_ARRAY<T> p = newHostArray<T>(nCount);
    std::memset(p.get(), 0, (nCount ? nCount : 1) * sizeof(T));
    return p;
}

// Grows (or shrinks) the block to nCount elements (one for 0), keeping what
// fits; the block stays as it was when the no-memory status is thrown.
template <class T>
void resizeHostArray(PD_HOST_ARRAY<T>& p, size_t nCount)
{
    static_assert(std::is_trivially_copyable<T>::value, "host blocks hold plain elements");
    if (nCount == 0)
        nCount = 1;
    if (nCount > 0xFFFFFFFFu / sizeof(T))
        pdThrowNoMemory();
    void* pNew = KlvReallocate(p.get(), static_cast<uint32_t>(nCount * sizeof(T)), 0);
    if (!pNew)
        pdThrowNoMemory();
    p.release();
    p.reset(static_cast<T*>(pNew));
}

// A copy of a NUL-terminated string in host memory.
inline PD_HOST_ARRAY<char> newHostString(const char* sz)
{
    size_t n = std::strlen(sz);
    PD_HOST_ARRAY<char> p = newHostArray<char>(n + 1);
    std::memcpy(p.get(), sz, n + 1);
    return p;
}

// One plain record in host memory.
template <class T>
using PD_HOST_PTR = std::unique_ptr<T, PD_HOST_FREE>;

// A record (contents unset), or the no-memory status thrown.
template <class T>
PD_HOST_PTR<T> newHostRecord()
{
    static_assert(std::is_trivially_copyable<T>::value, "host blocks hold plain elements");
    void* p = KlvAllocate(0, static_cast<uint32_t>(sizeof(T)));
    if (!p)
        pdThrowNoMemory();
    return PD_HOST_PTR<T>(static_cast<T*>(p));
}
