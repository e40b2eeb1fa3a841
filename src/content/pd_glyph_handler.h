#pragma once

#include <cstdint>

#include "content/pd_content_handler.h"
#include "content/pd_form.h"
#include "base/pd_matrix.h"
#include "fonts/pd_font_type3.h"
#include "objects/pd_list.h"

// Runs one Type 3 glyph procedure and keeps what text needs of it: every path
// point (control points included, all tagged as on the curve) mapped into
// glyph space by the font matrix, and the operands of d0 or d1. Painting,
// colour and text are ignored, so a procedure that shows another glyph is
// never entered. The CTM only places images, which count as their unit
// square, and forms, whose content adds its points through the form's Matrix
// and the CTM.
class CPD_GLYPH_HANDLER : public CPD_CONTENT_HANDLER {
public:
    // Takes ownership of pSource (the procedure's content source). The
    // XObjects it paints are looked up in pResources (borrowed, may be null).
    CPD_GLYPH_HANDLER(PD_BYTE_SOURCE* pSource, const PD_MATRIX& fontMatrix, CPD_DICT* pResources = nullptr);
    ~CPD_GLYPH_HANDLER() override;

    // Empties pOutline (the caller's), fills it from the procedure and returns
    // it. An error that ends the interpretation keeps the points so far; the
    // exceptions of the content source pass to the caller.
    PD_GLYPH_OUTLINE* run(PD_GLYPH_OUTLINE* pOutline);

    bool setCharWidth(double wx, double wy) override;
    bool setCacheDevice(double wx, double wy, double llx, double lly, double urx,
                        double ury) override;
    bool saveState() override;
    bool restoreState() override;
    bool concatMatrix(const double* pSix) override;
    bool moveTo(double x, double y) override;
    bool lineTo(double x, double y) override;
    bool curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    bool curveToV(double x2, double y2, double x3, double y3) override;
    bool curveToY(double x1, double y1, double x3, double y3) override;
    bool closePath() override;
    bool closeStroke() override;
    bool closeFillStroke() override;
    bool closeFillStrokeEvenOdd() override;
    bool inlineImage(CPD_DICT* pDict, CPD_READER* pData) override;
    bool paintXObject(CPD_OBJ* pName) override;

    double m_dWidthY;      // wy of the last d0 or d1
    double m_charBox[4];   // llx, lly, urx, ury declared by the last d0 or d1
    double m_start[2];     // start of the current subpath, in glyph space
    PD_GLYPH_OUTLINE* m_pOutline; // borrowed, during run
    PD_MATRIX m_fontMatrix;
    PD_MATRIX m_ctm;       // for images and forms only
    PD_LIST<PD_MATRIX> m_states;
    CPD_DICT* m_pResources; // the resources in force: the font's, or the form's being painted

private:
    // Appends the corners of the unit square under the CTM (an image).
    bool appendUnitSquare();
    // Adds the points of a form's content: mapped through its Matrix, the
    // CTM and the font matrix; d0 and d1 inside it declare nothing.
    void paintForm(CPD_STREAM* pForm);

    // Appends a point already in glyph space. False when the outline cannot
    // hold another point: the procedure then ends there.
    bool appendPoint(double x, double y);
    bool appendMapped(double x, double y);
    // The last point of the outline, or the origin when it has none.
    void lastPoint(double* pX, double* pY) const;
    // The contour-end array becomes one element of value 0 (no contour is
    // declared, so the count stays 0).
    void markContourEnd();

    int32_t m_nRoom; // points the outline arrays hold since run began
    PD_FORM_CACHE m_formCache;
    PD_FORM_NEST m_forms;   // the forms being painted
    uint32_t m_nStateFloor; // saved CTMs below this belong to the content around a form
};

// Runs the glyph procedures of the Type 3 fonts, a glyph handler each. It
// keeps no state, so one serves every font of the process.
class CPD_GLYPH_RUNNER : public PD_GLYPH_PROC_RUNNER {
public:
    void runGlyphProc(CPD_STREAM* pProc, const PD_MATRIX& fontMatrix, CPD_DICT* pResources,
                      PD_DECODE_BUDGET* pBudget, PD_GLYPH_OUTLINE* pOutline,
                      PD_CHAR_METRICS* pMetrics) const override;
};
