#pragma once

#include <cstdint>
#include <memory>

class CPD_DICT;
class CPD_STREAM_BASE;
class PD_OBJ_CACHE;

// Reads the cross-reference data of a file into its cache: the header check,
// the classic sections with their trailers, cross-reference streams, and the
// walk from the newest section back along "Prev". The trailers go to the
// cache's trailer list, newest first.
class CPD_XREF_READER {
public:
    // Entries of cross-reference streams beyond this object number (the
    // format's own limit) are not recorded: a stream whose data expands
    // without end cannot fill memory with nodes.
    enum { MAX_OBJECT_NUMBER = 8388607 };

    // The cache it fills (its parser reads the file).
    explicit CPD_XREF_READER(PD_OBJ_CACHE& cache) : m_cache(cache) {}
    CPD_XREF_READER(const CPD_XREF_READER&) = delete;
    CPD_XREF_READER& operator=(const CPD_XREF_READER&) = delete;

    // Header check: 0 header and "startxref" found, 1 not a PDF, 5 empty or only
    // white space, 6 no usable "startxref", 7 no "%%EOF" after it.
    int checkHeader();
    // One classic section at m_nXrefPos into the cache; throws PD_ERROR_XREF.
    void readXrefSection();
    // The trailer at m_nTrailerPos into the trailer list; reads its "XRefStm"
    // (a hybrid file) and follows "Prev".
    void readTrailer();
    // The cross-reference stream at m_nXrefPos: its entries into the cache,
    // its dictionary into the trailer list; follows "Prev". Throws
    // PD_ERROR_XREF when there is no such stream or it is malformed.
    void readXrefStream();
    // The entries of a cross-reference stream into the cache. Data that ends
    // inside an entry or a subsection ends the reading; malformed "W",
    // "Index" or "Size" throw PD_ERROR_XREF.
    void readXrefStreamEntries(CPD_STREAM_BASE* pStream);
    // The indirect object at nPos when it is a cross-reference stream, else null.
    std::unique_ptr<CPD_STREAM_BASE> parseXrefStreamAt(uint32_t nPos);
    // Classic sections, or cross-reference streams, until no "Prev" is left;
    // throws PD_ERROR_XREF for a damaged section or a "Prev" chain that comes
    // back to a section already read.
    void walkXref();

    // The dictionary's "Type" is the name szType.
    static bool hasType(CPD_DICT* pDict, const char* szType);
    // "W": three field widths of at most 8 bytes each, not all zero.
    static bool readWidths(CPD_DICT* pDict, uint32_t anWidth[3]);

    int32_t m_nTrailerPos = -1; // "trailer" of the section just read; -1: nothing more to read
    int32_t m_nStartXref = -1;  // the number after "startxref"
    int32_t m_nXrefPos = -1;    // the next section to read

private:
    uint32_t readLine(char* szLine);
    void followPrev(CPD_DICT* pTrailer);

    PD_OBJ_CACHE& m_cache;
};
