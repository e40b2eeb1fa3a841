#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#ifndef PD_VOLATILE_KEPT
#define PD_VOLATILE_KEPT 2048
#endif

#include "objects/pd_obj.h"
#include "objects/pd_objstm.h"
#include "objects/pd_rebuild.h"
#include "objects/pd_trailers.h"
#include "objects/pd_xref.h"

class CPD_PARSER;
class CPD_SECU_HANDLER;
class CPD_STREAM_FACTORY;

// Entry kinds of a cache node.
enum PD_ENTRY_TYPE {
    PD_ENTRY_IN_USE = 'n',
    PD_ENTRY_FREE = 'f',
    // Compressed in an object stream: the node keeps the stream's object
    // number in nOffset and the index within it in nEnd; the generation is 0.
    PD_ENTRY_COMPRESSED = 'c'
};

// One indirect object: where it lies and, once loaded, the object itself.
// Nodes are many (one per object of the file, and a large document has
// millions), so they are small: linked through their index within the cache.
struct PD_CACHE_NODE {
    CPD_OBJ* pObj;    // owned; null while not loaded and for the PDF null
    uint32_t nNext;   // the next node of the bucket, PD_OBJ_CACHE::NO_NODE at its end
    uint32_t nNum;
    uint32_t nGen;    // 16-bit value
    uint32_t nOffset; // file offset of the header "num gen obj"
    uint32_t nEnd;    // the offset until loaded; then just after the object (and "endobj")
    uint8_t bType;    // PD_ENTRY_TYPE
    uint8_t bState;   // STATE_*: a loaded null differs from one never loaded
    uint8_t bFlags;   // FLAG_*

    enum { STATE_RECORDED = 0, STATE_LOADING = 1, STATE_LOADED = 2 };
    enum {
        FLAG_VOLATILE = 1, // loaded for a page: PD_OBJ_CACHE::trimVolatile may unload it
        FLAG_QUEUED = 2,   // in the cache's queue of volatile nodes
        FLAG_UNLOADED = 4  // loaded from its place once, and unloaded since: the place is proven
    };
    // Loaded now, or loaded once and unloaded since: everything that treats a
    // loaded object's place as proven treats this one's so too.
    bool wasLoaded() const { return bState == STATE_LOADED || (bFlags & FLAG_UNLOADED); }
};

// The indirect-object cache: where each object lies and, once loaded, the
// object itself, with the parts that read the file structure behind it. The
// cross-reference reader records the entries and trailers, the rebuilder
// scans a damaged file for them; both work on this cache. PD_DOC derives from
// it and drives it from StartRead:
//
//   setStreamFactory(&factory);                    // before the parser is made
//   m_pParser.reset(new CPD_PARSER(this, &m_file));
//   int c = readCrossReferences();                 // header, walk, rebuild: 0 or 1
//   CPD_DICT* pTrailer = newestTrailer();          // "Encrypt", "Root"
//
// or step by step: checkHeader(), then walkXref() (throws PD_ERROR_XREF 6 for
// a damaged section or a "Prev" chain that comes back to a section already
// read), then rebuildXref(). The cache deletes every loaded object when it is
// destroyed.
class PD_OBJ_CACHE {
public:
    // Buckets to begin with; their number doubles as the nodes outgrow it.
    enum { BUCKETS = 1024 };
    enum : uint32_t { NO_NODE = 0xFFFFFFFFu };
    // Objects loaded inside the loading of another (a stream's indirect Length...)
    // deeper than this fail: a chain of them cannot exhaust the stack.
    enum { MAX_LOAD_DEPTH = 64 };
    // "Extends" links followed when an object is not in its own object stream.
    enum { MAX_EXTENDS = 16 };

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
    // Drops every node that holds no loaded object and never held one.
    void purgeUnloaded();
    // Deletes the node's object: the node is as if just recorded.
    void forgetObject(PD_CACHE_NODE* pNode);
    // Deletes every loaded object and every node.
    void clearCache();
    // The node of (number, generation), or null; does not reorder the bucket.
    PD_CACHE_NODE* findNode(uint32_t nNum, uint32_t nGen) const;
    uint32_t nodeCount() const { return m_nLiveNodes; }
    // The node a search of number nNum's bucket meets first, or null.
    PD_CACHE_NODE* bucketFront(uint32_t nNum) const;
    // fn(PD_CACHE_NODE*) for every node; fn may not add or remove nodes.
    template <class F>
    void forEachNode(F fn) const
    {
        for (uint32_t nHead : m_buckets)
            for (uint32_t i = nHead; i != NO_NODE; i = node(i)->nNext)
                fn(node(i));
    }

