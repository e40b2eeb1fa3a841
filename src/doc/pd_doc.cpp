#include "content/pd_page_resources.h"
#include "doc/pd_doc.h"

#include "content/pd_page_handler.h"

#include <unordered_set>
#include <vector>

#include "api/pd_trace.h"
#include "filters/pd_shared_file.h"
#include "fonts/pd_font.h"
#include "objects/pd_parser.h"
#include "objects/pd_security.h"

namespace {

// The pages a walk has reached, by their objects: a reference by its number
// and generation (a bit per number for generation 0, which nearly all are),
// a page written in place by its address.
class PD_SEEN_PAGES {
public:
    // False when pPage was reached before.
    bool insert(CPD_OBJ* pPage)
    {
        CPD_REF* pRef = pPage && pPage->kind() == PD_KIND_REF ? static_cast<CPD_REF*>(pPage) : nullptr;
        if (pRef && pRef->m_nGen == 0) {
            if (pRef->m_nNum >= m_numbers.size())
                m_numbers.resize(static_cast<size_t>(pRef->m_nNum) + 1 + m_numbers.size() / 2);
            if (m_numbers[pRef->m_nNum])
                return false;
            m_numbers[pRef->m_nNum] = true;
            return true;
        }
        if (pRef)
            return m_others.insert(uint64_t(pRef->m_nNum) << 32 | pRef->m_nGen).second;
        return m_direct.insert(pPage).second;
    }

private:
    std::vector<bool> m_numbers;
    std::unordered_set<uint64_t> m_others;
    std::unordered_set<const CPD_OBJ*> m_direct;
};

} // namespace

PD_DOC::PD_DOC()
{
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC construct in\n");
    setStreamFactory(&m_streams);
    m_pPageLetters.reset(new PD_LIST<PD_LETTER>);
    m_pPageBitmaps.reset(new PD_LIST<uint32_t>);
    m_pFontUsage.reset(new PD_FONT_USAGE_LIST);
}

PD_DOC::~PD_DOC()
{
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC destruct in\n");
    m_pFontUsage.reset();
    m_pPageBitmaps.reset();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after delete pageBitmaps\n");
    m_pPageLetters.reset();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after delete pageLetters\n");
    m_pSecuHandler.reset();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after delete secu_handler\n");
    m_pParser.reset();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after delete parser\n");
    if (m_pStreamFile)
        m_pStreamFile->release();
    m_pStreamFile = nullptr;
    if (m_file.IsOpen()) {
        PdTrace(PD_TRACE_LEVEL, "--- PD_DOC before file close\n");
        m_file.Close();
        PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after file close\n");
    }
    m_pCatalog.reset();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after delete Catalog\n");
    trailers().clear();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after delete Trailer\n");
    m_pPages.reset();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC after delete Pages\n");
    m_pFontScan.reset();
    // m_file, then the cache base with every loaded object, go after this.
}

int32_t PD_DOC::StartRead(const char* szPath)
{
    m_file.Open(szPath, CFMStreamExcp::MODE_READ_EXISTING);
    m_pParser.reset(new CPD_PARSER(this, &m_file));
    // The stream readers share one open file while the document is open: each
    // page's contents and fonts opened the document again, once a stream.
    try {
        m_pStreamFile = PD_SHARED_FILE::acquire(m_pParser->getPath());
    } catch (const CFMStreamError&) {
        // Each reader opens the file itself, as it would without the hold.
    }

    int nResult = readCrossReferences();
    if (nResult != READ_OK)
        return nResult;

    CPD_DICT* pTrailer = newestTrailer();
    CPD_OBJ* pEncrypt = pTrailer ? pTrailer->getKey("Encrypt") : nullptr;
    if (pEncrypt) {
        m_pSecuHandler = CPD_SECU_HANDLER::setupSecurity(pEncrypt, pTrailer->getKey("ID"), m_security,
                                                         &m_nSecurityFailure, &m_strSecurityFailure);
        if (!m_pSecuHandler) {
            PdTrace(PD_TRACE_LEVEL, "--- PD_DOC StartRead %s\n", m_strSecurityFailure.c_str());
            return READ_ENCRYPTED;
        }
    }
    readCatalog();
    return READ_OK;
}

void PD_DOC::readCatalog()
{
    CPD_DICT* pTrailer = newestTrailer();
    if (!m_pCatalog && pTrailer)
        m_pCatalog.reset(pTrailer->takeKey("Root"));
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC StartRead before SetPageTree, m_pPages: %p\n",
            static_cast<void*>(m_pPages.get()));
    SetPageTree();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC StartRead after SetPageTree, m_pPages: %p\n",
            static_cast<void*>(m_pPages.get()));
}

void PD_DOC::SetPageTree()
{
    CPD_DICT* pCatalog = tryAs<CPD_DICT>(m_pCatalog.get());
    m_pPages.reset(new PD_VALUE_HOLDER);
    m_pPages->pValue = pCatalog ? pCatalog->getKey("Pages") : nullptr;
}

