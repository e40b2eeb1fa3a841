/*
 * Implements the PDF value objects: number access, string storage, dictionaries and references
 * into a document's cache. Containers own their direct values, while a reference holds only an
 * object number and generation and asks the cache for the object each time. Unloading walks down
 * through containers and, at each reference, takes the loaded object out of the cache and deletes
 * it. The stack of running unloads and the pool of dictionary entries are shared by all documents.
 */
#include "objects/pd_obj.h"

#include <cstring>
#include <new>

#include "objects/pd_cache.h"
#include "velmor/kelvane.h"

PD_DEFINE_POOLED(CPD_BOOL)
PD_DEFINE_POOLED(CPD_INT)
PD_DEFINE_POOLED(CPD_REAL)
PD_DEFINE_POOLED(CPD_STRING)
PD_DEFINE_POOLED(CPD_NAME)
PD_DEFINE_POOLED(CPD_ARRAY)
PD_DEFINE_POOLED(CPD_DICT)
PD_DEFINE_POOLED(CPD_REF)
PD_DEFINE_POOLED(CPD_KEYWORD)

static PD_POOL s_dictEntryPool(sizeof(PD_DICT_ENTRY));

double getNumber(CPD_OBJ* pValue)
{
    double d;
    if (!tryNumber(pValue, &d))
        pdThrowMalformed();
    return d;
}

bool tryNumber(CPD_OBJ* pValue, double* pd)
{
    // Resolving a reference can throw, so even this variant does not turn every failure into
    // false.
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    if (pObj && pObj->kind() == PD_KIND_INT)
        *pd = static_cast<CPD_INT*>(pObj)->m_nValue;
    else if (pObj && pObj->kind() == PD_KIND_REAL)
        *pd = static_cast<CPD_REAL*>(pObj)->m_dValue;
    else
        return false;
    return true;
}

int32_t getInt(CPD_OBJ* pValue)
{
    return getAs<CPD_INT>(pValue)->m_nValue;
}

// A reference stays where it is and only the cache slot behind it changes, so other references to
// the same object see pNew as well.
CPD_OBJ* replaceResolved(CPD_OBJ** ppValue, CPD_OBJ* pNew)
{
    CPD_OBJ* pValue = *ppValue;
    if (pValue && pValue->kind() == PD_KIND_REF) {
        CPD_REF* pRef = static_cast<CPD_REF*>(pValue);
        if (!pRef->m_pDoc)
            pdThrowMalformed();
        CPD_OBJ** ppSlot = pRef->m_pDoc->lookup(pRef->m_nNum, pRef->m_nGen);
        CPD_OBJ* pOld = *ppSlot;
        *ppSlot = pNew;
        return pOld;
    }
    *ppValue = pNew;
    return pValue;
}

// ---- strings ----

static uint8_t* copyBytes(const void* pData, uint32_t nLength)
{
    // nLength + 1 would wrap to 0 and the copy would overrun the block.
    if (nLength == 0xFFFFFFFFu)
        pdThrowNoMemory();
    uint8_t* p = static_cast<uint8_t*>(KlvAllocate(0, nLength + 1));
    if (!p)
        pdThrowNoMemory();
    if (nLength)
        std::memcpy(p, pData, nLength);
    p[nLength] = 0;
    return p;
}

CPD_STRING::CPD_STRING(const void* pData, uint32_t nLength)
{
    assign(pData, nLength);
}

CPD_STRING::CPD_STRING(const char* szText)
{
    assign(szText, static_cast<uint32_t>(std::strlen(szText)));
}

// Meant for construction only: it overwrites m_pData without freeing an earlier buffer.
void CPD_STRING::assign(const void* pData, uint32_t nLength)
{
    m_nLength = nLength;
    // 11 bytes still fit in the object with their NUL; 12 go to the host allocator.
    if (nLength < SHORT_SIZE) {
        if (nLength)
            std::memcpy(m_abShort, pData, nLength);
        m_abShort[nLength] = 0;
        m_pData = m_abShort;
        return;
    }
    m_pData = copyBytes(pData, nLength);
}

CPD_STRING::~CPD_STRING()
{
    // The pointer, not the length, tells where the bytes live: shrink can make an allocated string
    // short without moving it.
    if (m_pData != m_abShort)
        KlvFree(m_pData);
}

bool CPD_STRING::equals(const CPD_STRING* pOther) const
{
    return pOther && equals(pOther->data(), pOther->length());
}

bool CPD_STRING::equals(const void* pData, uint32_t nLength) const
{
    return nLength == m_nLength && (nLength == 0 || std::memcmp(pData, m_pData, nLength) == 0);
}

bool CPD_STRING::equalsText(const char* szText) const
{
    return std::strcmp(reinterpret_cast<const char*>(m_pData), szText) == 0;
}

// ---- unloading ----

