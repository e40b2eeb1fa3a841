#pragma once

#include <cstdint>

#include "content/pd_content_handler.h"
#include "content/pd_font_usage.h"
#include "base/pd_matrix.h"
#include "content/pd_text_run.h"
#include "fonts/pd_font.h"
#include "objects/pd_list.h"
#include "velmor/velmor.h"

class CPD_DICT;
class CPD_OBJ;

// The text state that q saves and Q restores with the CTM.
struct PD_TEXT_STATE {
    double dCharSpacing;
    double dWordSpacing;
    double dHorizScaling;
    double dLeading;
    int32_t nFont;
    CPD_FONT* pFont;
    double dFontSize;
    PD_ADVANCE fontMetrics;
    int32_t nRenderMode;
    double dRise;
};

// Interprets one page for text extraction: the CTM with q/Q, the text state
// and positioning operators, font selection (Tf and an ExtGState's Font) and
// the places where images land. Colour, paths, clipping and marked content
// are ignored. Results are in pixel space: 300 per inch, origin at the
// top-left of the page's visible box as displayed, y downward.
class CPD_PAGE_HANDLER : public CPD_CONTENT_SKIPPER {
public:
    // 300 / 72, one unit in the last place below the nearest double.
    static constexpr double PIXELS_PER_POINT = 4.166666666666666;

    // Fixes the page matrix from the inherited MediaBox (required: absent or
    // not four numbers throws 0), CropBox and Rotate. pPage is borrowed.
    explicit CPD_PAGE_HANDLER(CPD_OBJ* pPage);
    ~CPD_PAGE_HANDLER() override;

    // Reads the page's Contents: none, or a value that is neither a stream nor
    // an array, is an empty page.
    void attachPageContent();

    bool setExtGState(CPD_OBJ* pName) override;
    bool saveState() override;
    bool restoreState() override;
    bool concatMatrix(const double* pSix) override;
    bool beginText() override;
    bool setCharSpacing(double d) override;
    bool setWordSpacing(double d) override;
    bool setHorizScaling(double d) override;
    bool setLeading(double d) override;
    bool setFont(CPD_OBJ* pName, double dSize) override;
    bool setRenderMode(int32_t nMode) override;
    bool setRise(double d) override;
    bool moveText(double tx, double ty) override;
    bool moveTextSetLeading(double tx, double ty) override;
    bool setTextMatrix(const double* pSix) override;
    bool nextLine() override;
    bool nextLineShowText(uint32_t nLength, const uint8_t* pBytes) override;
    bool nextLineShowTextSpaced(double aw, double ac, uint32_t nLength,
                                const uint8_t* pBytes) override;
    bool adjustText(double dAdjust) override;
    // Text showing into letters (pd_text_show.cpp).
    bool showText(uint32_t nLength, const uint8_t* pBytes) override;
    bool showTextElement(uint32_t nLength, const uint8_t* pBytes) override;
    bool inlineImage(CPD_DICT* pDict, CPD_READER* pData) override;
    bool paintXObject(CPD_OBJ* pName) override;

    // Appends the pixel corners of a w x h image painted with the current CTM.
    void recordImage(double w, double h);

    // Results, read after the interpretation.
    PD_LIST<PD_LETTER>& letters() { return m_letters; }
    PD_FONT_USAGE_LIST& fonts() { return m_fonts; }
    PD_LIST<int32_t>& images() { return m_images; }

    PD_MATRIX m_pageMatrix;  // user space to pixel space
    PD_MATRIX m_rotation;    // the page rotation alone
    PD_TEXT_RUN m_run;
    PD_LIST<PD_LETTER> m_letters;
    PD_FONT_USAGE_LIST m_fonts;
    PD_LIST<int32_t> m_images; // eight values per image
    uint32_t m_nSpaces;
    PD_LIST<PD_MATRIX> m_states; // CTMs saved by q
    PD_LIST<PD_TEXT_STATE> m_textStates; // the text state saved with each of them
    double m_dGapHeight;
    double m_dLineHeight;
    CPD_OBJ* m_pPage;
    PD_MATRIX m_ctm;
    double m_dCharSpacing;
    double m_dWordSpacing;
    double m_dHorizScaling; // Tz, in percent
    double m_dLeading;
    int32_t m_nFont;        // index in m_fonts, -1 for none
    double m_dFontSize;
    int32_t m_nRenderMode;
    double m_dRise;
    PD_MATRIX m_lineMatrix;
    PD_MATRIX m_textMatrix;
    double m_prevEnd[2];
    PD_ADVANCE m_fontMetrics; // the current font's widest advance and height factor
    double m_dPixelWidth;     // the displayed page box in pixels
    double m_dPixelHeight;

private:
    // The font object for a name of the page's font resources, or null.
    CPD_OBJ* lookupFont(CPD_OBJ* pName);
    // Makes the current font pFontValue (null or not a font: none).
    void selectFont(CPD_OBJ* pFontValue);
    // Takes the current font's metrics, when it has an encoding object.
    void updateFontMetrics();
    // The page resources' sub-dictionary szCategory entry for a name operand.
    CPD_OBJ* lookupResource(const char* szCategory, CPD_OBJ* pName);
};
