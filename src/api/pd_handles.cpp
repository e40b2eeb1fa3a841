#include "api/pd_handles.h"

#include <map>
#include <new>

#include "doc/pd_doc.h"
#include "objects/pd_pool.h"

namespace {

typedef std::map<uint32_t, std::unique_ptr<PD_DOC>> PD_HANDLE_TABLE;

// Never destroyed: documents a host leaves open are not torn down at exit,
// when the pools, the trace and the temporary folder may already be gone.
PD_HANDLE_TABLE& handleTable()
{
    static PD_HANDLE_TABLE* const s_pTable = new PD_HANDLE_TABLE;
    return *s_pTable;
}

uint32_t g_dwNextHandle = 1;

} // namespace

uint32_t registerDocument(std::unique_ptr<PD_DOC>& pDoc)
{
    PD_HANDLE_TABLE& table = handleTable();
    // Skip 0 and numbers still in use after a wrap of the counter.
    while (g_dwNextHandle == 0 || table.count(g_dwNextHandle))
        ++g_dwNextHandle;
    uint32_t dwHandle = g_dwNextHandle++;
    try {
        // The entry is made before the document moves into it.
        table[dwHandle] = std::move(pDoc);
    } catch (const std::bad_alloc&) {
        pdThrowNoMemory();
    }
    return dwHandle;
}

PD_DOC* documentOf(uint32_t dwHandle)
{
    if (dwHandle == 0)
        return nullptr;
    PD_HANDLE_TABLE& table = handleTable();
    auto it = table.find(dwHandle);
    return it == table.end() ? nullptr : it->second.get();
}

std::unique_ptr<PD_DOC> unregisterDocument(uint32_t dwHandle)
{
    PD_HANDLE_TABLE& table = handleTable();
    auto it = table.find(dwHandle);
    if (dwHandle == 0 || it == table.end())
        return nullptr;
    std::unique_ptr<PD_DOC> pDoc = std::move(it->second);
    table.erase(it);
    return pDoc;
}

uint32_t openDocumentCount()
{
    return static_cast<uint32_t>(handleTable().size());
}
