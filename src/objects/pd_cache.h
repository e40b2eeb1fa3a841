#pragma once

#include <cstdint>

#include "objects/pd_obj.h"

class CPD_PARSER;
class CPD_SECU_HANDLER;

// Entry kinds of a cache node.
enum PD_ENTRY_TYPE {
    PD_ENTRY_IN_USE = 'n',
    PD_ENTRY_FREE = 'f'
    // Room for a kind "compressed in object stream N at index i": such a node
    // would keep N in nOffset and i in nEnd.
};

struct PD_CACHE_LINK {
    PD_CACHE_LINK* pNext;
    PD_CACHE_LINK* pPrev;
};

// One indirect object: where it lies and, once loaded, the object itself.
struct PD_CACHE_NODE : PD_CACHE_LINK {
    uint32_t nNum;
    uint32_t nGen;    // 16-bit value
    uint32_t nOffset; // file offset of the header "num gen obj"
    uint32_t nEnd;    // the offset until loaded; then just after the object (and "endobj")
    uint8_t bType;    // PD_ENTRY_TYPE
    uint8_t bState;   // STATE_*: a loaded null differs from one never loaded
    CPD_OBJ* pObj;    // owned; null while not loaded and for the PDF null

    enum { STATE_RECORDED = 0, STATE_LOADING = 1, STATE_LOADED = 2 };
};

// The indirect-object cache and the file structure behind it: the header
// check, the cross-reference sections and trailers, and the reconstruction of a
// damaged file. PD_DOC derives from it and drives it from StartRead:
//
//   m_pParser = new CPD_PARSER(this, &m_file);     // the document owns the parser
//   int c = readCrossReferences();                 // header, walk, rebuild: 0 or 1
//   CPD_DICT* pTrailer = newestTrailer();          // "Encrypt", "Root"
//
// or step by step: checkHeader(), then walkXref() (readXrefSection and
// readTrailer along "Prev"; throws PD_ERROR_XREF 6 for a damaged section or a
// "Prev" chain that comes back to a section already read), then rebuildXref().
// The document deletes m_pParser and m_pSecuHandler itself (it owns them), may
// delete m_pTrailers earlier (setting it null), and the cache deletes every
// loaded object when it is destroyed.
class PD_OBJ_CACHE {
public:
    enum { BUCKETS = 1024 };
    // Objects loaded inside the loading of another (a stream's indirect Length...)
    // deeper than this fail: a chain of them cannot exhaust the stack.
    enum { MAX_LOAD_DEPTH = 64 };

    PD_OBJ_CACHE();
    virtual ~PD_OBJ_CACHE();

    PD_OBJ_CACHE(const PD_OBJ_CACHE&) = delete;
    PD_OBJ_CACHE& operator=(const PD_OBJ_CACHE&) = delete;

    // ---- cache (lookup and its bookkeeping) ----

    // Records where (number, generation) lies unless that pair is known already.
    void addEntry(uint32_t nNum, uint32_t nGen, uint32_t nOffset, uint8_t bType);
    // Address of the object field of (number, generation), loading the object
    // first (rescanning the file when its offset is wrong). Throws the integer 0
    // when the object is free or cannot be found.
    CPD_OBJ** lookup(uint32_t nNum, uint32_t nGen);
    // The loaded object of an in-use node, taken out (the caller owns it); null
    // when there is none.
    CPD_OBJ* takeObject(uint32_t nNum, uint32_t nGen);
    // Drops every node that holds no loaded object.
    void purgeUnloaded();
    // Deletes every loaded object and every node.
    void clearCache();
    // The node of (number, generation), or null; does not reorder the bucket.
    PD_CACHE_NODE* findNode(uint32_t nNum, uint32_t nGen) const;
    uint32_t nodeCount() const;

    // ---- file structure ----

    // Header check: 0 header and "startxref" found, 1 not a PDF, 5 empty or only
    // white space, 6 no usable "startxref", 7 no "%%EOF" after it.
    int checkHeader();
    // One classic section at m_nXrefPos into the cache; throws PD_ERROR_XREF.
    void readXrefSection();
    // The trailer at m_nTrailerPos into m_pTrailers; follows "Prev".
    void readTrailer();
    // readXrefSection and readTrailer until no "Prev" is left.
    void walkXref();
    // Header check, walk and, when needed, reconstruction: 0 when the file can
    // be read (newestTrailer() may still be null), 1 when it is not a PDF or
    // cannot be recovered, or another _PD_ERROR_TAG value thrown by the walk.
    int readCrossReferences();
    // The newest trailer dictionary, or null.
    CPD_DICT* newestTrailer() const;

    // ---- reconstruction ----

    // Finds the next object header from nPos, records and loads its object;
    // returns where scanning stopped (after the object, or the end of the file).
    uint32_t scanObjectAt(uint32_t nPos, uint32_t* pNum, uint32_t* pGen);
    // Scans the whole file for objects and trailers; true when a trailer was found.
    bool rebuildXref();
    // Position of the header of (number, generation) at or after nPos, or the
    // end-of-file position when there is none.
    uint32_t findObjectHeader(uint32_t nNum, uint32_t nGen, uint32_t nPos);

    // ---- fields ----
    PD_CACHE_LINK* m_ppBuckets;       // BUCKETS heads, ordinary allocation
    CPD_PARSER* m_pParser;            // file-mode parser; made and deleted by the document
    CPD_SECU_HANDLER* m_pSecuHandler; // null for unencrypted documents; the document's
    PD_OBJ_LIST* m_pTrailers;         // trailer dictionaries, newest first
    int32_t m_nTrailerPos;
    int32_t m_nStartXref;
    int32_t m_nXrefPos;

protected:
    uint32_t fileSize();
    void moveToFront(PD_CACHE_NODE* pNode);
    void loadNode(PD_CACHE_NODE* pNode);
    bool headerMatches(uint32_t nNum, uint32_t nGen);
    CPD_OBJ** rescanFor(uint32_t nNum, uint32_t nGen);
    CPD_OBJ** searchAfterScan(uint32_t nNum, uint32_t nGen);
    [[noreturn]] void throwMissing(uint32_t nNum, uint32_t nGen);
    uint32_t readLine(char* szLine);
    void insertTrailer(CPD_OBJ* pTrailer);
    bool atSectionKeyword(int c, uint32_t nStart);

    uint32_t m_nLoadDepth;  // nesting of loadNode
    bool m_bScanning;       // a whole-file scan (rescan or rebuild) is running
    bool m_bRebuilding;     // that scan is rebuildXref: later copies replace loaded ones
};
