/*
 * Serves fonts whose glyphs are content streams, run on demand to produce outlines and metrics.
 * The constructor reads the box, encoding, matrix and widths, then buildGlyphTable sorts the
 * CharProcs entries by name, and a glyph's position in that order is the index used everywhere
 * else. getGlyphOutline goes from code to name or Unicode value to index, and loadGlyph runs the
 * procedure and keeps the finished outline. Advances come from the Widths array alone, while font
 * metrics fall back on the union of the glyph boxes. All procedures of a font draw on one shared
 * budget, m_procBudget.
 */
#include "fonts/pd_font_type3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/pd_trace.h"
#include "filters/pd_stream.h"
#include "objects/pd_cache.h"
#include "fontmatch/pd_font_select.h"

namespace {

// Glyph space to text space when the font gives no usable matrix: the scale
// most Type 3 fonts declare.
const double DEFAULT_SCALE = 0.001;

// Byte order, a shorter name before its extensions.
int compareNames(const uint8_t* pA, uint32_t nA, const uint8_t* pB, uint32_t nB)
{
    int n = std::memcmp(pA, pB, std::min(nA, nB));
    if (n != 0)
        return n;
    return nA < nB ? -1 : (nA > nB ? 1 : 0);
}


// Only an integer object counts; a value of another type, or none, gives the default.
int32_t intValue(CPD_OBJ* pValue, int32_t nDefault)
{
    CPD_INT* pInt = tryAs<CPD_INT>(pValue);
    return pInt ? pInt->value() : nDefault;
}

} // namespace

// The runner is kept as a plain pointer and used whenever a glyph is first loaded, so it must
// outlive the font. With a null runner no glyph has an outline.
CPD_FONT_TYPE3::CPD_FONT_TYPE3(CPD_DICT* pDict, const PD_GLYPH_PROC_RUNNER* pGlyphProcs)
    : CPD_FONT(PD_FONTKIND_TYPE3), m_pResources(nullptr), m_bbox{0.0, 0.0, 0.0, 0.0},
      m_fontMatrix(PD_MATRIX::identity()), m_nFirstChar(0), m_nLastChar(0), m_nWidths(0), m_pGlyphProcs(pGlyphProcs)
{
    m_pdfDesc.setName("embended");
    m_pdfDesc.setPath("Type 3 Font");
    m_pdfDesc.fontKind = PD_FONTKIND_TYPE3;
    m_pdfDesc.style = 0;
    m_pdfDesc.scaleX = 1.0;
    m_pdfDesc.scaleY = 1.0;

    // A box that is not four numbers counts as absent, which the metrics
    // replace by the glyphs' own boxes.
    CPD_ARRAY* pBox = tryAs<CPD_ARRAY>(pDict->getKey("FontBBox"));
    // Read into a local first, so that a bad fourth number cannot leave m_bbox half filled.
    double adBox[4];
    if (pBox && pBox->count() >= 4 && tryNumber(pBox->at(0), &adBox[0]) && tryNumber(pBox->at(1), &adBox[1]) &&
        tryNumber(pBox->at(2), &adBox[2]) && tryNumber(pBox->at(3), &adBox[3]))
        std::copy(adBox, adBox + 4, m_bbox);
    CPD_OBJ* pCharProcs = pDict->getKey("CharProcs");
    m_pResources = tryAs<CPD_DICT>(pDict->getKey("Resources"));
    // The procedures paint from it on later pages.
    PD_OBJ_CACHE::keepLoaded(pDict->getKey("Resources"));

    // An absent entry gives Differences over nothing: the standard codes.
    std::unique_ptr<PD_ENCODING> pEncoding;
    m_pdfDesc.encodingKind = selectSimpleEncoding(pDict->getKey("Encoding"), nullptr, &pEncoding);
    m_pdfDesc.setEncoding(std::move(pEncoding));

    readFontMatrix(pDict);
    readWidths(pDict);

    PD_FONT_MATCH match;
    fallbackInstalledFont(0, &match);
    // Glyphs come from the procedures, so these two descriptors merely name the installed fallback
    // font. The encoding of m_useDesc is set later, by buildGlyphTable.
    for (PD_FONT_DESC* pDesc : {&m_useDesc, &m_matchDesc}) {
        pDesc->setName(match.szFamily);
        pDesc->setPath(match.szPath);
        pDesc->fontKind = PD_FONTKIND_TRUETYPE;
        pDesc->style = match.dwStyle;
        pDesc->scaleX = 1.0;
        pDesc->scaleY = 1.0;
    }

    CPD_OBJ* pToUnicode = pDict->getKey("ToUnicode");
    readToUnicode(&pToUnicode);

    buildGlyphTable(pCharProcs);
}

