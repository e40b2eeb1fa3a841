/*
 * Reads the codes of a composite font through a CMap and hands the resulting CIDs to its one
 * descendant font, which supplies the advances, boxes, outlines and descriptions. The constructor
 * settles the code reading first, then builds the descendant. Each per-glyph call passes its code
 * through descendantCode, which rewrites it as the two bytes a CID descendant reads. The
 * descendant may be null, so every forwarding method has its own answer for that case.
 */
#include "fonts/pd_font_type0.h"

#include <cstring>

#include "filters/pd_stream.h"
#include "fonts/pd_cid_cmap.h"
#include "fonts/pd_cmap_store.h"
#include "fonts/pd_enc_cmap.h"
#include "fonts/pd_font_cidtype2.h"

namespace {

// The Ordering of a CID font's CIDSystemInfo when its Registry is Adobe, else empty.
std::string adobeOrderingOf(CPD_DICT* pCidFont)
{
    // Lookups in a damaged file can throw an integer; caught here, it does not stop the whole font
    // from being built.
    try {
        CPD_DICT* pInfo = pCidFont ? tryAs<CPD_DICT>(pCidFont->getKey("CIDSystemInfo")) : nullptr;
        if (!pInfo)
            return std::string();
        CPD_STRING* pRegistry = tryAs<CPD_STRING>(pInfo->getKey("Registry"));
        CPD_STRING* pOrdering = tryAs<CPD_STRING>(pInfo->getKey("Ordering"));
        if (!pRegistry || !pOrdering || !pRegistry->equals("Adobe", 5))
            return std::string();
        return std::string(reinterpret_cast<const char*>(pOrdering->data()), pOrdering->length());
    } catch (int) {
        // A damaged entry only costs the collection's values.
        return std::string();
    }
}

// The identity in the writing mode a CMap name ends with.
std::shared_ptr<const PD_CID_CMAP> identityLike(const char* szName)
{
    size_t n = szName ? std::strlen(szName) : 0;
    // Only the last two characters count: "Example-V" gives Identity-V, while "Example-H", a
    // one-letter name and null all give Identity-H.
    bool bVertical = n >= 2 && std::strcmp(szName + n - 2, "-V") == 0;
    return predefinedCMap(bVertical ? "Identity-V" : "Identity-H");
}

} // namespace

CPD_FONT_TYPE0::CPD_FONT_TYPE0(CPD_DICT* pDict, const PD_FONT_CONTEXT& context)
    : CPD_FONT(PD_FONTKIND_TYPE0), m_pCodeReading(nullptr)
{
    m_pdfDesc.encodingKind = PD_ENCKIND_ABSENT;
    readBaseFont(pDict);

    // A composite font made while another one builds its descendant comes
    // only from a malformed file (a descendant that is itself composite,
    // possibly the same dictionary): it gets no descendant, so the nesting ends.
    CPD_OBJ* pEncoding = pDict->getKey("Encoding");
    CPD_ARRAY* pDescendants = tryAs<CPD_ARRAY>(pDict->getKey("DescendantFonts"));
    CPD_DICT* pDescendant =
        pDescendants && context.nCompositeDepth == 0 ? tryAs<CPD_DICT>(pDescendants->at(0)) : nullptr;
    // The descendant's dictionary is passed, not its font object, because its CIDSystemInfo is
    // needed before createFont runs.
    readCodeReading(pEncoding, pDescendant);
    m_useDesc.encodingKind = m_pdfDesc.encodingKind;

    if (pDescendant) {
        // The depth is raised in a copy, so the caller's context keeps its value. From depth 0 the
        // descendant is built at depth 1, where the test above refuses a further descendant.
        PD_FONT_CONTEXT inner = context;
        ++inner.nCompositeDepth;
        m_pDescendant = createFont(pDescendant, inner);
    }

    CPD_OBJ* pToUnicode = pDict->getKey("ToUnicode");
    readToUnicode(&pToUnicode);
}

