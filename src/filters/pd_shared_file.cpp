/*
 * Shares one open file among readers of the same path, using a linked list and a hold count.
 * acquire finds or opens the entry, readAt serves any holder, and each acquire needs one release.
 */
#include "filters/pd_shared_file.h"

#include <climits>
#include <cstring>
#include <new>

#include "objects/pd_pool.h"
#include "velmor/kelvane.h"

namespace {

// The files held now; rarely more than the document itself.
PD_SHARED_FILE* g_pOpenFiles = nullptr;

} // namespace

PD_SHARED_FILE* PD_SHARED_FILE::acquire(const char* pszPath)
{
    for (PD_SHARED_FILE* p = g_pOpenFiles; p; p = p->m_pNext) {
        if (std::strcmp(p->m_pszPath, pszPath) == 0) {
            ++p->m_nHolds;
            return p;
        }
    }
    size_t nLength = std::strlen(pszPath);
    if (nLength >= 0xFFFFFFFFu)
        pdThrowNoMemory();
    char* pszCopy = static_cast<char*>(KlvAllocate(0, static_cast<uint32_t>(nLength + 1)));
    if (!pszCopy)
        pdThrowNoMemory();
    std::memcpy(pszCopy, pszPath, nLength + 1);
    PD_SHARED_FILE* pFile = new (std::nothrow) PD_SHARED_FILE;
    if (!pFile) {
        KlvFree(pszCopy);
        pdThrowNoMemory();
    }
    // The path is attached before Open so that the delete on failure frees it too. The entry joins
    // the list after a successful open, so a failed one is not found later.
    pFile->m_pszPath = pszCopy;
    try {
        pFile->m_file.Open(pszPath, CFMStreamExcp::MODE_READ_EXISTING);
    } catch (...) {
        delete pFile;
        throw;
    }
    pFile->m_nHolds = 1;
    pFile->m_pNext = g_pOpenFiles;
    g_pOpenFiles = pFile;
    return pFile;
}

void PD_SHARED_FILE::release()
{
    if (--m_nHolds > 0)
        return;
    // The entry must leave the list before it is deleted, or a later acquire would compare against
    // freed memory.
    for (PD_SHARED_FILE** pp = &g_pOpenFiles; *pp; pp = &(*pp)->m_pNext) {
        if (*pp == this) {
            *pp = m_pNext;
            break;
        }
    }
    delete this;
}

PD_SHARED_FILE::~PD_SHARED_FILE()
{
    KlvFree(m_pszPath);
}

uint32_t PD_SHARED_FILE::readAt(uint32_t nPos, void* pBuffer, uint32_t n)
{
    try {
        // Positions are signed 32-bit for the stream: one past 2^31 takes two steps.
        if (nPos > uint32_t(INT32_MAX)) {
            m_file.Seek(INT32_MAX, CFMStreamExcp::ORIGIN_BEGIN);
            m_file.Seek(int32_t(nPos - uint32_t(INT32_MAX)), CFMStreamExcp::ORIGIN_CURRENT);
        } else {
            m_file.Seek(int32_t(nPos), CFMStreamExcp::ORIGIN_BEGIN);
        }
        return m_file.Read(pBuffer, n);
    } catch (const CFMStreamError&) {
        return 0;
    }
}
