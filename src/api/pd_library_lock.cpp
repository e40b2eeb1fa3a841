#include "api/pd_library_lock.h"

namespace {

// Made on first use, never destroyed: a call may come during process exit.
std::recursive_mutex& libraryMutex()
{
    static std::recursive_mutex* s_pMutex = new std::recursive_mutex;
    return *s_pMutex;
}

} // namespace

PD_LIBRARY_LOCK::PD_LIBRARY_LOCK()
{
    libraryMutex().lock();
}

PD_LIBRARY_LOCK::~PD_LIBRARY_LOCK()
{
    libraryMutex().unlock();
}