uint32_t PD_DOC::getPageCount()
{
    if (!m_pPages)
        SetPageTree();
    return m_pPages->pageTotal();
}

uint32_t PD_DOC::checkedPageTotal()
{
    if (!m_pPages || !m_pPages->pValue)
        pdThrowMalformed();
    return m_pPages->pageTotal();
}

void PD_DOC::readDeferredFonts()
{
    if (m_nFontWalk == FONTS_READ)
        return;
    if (m_nFontWalk == FONTS_FAILED)
        pdThrowMalformed();
    m_nFontWalk = FONTS_FAILED;
    buildFontScan();
    m_nFontWalk = FONTS_READ;
}

void PD_DOC::buildFontScan()
{
    m_pFontScan.reset(PD_COUNTED_LIST::create());

    uint32_t nPages = checkedPageTotal();
    // A proper tree reaches each page once. Kids shared between nodes can
    // make a small file claim billions of pages; the first page reached twice
    // ends the scan, as nothing new can be learnt from such a tree.
    PD_SEEN_PAGES seenPages;
    for (uint32_t i = 0; i < nPages; ++i) {
        CPD_OBJ* pPage = m_pPages->getPage(i);
        if (!seenPages.insert(pPage))
            break;
        {
            // What the page's fonts needed besides the fonts goes with the page.
            PD_VOLATILE_SCOPE scope(*this);
            scanPageFonts(pPage);
        }
        ++m_nPagesRead;
        trimAfterPage();
    }
}

void PD_DOC::scanPageFonts(CPD_OBJ* pPage)
{
    CPD_DICT* pResources = tryAs<CPD_DICT>(CPD_PAGE_RESOURCES::getInherited(pPage, "Resources"));
    CPD_DICT* pFonts = pResources ? tryAs<CPD_DICT>(pResources->getKey("Font")) : nullptr;
    if (!pFonts)
        return;
    PD_COUNTED_LIST* pKeys = pFonts->keyList();
    try {
        for (uint32_t k = pKeys->nCount; k-- > 0;) {
            CPD_NAME* pKey = static_cast<CPD_NAME*>(pKeys->ppItems[k]);
            CPD_OBJ* pFont = CPD_PAGE_RESOURCES::getFont(pPage, pKey);
            CPD_OBJ* pResolved = pFont ? pFont->resolve() : nullptr;
            if (!pResolved || pResolved->kind() != PD_KIND_FONT)
                continue;
            noteFontUsed(static_cast<CPD_FONT*>(pResolved));
            if (!m_pFontScan->contains(pResolved))
                m_pFontScan->append(pResolved);
        }
    } catch (...) {
        PD_COUNTED_LIST::release(pKeys);
        throw;
    }
    PD_COUNTED_LIST::release(pKeys);
}

void PD_DOC::trimAfterPage()
{
    trimVolatile();
    size_t nReleased = 0;
    while (m_activeFonts.size() - nReleased > m_nFontsKept &&
           m_nPagesRead - m_activeFonts[nReleased].nLastPage > m_nFontIdlePages)
        m_activeFonts[nReleased++].pFont->releaseRebuildable();
    m_activeFonts.erase(m_activeFonts.begin(), m_activeFonts.begin() + static_cast<std::ptrdiff_t>(nReleased));
}

PD_PAGE_GEOMETRY PD_DOC::pageGeometry(uint32_t nIndex)
{
    CPD_OBJ* pPage = m_pPages->getPage(nIndex);
    PD_PAGE_GEOMETRY geometry;
    {
        PD_VOLATILE_SCOPE scope(*this);
        geometry = CPD_PAGE_HANDLER::geometryOf(pPage);
    }
    trimAfterPage();
    return geometry;
}

bool PD_DOC::processPage(uint32_t nIndex)
{
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processPage in, m_pPages: %p\n", static_cast<void*>(m_pPages.get()));
    if (!m_pPages || !m_pPages->pValue)
        return false;
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processPage before get size\n");
    uint32_t nTotal = m_pPages->pageTotal();
    if (nIndex >= nTotal) {
        PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processPage invalid page\n");
        return false;
    }
    m_pPageBitmaps->clear();
    m_pPageLetters->clear();
    m_nProcessedPage = NO_PAGE;
    m_pageDropped = PD_DROPPED_GLYPHS{0, 0};
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processPage before MYTRACE\n");
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processPage before processContent\n");
    CPD_OBJ* pPage = m_pPages->getPage(nIndex);
    {
        // What only this page needed may go once its results are merged.
        PD_VOLATILE_SCOPE scope(*this);
        processContent(pPage);
    }
    trimAfterPage();
    m_nProcessedPage = nIndex;
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processPage after processContent\n");
    return true;
}