void CPD_FONT_TYPE3::readFontMatrix(CPD_DICT* pDict)
{
    double ad[6] = {DEFAULT_SCALE, 0.0, 0.0, DEFAULT_SCALE, 0.0, 0.0};
    CPD_ARRAY* pArray = tryAs<CPD_ARRAY>(pDict->getKey("FontMatrix"));
    // All six numbers must be there and readable, otherwise the whole default stays; a partly read
    // matrix is never used. Under the default a width of 500 becomes 0.5.
    if (pArray && pArray->count() == 6) {
        double adRead[6];
        bool bNumbers = true;
        for (uint32_t i = 0; i < 6 && bNumbers; ++i)
            bNumbers = tryNumber(pArray->at(i), &adRead[i]);
        if (bNumbers)
            std::copy(adRead, adRead + 6, ad);
    }
    m_fontMatrix = PD_MATRIX::fromSix(ad);
}

void CPD_FONT_TYPE3::readWidths(CPD_DICT* pDict)
{
    m_nFirstChar = intValue(pDict->getKey("FirstChar"), 0);
    m_nLastChar = intValue(pDict->getKey("LastChar"), 0);
    CPD_ARRAY* pArray = tryAs<CPD_ARRAY>(pDict->getKey("Widths"));
    // m_pWidths stays null here, which getAdvance reports as PD_GLYPH_NO_WIDTHS.
    if (!pArray)
        return;
    uint32_t nCount = std::min<uint32_t>(pArray->count(), 0xFFFF);
    // Widths are kept as given: Type 3 fonts often declare fractional ones,
    // and cutting them would drift every following glyph along the line.
    m_pWidths = newHostArray<double>(nCount);
    m_nWidths = nCount;
    for (uint32_t i = 0; i < nCount; ++i) {
        double d = 0.0;
        // An element that is not a number becomes 0 instead of being dropped, so that entry i
        // keeps standing for the code m_nFirstChar + i.
        m_pWidths[i] = tryNumber(pArray->at(i), &d) ? d : 0.0;
    }
}

void CPD_FONT_TYPE3::buildGlyphTable(CPD_OBJ* pCharProcsValue)
{
    CPD_DICT* pCharProcs = tryAs<CPD_DICT>(pCharProcsValue);
    if (!pCharProcs)
        return;
    bool bDirectValues = false;
    m_glyphs.reserve(pCharProcs->entryCount());
    pCharProcs->forEach([&](PD_DICT_ENTRY* pEntry) {
        // The name is held as an offset, because m_glyphNames may move as it grows and a pointer
        // taken now would dangle.
        PD_TYPE3_GLYPH glyph{static_cast<uint32_t>(m_glyphNames.size()), pEntry->pKey->length(), nullptr, 0, 0,
                             nullptr, nullptr, PD_CHAR_METRICS{0, 0, 0, 0, 0}};
        const char* pKey = pEntry->pKey->text();
        // The terminator is copied too, so a stored name can serve as a C string: "A" and "space"
        // lie at offsets 0 and 2 and take 8 bytes together.
        m_glyphNames.insert(m_glyphNames.end(), pKey, pKey + glyph.nNameLength + 1);
        if (pEntry->pValue && pEntry->pValue->kind() == PD_KIND_REF) {
            const CPD_REF* pRef = static_cast<const CPD_REF*>(pEntry->pValue);
            // Only the reference is noted; glyphProc looks the stream up when the glyph is first
            // needed, so building the table loads no procedure.
            glyph.pDoc = pRef->m_pDoc;
            glyph.nNum = pRef->m_nNum;
            glyph.nGen = pRef->m_nGen;
        } else {
            glyph.pDirect = pEntry->pValue;
            bDirectValues = bDirectValues || pEntry->pValue;
        }
        m_glyphs.push_back(std::move(glyph));
    });
    // A value written in place (a stream there, in a damaged file) lives in
    // the dictionary, which then has to stay.
    if (bDirectValues)
        PD_OBJ_CACHE::keepLoaded(pCharProcsValue);
    const char* pNames = m_glyphNames.data();
    // Must use the same comparison as findGlyph, which bisects this order. Glyph indices have a
    // meaning only from here on, so nothing may reorder m_glyphs later.
    std::sort(m_glyphs.begin(), m_glyphs.end(), [pNames](const PD_TYPE3_GLYPH& a, const PD_TYPE3_GLYPH& b) {
        return compareNames(reinterpret_cast<const uint8_t*>(pNames + a.nName), a.nNameLength,
                            reinterpret_cast<const uint8_t*>(pNames + b.nName), b.nNameLength) < 0;
    });

    const char* aszNames[256] = {};
    // Code i of the used encoding is glyph i, which lets getGlyphOutline use a code found there as
    // an index. Glyphs past the first 256 can be reached by name only.
    for (size_t i = 0; i < m_glyphs.size() && i < 256; ++i)
        aszNames[i] = glyphName(static_cast<uint32_t>(i));
    m_useDesc.encodingKind = PD_ENCKIND_GLYPH_NAMES;
    m_useDesc.setEncoding(std::make_unique<PD_ENC_GLYPHS>(aszNames));
}

