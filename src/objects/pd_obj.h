#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pd_error.h"
#include "objects/pd_list.h"
#include "objects/pd_pool.h"

class PD_OBJ_CACHE;

// Kind codes returned by CPD_OBJ::kind(). The PDF null has no object: it is a
// null CPD_OBJ* wherever a value may stand.
enum PD_OBJ_KIND {
    PD_KIND_OBJ = 0,
    PD_KIND_BOOL = 1,
    PD_KIND_INT = 2,
    PD_KIND_REAL = 3,
    PD_KIND_STRING = 4,
    PD_KIND_NAME = 5,
    PD_KIND_ARRAY = 6,
    PD_KIND_DICT = 7,
    PD_KIND_STREAM = 8,  // CPD_STREAM, filters/pd_stream.h
    PD_KIND_REF = 9,
    PD_KIND_FONT = 10,   // CPD_FONT and its classes
    PD_KIND_KEYWORD = 11
};

// Root of every PDF value. Each class names its kind as KIND so that getAs<T>
// can check it; pooled classes allocate through PD_DECLARE_POOLED.
class CPD_OBJ {
public:
    enum { KIND = PD_KIND_OBJ };

    CPD_OBJ() {}
    CPD_OBJ(const CPD_OBJ&) = delete;
    CPD_OBJ& operator=(const CPD_OBJ&) = delete;

    // The object itself; a reference returns the object its cache holds.
    virtual CPD_OBJ* resolve() { return this; }
    // Drops the indirect objects this value reaches from their cache.
    virtual void unload() {}
    virtual ~CPD_OBJ() {}
    virtual int kind() const { return PD_KIND_OBJ; }
};

// Resolves pValue and hands it out as T; a null value or one of another kind
// throws 0, so a malformed file is reported instead of misread.
template <class T>
T* getAs(CPD_OBJ* pValue)
{
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    if (!pObj || pObj->kind() != T::KIND)
        pdThrowMalformed();
    return static_cast<T*>(pObj);
}

// As getAs, but null instead of throwing for a null value or another kind.
// Resolving a reference still throws what the lookup throws.
template <class T>
T* tryAs(CPD_OBJ* pValue)
{
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    if (!pObj || pObj->kind() != T::KIND)
        return nullptr;
    return static_cast<T*>(pObj);
}

// A number: a CPD_INT (converted) or a CPD_REAL, else throws 0.
double getNumber(CPD_OBJ* pValue);
// As getNumber, but false, *pd untouched, for a null value or another kind.
bool tryNumber(CPD_OBJ* pValue, double* pd);
// The value of a CPD_INT, else throws 0.
int32_t getInt(CPD_OBJ* pValue);

// Puts pNew where *ppValue stands and returns the old object (now the caller's).
// For a reference the object in its cache is replaced, loading it first.
CPD_OBJ* replaceResolved(CPD_OBJ** ppValue, CPD_OBJ* pNew);

class CPD_BOOL : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_BOOL)
public:
    enum { KIND = PD_KIND_BOOL };
    explicit CPD_BOOL(bool bValue) : m_bValue(bValue ? 1 : 0) {}
    int kind() const override { return PD_KIND_BOOL; }
    bool value() const { return m_bValue != 0; }

    uint8_t m_bValue;
};

class CPD_INT : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_INT)
public:
    enum { KIND = PD_KIND_INT };
    explicit CPD_INT(int32_t nValue) : m_nValue(nValue) {}
    int kind() const override { return PD_KIND_INT; }
    int32_t value() const { return m_nValue; }

    int32_t m_nValue;
};

class CPD_REAL : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_REAL)
public:
    enum { KIND = PD_KIND_REAL };
    explicit CPD_REAL(double dValue) : m_dValue(dValue) {}
    int kind() const override { return PD_KIND_REAL; }
    double value() const { return m_dValue; }

    double m_dValue;
};

// Bytes (NULs allowed) copied into host memory, with an uncounted NUL after them.
class CPD_STRING : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_STRING)
public:
    enum { KIND = PD_KIND_STRING };
    CPD_STRING(const void* pData, uint32_t nLength); // throws PD_STATUS_NO_MEMORY
    explicit CPD_STRING(const char* szText);         // the bytes up to the NUL
    ~CPD_STRING() override;
    int kind() const override { return PD_KIND_STRING; }

    uint32_t length() const { return m_nLength; }
    uint8_t* data() { return m_pData; }
    const uint8_t* data() const { return m_pData; }
    const char* text() const { return reinterpret_cast<const char*>(m_pData); }

    // Same length and bytes.
    bool equals(const CPD_STRING* pOther) const;
    bool equals(const void* pData, uint32_t nLength) const;
    // The data up to its first NUL equals szText.
    bool equalsText(const char* szText) const;
    // Cuts the data to its first nLength bytes (a longer length changes nothing).
    void shrink(uint32_t nLength)
    {
        if (nLength < m_nLength) {
            m_nLength = nLength;
            m_pData[nLength] = 0;
        }
    }

private:
    // Short texts (most names, the pieces of text arrays) live in the object
    // itself: one allocation and one free fewer for each.
    enum { SHORT_SIZE = 12 };
    void assign(const void* pData, uint32_t nLength);

    uint32_t m_nLength;
    uint8_t m_abShort[SHORT_SIZE];
    uint8_t* m_pData; // m_abShort, or from the host allocator; NUL after the data
};

