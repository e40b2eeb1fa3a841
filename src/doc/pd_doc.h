#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/pd_font_usage.h"
#include "content/pd_page_handler.h"
#include "doc/pd_page_tree.h"
#include "filters/pd_stream.h"
#include "host/moska/moska.h"
#include "objects/pd_cache.h"
#include "objects/pd_list.h"
#include "objects/pd_security.h"
#include "velmor/velmor.h"

#ifndef PD_FONT_IDLE_PAGES
#define PD_FONT_IDLE_PAGES 8
#endif
#ifndef PD_FONTS_KEPT
#define PD_FONTS_KEPT 64
#endif

class CPD_FONT;
class PD_SHARED_FILE;

// Releases a count-and-array list (the objects it holds are borrowed).
struct PD_COUNTED_LIST_RELEASE {
    void operator()(PD_COUNTED_LIST* pList) const { PD_COUNTED_LIST::release(pList); }
};

// The object behind a document handle: its file, parser, trailers, catalog,
// security handler and, as its base, the cache of every object loaded from
// the file; plus the results of the last page processed.
class PD_DOC : public PD_OBJ_CACHE {
public:
    // Results of StartRead (or another _PD_ERROR_TAG value thrown by the walk).
    enum { READ_OK = 0, READ_NOT_PDF = 1, READ_ENCRYPTED = 2 };

    PD_DOC();
    ~PD_DOC() override;

    // Opens and indexes the file: header, cross-reference sections (or the
    // scan that rebuilds them), security handler, catalog and page tree.
    // A file that cannot be opened throws the file stream's exception.
    int32_t StartRead(const char* szPath);
    // Takes "Root" out of the newest trailer and finds the page tree (the last
    // steps of StartRead; PdGetPageCount runs them itself for a document whose
    // security handler could not be set up).
    void readCatalog();

    // Replaces the page-tree holder by one holding the catalog's "Pages" value.
    void SetPageTree();
    // The root's "Count" (throws 0 when there is no usable page tree).
    uint32_t getPageCount();

    // Fills m_pFontScan with every distinct font object of every page.
    void buildFontScan();
    // The page count, or a throw when there is no page tree to walk: an open
    // fails on that whether or not it reads the fonts.
    uint32_t checkedPageTotal();
    // Runs the font walk an open put off (FONTS_DEFERRED) before the first
    // call that needs the fonts. A walk that failed throws, then and at every
    // later call, as the open it was put off from would have failed.
    void readDeferredFonts();
    // Adds the fonts of one page's font resources to m_pFontScan.
    void scanPageFonts(CPD_OBJ* pPage);
    // Where a page's own objects may go: after its results are merged, and
    // between two pages of the font scan. A font no page has used for more
    // than m_nFontIdlePages pages, with m_nFontsKept fonts used since, gives
    // back what it can make again (its code memo, face and glyph caches):
    // a document's own fonts keep theirs, and one made of many documents
    // keeps those of its last parts.
    void trimAfterPage();
    // The two limits above; both 0 make every font give back what it can
    // after every page (for tests).
    void setFontRelease(uint32_t nIdlePages, uint32_t nFontsKept)
    {
        m_nFontIdlePages = nIdlePages;
        m_nFontsKept = nFontsKept;
    }
    // The geometry of page nIndex (from 0; the caller has checked that it
    // exists), as processPage finds the page. What it loads goes with the
    // pages' own objects. Throws what reading the page throws.
    PD_PAGE_GEOMETRY pageGeometry(uint32_t nIndex);
    // Interprets page nIndex (from 0) into the page lists. False, with the
    // lists unchanged, when there is no page tree or no such page.
    bool processPage(uint32_t nIndex);
    // Interprets one page dictionary; true when it returns. m_pageDropped
    // gets the handler's count.
    bool processContent(CPD_OBJ* pPage);
    // What processContent does with a page's results: merges the page font
    // list into m_pFontUsage, appends the image entries, and copies the letters
    // that have a host code (a letter without one passes its flags to the
    // letter before), remapping their font indices and marking the last letter
    // as a line end.
    void mergePageResults(const PD_LIST<PdFontUsage>& pageFonts, const PD_LIST<uint32_t>& pageImages,
                          const PD_LIST<PD_LETTER>& pageLetters);

    // The passwords StartRead may try on an encrypted document (set before
    // it; the fourteen exported functions leave the defaults), and why the
    // document did not open when StartRead answers READ_ENCRYPTED.
    PD_SECURITY_OPTIONS m_security;
    PdSecurityFailure m_nSecurityFailure = PD_SECURITY_OPENED;
    std::string m_strSecurityFailure;

    CPD_FILE_STREAM_FACTORY m_streams;   // makes the streams its parser meets
    CFMStreamExcp m_file;                // the document file
    PD_SHARED_FILE* m_pStreamFile = nullptr; // a hold on the file the stream readers share
    std::unique_ptr<CPD_OBJ> m_pCatalog; // "Root" taken out of the newest trailer
    std::unique_ptr<PD_VALUE_HOLDER> m_pPages;          // holder of the catalog's "Pages" value
    std::unique_ptr<PD_LIST<PD_LETTER>> m_pPageLetters; // letters of the last processed page
    std::unique_ptr<PD_LIST<uint32_t>> m_pPageBitmaps;  // image entries of the last page, eight values each
    std::unique_ptr<PD_FONT_USAGE_LIST> m_pFontUsage;   // fonts used by the pages processed so far
    enum : uint32_t { NO_PAGE = 0xFFFFFFFFu };
    uint32_t m_nProcessedPage = NO_PAGE;     // the page the page lists are of, NO_PAGE for none
    PD_DROPPED_GLYPHS m_pageDropped = {0, 0}; // that page's glyphs that made no letter
    // Every distinct font of every page (the fonts belong to the cache).
    std::unique_ptr<PD_COUNTED_LIST, PD_COUNTED_LIST_RELEASE> m_pFontScan;
    enum PdFontWalk : uint8_t { FONTS_READ, FONTS_DEFERRED, FONTS_FAILED };
    PdFontWalk m_nFontWalk = FONTS_READ;

private:
    // pFont is on the page being read (scanned for fonts or merged).
    void noteFontUsed(CPD_FONT* pFont);
    // The index of the m_pFontUsage entry that holds pFont (a font itself, not
    // a reference), appended when there is none.
    uint32_t fontUsageIndexOf(CPD_OBJ* pFont);

    // A font keeps its code memo (20 KB), its face and glyph caches (20 KB
    // and more) while pages use it: a document whose parts each have fonts
    // of their own would keep them for every font.
    struct PD_ACTIVE_FONT {
        CPD_FONT* pFont;
        uint32_t nLastPage; // m_nPagesRead when a page last used it
    };
    // Fonts that have not given back their state, from the one used longest
    // ago to the one used last.
    std::vector<PD_ACTIVE_FONT> m_activeFonts;
    // The index in m_pFontUsage of each font it holds (the entries hold the
    // fonts themselves): a document of thousands of fonts would otherwise
    // compare every page's fonts with all of them.
    std::unordered_map<const CPD_OBJ*, uint32_t> m_fontUsageIndex;
    uint32_t m_nPagesRead = 0; // pages scanned for fonts or merged
    uint32_t m_nFontIdlePages = PD_FONT_IDLE_PAGES;
    uint32_t m_nFontsKept = PD_FONTS_KEPT;
};
