#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class PD_BYTE_SOURCE;
class PD_OBJ_CACHE;

// The reconstruction of a damaged file over its cache: object headers and
// trailers found by scanning the bytes (every object found is recorded and
// loaded), the rescan after a recorded offset proved wrong, and the forward
// search for the header of an object that has no entry.
class CPD_XREF_REBUILDER {
public:
    // The cache it fills (its parser reads the file).
    explicit CPD_XREF_REBUILDER(PD_OBJ_CACHE& cache) : m_cache(cache) {}
    CPD_XREF_REBUILDER(const CPD_XREF_REBUILDER&) = delete;
    CPD_XREF_REBUILDER& operator=(const CPD_XREF_REBUILDER&) = delete;

    // Finds the next object header from nPos, records and loads its object;
    // returns where scanning stopped (after the object, or the end of the file).
    uint32_t scanObjectAt(uint32_t nPos, uint32_t* pNum, uint32_t* pGen);
    // Scans the whole file for objects and trailers (the trailer list is
    // filled anew); true when a trailer was found.
    bool rebuildXref();
    // Scans the whole file again, after the entries never loaded are dropped,
    // unless a whole-file scan is running already (the caller comes from it).
    void rescan();
    // Position of the header of (number, generation) at or after nPos, or the
    // end-of-file position when there is none.
    uint32_t findObjectHeader(uint32_t nNum, uint32_t nGen, uint32_t nPos);
    // findObjectHeader from the parser's position, through the headers that
    // earlier searches recorded where they already read the file; the parser
    // is left at the answer.
    uint32_t searchForMissing(uint32_t nNum, uint32_t nGen);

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

private:
    bool atSectionKeyword(int c, uint32_t nStart);
    void noteScannedObject(uint32_t nNum, uint32_t nGen);

    PD_OBJ_CACHE& m_cache;
    bool m_bScanning = false;       // a whole-file scan (rescan or rebuild) is running
    bool m_bRebuilding = false;     // that scan is rebuildXref: later copies replace loaded ones
    int64_t m_nRebuildXrefStm = -1; // header of the last cross-reference stream with "Root" a rebuild found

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
