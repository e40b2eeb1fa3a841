#pragma once

#include <cstdint>

#include "content/pd_content_handler.h"
#include "content/pd_font_usage.h"
#include "content/pd_form.h"
#include "base/pd_matrix.h"
#include "content/pd_text_run.h"
#include "filters/pd_decode_budget.h"
#include "fonts/pd_font.h"
#include "objects/pd_list.h"
#include "velmor/velmor.h"

class CPD_DICT;
class CPD_OBJ;

// The text state that q saves and Q restores with the CTM.
struct PD_TEXT_STATE {
    double dCharSpacing;    // Tc
    double dWordSpacing;    // Tw
    double dHorizScaling;   // Tz, in percent
    double dLeading;        // TL
    int32_t nFont;          // index in the page font list, -1 for none
    CPD_FONT* pFont;        // the current font, borrowed; null for none
    double dFontSize;       // Tfs
    PD_ADVANCE fontMetrics; // the font's widest advance and height factor
    int32_t nRenderMode;    // Tr
    double dRise;           // Ts
    bool bVertical;         // the font writes top to bottom
};

// Where a page lies in pixel space: its boxes and rotation as the page (or an
// ancestor) gives them, and what the display makes of them.
struct PD_PAGE_GEOMETRY {
    double adMediaBox[4];   // x1 y1 x2 y2 as given; zeros when bMediaBox is false
    double adCropBox[4];    // as given; zeros when bCropBox is false
    double adShownBox[4];   // the box shown: the CropBox cut to the MediaBox
                            // (when the two overlap), else the MediaBox
    bool bMediaBox;         // the MediaBox is four numbers
    bool bCropBox;          // the CropBox is four numbers
    int32_t nRotate;        // Rotate as given (0 when absent or no integer)
    int32_t nQuarterTurns;  // the clockwise turn of the display, 0 to 3
    PD_MATRIX rotation;     // the turn alone
    PD_MATRIX pageMatrix;   // user space to pixel space
    double dWidth;          // the displayed box in points, after the turn
    double dHeight;
    double dPixelWidth;     // the same in pixels
    double dPixelHeight;
};

// Glyphs of a page that made no letter although they show text: the reasons
// a reader of the displayed page would not expect.
struct PD_DROPPED_GLYPHS {
    uint32_t dwNotUpright; // the text does not run left to right on the displayed page
    uint32_t dwInvisible;  // render mode 3 (counted here whatever the direction)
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
    // What the page's content streams, its forms and its annotations'
    // appearances may decode to, all together: far beyond real maps and
    // drawings, far below what a few hundred bytes of nested Flate can give.
    static constexpr uint64_t MAX_CONTENT_DATA = uint64_t(512) << 20;

    // The geometry of a page dictionary from its inherited MediaBox
    // (required: absent throws 0), CropBox and Rotate. Neither box being
    // four numbers throws 0 too.
    static PD_PAGE_GEOMETRY geometryOf(CPD_OBJ* pPage);

    // Fixes the page matrix from the page's geometry (throws as geometryOf).
    // pPage is borrowed.
    explicit CPD_PAGE_HANDLER(CPD_OBJ* pPage);
    ~CPD_PAGE_HANDLER() override;

    // Reads the page's Contents: none, or a value that is neither a stream nor
    // an array, is an empty page.
    void attachPageContent();
    // After the page's content: paints the normal appearance of each of the
    // page's annotations in Annots order, each from the initial graphics
    // state, as a form placed on the annotation's Rect.
    void paintAnnotations();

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
    // Paints a form XObject: its content with the graphics state saved and
    // restored around it, the CTM its Matrix x outer, its own resources (else
    // those in force), and glyphs wholly outside its BBox clipped away.
    void paintForm(CPD_STREAM* pForm, const PD_MATRIX& outer);

    // Results, read after the interpretation.
    const PD_LIST<PD_LETTER>& letters() const { return m_letters; }
    const PD_FONT_USAGE_LIST& fonts() const { return m_fonts; }
    const PD_LIST<int32_t>& images() const { return m_images; }
    const PD_DROPPED_GLYPHS& dropped() const { return m_dropped; }
    // True when the content was cut at MAX_CONTENT_DATA decoded bytes.
    bool contentCut() const { return m_budget.bSpent; }

    // The state as the content has left it so far.
    const PD_MATRIX& pageMatrix() const { return m_pageMatrix; }
    CPD_DICT* resources() const { return m_pResources; }
    const PD_MATRIX& ctm() const { return m_ctm; }
    const PD_MATRIX& textMatrix() const { return m_textMatrix; }
    const PD_MATRIX& lineMatrix() const { return m_lineMatrix; }
    PD_TEXT_STATE textState() const;

private:
    // The font object for a name of the page's font resources, or null.
    CPD_OBJ* lookupFont(CPD_OBJ* pName);
    // Makes the current font pFontValue (null or not a font: none).
    void selectFont(CPD_OBJ* pFontValue);
    // Takes the current font's metrics, when it has an encoding object.
    void updateFontMetrics();
    // The szCategory entry for a name operand in the resources in force.
    CPD_OBJ* lookupResource(const char* szCategory, CPD_OBJ* pName);
    void setTextState(const PD_TEXT_STATE& state);
    // Every change of the CTM goes through here (pd_text_show.cpp).
    void setCtm(const PD_MATRIX& ctm);

