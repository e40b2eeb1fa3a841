#include "api/pd_handles.h"

#include <map>
#include <new>

#include "objects/pd_pool.h"

namespace {

std::map<uint32_t, PD_DOC*>& handleTable()
{
    static std::map<uint32_t, PD_DOC*> table;
    return table;
}

uint32_t g_dwNextHandle = 1;

} // namespace

uint32_t registerDocument(PD_DOC* pDoc)
{
    std::map<uint32_t, PD_DOC*>& table = handleTable();
    // Skip 0 and numbers still in use after a wrap of the counter.
    while (g_dwNextHandle == 0 || table.count(g_dwNextHandle))
        ++g_dwNextHandle;
    uint32_t dwHandle = g_dwNextHandle++;
    try {
        table[dwHandle] = pDoc;
    } catch (const std::bad_alloc&) {
        pdThrowNoMemory();
    }
    return dwHandle;
}

PD_DOC* documentOf(uint32_t dwHandle)
{
    if (dwHandle == 0)
        return nullptr;
    std::map<uint32_t, PD_DOC*>& table = handleTable();
    auto it = table.find(dwHandle);
    return it == table.end() ? nullptr : it->second;
}

PD_DOC* unregisterDocument(uint32_t dwHandle)
{
    std::map<uint32_t, PD_DOC*>& table = handleTable();
    auto it = table.find(dwHandle);
    if (dwHandle == 0 || it == table.end())
        return nullptr;
    PD_DOC* pDoc = it->second;
    table.erase(it);
    return pDoc;
}

uint32_t openDocumentCount()
{
    return static_cast<uint32_t>(handleTable().size());
}
