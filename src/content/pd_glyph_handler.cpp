/*
 * Interprets a glyph procedure and collects its path points, already mapped through the font
 * matrix, in the caller's outline, along with the metrics the procedure declares. Path operators
 * append points one by one, while images add the outline of their unit square and forms run their
 * own content through the same handler. The CTM is kept apart from the font matrix and enters only
 * for images and forms. Appending works only while run has an outline attached, and a failed
 * append ends the interpretation through the operation's false result.
 */
#include "content/pd_glyph_handler.h"

#include <algorithm>

#include "filters/pd_content_source.h"
#include "filters/pd_stream.h"

namespace {

// The outline counts points in 16 bits.
const int32_t MAX_POINTS = 32767;

} // namespace

CPD_GLYPH_HANDLER::CPD_GLYPH_HANDLER(PD_BYTE_SOURCE* pSource, const PD_MATRIX& fontMatrix, CPD_DICT* pResources)
    : CPD_CONTENT_HANDLER(pSource), m_dWidthY(0.0), m_charBox{0.0, 0.0, 0.0, 0.0}, m_start{0.0, 0.0},
      m_pOutline(nullptr), m_fontMatrix(fontMatrix), m_ctm(PD_MATRIX::identity()), m_pResources(pResources),
      m_nRoom(0), m_nStateFloor(0)
{
}

CPD_GLYPH_HANDLER::~CPD_GLYPH_HANDLER() {}

PD_GLYPH_OUTLINE* CPD_GLYPH_HANDLER::run(PD_GLYPH_OUTLINE* pOutline)
{
    pOutline->nContours = 0;
    pOutline->nPoints = 0;
    pOutline->flags = 0;
    m_pOutline = pOutline;
    // Room is counted per outline, so the first point of each run reserves again.
    m_nRoom = 0;
    CPD_CONTENT_HANDLER::run();
    // The outline belongs to the caller; once detached, appendPoint refuses further points.
    m_pOutline = nullptr;
    return pOutline;
}

bool CPD_GLYPH_HANDLER::appendPoint(double x, double y)
{
    PD_GLYPH_OUTLINE* p = m_pOutline;
    if (!p || p->nPoints >= MAX_POINTS)
        return false;
    int16_t nPoints = p->nPoints;
    // Room grows 16, 32, 64 and so on up to 16384, then to 32767 instead of 32768, which would not
    // fit the 16-bit count.
    if (nPoints + 1 > m_nRoom) {
        // Doubling keeps long procedures from reallocating per point; reserve
        // keeps what the arrays hold and only resets the counts.
        int32_t nRoom = std::min(MAX_POINTS, std::max<int32_t>(16, 2 * m_nRoom));
        int16_t nContours = p->nContours;
        p->reserve(static_cast<int16_t>(nRoom), nContours);
        p->nPoints = nPoints;
        p->nContours = nContours;
        m_nRoom = nRoom;
    }
    p->points[2 * nPoints] = x;
    p->points[2 * nPoints + 1] = y;
    p->tags[nPoints] = 1;
    p->nPoints = static_cast<int16_t>(nPoints + 1);
    return true;
}

bool CPD_GLYPH_HANDLER::appendMapped(double x, double y)
{
    double gx, gy;
    m_fontMatrix.apply(x, y, &gx, &gy);
    return appendPoint(gx, gy);
}

// The result is already in mapped coordinates, so callers pass it to appendPoint; appendMapped
// would apply the font matrix twice. Before the first point it is the contour start.
void CPD_GLYPH_HANDLER::lastPoint(double* pX, double* pY) const
{
    const PD_GLYPH_OUTLINE* p = m_pOutline;
    if (p && p->nPoints > 0) {
        *pX = p->points[2 * (p->nPoints - 1)];
        *pY = p->points[2 * (p->nPoints - 1) + 1];
    } else {
        *pX = m_start[0];
        *pY = m_start[1];
    }
}