namespace {
// The containers whose unload is running, innermost last. A reference that
// leads back to one of them (an object that reaches itself) leaves it alone:
// deleting it would pull it from under the loop that is walking it. The bound
// also keeps a long chain of references from exhausting the stack; what lies
// beyond it simply stays in the cache.
const uint32_t MAX_UNLOAD_DEPTH = 256;
const CPD_OBJ* s_apUnloading[MAX_UNLOAD_DEPTH];
uint32_t s_nUnloading = 0;

bool isUnloading(const CPD_OBJ* pObj)
{
    for (uint32_t i = 0; i < s_nUnloading; ++i)
        if (s_apUnloading[i] == pObj)
            return true;
    return false;
}

// Pushes a container for the length of its unload. The destructor pops only what was pushed, also
// when an exception passes through, so the stack stays balanced.
struct UnloadScope {
    bool bEntered;
    explicit UnloadScope(const CPD_OBJ* pObj) : bEntered(s_nUnloading < MAX_UNLOAD_DEPTH)
    {
        if (bEntered)
            s_apUnloading[s_nUnloading++] = pObj;
    }
    ~UnloadScope()
    {
        if (bEntered)
            --s_nUnloading;
    }
};
} // namespace

// ---- arrays ----

void CPD_ARRAY::unload()
{
    UnloadScope scope(this);
    if (!scope.bEntered)
        return;
    for (uint32_t i = m_items.count(); i > 0; --i)
        if (m_items[i - 1])
            m_items[i - 1]->unload();
}

// Elements are written as they are converted, so a throw at the third leaves the first two in
// adRect.
void CPD_ARRAY::getRect(double adRect[4]) const
{
    if (m_items.count() < 4)
        pdThrowMalformed();
    for (int i = 0; i < 4; ++i)
        adRect[i] = getNumber(m_items[i]);
}

// ---- dictionaries ----

uint8_t CPD_DICT::dictHash(const void* pKey, uint32_t nLength)
{
    const uint8_t* p = static_cast<const uint8_t*>(pKey);
    uint8_t h = 0;
    // Hashing stops at a NUL, though findEntry compares the full length. The result is folded to
    // 0..15, matching BUCKETS: the key "N" (0x4E) gives h = 0x9C, then 12 ^ 9 = 5.
    for (uint32_t i = 0; i < nLength && p[i]; ++i)
        h = static_cast<uint8_t>((p[i] ^ h) << 1);
    return static_cast<uint8_t>((h & 15) ^ (h >> 4));
}

CPD_DICT::~CPD_DICT()
{
    if (!m_pBuckets)
        return;
    for (int b = 0; b < BUCKETS; ++b) {
        PD_DICT_LINK* pHead = &m_pBuckets[b];
        PD_DICT_LINK* p = pHead->pNext;
        while (p != pHead) {
            PD_DICT_ENTRY* pEntry = static_cast<PD_DICT_ENTRY*>(p);
            // Step on before the entry goes back to the pool.
            p = p->pNext;
            delete pEntry->pKey;
            delete pEntry->pValue;
            s_dictEntryPool.give(pEntry);
        }
    }
    delete[] m_pBuckets;
}

void CPD_DICT::unload()
{
    UnloadScope scope(this);
    if (!scope.bEntered)
        return;
    // The entries and their values stay in place; only the cached objects they refer to are
    // dropped.
    forEach([](PD_DICT_ENTRY* pEntry) {
        if (pEntry->pValue)
            pEntry->pValue->unload();
    });
}

PD_DICT_ENTRY* CPD_DICT::findEntry(const void* pKey, uint32_t nLength) const
{
    if (!m_pBuckets)
        return nullptr;
    PD_DICT_LINK* pHead = &m_pBuckets[dictHash(pKey, nLength)];
    for (PD_DICT_LINK* p = pHead->pNext; p != pHead; p = p->pNext) {
        PD_DICT_ENTRY* pEntry = static_cast<PD_DICT_ENTRY*>(p);
        if (pEntry->pKey->equals(pKey, nLength))
            return pEntry;
    }
    return nullptr;
}

CPD_OBJ* CPD_DICT::getKey(const void* pKey, uint32_t nLength) const
{
    PD_DICT_ENTRY* pEntry = findEntry(pKey, nLength);
    return pEntry ? pEntry->pValue : nullptr;
}

CPD_OBJ* CPD_DICT::getKey(const char* szKey) const
{
    return getKey(szKey, static_cast<uint32_t>(std::strlen(szKey)));
}

bool CPD_DICT::hasKey(const char* szKey) const
{
    // Also true for a key whose value is the PDF null, which getKey cannot tell from an absent
    // one.
    return findEntry(szKey, static_cast<uint32_t>(std::strlen(szKey))) != nullptr;
}

CPD_OBJ** CPD_DICT::getKeySlot(const void* pKey, uint32_t nLength)
{
    PD_DICT_ENTRY* pEntry = findEntry(pKey, nLength);
    // A null result means no entry; a slot that holds null is an entry with the PDF null.
    return pEntry ? &pEntry->pValue : nullptr;
}

