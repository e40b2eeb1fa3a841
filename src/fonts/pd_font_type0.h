#pragma once
// Composite fonts: codes read through a CMap (predefined, embedded or the
// identity) into CIDs, a ToUnicode map of their own, and one descendant CID
// font that answers every glyph question.

#include <cstdint>

#include "fonts/pd_font.h"

class PD_ENC_CMAP;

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

    // The encoding's text, else the character the descendant's TrueType
    // program maps to the code's glyph.
    uint32_t textOfCode(uint32_t dwCode, const uint16_t** ppUnits) override;

    // The writing mode of the CMap codes are read with: 0 horizontal, 1 vertical.
    uint32_t writingMode() const;
    // Vertical writing: the CMap's writing mode, and the descendant's
    // vertical metrics.
    bool isVertical() const override { return writingMode() == 1; }
    uint32_t getVerticalMetrics(const uint8_t* pCode, PD_VERTICAL_METRICS* pOut) override;
    // The descendant gives back what it can too.
    void releaseRebuildable() override;

    std::unique_ptr<CPD_FONT> m_pDescendant; // it takes its temporary font file with it; or null

private:
    bool hasCidDescendant() const;
    // The code as the descendant reads it: the 2-byte CID.
    const uint8_t* descendantCode(const uint8_t* pCode, uint8_t abCode[2]) const;
    // The encoding of an Encoding entry (a CMap name, dictionary or stream),
    // its Unicode sources from the descendant's CIDSystemInfo.
    void readCodeReading(CPD_OBJ* pEncoding, CPD_DICT* pDescendant);

    PD_ENC_CMAP* m_pCodeReading; // the encoding when codes are read through a CMap (borrowed from m_pdfDesc), else null
};