void CPD_GLYPH_HANDLER::markContourEnd()
{
    PD_GLYPH_OUTLINE* p = m_pOutline;
    if (!p)
        return;
    // reserve resets the counts, so the point count is saved across the call and points drawn
    // before the width operator survive.
    int16_t nPoints = p->nPoints;
    p->reserve(nPoints, 1);
    p->nPoints = nPoints;
    p->contourEnds[0] = 0;
    p->nContours = 0;
}

bool CPD_GLYPH_HANDLER::setCharWidth(double wx, double wy)
{
    // Only the glyph procedure itself sets the metrics; a width operator inside a form is ignored.
    if (m_forms.depth() > 0)
        return true;
    m_dWidthY = wy;
    m_charBox[0] = 0.0;
    m_charBox[1] = 0.0;
    m_charBox[2] = wx;
    m_charBox[3] = wy;
    markContourEnd();
    return true;
}

bool CPD_GLYPH_HANDLER::setCacheDevice(double, double wy, double llx, double lly, double urx, double ury)
{
    if (m_forms.depth() > 0)
        return true;
    m_dWidthY = wy;
    m_charBox[0] = llx;
    m_charBox[1] = lly;
    m_charBox[2] = urx;
    m_charBox[3] = ury;
    markContourEnd();
    return true;
}

bool CPD_GLYPH_HANDLER::saveState()
{
    m_states.push(m_ctm);
    return true;
}

// With nothing saved (inside a form: nothing the form saved) the CTM stays
// as it is.
bool CPD_GLYPH_HANDLER::restoreState()
{
    uint32_t n = m_states.count();
    // The floor is the stack height at which the current form began, so an unmatched restore
    // inside it cannot take a state of the surrounding content.
    if (n > m_nStateFloor) {
        m_ctm = m_states[n - 1];
        m_states.resize(n - 1);
    }
    return true;
}

bool CPD_GLYPH_HANDLER::concatMatrix(const double* pSix)
{
    // The new matrix goes on the left and so applies before the existing ones: under a CTM that
    // scales by 2, a shift by 10 moves the result by 20.
    m_ctm = PD_MATRIX::fromSix(pSix) * m_ctm;
    return true;
}

bool CPD_GLYPH_HANDLER::moveTo(double x, double y)
{
    double gx, gy;
    m_fontMatrix.apply(x, y, &gx, &gy);
    // The start is stored mapped, which lets closePath append it again unchanged.
    m_start[0] = gx;
    m_start[1] = gy;
    return appendPoint(gx, gy);
}

bool CPD_GLYPH_HANDLER::lineTo(double x, double y)
{
    return appendMapped(x, y);
}

bool CPD_GLYPH_HANDLER::curveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    return appendMapped(x1, y1) && appendMapped(x2, y2) && appendMapped(x3, y3);
}

bool CPD_GLYPH_HANDLER::curveToV(double x2, double y2, double x3, double y3)
{
    double lx, ly;
    lastPoint(&lx, &ly);
    return appendPoint(lx, ly) && appendMapped(x2, y2) && appendMapped(x3, y3);
}

bool CPD_GLYPH_HANDLER::curveToY(double x1, double y1, double x3, double y3)
{
    double lx, ly;
    lastPoint(&lx, &ly);
    return appendMapped(x1, y1) && appendPoint(lx, ly) && appendMapped(x3, y3);
}

bool CPD_GLYPH_HANDLER::closePath()
{
    return appendPoint(m_start[0], m_start[1]);
}

bool CPD_GLYPH_HANDLER::closeStroke()
{
    return closePath();
}

bool CPD_GLYPH_HANDLER::closeFillStroke()
{
    return closePath();
}

bool CPD_GLYPH_HANDLER::closeFillStrokeEvenOdd()
{
    return closePath();
}