    // ---- objects of a page ----
    //
    // What a page loads is its own unless something kept across pages reaches
    // it. While a PD_VOLATILE_SCOPE is open, the objects the lookups load are
    // volatile: trimVolatile, run where nothing holds a page's objects (after
    // a page, between two pages of the font scan), unloads the oldest of them
    // beyond a number kept, and the next lookup loads them again from the
    // file. A volatile object that a lookup outside any scope reaches is kept
    // from then on, and so are fonts, objects that hold a font in place (a
    // font dictionary written inline became its font) and object streams.
    // Whatever keeps a pointer to a cache object across pages must have got it
    // outside a scope (the page index), own a copy, or call keepLoaded.

    // Volatile objects trimVolatile keeps unless told otherwise: documents
    // that load fewer never load an object twice. A build may set another
    // (VELMOR_VOLATILE_KEPT).
    enum { VOLATILE_KEPT = PD_VOLATILE_KEPT };
    // Unloads the oldest volatile objects until at most volatileKept() remain.
    void trimVolatile();
    uint32_t volatileKept() const { return m_nVolatileKept; }
    // Fewer kept costs loading objects again; 0 unloads every page's own
    // objects after it (the tests read documents so).
    void setVolatileKept(uint32_t nKept) { m_nVolatileKept = nKept; }
    // Makes the object pValue names (a reference; nothing for a direct value
    // or one not loaded) volatile, as if a scope had loaded it.
    void makeVolatile(CPD_OBJ* pValue);
    // The object pValue names stays loaded until the document closes.
    static void keepLoaded(CPD_OBJ* pValue);
    // pValue is a reference whose object is loaded.
    static bool isLoaded(CPD_OBJ* pValue);
    // Volatile objects loaded and not unloaded yet, at most.
    uint32_t volatileCount() const { return static_cast<uint32_t>(m_volatile.size()); }

    // ---- file structure ----

    // Header check, walk and, when needed, reconstruction: 0 when the file can
    // be read (newestTrailer() may still be null), 1 when it is not a PDF or
    // cannot be recovered, or another _PD_ERROR_TAG value thrown by the walk.
    int readCrossReferences();
    // The steps of readCrossReferences (CPD_XREF_READER, CPD_XREF_REBUILDER).
    int checkHeader() { return m_xref.checkHeader(); }
    void walkXref() { m_xref.walkXref(); }
    bool rebuildXref() { return m_rebuilder.rebuildXref(); }
    // The newest trailer dictionary, or null.
    CPD_DICT* newestTrailer() const { return m_trailers.newest(); }

    CPD_XREF_READER& xref() { return m_xref; }
    CPD_XREF_REBUILDER& rebuilder() { return m_rebuilder; }
    CPD_TRAILER_LIST& trailers() { return m_trailers; }

    // ---- object streams ----

    // The decoded object stream nNum (kept for later lookups; borrowed), or
    // null when that object is missing or not a stream.
    CPD_OBJECT_STREAM* objectStream(uint32_t nNum);
    // Forgets the decoded data of object stream nNum.
    void dropObjectStream(uint32_t nNum) { m_objectStreams.drop(nNum); }
    // Records every member of object stream nNum that has no node yet; with
    // bNewer (a rebuild: later streams hold the newer copies) also moves the
    // compressed entries not loaded yet to this stream.
    void recordObjectStreamMembers(uint32_t nNum, bool bNewer);

    // ---- the parts ----

