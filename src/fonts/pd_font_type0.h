#pragma once
// Composite fonts: 2-byte codes read as they stand, a ToUnicode map of their
// own, and one descendant CID font that answers every glyph question.

#include <cstdint>

#include "fonts/pd_font.h"

class CPD_FONT_TYPE0 : public CPD_FONT
{
public:
    // Builds the descendant from the first DescendantFonts element, with the
    // context one composite font deeper; a descendant that cannot be made
    // leaves m_pDescendant null.
    CPD_FONT_TYPE0(CPD_DICT* pDict, const PD_FONT_CONTEXT& context);

    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;
    bool getDescriptions(PD_FONT_DESC* pDeclared, PD_FONT_DESC* pUsed, uint8_t* pbEmbedded) override;
    uint32_t getMatchedFile(char* szOut, uint32_t nSize) override;
    void getProgramState(uint32_t* pdwOut) override;
    void getMatchScale(double* pdScaleX, double* pdScaleY) override;
    void getDescs(PD_FONT_DESC** ppDeclared, PD_FONT_DESC** ppUsed, PD_FONT_DESC** ppMatched) override;

    // The glyph geometry is the descendant's when it is a CID font, else no
    // glyph; letters take the descendant's getGlyphBox.
    uint32_t getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut) override;
    PD_GLYPH_OUTLINE* getGlyphOutline(const uint8_t* pCode) override;
    uint32_t getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut) override;

    // Vertical writing: the Encoding's writing mode, and the descendant's
    // vertical metrics.
    bool isVertical() const override { return m_bVertical; }
    uint32_t getVerticalMetrics(const uint8_t* pCode, PD_VERTICAL_METRICS* pOut) override;

    std::unique_ptr<CPD_FONT> m_pDescendant; // it takes its temporary font file with it; or null
    bool m_bVertical = false; // WMode 1: a CMap name ending in -V, or an embedded CMap saying so

private:
    bool hasCidDescendant() const;
};
