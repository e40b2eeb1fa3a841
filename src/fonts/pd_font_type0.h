#pragma once
// Composite fonts: 2-byte codes read as they stand, a ToUnicode map of their
// own, and one descendant CID font that answers every glyph question.

#include <cstdint>

#include "fonts/pd_font.h"

class CPD_FONT_TYPE0 : public CPD_FONT
{
public:
    // Builds the descendant from the first DescendantFonts element; a
    // descendant that cannot be made leaves m_pDescendant null.
    explicit CPD_FONT_TYPE0(CPD_DICT* pDict);
    ~CPD_FONT_TYPE0() override;

    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;
    bool getDescriptions(PD_FONT_DESC* pDeclared, PD_FONT_DESC* pUsed, uint8_t* pbEmbedded) override;
    uint32_t getMatchedFile(char* szOut, uint32_t nSize) override;
    void getProgramState(uint32_t* pdwOut) override;
    void getMatchScale(double* pdScaleX, double* pdScaleY) override;
    void getDescs(PD_FONT_DESC** ppDeclared, PD_FONT_DESC** ppUsed, PD_FONT_DESC** ppMatched) override;

    // The per-code geometry of this kind: the descendant's when it is a CID
    // font, else no glyph.
    uint32_t glyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut);
    PD_GLYPH_OUTLINE* glyphOutline(const uint8_t* pCode);

    CPD_FONT* m_pDescendant; // owned, or null

private:
    bool hasCidDescendant() const;
};
