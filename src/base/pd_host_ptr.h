#pragma once
// Owning pointers to memory from the host allocator (strings and arrays that
// are not growable lists).

#include <memory>

#include "velmor/kelvane.h"

struct PD_HOST_FREE {
    void operator()(void* p) const { KlvFree(p); }
};

template <class T>
using PD_HOST_PTR = std::unique_ptr<T, PD_HOST_FREE>;
