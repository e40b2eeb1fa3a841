#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "objects/pd_obj.h"

class CPD_OBJECT_STREAM;
class CPD_PARSER;
class PD_BYTE_SOURCE;
class CPD_SECU_HANDLER;
class CPD_STREAM;

// Entry kinds of a cache node.
enum PD_ENTRY_TYPE {
    PD_ENTRY_IN_USE = 'n',
    PD_ENTRY_FREE = 'f',
    // Compressed in an object stream: the node keeps the stream's object
    // number in nOffset and the index within it in nEnd; the generation is 0.
    PD_ENTRY_COMPRESSED = 'c'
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
// readTrailer, or readXrefStream, along "Prev"; throws PD_ERROR_XREF 6 for a
// damaged section or a "Prev" chain that comes back to a section already
// read), then rebuildXref().
// The document deletes m_pParser and m_pSecuHandler itself (it owns them), may
// delete m_pTrailers earlier (setting it null), and the cache deletes every
// loaded object when it is destroyed.
class PD_OBJ_CACHE {
public:
    enum { BUCKETS = 1024 };
    // Objects loaded inside the loading of another (a stream's indirect Length...)
    // deeper than this fail: a chain of them cannot exhaust the stack.
    enum { MAX_LOAD_DEPTH = 64 };
    // Decoded object streams kept for the lookups that follow.
    enum { OBJSTM_CACHE = 4 };
    // "Extends" links followed when an object is not in its own object stream.
    enum { MAX_EXTENDS = 16 };
    // Entries of cross-reference streams beyond this object number (the
    // format's own limit) are not recorded: a stream whose data expands
    // without end cannot fill memory with nodes.
    enum { MAX_OBJECT_NUMBER = 8388607 };

    PD_OBJ_CACHE();
    virtual ~PD_OBJ_CACHE();

    PD_OBJ_CACHE(const PD_OBJ_CACHE&) = delete;
    PD_OBJ_CACHE& operator=(const PD_OBJ_CACHE&) = delete;

    // ---- cache (lookup and its bookkeeping) ----

    // Records where (number, generation) lies unless that pair is known already.
    void addEntry(uint32_t nNum, uint32_t nGen, uint32_t nOffset, uint8_t bType);
    // Records (number, 0) as member nIndex of object stream nStream, unless
    // that pair is known already.
    void addCompressedEntry(uint32_t nNum, uint32_t nStream, uint32_t nIndex);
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
    // The trailer at m_nTrailerPos into m_pTrailers; reads its "XRefStm" (a
    // hybrid file) and follows "Prev".
    void readTrailer();
    // The cross-reference stream at m_nXrefPos: its entries into the cache,
    // its dictionary into m_pTrailers; follows "Prev". Throws PD_ERROR_XREF
    // when there is no such stream or it is malformed.
    void readXrefStream();
    // The entries of a cross-reference stream into the cache. Data that ends
    // inside an entry or a subsection ends the reading; malformed "W",
    // "Index" or "Size" throw PD_ERROR_XREF.
    void readXrefStreamEntries(CPD_STREAM* pStream);
    // The indirect object at nPos when it is a cross-reference stream (owned
    // by the caller), else null.
    CPD_STREAM* parseXrefStreamAt(uint32_t nPos);
    // Classic sections, or cross-reference streams, until no "Prev" is left.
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

    // A "num gen obj" header a forward search passed: its numbers as read,
    // where it starts and where its "obj" is.
    struct PD_HEADER_FOUND {
        int64_t nNum;
        int64_t nGen;
        uint32_t nStart;
        uint32_t nObjPos;
    };
    // The next header whose "obj" lies in [nPos, nStop); false at nStop or at
    // the end of the file, with *pnEnd where the search stopped.
    bool nextObjectHeader(uint32_t nPos, uint32_t nStop, PD_HEADER_FOUND* pFound, uint32_t* pnEnd);

    // ---- object streams ----

    // The decoded object stream nNum (kept for later lookups; borrowed), or
    // null when that object is missing or not a stream.
    CPD_OBJECT_STREAM* objectStream(uint32_t nNum);
    // Forgets the decoded data of object stream nNum.
    void dropObjectStream(uint32_t nNum);
    // Records every member of object stream nNum that has no node yet.
    void recordObjectStreamMembers(uint32_t nNum);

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
    void loadCompressed(PD_CACHE_NODE* pNode);
    void noteScannedObject(uint32_t nNum, uint32_t nGen);
    void pushTrailer(CPD_OBJ* pTrailer);
    void followPrev(CPD_DICT* pTrailer);
    bool headerMatches(uint32_t nNum, uint32_t nGen);
    CPD_OBJ** rescanFor(uint32_t nNum, uint32_t nGen);
    CPD_OBJ** searchAfterScan(uint32_t nNum, uint32_t nGen);
    [[noreturn]] void throwMissing(uint32_t nNum, uint32_t nGen);
    uint32_t searchForMissing(uint32_t nNum, uint32_t nGen);
    uint32_t readLine(char* szLine);
    void insertTrailer(CPD_OBJ* pTrailer);
    bool atSectionKeyword(int c, uint32_t nStart);

    uint32_t m_nLoadDepth;  // nesting of loadNode
    bool m_bScanning;       // a whole-file scan (rescan or rebuild) is running
    bool m_bRebuilding;     // that scan is rebuildXref: later copies replace loaded ones
    CPD_OBJECT_STREAM* m_apObjStm[OBJSTM_CACHE]; // most recently used first; owned
    int64_t m_nRebuildXrefStm; // header of the last cross-reference stream with "Root" a rebuild found; -1

    // Every header the forward searches for objects without entry passed,
    // and the spans of the file they read (start -> end): the answer depends
    // only on the file's bytes, so a later search through a span already read
    // takes its answer from here. Without it, each stream whose Length object
    // comes later in a damaged file read the file up to that object again.
    struct PD_HEADER_SEEN {
        uint32_t nObjPos;
        uint32_t nStart;
    };
    std::unordered_map<uint64_t, std::vector<PD_HEADER_SEEN>> m_seenHeaders; // by (number << 32 | generation)
    std::map<uint32_t, uint32_t> m_searchedSpans;
    uint32_t m_nSeenCount = 0;
    PD_BYTE_SOURCE* m_pSearchSource = nullptr; // the source those searches read
};
