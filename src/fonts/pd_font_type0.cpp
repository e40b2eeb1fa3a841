#include "fonts/pd_font_type0.h"

#include "objects/pd_stream_base.h"

namespace {

// A CID descendant reads 2-byte codes. A font whose codes are 1 byte (no
// Encoding entry) hands it the code as a 2-byte value, so that nothing past
// the shown string is read.
const uint8_t* descendantCode(const CPD_FONT* pFont, const CPD_FONT* pDescendant, const uint8_t* pCode,
                              uint8_t abCode[2])
{
    const PD_ENCODING* pOwn = pFont->encoding();
    const PD_ENCODING* pTheirs = pDescendant->encoding();
    if (!pTheirs || pTheirs->bytesPerCode() != 2 || (pOwn && pOwn->bytesPerCode() == 2))
        return pCode;
    abCode[0] = 0;
    abCode[1] = pCode[0];
    return abCode;
}

// The writing mode of a Type0 Encoding: vertical for a CMap name ending in
// -V (Identity-V and the predefined vertical CMaps) and for an embedded CMap
// whose WMode is 1.
bool verticalEncoding(CPD_OBJ* pEncoding)
{
    if (CPD_NAME* pName = tryAs<CPD_NAME>(pEncoding)) {
        uint32_t n = pName->length();
        return n >= 2 && pName->data()[n - 2] == '-' && pName->data()[n - 1] == 'V';
    }
    CPD_STREAM_BASE* pCMap = tryAs<CPD_STREAM_BASE>(pEncoding);
    CPD_INT* pMode = pCMap && pCMap->dict() ? tryAs<CPD_INT>(pCMap->dict()->getKey("WMode")) : nullptr;
    return pMode && pMode->value() == 1;
}

} // namespace

CPD_FONT_TYPE0::CPD_FONT_TYPE0(CPD_DICT* pDict, const PD_FONT_CONTEXT& context) : CPD_FONT(PD_FONTKIND_TYPE0)
{
    m_pdfDesc.encodingKind = PD_ENCKIND_ABSENT;
    m_pdfDesc.setEncoding(std::make_unique<PD_ENC_IDENTITY>());
    readBaseFont(pDict);

    // Only the identity reading of 2-byte codes exists: any CMap name reads
    // like the horizontal identity, an embedded CMap gives no reading.
    CPD_OBJ* pEncoding = pDict->getKey("Encoding");
    if (!pEncoding) {
        m_pdfDesc.setEncoding(std::make_unique<PD_ENC_NAMED>(PD_BUILTIN_STANDARD));
    } else if (tryAs<CPD_NAME>(pEncoding)) {
        // the identity object stays
    } else if (tryAs<CPD_DICT>(pEncoding)) {
        m_pdfDesc.encodingKind = PD_ENCKIND_DICT;
    } else {
        m_pdfDesc.encodingKind = PD_ENCKIND_INVALID;
        m_pdfDesc.setEncoding(nullptr);
    }
    m_useDesc.encodingKind = m_pdfDesc.encodingKind;
    m_bVertical = verticalEncoding(pEncoding);

    // A composite font made while another one builds its descendant comes
    // only from a malformed file (a descendant that is itself composite,
    // possibly the same dictionary): it gets no descendant, so the nesting ends.
    CPD_ARRAY* pDescendants = tryAs<CPD_ARRAY>(pDict->getKey("DescendantFonts"));
    if (pDescendants && context.nCompositeDepth == 0) {
        if (CPD_DICT* pDescendant = tryAs<CPD_DICT>(pDescendants->at(0))) {
            PD_FONT_CONTEXT inner = context;
            ++inner.nCompositeDepth;
            m_pDescendant = createFont(pDescendant, inner);
        }
    }

    CPD_OBJ* pToUnicode = pDict->getKey("ToUnicode");
    readToUnicode(&pToUnicode);
}

bool CPD_FONT_TYPE0::hasCidDescendant() const
{
    return m_pDescendant &&
           (m_pDescendant->m_nKind == PD_FONTKIND_CIDTYPE0 || m_pDescendant->m_nKind == PD_FONTKIND_CIDTYPE2);
}

uint32_t CPD_FONT_TYPE0::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    if (!m_pDescendant) {
        pOut->dx = 0.0;
        pOut->dy = 0.0;
        return PD_GLYPH_NONE;
    }
    uint8_t abCode[2];
    return m_pDescendant->getAdvance(descendantCode(this, m_pDescendant.get(), pCode, abCode), pOut);
}

uint32_t CPD_FONT_TYPE0::getFontMetrics(PD_ADVANCE* pOut)
{
    if (!m_pDescendant) {
        pOut->dx = 0.0;
        pOut->dy = 0.0;
        return PD_GLYPH_OK;
    }
    return m_pDescendant->getFontMetrics(pOut);
}

bool CPD_FONT_TYPE0::getDescriptions(PD_FONT_DESC* pDeclared, PD_FONT_DESC* pUsed, uint8_t* pbEmbedded)
{
    if (!m_pDescendant)
        return CPD_FONT::getDescriptions(pDeclared, pUsed, pbEmbedded);
    return m_pDescendant->getDescriptions(pDeclared, pUsed, pbEmbedded);
}

uint32_t CPD_FONT_TYPE0::getMatchedFile(char* szOut, uint32_t nSize)
{
    if (!m_pDescendant) {
        if (szOut && nSize > 0)
            szOut[0] = 0;
        return 0;
    }
    m_pDescendant->getMatchedFile(szOut, nSize);
    return 0;
}

void CPD_FONT_TYPE0::getProgramState(uint32_t* pdwOut)
{
    *pdwOut = m_pDescendant ? m_pDescendant->m_nProgram : m_nProgram;
}

void CPD_FONT_TYPE0::getMatchScale(double* pdScaleX, double* pdScaleY)
{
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
    return m_pDescendant->getGlyphBox(descendantCode(this, m_pDescendant.get(), pCode, abCode), pOut);
}

PD_GLYPH_OUTLINE* CPD_FONT_TYPE0::getGlyphOutline(const uint8_t* pCode)
{
    if (!hasCidDescendant())
        return nullptr;
    uint8_t abCode[2];
    return m_pDescendant->getGlyphOutline(descendantCode(this, m_pDescendant.get(), pCode, abCode));
}

uint32_t CPD_FONT_TYPE0::getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    return getGlyphBox(pCode, pOut);
}

uint32_t CPD_FONT_TYPE0::getVerticalMetrics(const uint8_t* pCode, PD_VERTICAL_METRICS* pOut)
{
    if (!hasCidDescendant())
        return CPD_FONT::getVerticalMetrics(pCode, pOut);
    uint8_t abCode[2];
    return m_pDescendant->getVerticalMetrics(descendantCode(this, m_pDescendant.get(), pCode, abCode), pOut);
}