void CPD_FONT_TYPE0::readCodeReading(CPD_OBJ* pEncoding, CPD_DICT* pDescendant)
{
    // Without an Encoding codes are single bytes of the standard table.
    if (!pEncoding) {
        // m_pCodeReading stays null on this path, which is how descendantCode and textOfCode know
        // that there is no CMap.
        m_pdfDesc.setEncoding(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_STANDARD));
        return;
    }
    std::shared_ptr<const PD_CID_CMAP> pCMap;
    bool bUnicodeCodes = false;
    if (CPD_NAME* pName = tryAs<CPD_NAME>(pEncoding)) {
        // A CMap the folder does not hold (or no folder) reads as the
        // identity, as every name once did.
        pCMap = predefinedCMap(pName->text());
        // The flag is taken only from a CMap that was found: after the fallback below, codes are
        // read as CIDs and not as Unicode values.
        bUnicodeCodes = pCMap && cmapCodesAreUnicode(pName->text());
        if (!pCMap)
            pCMap = identityLike(pName->text());
    } else if (tryAs<CPD_DICT>(pEncoding)) {
        m_pdfDesc.encodingKind = PD_ENCKIND_DICT;
        pCMap = identityLike(nullptr);
    } else if (CPD_STREAM* pStream = tryAs<CPD_STREAM>(pEncoding)) {
        // An embedded CMap that cannot be read falls back on the identity.
        m_pdfDesc.encodingKind = PD_ENCKIND_INVALID;
        pCMap = embeddedCMap(pStream);
        if (!pCMap)
            pCMap = identityLike(nullptr);
    } else {
        m_pdfDesc.encodingKind = PD_ENCKIND_INVALID;
        // Any other type of object leaves m_pCodeReading null and sets no encoding here.
        return;
    }
    std::string strOrdering = adobeOrderingOf(pDescendant);
    auto pReading = std::make_unique<PD_ENC_CMAP>(pCMap);
    pReading->setUnicodeCodes(bUnicodeCodes);
    // The collection the descendant declares wins over the one the CMap names, since the CIDs
    // select glyphs in the descendant.
    pReading->setCollection(strOrdering.empty() ? pCMap->m_strOrdering : strOrdering);
    // The raw pointer is taken before the move, which leaves pReading empty. m_pdfDesc owns the
    // object from then on, so replacing its encoding later would leave m_pCodeReading dangling.
    m_pCodeReading = pReading.get();
    m_pdfDesc.setEncoding(std::move(pReading));
}

uint32_t CPD_FONT_TYPE0::textOfCode(uint32_t dwCode, const uint16_t** ppUnits)
{
    uint32_t n = CPD_FONT::textOfCode(dwCode, ppUnits);
    // The font's own answer comes first, and the descendant is asked only when that is empty. The
    // kind test is also what makes the static_cast below valid, as textOfCid is called on
    // CPD_FONT_CIDTYPE2.
    if (n || !m_pDescendant || m_pDescendant->m_nKind != PD_FONTKIND_CIDTYPE2)
        return n;
    uint32_t dwCid = m_pCodeReading ? m_pCodeReading->cidOf(dwCode) : dwCode;
    return static_cast<CPD_FONT_CIDTYPE2*>(m_pDescendant.get())->textOfCid(dwCid, ppUnits);
}

uint32_t CPD_FONT_TYPE0::writingMode() const
{
    // Without a CMap the mode is 0, horizontal writing.
    return m_pCodeReading ? m_pCodeReading->wMode() : 0;
}

// The result points either into the shown string or into abCode, so the caller's array must live
// until the descendant has read it.
const uint8_t* CPD_FONT_TYPE0::descendantCode(const uint8_t* pCode, uint8_t abCode[2]) const
{
    uint32_t dwCid;
    if (m_pCodeReading) {
        dwCid = m_pCodeReading->cidAt(pCode);
    } else {
        // A CID descendant reads 2-byte codes. A font whose codes are 1 byte
        // (no Encoding entry) hands it the code as a 2-byte value, so that
        // nothing past the shown string is read.
        const PD_ENCODING* pTheirs = m_pDescendant->encoding();
        if (!pTheirs || pTheirs->bytesPerCode() != 2)
            return pCode;
        // A single byte 0x41 becomes CID 0x0041 and is passed on as 00 41.
        dwCid = pCode[0];
    }
    // High byte first: CID 0x1234 becomes 12 34. Bits above the low 16 are dropped.
    abCode[0] = static_cast<uint8_t>(dwCid >> 8);
    abCode[1] = static_cast<uint8_t>(dwCid & 0xFF);
    return abCode;
}

bool CPD_FONT_TYPE0::hasCidDescendant() const
{
    // Boxes, outlines and vertical metrics come only from a CID descendant; advances and font
    // metrics are asked of a descendant of any kind.
    return m_pDescendant &&
           (m_pDescendant->m_nKind == PD_FONTKIND_CIDTYPE0 || m_pDescendant->m_nKind == PD_FONTKIND_CIDTYPE2);
}