CPD_OBJ** CPD_DICT::getKeySlot(const char* szKey)
{
    return getKeySlot(szKey, static_cast<uint32_t>(std::strlen(szKey)));
}

// Null is returned both for an absent key and for a null value. If the key was inserted more than
// once, a remaining duplicate becomes visible to later lookups.
CPD_OBJ* CPD_DICT::takeKey(const void* pKey, uint32_t nLength)
{
    PD_DICT_ENTRY* pEntry = findEntry(pKey, nLength);
    if (!pEntry)
        return nullptr;
    pEntry->pPrev->pNext = pEntry->pNext;
    pEntry->pNext->pPrev = pEntry->pPrev;
    CPD_OBJ* pValue = pEntry->pValue;
    delete pEntry->pKey;
    s_dictEntryPool.give(pEntry);
    return pValue;
}

CPD_OBJ* CPD_DICT::takeKey(const char* szKey)
{
    return takeKey(szKey, static_cast<uint32_t>(std::strlen(szKey)));
}

void CPD_DICT::insertKey(CPD_NAME* pKey, CPD_OBJ* pValue)
{
    PD_DICT_ENTRY* pEntry = nullptr;
    // Both arguments belong to this method from the call on. Everything that can throw happens
    // before the entry is linked, so a failure leaves the existing entries as they were.
    try {
        if (!m_pBuckets) {
            m_pBuckets = new PD_DICT_LINK[BUCKETS];
            // An empty bucket is a head linked to itself, so walks and unlinking need no null
            // checks.
            for (int b = 0; b < BUCKETS; ++b)
                m_pBuckets[b].pNext = m_pBuckets[b].pPrev = &m_pBuckets[b];
        }
        pEntry = static_cast<PD_DICT_ENTRY*>(s_dictEntryPool.take());
    } catch (...) {
        delete pKey;
        delete pValue;
        throw;
    }
    pEntry->pKey = pKey;
    pEntry->pValue = pValue;
    PD_DICT_LINK* pHead = &m_pBuckets[dictHash(pKey->data(), pKey->length())];
    // An empty bucket takes the entry first; later ones go right after the
    // first entry, which gives the enumeration order first, newest, ..., second.
    PD_DICT_LINK* pAfter = pHead->pNext == pHead ? pHead : pHead->pNext;
    // Inserting A, B, C into one bucket gives A, C, B. The old successor must be relinked before
    // pAfter->pNext is overwritten.
    pEntry->pPrev = pAfter;
    pEntry->pNext = pAfter->pNext;
    pAfter->pNext->pPrev = pEntry;
    pAfter->pNext = pEntry;
}

void CPD_DICT::insertKey(const char* szKey, CPD_OBJ* pValue)
{
    CPD_NAME* pKey = nullptr;
    try {
        pKey = new CPD_NAME(szKey);
    } catch (...) {
        delete pValue;
        throw;
    }
    // Outside the try block, because this overload deletes both on failure and the handler above
    // would delete pValue again.
    insertKey(pKey, pValue);
}

uint32_t CPD_DICT::entryCount() const
{
    uint32_t n = 0;
    forEach([&n](PD_DICT_ENTRY*) { ++n; });
    return n;
}

PD_COUNTED_LIST* CPD_DICT::keyList() const
{
    PD_COUNTED_LIST* pList = PD_COUNTED_LIST::create();
    try {
        // The list borrows the keys, so it must not be used for a key after its entry is taken or
        // the dictionary deleted.
        forEach([pList](PD_DICT_ENTRY* pEntry) { pList->append(pEntry->pKey); });
    } catch (...) {
        PD_COUNTED_LIST::release(pList);
        throw;
    }
    return pList;
}

// ---- references ----

CPD_OBJ* CPD_REF::resolve()
{
    if (!m_pDoc)
        pdThrowMalformed(); // parsed where no document can resolve it
    // The slot may hold null, for instance after replaceResolved stored one, so callers test the
    // result.
    return *m_pDoc->lookup(m_nNum, m_nGen);
}

void CPD_REF::unload()
{
    // Looks only for an object that is already loaded; unloading never loads one.
    PD_CACHE_NODE* pNode = m_pDoc ? m_pDoc->findNode(m_nNum, m_nGen) : nullptr;
    if (!pNode || pNode->bState != PD_CACHE_NODE::STATE_LOADED || !pNode->pObj)
        return;
    // Tested before the object is taken: at full depth a container's unload returns at once, and
    // deleting it then would strand what it reaches in the cache.
    if (isUnloading(pNode->pObj) || s_nUnloading >= MAX_UNLOAD_DEPTH)
        return;
    CPD_OBJ* pObj = m_pDoc->takeObject(m_nNum, m_nGen);
    if (pObj) {
        // The object is ours now. It must unload first, while the references it holds still exist
        // to be followed.
        pObj->unload();
        delete pObj;
    }
}