    // The file-mode parser that reads the file (null before the document
    // opens one).
    CPD_PARSER* parser() const { return m_pParser.get(); }
    // The size of the file the parser reads; 0 without one.
    uint32_t fileSize();
    // Makes the streams the parsers of this cache meet (borrowed): a parser
    // made for the cache takes it then.
    CPD_STREAM_FACTORY* streamFactory() const { return m_pStreamFactory; }
    void setStreamFactory(CPD_STREAM_FACTORY* pFactory) { m_pStreamFactory = pFactory; }

    // ---- fields ----
    std::unique_ptr<CPD_PARSER> m_pParser;            // the file-mode parser
    std::unique_ptr<CPD_SECU_HANDLER> m_pSecuHandler; // null for unencrypted documents

private:
    friend class PD_VOLATILE_SCOPE;
    enum { CHUNK_NODES = 1024 };

    // The node of a reference value, or null.
    static PD_CACHE_NODE* nodeOf(CPD_OBJ* pValue);
    // A node has just been loaded: inside a scope it becomes volatile.
    void noteLoaded(PD_CACHE_NODE* pNode);
    void queueVolatile(PD_CACHE_NODE* pNode);

    PD_CACHE_NODE* node(uint32_t i) const { return &m_nodeChunks[i / CHUNK_NODES][i % CHUNK_NODES]; }
    uint32_t& bucketOf(uint32_t nNum) { return m_buckets[nNum & (m_buckets.size() - 1)]; }
    // A node taken from the free ones or made, linked nowhere yet.
    uint32_t newNode();
    void growBuckets();
    // Searches nNum's bucket and moves the node found to its front.
    PD_CACHE_NODE* findToFront(uint32_t nNum, uint32_t nGen);
    void loadNode(PD_CACHE_NODE* pNode);
    void loadCompressed(PD_CACHE_NODE* pNode);
    bool headerMatches(uint32_t nNum, uint32_t nGen);
    CPD_OBJ** rescanFor(uint32_t nNum, uint32_t nGen);
    CPD_OBJ** searchAfterScan(uint32_t nNum, uint32_t nGen);
    [[noreturn]] void throwMissing(uint32_t nNum, uint32_t nGen);

    CPD_STREAM_FACTORY* m_pStreamFactory = nullptr;
    CPD_TRAILER_LIST m_trailers;
    CPD_OBJSTM_CACHE m_objectStreams;
    CPD_XREF_READER m_xref;
    CPD_XREF_REBUILDER m_rebuilder;
    uint32_t m_nLoadDepth = 0; // nesting of loadNode

    // Nodes in chunks that never move: callers hold the address of a node's
    // object field while other nodes are added.
    std::vector<std::unique_ptr<PD_CACHE_NODE[]>> m_nodeChunks;
    uint32_t m_nMadeNodes = 0;          // nodes [0, m_nMadeNodes) exist
    uint32_t m_nFreeNodes = NO_NODE;    // given back, chained through nNext
    uint32_t m_nLiveNodes = 0;
    std::vector<uint32_t> m_buckets;    // first node of each bucket; a power of two of them
    bool m_bCleared = false;            // clearCache ran: nothing is recorded any more
    uint32_t m_nVolatileDepth = 0;      // open PD_VOLATILE_SCOPEs
    uint32_t m_nVolatileKept = VOLATILE_KEPT;
    std::deque<PD_CACHE_NODE*> m_volatile; // volatile nodes, oldest first (some may be kept since)
};

// While it lives, what the cache's lookups load is volatile (see
// PD_OBJ_CACHE::trimVolatile).
class PD_VOLATILE_SCOPE {
public:
    explicit PD_VOLATILE_SCOPE(PD_OBJ_CACHE& cache) : m_cache(cache) { ++m_cache.m_nVolatileDepth; }
    ~PD_VOLATILE_SCOPE() { --m_cache.m_nVolatileDepth; }
    PD_VOLATILE_SCOPE(const PD_VOLATILE_SCOPE&) = delete;
    PD_VOLATILE_SCOPE& operator=(const PD_VOLATILE_SCOPE&) = delete;

private:
    PD_OBJ_CACHE& m_cache;
};