uint32_t CPD_FONT_TYPE0::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    if (!m_pDescendant) {
        // The advance is zeroed as well as refused, so a caller that ignores the status does not
        // add up an unset value.
        pOut->dx = 0.0;
        pOut->dy = 0.0;
        return PD_GLYPH_NONE;
    }
    uint8_t abCode[2];
    return m_pDescendant->getAdvance(descendantCode(pCode, abCode), pOut);
}

uint32_t CPD_FONT_TYPE0::getFontMetrics(PD_ADVANCE* pOut)
{
    if (!m_pDescendant) {
        pOut->dx = 0.0;
        pOut->dy = 0.0;
        // Unlike getAdvance, a missing descendant counts as success here, with zero metrics.
        return PD_GLYPH_OK;
    }
    return m_pDescendant->getFontMetrics(pOut);
}

bool CPD_FONT_TYPE0::getDescriptions(PD_FONT_DESC* pDeclared, PD_FONT_DESC* pUsed, uint8_t* pbEmbedded)
{
    if (!m_pDescendant)
        return CPD_FONT::getDescriptions(pDeclared, pUsed, pbEmbedded);
    // These are the descendant's descriptions; the CMap held in this font's own m_pdfDesc is not
    // among them.
    return m_pDescendant->getDescriptions(pDeclared, pUsed, pbEmbedded);
}

uint32_t CPD_FONT_TYPE0::getMatchedFile(char* szOut, uint32_t nSize)
{
    if (!m_pDescendant) {
        // The terminator is written only when the buffer has room for it.
        if (szOut && nSize > 0)
            szOut[0] = 0;
        return 0;
    }
    // The descendant's status is dropped: this method returns 0 in either case, so callers must
    // look at szOut.
    m_pDescendant->getMatchedFile(szOut, nSize);
    return 0;
}

void CPD_FONT_TYPE0::getProgramState(uint32_t* pdwOut)
{
    *pdwOut = m_pDescendant ? m_pDescendant->m_nProgram : m_nProgram;
}

void CPD_FONT_TYPE0::getMatchScale(double* pdScaleX, double* pdScaleY)
{
    // A scale of 0.0 therefore means that there is no descendant, not a real ratio.
    if (!m_pDescendant) {
        *pdScaleX = 0.0;
        *pdScaleY = 0.0;
        return;
    }
    m_pDescendant->getMatchScale(pdScaleX, pdScaleY);
}

void CPD_FONT_TYPE0::getDescs(PD_FONT_DESC** ppDeclared, PD_FONT_DESC** ppUsed, PD_FONT_DESC** ppMatched)
{
    if (!m_pDescendant) {
        CPD_FONT::getDescs(ppDeclared, ppUsed, ppMatched);
        return;
    }
    m_pDescendant->getDescs(ppDeclared, ppUsed, ppMatched);
}

uint32_t CPD_FONT_TYPE0::getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    if (!hasCidDescendant()) {
        *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
        return PD_GLYPH_NONE;
    }
    uint8_t abCode[2];
    return m_pDescendant->getGlyphBox(descendantCode(pCode, abCode), pOut);
}

PD_GLYPH_OUTLINE* CPD_FONT_TYPE0::getGlyphOutline(const uint8_t* pCode)
{
    if (!hasCidDescendant())
        return nullptr;
    uint8_t abCode[2];
    return m_pDescendant->getGlyphOutline(descendantCode(pCode, abCode));
}

uint32_t CPD_FONT_TYPE0::getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    // Going through getGlyphBox gives letters the same CID translation and the same refusal of
    // descendants that are not CID fonts.
    return getGlyphBox(pCode, pOut);
}

uint32_t CPD_FONT_TYPE0::getVerticalMetrics(const uint8_t* pCode, PD_VERTICAL_METRICS* pOut)
{
    if (!hasCidDescendant())
        return CPD_FONT::getVerticalMetrics(pCode, pOut);
    uint8_t abCode[2];
    return m_pDescendant->getVerticalMetrics(descendantCode(pCode, abCode), pOut);
}

void CPD_FONT_TYPE0::releaseRebuildable()
{
    CPD_FONT::releaseRebuildable();
    // The descendant is a separate font object with its own rebuildable data, such as the open
    // face of a FreeType font, which the base call does not reach.
    if (m_pDescendant)
        m_pDescendant->releaseRebuildable();
}
