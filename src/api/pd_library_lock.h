#pragma once
// One lock for the whole library, held by every exported function that
// touches shared state: the object pools, the installed-font table, the
// FreeType handle, the temporary-file counters, the trace and the handle
// table are process-wide, so calls from several threads take turns. It is
// recursive, so that an export may call another.

#include <mutex>

class PD_LIBRARY_LOCK {
public:
    PD_LIBRARY_LOCK();
    ~PD_LIBRARY_LOCK();
    PD_LIBRARY_LOCK(const PD_LIBRARY_LOCK&) = delete;
    PD_LIBRARY_LOCK& operator=(const PD_LIBRARY_LOCK&) = delete;
};