    // The pixel box outside which glyphs are clipped: left, top, right, bottom.
    struct PD_CLIP {
        double adBox[4];
        bool bOn; // a form's BBox clips the glyphs
    };
    // What painting a form saves and restores around it (pd_page_forms.cpp).
    struct PD_FORM_FRAME {
        PD_MATRIX ctm, textMatrix, lineMatrix;
        PD_TEXT_STATE text;
        CPD_DICT* pResources;
        PD_CLIP clip;
        uint32_t nStates;     // saved states when the form began
        uint32_t nStateFloor;
    };
    PD_FORM_FRAME saveFrame() const;
    void restoreFrame(const PD_FORM_FRAME& frame);
    // Narrows the clip to the pixel box of a form's BBox under the CTM.
    void clipToBox(const double adBox[4]);

    // Text showing (pd_text_show.cpp). How one string measures the distance
    // from the end of the last glyph that was no space to the text position:
    // for text horizontal on the displayed page, in the page's orientation
    // (x to the right, y upward) scaled back by the CTM's size, so that the
    // tests' heights (font size and text matrix) keep their meaning under
    // any CTM; for text horizontal in text space only, in text space.
    struct PD_MEASURE {
        bool bOnPage;
        double dUpward; // the text's height per unit of font size, so measured
    };
    // What the CTM makes of distances on the page (kept by setCtm).
    struct PD_CTM_FRAME {
        double adFrame[4]; // a b c d: a distance in text space to the measured one
        double dScaleBack; // 1 over the CTM's size (1 when it has none)
    };
    struct PD_DISPLACEMENT {
        double dx, dy;
    };
    // rotated: the text matrix x the rotation; display: the text matrix x
    // the CTM x the rotation.
    PD_MEASURE measureOf(const PD_MATRIX& rotated, const PD_MATRIX& display, bool bOnPage) const;
    // bSameCtm: m_prevEnd was reached under the CTM of now.
    PD_DISPLACEMENT displacementOf(const PD_MEASURE& measure, bool bSameCtm) const;
    // The line-break test marks the last letter as a line end; the word-gap
    // test counts a space before the next letter, or cancels counted ones.
    // Vertical text measures along its column: d is then (down the column,
    // across it).
    void lineBreakTest(const PD_DISPLACEMENT& d, double dUpward);
    void wordGapTest(const PD_DISPLACEMENT& d, double dUpward, bool bVertical);
    // Appends the letters of value u, one of the n values of code i, at the
    // place of the record box (its code and value unset); padwLatin holds the
    // host codes of the values below 256.
    void makeLetter(const PD_LETTER& box, uint16_t u, int32_t i, uint32_t n, const uint32_t* padwLatin);
    // After a glyph's advance: keeps the end of a glyph that is no space,
    // counts a space that counts.
    void advanced(bool bSpace, bool bCountsAsSpace);
    // Appends a letter with the spaces counted before it.
    void appendLetter(const PD_LETTER& letter);
    // Appends the nPieces letters of a split ligature, the first with wUnicode.
    void appendLigature(PD_LETTER letter, uint8_t nPieces, const uint16_t* pwCodes, uint16_t wUnicode);
    PdFontUsage& usage() { return m_fonts[uint32_t(m_nFont)]; }

    PD_MATRIX m_pageMatrix;  // user space to pixel space
    PD_MATRIX m_rotation;    // the page rotation alone
    PD_TEXT_RUN m_run;
    PD_LIST<PD_LETTER> m_letters;
    PD_FONT_USAGE_LIST m_fonts;
    PD_LIST<int32_t> m_images; // eight values per image
    PD_DROPPED_GLYPHS m_dropped;
    uint32_t m_nSpaces;      // spaces counted since the last letter
    PD_LIST<PD_MATRIX> m_states; // CTMs saved by q
    PD_LIST<PD_TEXT_STATE> m_textStates; // the text state saved with each of them
    double m_dGapHeight;     // the height of the last word-gap test
    double m_dLineHeight;    // the height of the last line-break test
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
    double m_prevEnd[2];      // the text position after the last glyph that was no space
    PD_MATRIX m_prevCtm;      // the CTM m_prevEnd was reached under
    bool m_bPrevEndUnderCtm;  // m_prevCtm places points as m_ctm does
    PD_CTM_FRAME m_ctmFrame;
    PD_ADVANCE m_fontMetrics; // the current font's widest advance and height factor
    bool m_bVertical;         // the current font writes top to bottom (WMode 1)
    double m_dPixelWidth;     // the displayed page box in pixels
    double m_dPixelHeight;
    CPD_DICT* m_pPageResources; // the page's inherited Resources, or null
    CPD_DICT* m_pResources;     // the resources in force: the page's, or the form's being painted
    PD_FORM_CACHE m_formCache;
    PD_FORM_NEST m_forms;       // the forms being painted
    uint32_t m_nStateFloor;     // saved states below this belong to the content around a form
    PD_CLIP m_clip;
    PD_DECODE_BUDGET m_budget{MAX_CONTENT_DATA}; // drawn on by all the page's content
};