CPD_OBJ* CPD_FONT_TYPE3::glyphProc(uint32_t nIndex) const
{
    // The index is not checked here; loadGlyph does that before it calls.
    const PD_TYPE3_GLYPH& glyph = m_glyphs[nIndex];
    if (!glyph.pDoc)
        return glyph.pDirect ? glyph.pDirect->resolve() : nullptr;
    return *glyph.pDoc->lookup(glyph.nNum, glyph.nGen);
}

int32_t CPD_FONT_TYPE3::findGlyph(const uint8_t* pName, uint32_t nLength) const
{
    int32_t nLow = 0;
    int32_t nHigh = static_cast<int32_t>(m_glyphs.size()) - 1;
    while (nLow <= nHigh) {
        int32_t nMid = nLow + (nHigh - nLow) / 2;
        const PD_TYPE3_GLYPH& glyph = m_glyphs[nMid];
        int n = compareNames(reinterpret_cast<const uint8_t*>(glyphName(static_cast<uint32_t>(nMid))),
                             glyph.nNameLength, pName, nLength);
        if (n == 0)
            return nMid;
        // The table's name is the left operand, so a negative result means the wanted name lies
        // further up. A table without glyphs starts with nHigh at -1 and gives -1.
        if (n < 0)
            nLow = nMid + 1;
        else
            nHigh = nMid - 1;
    }
    return -1;
}

uint32_t CPD_FONT_TYPE3::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    if (!m_pWidths)
        return PD_GLYPH_NO_WIDTHS;
    // Computed in 64 bits, so that no FirstChar value can overflow the subtraction. With FirstChar
    // 32, code 65 reads entry 33; code 20 gives -12 and advances by 0, still with PD_GLYPH_OK.
    int64_t nIndex = static_cast<int64_t>(pCode[0]) - m_nFirstChar;
    if (nIndex >= 0 && nIndex < m_nWidths)
        pOut->dx = m_pWidths[nIndex] * m_fontMatrix.a();
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_TYPE3::getFontMetrics(PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    // A box without positive area is a placeholder (some makers write
    // [0 0 1 -1] for "none"): taken as it stands it would give a negative
    // height and make every letter end a line.
    if (m_bbox[2] > m_bbox[0] && m_bbox[3] > m_bbox[1]) {
        // A box [0 -200 1000 800] under a scale of 0.001 gives 1.0 by 1.0.
        pOut->dx = (m_bbox[2] - m_bbox[0]) * m_fontMatrix.a();
        pOut->dy = (m_bbox[3] - m_bbox[1]) * m_fontMatrix.d();
        return PD_GLYPH_OK;
    }
    bool bAny = false;
    double adUnion[4] = {0.0, 0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < m_glyphs.size(); ++i) {
        // This may run every procedure of the font; glyphs loaded here keep their outlines for
        // later calls, and those that fail are left out of the union.
        if (!loadGlyph(i))
            continue;
        const PD_CHAR_METRICS& g = m_glyphs[i].metrics;
        // Corners may come in either order, so they are sorted before they are merged.
        double adBox[4] = {std::min(g.llx, g.urx), std::min(g.lly, g.ury), std::max(g.llx, g.urx),
                           std::max(g.lly, g.ury)};
        // The first box replaces the zero box instead of joining it, otherwise the origin would
        // always be part of the union.
        if (!bAny) {
            std::copy(adBox, adBox + 4, adUnion);
            bAny = true;
            continue;
        }
        adUnion[0] = std::min(adUnion[0], adBox[0]);
        adUnion[1] = std::min(adUnion[1], adBox[1]);
        adUnion[2] = std::max(adUnion[2], adBox[2]);
        adUnion[3] = std::max(adUnion[3], adBox[3]);
    }
    // With no usable area the result stays 0 by 0, and the status is still PD_GLYPH_OK.
    if (bAny && adUnion[2] > adUnion[0] && adUnion[3] > adUnion[1]) {
        pOut->dx = (adUnion[2] - adUnion[0]) * m_fontMatrix.a();
        pOut->dy = (adUnion[3] - adUnion[1]) * m_fontMatrix.d();
    }
    return PD_GLYPH_OK;
}