bool PD_DOC::processContent(CPD_OBJ* pPage)
{
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processContent in\n");
    // The handler reads the page's "Contents" (one stream or an array of
    // them); an exception on the way leaves the page lists empty.
    CPD_PAGE_HANDLER handler(pPage);
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processContent before contents.getT\n");
    handler.attachPageContent();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processContent after contents.getT\n");
    handler.run();
    handler.paintAnnotations();
    if (handler.contentCut())
        PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processContent content decoded past %llu bytes: the page ends there\n",
                static_cast<unsigned long long>(CPD_PAGE_HANDLER::MAX_CONTENT_DATA));
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processContent after commands\n");
    PD_LIST<uint32_t> pageImages;
    const PD_LIST<int32_t>& images = handler.images();
    if (images.count()) {
        uint32_t* pOut = pageImages.append(images.count());
        for (uint32_t i = 0; i < images.count(); ++i)
            pOut[i] = static_cast<uint32_t>(images[i]);
    }
    mergePageResults(handler.fonts(), pageImages, handler.letters());
    m_pageDropped = handler.dropped();
    PdTrace(PD_TRACE_LEVEL, "--- PD_DOC processContent out\n");
    return true;
}

void PD_DOC::noteFontUsed(CPD_FONT* pFont)
{
    // The font moves to the end, where the fonts used last are.
    for (size_t i = m_activeFonts.size(); i-- > 0;) {
        if (m_activeFonts[i].pFont == pFont) {
            m_activeFonts.erase(m_activeFonts.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    m_activeFonts.push_back(PD_ACTIVE_FONT{pFont, m_nPagesRead});
}

uint32_t PD_DOC::fontUsageIndexOf(CPD_OBJ* pFont)
{
    PD_FONT_USAGE_LIST& usage = *m_pFontUsage;
    auto found = m_fontUsageIndex.find(pFont);
    if (found != m_fontUsageIndex.end() && found->second < usage.count() && usage[found->second].pFont == pFont)
        return found->second;
    if (found == m_fontUsageIndex.end() && m_fontUsageIndex.size() == usage.count()) {
        // Every entry is indexed: the font has none yet.
        uint32_t n = usage.count();
        usage.push(PdFontUsage{pFont, 0, 0});
        m_fontUsageIndex.emplace(pFont, n);
        return n;
    }
    // The list was changed past the index (emptied and refilled from
    // outside, or an entry the index could not take): the list decides.
    uint32_t n = static_cast<uint32_t>(usage.findOrAdd(pFont));
    m_fontUsageIndex.clear();
    for (uint32_t i = 0; i < usage.count(); ++i)
        m_fontUsageIndex.emplace(usage[i].pFont, i);
    return n;
}

void PD_DOC::mergePageResults(const PD_LIST<PdFontUsage>& pageFonts, const PD_LIST<uint32_t>& pageImages,
                              const PD_LIST<PD_LETTER>& pageLetters)
{
    // Document index of each page font, filled from the last entry to the first.
    PD_LIST<uint32_t> docIndex;
    docIndex.resize(pageFonts.count());
    for (uint32_t i = pageFonts.count(); i-- > 0;) {
        const PdFontUsage& page = pageFonts[i];
        // The font itself: the value that named it may leave with the page.
        CPD_OBJ* pFont = page.pFont ? page.pFont->resolve() : nullptr;
        uint32_t n = fontUsageIndexOf(pFont);
        if (pFont && pFont->kind() == PD_KIND_FONT)
            noteFontUsed(static_cast<CPD_FONT*>(pFont));
        PdFontUsage& doc = (*m_pFontUsage)[n];
        doc.dwGlyphs += page.dwGlyphs;
        doc.dwNoUnicode += page.dwNoUnicode;
        docIndex[i] = n;
    }

    if (pageImages.count()) {
        uint32_t* pOut = m_pPageBitmaps->append(pageImages.count());
        for (uint32_t i = 0; i < pageImages.count(); ++i)
            pOut[i] = pageImages[i];
    }

    uint32_t nFirst = 0;
    while (nFirst < pageLetters.count() && pageLetters[nFirst].wCode == 0)
        ++nFirst;
    if (nFirst < pageLetters.count()) {
        // Room for every letter at once; the dropped ones are cut off after.
        const uint32_t nBefore = m_pPageLetters->count();
        PD_LETTER* pOut = m_pPageLetters->append(pageLetters.count() - nFirst);
        PD_LETTER* const pStart = pOut - nBefore;
        for (uint32_t i = nFirst; i < pageLetters.count(); ++i) {
            const PD_LETTER& letter = pageLetters[i];
            if (letter.wCode != 0) {
                *pOut = letter;
                // An index outside the page font list cannot be remapped; 0 keeps
                // it from pointing the host far past the font array.
                pOut->dwFontIndex = letter.dwFontIndex < docIndex.count() ? docIndex[letter.dwFontIndex] : 0;
                ++pOut;
            } else if (pOut != pStart) {
                pOut[-1].bFlags |= letter.bFlags;
            }
        }
        m_pPageLetters->resize(static_cast<uint32_t>(pOut - pStart));
    }
    if (m_pPageLetters->count())
        (*m_pPageLetters)[m_pPageLetters->count() - 1].bFlags |= PD_LETTER_LINE_END;
    ++m_nPagesRead;
}