// A name without its '/' and with its '#xx' escapes decoded.
class CPD_NAME : public CPD_STRING {
    PD_DECLARE_POOLED(CPD_NAME)
public:
    enum { KIND = PD_KIND_NAME };
    CPD_NAME(const void* pData, uint32_t nLength) : CPD_STRING(pData, nLength) {}
    explicit CPD_NAME(const char* szText) : CPD_STRING(szText) {}
    int kind() const override { return PD_KIND_NAME; }
};

class CPD_ARRAY : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_ARRAY)
public:
    enum { KIND = PD_KIND_ARRAY };
    CPD_ARRAY() {}
    int kind() const override { return PD_KIND_ARRAY; }
    void unload() override; // last element to first, nulls skipped

    uint32_t count() const { return m_items.count(); }
    CPD_OBJ* at(uint32_t i) const { return i < m_items.count() ? m_items[i] : nullptr; } // borrowed
    CPD_OBJ** slotAt(uint32_t i) { return i < m_items.count() ? &m_items[i] : nullptr; }
    void append(CPD_OBJ* pObj) { m_items.push(pObj); } // takes ownership; null allowed
    PD_OBJ_LIST& items() { return m_items; }

    // The first four elements as numbers; fewer than four or a non-number throws 0.
    void getRect(double adRect[4]) const;

    PD_OBJ_LIST m_items;
};

// Dictionary entry: a circular doubly linked list node of one bucket.
struct PD_DICT_LINK {
    PD_DICT_LINK* pNext;
    PD_DICT_LINK* pPrev;
};

struct PD_DICT_ENTRY : PD_DICT_LINK {
    CPD_NAME* pKey;  // owned
    CPD_OBJ* pValue; // owned, null for the PDF null
};

class CPD_DICT : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_DICT)
public:
    enum { KIND = PD_KIND_DICT, BUCKETS = 16 };
    CPD_DICT() : m_pBuckets(nullptr) {}
    ~CPD_DICT() override;
    int kind() const override { return PD_KIND_DICT; }
    void unload() override; // bucket 15 down to 0

    static uint8_t dictHash(const void* pKey, uint32_t nLength);

    // Borrowed value, null when absent. With duplicate keys the first inserted wins.
    CPD_OBJ* getKey(const void* pKey, uint32_t nLength) const;
    CPD_OBJ* getKey(const char* szKey) const;
    bool hasKey(const char* szKey) const;
    // Address of the value field of the entry (for replaceResolved), null when absent.
    CPD_OBJ** getKeySlot(const void* pKey, uint32_t nLength);
    CPD_OBJ** getKeySlot(const char* szKey);
    // Removes the entry and deletes its key; the value is the caller's now.
    CPD_OBJ* takeKey(const void* pKey, uint32_t nLength);
    CPD_OBJ* takeKey(const char* szKey);
    // Adds an entry owning both (no check for an existing one). On a memory
    // failure both are deleted and 64 is thrown.
    void insertKey(CPD_NAME* pKey, CPD_OBJ* pValue);
    void insertKey(const char* szKey, CPD_OBJ* pValue);
    uint32_t entryCount() const;
    // New list of the keys (borrowed) in enumeration order: bucket 15 down to 0,
    // in a bucket the first inserted entry, then the others newest first.
    // Release with PD_COUNTED_LIST::release.
    PD_COUNTED_LIST* keyList() const;

    // Entries in enumeration order; fn(PD_DICT_ENTRY*) may not change the dictionary.
    template <class F>
    void forEach(F fn) const
    {
        if (!m_pBuckets)
            return;
        for (int b = BUCKETS - 1; b >= 0; --b)
            for (PD_DICT_LINK* p = m_pBuckets[b].pNext; p != &m_pBuckets[b]; p = p->pNext)
                fn(static_cast<PD_DICT_ENTRY*>(p));
    }

    PD_DICT_LINK* m_pBuckets; // 16 heads, ordinary allocation, made with the first entry

private:
    PD_DICT_ENTRY* findEntry(const void* pKey, uint32_t nLength) const;
};

// Indirect reference: resolves through the cache of the document that parsed it.
class CPD_REF : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_REF)
public:
    enum { KIND = PD_KIND_REF };
    CPD_REF(PD_OBJ_CACHE* pDoc, uint32_t nNum, uint32_t nGen)
        : m_pDoc(pDoc), m_nNum(nNum), m_nGen(nGen)
    {
    }
    int kind() const override { return PD_KIND_REF; }
    // The cached object (loaded on demand); throws 0 when it cannot be found.
    CPD_OBJ* resolve() override;
    // Takes the object out of the cache, unloads and deletes it.
    void unload() override;

    PD_OBJ_CACHE* m_pDoc; // the document (PD_DOC derives from PD_OBJ_CACHE)
    uint32_t m_nNum;
    uint32_t m_nGen;
};

// Marks an operator keyword met by the parser in content mode.
class CPD_KEYWORD : public CPD_OBJ {
    PD_DECLARE_POOLED(CPD_KEYWORD)
public:
    enum { KIND = PD_KIND_KEYWORD };
    CPD_KEYWORD() {}
    int kind() const override { return PD_KIND_KEYWORD; }
};