// An image fills the unit square of its CTM.
bool CPD_GLYPH_HANDLER::appendUnitSquare()
{
    // The first corner is repeated at the end to close the square, so an image costs five points.
    static const double s_aCorners[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
    PD_MATRIX m = m_ctm * m_fontMatrix;
    for (const auto& corner : s_aCorners) {
        double gx, gy;
        m.apply(corner[0], corner[1], &gx, &gy);
        if (!appendPoint(gx, gy))
            return false;
    }
    return true;
}

bool CPD_GLYPH_HANDLER::inlineImage(CPD_DICT* pDict, CPD_READER* pData)
{
    // The data is skipped so that reading resumes at the EI; when the outline is full, the false
    // result stops the content anyway.
    return appendUnitSquare() && skipInlineData(pDict, pData);
}

bool CPD_GLYPH_HANDLER::paintXObject(CPD_OBJ* pName)
{
    CPD_NAME* pKey = tryAs<CPD_NAME>(pName);
    // A missing name, resource dictionary or entry leaves a null stream, and the operator is then
    // passed over without stopping the glyph.
    CPD_DICT* pXObjects = pKey && m_pResources ? tryAs<CPD_DICT>(m_pResources->getKey("XObject")) : nullptr;
    CPD_STREAM* pStream = pXObjects ? tryAs<CPD_STREAM>(pXObjects->getKey(pKey->data(), pKey->length())) : nullptr;
    if (!pStream || !pStream->dict())
        return true;
    if (isFormStream(pStream, false)) {
        paintForm(pStream);
        return true;
    }
    CPD_NAME* pSubtype = tryAs<CPD_NAME>(pStream->dict()->getKey("Subtype"));
    if (pSubtype && pSubtype->equals("Image", 5))
        return appendUnitSquare();
    return true;
}

void CPD_GLYPH_HANDLER::paintForm(CPD_STREAM* pStream)
{
    // A form met inside itself, or nested too deep, adds nothing more.
    if (m_forms.enter(pStream) != PD_FORM_NEST::ENTERED)
        return;
    // Everything the form may change is saved here and put back below, whether its content ends
    // normally or throws.
    const PD_MATRIX fontMatrix = m_fontMatrix, ctm = m_ctm;
    CPD_DICT* const pResources = m_pResources;
    const uint32_t nStates = m_states.count(), nFloor = m_nStateFloor;
    try {
        const PD_FORM& form = m_formCache.find(pStream);
        // Path points use the font matrix alone, so the form matrix and the current CTM are folded
        // into it. The CTM then restarts as identity; otherwise images inside the form would have
        // it applied twice.
        m_fontMatrix = form.matrix * m_ctm * m_fontMatrix;
        m_ctm = PD_MATRIX::identity();
        // A form without its own Resources goes on using those of the content that paints it.
        if (form.pResources)
            m_pResources = form.pResources;
        m_nStateFloor = nStates;
        runEmbedded(openContent(pStream));
    } catch (int) {
    } catch (_PD_ERROR_TAG) {
    }
    m_fontMatrix = fontMatrix;
    m_ctm = ctm;
    m_pResources = pResources;
    // Drops the states that the form saved but never restored. The enclosing floor returns with
    // them, so the surrounding content can again restore its own.
    m_states.resize(nStates);
    m_nStateFloor = nFloor;
    m_forms.leave();
}

void CPD_GLYPH_RUNNER::runGlyphProc(CPD_STREAM* pProc, const PD_MATRIX& fontMatrix, CPD_DICT* pResources,
                                    PD_DECODE_BUDGET* pBudget, PD_GLYPH_OUTLINE* pOutline,
                                    PD_CHAR_METRICS* pMetrics) const
{
    CPD_GLYPH_HANDLER handler(new CPD_CONTENT_SOURCE(pProc, pBudget), fontMatrix, pResources);
    // Set before run, so forms opened along the way draw on the same budget as the glyph
    // procedure.
    handler.setDecodeBudget(pBudget);
    handler.run(pOutline);
    *pMetrics = PD_CHAR_METRICS{handler.m_dWidthY, handler.m_charBox[0], handler.m_charBox[1], handler.m_charBox[2],
                                handler.m_charBox[3]};
}
