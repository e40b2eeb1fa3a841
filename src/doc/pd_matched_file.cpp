/*
 * Answers the host's questions about a document's fonts from two lists that the document holds.
 * The font scan is searched by declared name, which gives the matched file, scales and program
 * state. The font usage list is addressed by index, for the description of one font or for a
 * record of each entry. Both lists hold values that may have made no font, so every lookup goes
 * through fontOf first. Results are plain host structures with fixed name buffers, so long names
 * are cut.
 */
#include "doc/pd_matched_file.h"

#include <cstring>

#include "doc/pd_doc.h"
#include "fonts/pd_font.h"
#include "fontmatch/pd_font_names.h"
#include "velmor/kelvane.h"

// The exported font kinds are the library's.
constexpr bool sameKind(uint32_t nExported, PdFontKind nKind)
{
    return nExported == static_cast<uint32_t>(nKind);
}
// describePdfFont stores the library's kind in the exported dwKind as a bare number, so the build
// must stop if the two sets of values ever drift apart.
static_assert(sameKind(PD_FONT_KIND_OTHER, PD_FONTKIND_OTHER) && sameKind(PD_FONT_KIND_TYPE0, PD_FONTKIND_TYPE0) &&
                  sameKind(PD_FONT_KIND_TYPE1, PD_FONTKIND_TYPE1) && sameKind(PD_FONT_KIND_MMTYPE1, PD_FONTKIND_MMTYPE1) &&
                  sameKind(PD_FONT_KIND_TYPE3, PD_FONTKIND_TYPE3) &&
                  sameKind(PD_FONT_KIND_TRUETYPE, PD_FONTKIND_TRUETYPE) &&
                  sameKind(PD_FONT_KIND_CIDFONTTYPE0, PD_FONTKIND_CIDTYPE0) &&
                  sameKind(PD_FONT_KIND_CIDFONTTYPE2, PD_FONTKIND_CIDTYPE2),
              "font kinds");

namespace {

// Follows a reference to its object and checks the kind before the cast, so null, an unresolved
// value or another kind of object all give null.
CPD_FONT* fontOf(CPD_OBJ* pValue)
{
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    return pObj && pObj->kind() == PD_KIND_FONT ? static_cast<CPD_FONT*>(pObj) : nullptr;
}

} // namespace

CPD_FONT* findDeclaredFont(PD_DOC* pDoc, const char* szFontName)
{
    if (!pDoc || !pDoc->m_pFontScan || !szFontName)
        return nullptr;
    for (uint32_t i = 0; i < pDoc->m_pFontScan->nCount; ++i) {
        CPD_FONT* pFont = fontOf(pDoc->m_pFontScan->ppItems[i]);
        // By the font's own declared name: a Type0 font hands out its
        // descendant's descriptions but is found by its own BaseFont.
        const char* szDeclared = pFont ? pFont->m_pdfDesc.name.get() : nullptr;
        // The first match wins: a later font with the same declared name is never returned, which
        // is why describePdfFont compares the result with its own font.
        if (szDeclared && std::strcmp(szDeclared, szFontName) == 0)
            return pFont;
    }
    return nullptr;
}

void getMatchedFontFile(PD_DOC* pDoc, const char* szFontName, char* szPath, uint32_t nPathSize,
                        double* pdScaleX, double* pdScaleY, uint32_t* pdwProgramState)
{
    // Each output is optional and gets its default before the lookup, so the early return for an
    // unknown name leaves nothing unset.
    if (szPath && nPathSize > 0)
        szPath[0] = 0;
    if (pdScaleX)
        *pdScaleX = 1.0;
    if (pdScaleY)
        *pdScaleY = 1.0;
    if (pdwProgramState)
        *pdwProgramState = 0;
    CPD_FONT* pFont = findDeclaredFont(pDoc, szFontName);
    if (!pFont)
        return;
    if (szPath && nPathSize > 0)
        pFont->getMatchedFile(szPath, nPathSize);
    // Locals take the font's answers, so its methods get valid pointers even where the host passed
    // null.
    uint32_t dwState = 0;
    pFont->getProgramState(&dwState);
    if (pdwProgramState)
        *pdwProgramState = dwState;
    double sx = 1.0, sy = 1.0;
    pFont->getMatchScale(&sx, &sy);
    if (pdScaleX)
        *pdScaleX = sx;
    if (pdScaleY)
        *pdScaleY = sy;
}