PD_GLYPH_OUTLINE* CPD_FONT_TYPE3::getGlyphOutline(const uint8_t* pCode)
{
    const PD_ENCODING* pEncoding = m_pdfDesc.encoding.get();
    if (!pEncoding || pEncoding->bytesPerCode() != 1)
        return nullptr;
    uint32_t dwCode = pCode[0];
    int32_t nIndex;
    const char* szName = pEncoding->glyphNameOf(dwCode);
    if (szName) {
        nIndex = findGlyph(reinterpret_cast<const uint8_t*>(szName), static_cast<uint32_t>(std::strlen(szName)));
        // A code that has a name is decided by that name alone: if the font lacks it, the Unicode
        // value is not tried.
        if (nIndex < 0)
            return nullptr;
    } else {
        const PD_ENCODING* pUsed = m_useDesc.encoding.get();
        if (!pUsed)
            return nullptr;
        uint16_t wChar = pEncoding->unicodeOf(dwCode);
        if (wChar == 0)
            return nullptr;
        // codeOf answers 0 for no code at all, and any one of several codes
        // that share the value, some of them past the names (those stand for
        // their WinAnsi characters): only an entry that stands for the
        // character will do, the first one when codeOf's is none.
        uint32_t dwEntry = pUsed->codeOf(wChar);
        if (dwEntry >= m_glyphs.size() || pUsed->unicodeOf(dwEntry) != wChar) {
            uint32_t nNames = static_cast<uint32_t>(std::min<size_t>(m_glyphs.size(), 256));
            // Leaves dwEntry at the first name with this character, or at nNames when there is
            // none.
            for (dwEntry = 0; dwEntry < nNames && pUsed->unicodeOf(dwEntry) != wChar; ++dwEntry) {
            }
            if (dwEntry >= nNames)
                return nullptr;
        }
        nIndex = static_cast<int32_t>(dwEntry);
    }
    return loadGlyph(static_cast<uint32_t>(nIndex));
}

uint32_t CPD_FONT_TYPE3::getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    uint32_t dwStatus = CPD_FONT::getLetterBox(pCode, pOut);
    // Only a box empty in both directions is replaced, such as that of a space.
    if (dwStatus != PD_GLYPH_OK || pOut->width != 0.0 || pOut->height != 0.0)
        return dwStatus;
    PD_ADVANCE adv;
    // The box takes the advance as its width and has no height: 0.25 gives {0, 0, 0.25, 0}, and
    // -0.25 gives {-0.25, 0, 0.25, 0}, so the width is never negative.
    if (getAdvance(pCode, &adv) == PD_GLYPH_OK && adv.dx != 0.0)
        *pOut = PD_GLYPH_BOX{std::min(adv.dx, 0.0), 0.0, std::fabs(adv.dx), 0.0};
    return dwStatus;
}

PD_GLYPH_OUTLINE* CPD_FONT_TYPE3::loadGlyph(uint32_t nIndex)
{
    if (nIndex >= m_glyphs.size())
        return nullptr;
    PD_TYPE3_GLYPH& glyph = m_glyphs[nIndex];
    // The font keeps ownership of the outline it returns. Failures are not remembered, so a glyph
    // that could not be loaded is tried again on the next call.
    if (glyph.outline)
        return glyph.outline.get();
    if (!m_pGlyphProcs)
        return nullptr;
    // Filled apart from the table and moved in only after the run has ended, so a procedure that
    // throws leaves no partial outline to be returned later.
    auto pOutline = std::make_unique<PD_GLYPH_OUTLINE>();
    try {
        CPD_OBJ* pValue = glyphProc(nIndex);
        CPD_STREAM* pProc = pValue && pValue->kind() == PD_KIND_STREAM ? static_cast<CPD_STREAM*>(pValue) : nullptr;
        if (!pProc)
            return nullptr;
        // The procedure runs once; nothing it does enters another glyph, so
        // nothing here recurses (the forms it paints stop at a repeat).
        bool bWasSpent = m_procBudget.bSpent;
        m_pGlyphProcs->runGlyphProc(pProc, m_fontMatrix, m_pResources, &m_procBudget, pOutline.get(),
                                    &glyph.metrics);
        // Traced only when this run turned the flag on, so the message does not repeat for each
        // later glyph.
        if (m_procBudget.bSpent && !bWasSpent)
            PdTrace(PD_TRACE_LEVEL, "--- Type 3 glyph procedures decoded past %llu bytes: the font's glyphs end "
                                    "there\n", static_cast<unsigned long long>(PD_MAX_GLYPH_PROC_DATA));
    } catch (int) {
        // Either kind of error costs this one glyph and not the page; callers see it as a glyph
        // without an outline.
        return nullptr;
    } catch (_PD_ERROR_TAG) {
        return nullptr;
    }
    glyph.outline = std::move(pOutline);
    return glyph.outline.get();
}