bool describePdfFont(PD_DOC* pDoc, uint32_t nIndex, PD_PDF_FONT* pOut)
{
    // Cleared before the index is tested, so a false return also leaves zeroes. pOut itself must
    // not be null.
    std::memset(pOut, 0, sizeof(*pOut));
    if (!pDoc || !pDoc->m_pFontUsage || nIndex >= pDoc->m_pFontUsage->count())
        return false;
    CPD_FONT* pFont = fontOf((*pDoc->m_pFontUsage)[nIndex].pFont);
    if (!pFont)
        return true; // a value that made no font: no names, kind other
    // The dictionary the font took the place of says what the PDF declares.
    CPD_DICT* pDict = tryAs<CPD_DICT>(pFont->m_pSourceDict.get());
    CPD_NAME* pBaseFont = pDict ? tryAs<CPD_NAME>(pDict->getKey("BaseFont")) : nullptr;
    // Without a source dictionary, the font's own kind stands in.
    pOut->dwKind = pDict ? fontKindOf(pDict->getKey("Subtype")) : pFont->m_nKind;
    const char* szBaseFont = pBaseFont ? pBaseFont->text() : "";
    const char* szMatchName = pFont->m_pdfDesc.name ? pFont->m_pdfDesc.name.get() : "";
    // A length equal to the buffer size already counts as cut, because the terminator needs a
    // byte: a field of N bytes holds N - 1 characters.
    bool bMatchCut = std::strlen(szMatchName) >= sizeof(pOut->szMatchName);
    if (bMatchCut || std::strlen(szBaseFont) >= sizeof(pOut->szBaseFont))
        pOut->dwFlags |= PD_PDF_FONT_NAME_CUT;
    copyCutString(pOut->szBaseFont, sizeof(pOut->szBaseFont), szBaseFont);
    copyCutString(pOut->szMatchName, sizeof(pOut->szMatchName), szMatchName);
    // A cut name finds something else, or nothing.
    if (!bMatchCut && findDeclaredFont(pDoc, szMatchName) == pFont)
        pOut->dwFlags |= PD_PDF_FONT_MATCHABLE;
    return true;
}

PD_FONT_RECORDS buildFontRecords(PD_DOC* pDoc, uint32_t* pdwCount, uint8_t* pbUndecodable)
{
    *pdwCount = 0;
    *pbUndecodable = 0;
    if (!pDoc || !pDoc->m_pFontUsage)
        return nullptr;
    PD_FONT_USAGE_LIST& usage = *pDoc->m_pFontUsage;
    uint32_t n = usage.count();
    for (uint32_t i = 0; i < n; ++i) {
        // 64-bit products: the counts of a long document cannot overflow the test.
        uint64_t nGlyphs = usage[i].dwGlyphs;
        // Both limits are exclusive: with 10 glyphs, 6 without Unicode give 600 > 600, which
        // fails, and 7 give 700 > 600, which sets the flag. The flag stands even when no records
        // can be returned below.
        if (nGlyphs > 5 && uint64_t(usage[i].dwNoUnicode) * 100 > nGlyphs * 60)
            *pbUndecodable = 1;
    }
    // Keeps the 32-bit size product in the allocation from wrapping, which would give a block too
    // small for the loop.
    if (n == 0 || n > 0xFFFFFFFFu / sizeof(PD_FONT_INFO))
        return nullptr;
    PD_FONT_RECORDS pRecords(static_cast<PD_FONT_INFO*>(KlvAllocate(0, n * uint32_t(sizeof(PD_FONT_INFO)))));
    if (!pRecords)
        return nullptr;
    // The zeroes also terminate every name, since the copy below writes no terminator.
    std::memset(pRecords.get(), 0, n * sizeof(PD_FONT_INFO));
    for (uint32_t i = 0; i < n; ++i) {
        PD_FONT_INFO& record = pRecords[i];
        record.dScaleX = 1.0;
        record.dScaleY = 1.0;
        CPD_FONT* pFont = fontOf(usage[i].pFont);
        PD_FONT_DESC* pMatched = nullptr;
        if (pFont)
            pFont->getDescs(nullptr, nullptr, &pMatched);
        // The entry keeps its empty name and scales of 1.0 instead of being left out, so record i
        // still belongs to usage entry i, the index describePdfFont takes.
        if (!pMatched)
            continue;
        if (pMatched->name) {
            size_t nLen = std::strlen(pMatched->name.get());
            if (nLen > sizeof(record.szName) - 1)
                nLen = sizeof(record.szName) - 1;
            std::memcpy(record.szName, pMatched->name.get(), nLen);
        }
        record.dScaleX = pMatched->scaleX;
        record.dScaleY = pMatched->scaleY;
        record.dwStyle = exportStyle(pMatched->style) & 0xFF;
    }
    *pdwCount = n;
    return pRecords;
}
