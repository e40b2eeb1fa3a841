#include "content/pd_page_handler.h"

#include <cmath>
#include <cstring>
#include <cstdint>

#include "content/pd_page_resources.h"
#include "filters/pd_stream.h"
#include "fonts/pd_font.h"
#include "objects/pd_obj.h"

namespace {

// The four numbers of a box value, or false when it is no array of four numbers.
bool readBox(CPD_OBJ* pValue, double adBox[4])
{
    CPD_ARRAY* pArray = tryAs<CPD_ARRAY>(pValue);
    if (!pArray)
        return false;
    try {
        pArray->getRect(adBox);
    } catch (int) {
        return false;
    }
    return true;
}

// Cuts adBox to its overlap with adOther; a box that does not overlap stays as it is.
void intersectBoxes(double adBox[4], const double adOther[4])
{
    double dLeft = std::fmax(std::fmin(adBox[0], adBox[2]), std::fmin(adOther[0], adOther[2]));
    double dBottom = std::fmax(std::fmin(adBox[1], adBox[3]), std::fmin(adOther[1], adOther[3]));
    double dRight = std::fmin(std::fmax(adBox[0], adBox[2]), std::fmax(adOther[0], adOther[2]));
    double dTop = std::fmin(std::fmax(adBox[1], adBox[3]), std::fmax(adOther[1], adOther[3]));
    if (dRight <= dLeft || dTop <= dBottom)
        return;
    adBox[0] = dLeft;
    adBox[1] = dBottom;
    adBox[2] = dRight;
    adBox[3] = dTop;
}

// A number operand or dictionary value: an integer or a real, else false.
bool numberOf(CPD_OBJ* pValue, double* pNumber)
{
    CPD_OBJ* pObj = pValue ? pValue->resolve() : nullptr;
    if (!pObj)
        return false;
    if (pObj->kind() == PD_KIND_INT) {
        *pNumber = static_cast<CPD_INT*>(pObj)->value();
        return true;
    }
    if (pObj->kind() == PD_KIND_REAL) {
        *pNumber = static_cast<CPD_REAL*>(pObj)->value();
        return true;
    }
    return false;
}

// Truncation toward zero into 32 bits. Corners far off the page (a huge CTM)
// saturate instead of overflowing the conversion; a NaN gives 0.
int32_t truncPixel(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return INT32_MAX;
    if (d <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

} // namespace

PD_PAGE_GEOMETRY CPD_PAGE_HANDLER::geometryOf(CPD_OBJ* pPage)
{
    PD_PAGE_GEOMETRY g = {};
    // The visible box: the CropBox when it is a box, else the MediaBox, which
    // every page must have.
    CPD_OBJ* pMediaBox = CPD_PAGE_RESOURCES::getInherited(pPage, "MediaBox");
    if (!pMediaBox)
        pdThrowMalformed();
    g.bMediaBox = readBox(pMediaBox, g.adMediaBox);
    g.bCropBox = readBox(CPD_PAGE_RESOURCES::getInherited(pPage, "CropBox"), g.adCropBox);
    if (!g.bMediaBox && !g.bCropBox)
        pdThrowMalformed();
    if (!g.bMediaBox)
        std::memset(g.adMediaBox, 0, sizeof(g.adMediaBox));
    if (!g.bCropBox)
        std::memset(g.adCropBox, 0, sizeof(g.adCropBox));
    double* adBox = g.adShownBox;
    std::memcpy(adBox, g.bCropBox ? g.adCropBox : g.adMediaBox, sizeof(g.adShownBox));
    // A CropBox reaching beyond the MediaBox shows only their overlap.
    if (g.bCropBox && g.bMediaBox)
        intersectBoxes(adBox, g.adMediaBox);

    // Rotate in quarter turns; anything but a multiple of 90 rounds toward 0.
    CPD_OBJ* pRotate = CPD_PAGE_RESOURCES::getInherited(pPage, "Rotate");
    if (CPD_INT* pInt = tryAs<CPD_INT>(pRotate))
        g.nRotate = pInt->value();
    g.nQuarterTurns = ((g.nRotate / 90) % 4 + 4) % 4;
    static const double s_adCos[4] = {1, 0, -1, 0};
    static const double s_adSin[4] = {0, 1, 0, -1};
    double dCos = s_adCos[g.nQuarterTurns], dSin = s_adSin[g.nQuarterTurns];
    g.rotation = PD_MATRIX{{dCos, -dSin, 0, dSin, dCos, 0, 0, 0, 1}};

    double x1, y1, x2, y2;
    g.rotation.apply(adBox[0], adBox[3], &x1, &y1);
    g.rotation.apply(adBox[2], adBox[1], &x2, &y2);
    double dMinX = std::fmin(x1, x2);
    double dMinY = std::fmin(y1, y2);
    double dHeight = std::fmax(y1, y2) - dMinY;

    PD_MATRIX flip{{1, 0, 0, 0, -1, 0, 0, dHeight, 1}};
    PD_MATRIX scale{{PIXELS_PER_POINT, 0, 0, 0, PIXELS_PER_POINT, 0, 0, 0, 1}};
    g.pageMatrix = g.rotation * PD_MATRIX::translation(-dMinX, -dMinY) * flip * scale;
    g.dWidth = std::fabs(x2 - x1);
    g.dHeight = dHeight;
    g.dPixelWidth = g.dWidth * PIXELS_PER_POINT;
    g.dPixelHeight = dHeight * PIXELS_PER_POINT;
    return g;
}

CPD_PAGE_HANDLER::CPD_PAGE_HANDLER(CPD_OBJ* pPage)
    : m_pageMatrix(PD_MATRIX::identity()), m_rotation(PD_MATRIX::identity()), m_dropped{0, 0}, m_nSpaces(0),
      m_dGapHeight(0), m_dLineHeight(0), m_pPage(pPage), m_ctm(PD_MATRIX::identity()),
      m_dCharSpacing(0), m_dWordSpacing(0), m_dHorizScaling(100), m_dLeading(0), m_nFont(-1),
      m_dFontSize(0), m_nRenderMode(0), m_dRise(0), m_lineMatrix(PD_MATRIX::identity()),
      m_textMatrix(PD_MATRIX::identity()), m_prevEnd{0, 0}, m_prevCtm(PD_MATRIX::identity()), m_bPrevEndUnderCtm(true), m_fontMetrics{0, 0}, m_bVertical(false), m_dPixelWidth(0),
      m_dPixelHeight(0), m_pPageResources(nullptr), m_pResources(nullptr), m_nStateFloor(0),
      m_clip{{0, 0, 0, 0}, false}
{
    const PD_PAGE_GEOMETRY g = geometryOf(pPage);
    m_pageMatrix = g.pageMatrix;
    m_rotation = g.rotation;
    setCtm(PD_MATRIX::identity());
    m_dPixelWidth = g.dPixelWidth;
    m_dPixelHeight = g.dPixelHeight;
    // Resources that cannot be read leave the page without fonts, images and
    // forms, not without its interpretation.
    try {
        m_pPageResources = tryAs<CPD_DICT>(CPD_PAGE_RESOURCES::getInherited(pPage, "Resources"));
    } catch (int) {
    } catch (_PD_ERROR_TAG) {
    }
    m_pResources = m_pPageResources;
    setDecodeBudget(&m_budget);
}

CPD_PAGE_HANDLER::~CPD_PAGE_HANDLER() {}

void CPD_PAGE_HANDLER::attachPageContent()
{
    CPD_DICT* pPage = tryAs<CPD_DICT>(m_pPage);
    attachContent(pPage ? pPage->getKey("Contents") : nullptr);
}

// ---- graphics state ----

PD_TEXT_STATE CPD_PAGE_HANDLER::textState() const
{
    PD_TEXT_STATE state;
    state.dCharSpacing = m_dCharSpacing;
    state.dWordSpacing = m_dWordSpacing;
    state.dHorizScaling = m_dHorizScaling;
    state.dLeading = m_dLeading;
    state.nFont = m_nFont;
    state.pFont = m_run.m_pFont;
    state.dFontSize = m_dFontSize;
    state.fontMetrics = m_fontMetrics;
    state.nRenderMode = m_nRenderMode;
    state.dRise = m_dRise;
    state.bVertical = m_bVertical;
    return state;
}

void CPD_PAGE_HANDLER::setTextState(const PD_TEXT_STATE& state)
{
    m_dCharSpacing = state.dCharSpacing;
    m_dWordSpacing = state.dWordSpacing;
    m_dHorizScaling = state.dHorizScaling;
    m_dLeading = state.dLeading;
    m_nFont = state.nFont;
    m_run.m_pFont = state.pFont;
    m_dFontSize = state.dFontSize;
    m_fontMetrics = state.fontMetrics;
    m_nRenderMode = state.nRenderMode;
    m_dRise = state.dRise;
    m_bVertical = state.bVertical;
}

bool CPD_PAGE_HANDLER::saveState()
{
    m_states.push(m_ctm);
    m_textStates.push(textState());
    return true;
}

// The text state belongs to the graphics state: spacing, scaling, font or
// render mode set inside q ... Q must not leak into the text after it. With
// nothing saved everything stays as it is.
bool CPD_PAGE_HANDLER::restoreState()
{
    // Inside a form only what the form saved can be restored.
    uint32_t n = m_states.count();
    if (n > m_nStateFloor) {
        setCtm(m_states[n - 1]);
        m_states.resize(n - 1);
    }
    n = m_textStates.count();
    if (n > m_nStateFloor) {
        setTextState(m_textStates[n - 1]);
        m_textStates.resize(n - 1);
    }
    return true;
}

bool CPD_PAGE_HANDLER::concatMatrix(const double* pSix)
{
    setCtm(PD_MATRIX::fromSix(pSix) * m_ctm);
    return true;
}

// ---- text state and positioning ----

bool CPD_PAGE_HANDLER::beginText()
{
    m_lineMatrix = PD_MATRIX::identity();
    m_textMatrix = PD_MATRIX::identity();
    return true;
}

bool CPD_PAGE_HANDLER::setCharSpacing(double d)
{
    m_dCharSpacing = d;
    return true;
}

bool CPD_PAGE_HANDLER::setWordSpacing(double d)
{
    m_dWordSpacing = d;
    return true;
}

bool CPD_PAGE_HANDLER::setHorizScaling(double d)
{
    m_dHorizScaling = d;
    return true;
}

bool CPD_PAGE_HANDLER::setLeading(double d)
{
    m_dLeading = d;
    return true;
}

bool CPD_PAGE_HANDLER::setRenderMode(int32_t nMode)
{
    m_nRenderMode = nMode;
    return true;
}

bool CPD_PAGE_HANDLER::setRise(double d)
{
    m_dRise = d;
    return true;
}

bool CPD_PAGE_HANDLER::moveText(double tx, double ty)
{
    m_textMatrix = PD_MATRIX::translation(tx, ty) * m_lineMatrix;
    m_lineMatrix = m_textMatrix;
    return true;
}

bool CPD_PAGE_HANDLER::moveTextSetLeading(double tx, double ty)
{
    return setLeading(-ty) && moveText(tx, ty);
}

bool CPD_PAGE_HANDLER::setTextMatrix(const double* pSix)
{
    m_lineMatrix = PD_MATRIX::fromSix(pSix);
    m_textMatrix = m_lineMatrix;
    return true;
}

bool CPD_PAGE_HANDLER::nextLine()
{
    return moveText(0, -m_dLeading);
}

bool CPD_PAGE_HANDLER::nextLineShowText(uint32_t nLength, const uint8_t* pBytes)
{
    return nextLine() && showText(nLength, pBytes);
}

bool CPD_PAGE_HANDLER::nextLineShowTextSpaced(double aw, double ac, uint32_t nLength,
                                              const uint8_t* pBytes)
{
    return setWordSpacing(aw) && setCharSpacing(ac) && nextLineShowText(nLength, pBytes);
}

// ---- fonts ----

CPD_OBJ* CPD_PAGE_HANDLER::lookupFont(CPD_OBJ* pName)
{
    CPD_NAME* pKey = tryAs<CPD_NAME>(pName);
    return pKey ? CPD_PAGE_RESOURCES::fontIn(m_pResources, pKey) : nullptr;
}

void CPD_PAGE_HANDLER::selectFont(CPD_OBJ* pFontValue)
{
    CPD_OBJ* pFont = pFontValue ? pFontValue->resolve() : nullptr;
    if (!pFont || pFont->kind() != PD_KIND_FONT) {
        m_nFont = -1;
        m_run.m_pFont = nullptr;
        m_bVertical = false;
        return;
    }
    m_nFont = m_fonts.findOrAdd(pFontValue);
    m_run.m_pFont = static_cast<CPD_FONT*>(pFont);
    m_bVertical = m_run.m_pFont->isVertical();
}

// A font without an encoding object leaves the previous metrics.
void CPD_PAGE_HANDLER::updateFontMetrics()
{
    CPD_FONT* pFont = m_run.m_pFont;
    if (!pFont || !pFont->encoding())
        return;
    pFont->getFontMetrics(&m_fontMetrics);
}

bool CPD_PAGE_HANDLER::setFont(CPD_OBJ* pName, double dSize)
{
    selectFont(lookupFont(pName));
    m_dFontSize = dSize;
    updateFontMetrics();
    return true;
}

bool CPD_PAGE_HANDLER::setExtGState(CPD_OBJ* pName)
{
    CPD_DICT* pState = tryAs<CPD_DICT>(lookupResource("ExtGState", pName));
    if (!pState)
        return true;
    CPD_ARRAY* pFontEntry = tryAs<CPD_ARRAY>(pState->getKey("Font"));
    if (!pFontEntry || pFontEntry->count() < 2)
        return true;
    if (!pFontEntry->at(0))
        return false; // a null font ends the page's interpretation

    CPD_OBJ* pFirst = pFontEntry->at(0)->resolve();
    if (!pFirst || pFirst->kind() != PD_KIND_FONT) {
        // The first use of the font dictionary makes the font, which takes
        // the dictionary's place.
        try {
            CPD_PAGE_RESOURCES::replaceByFont(pFontEntry->slotAt(0), getAs<CPD_DICT>(pFontEntry->at(0)));
        } catch (...) {
            selectFont(nullptr);
            m_dFontSize = 0;
            return true;
        }
    }
    // A dictionary that made no font selects none, like an unknown Tf name.
    selectFont(pFontEntry->at(0));
    double dSize = 0;
    numberOf(pFontEntry->at(1), &dSize);
    m_dFontSize = dSize;
    updateFontMetrics();
    return true;
}

// ---- images ----

CPD_OBJ* CPD_PAGE_HANDLER::lookupResource(const char* szCategory, CPD_OBJ* pName)
{
    CPD_NAME* pKey = tryAs<CPD_NAME>(pName);
    if (!pKey || !m_pResources)
        return nullptr;
    CPD_DICT* pCategory = tryAs<CPD_DICT>(m_pResources->getKey(szCategory));
    if (!pCategory)
        return nullptr;
    return pCategory->getKey(pKey->data(), pKey->length());
}

void CPD_PAGE_HANDLER::recordImage(double w, double h)
{
    // The sample grid (y downward) onto the unit square, then to pixels.
    PD_MATRIX grid{{1 / w, 0, 0, 0, -1 / h, 0, 0, 1, 1}};
    PD_MATRIX m = grid * m_ctm * m_pageMatrix;
    double ax[4], ay[4];
    m.apply(0, 0, &ax[0], &ay[0]);
    m.apply(0, h, &ax[1], &ay[1]);
    m.apply(w, h, &ax[2], &ay[2]);
    m.apply(w, 0, &ax[3], &ay[3]);
    int32_t* p = m_images.append(8);
    p[0] = truncPixel(ax[0]);
    p[1] = truncPixel(ay[0]);
    p[2] = truncPixel(ax[1]);
    p[3] = truncPixel(ay[1] + 1);
    p[4] = truncPixel(ax[2] + 1);
    p[5] = truncPixel(ay[2] + 1);
    p[6] = truncPixel(ax[3] + 1);
    p[7] = truncPixel(ay[3]);
}

// Image XObjects are measured through their dictionary, never decoded; form
// XObjects are painted.
bool CPD_PAGE_HANDLER::paintXObject(CPD_OBJ* pName)
{
    CPD_STREAM* pStream = tryAs<CPD_STREAM>(lookupResource("XObject", pName));
    if (!pStream || !pStream->dict())
        return true;
    if (isFormStream(pStream, false)) {
        paintForm(pStream, m_ctm);
        return true;
    }
    CPD_DICT* pDict = pStream->dict();
    CPD_NAME* pSubtype = tryAs<CPD_NAME>(pDict->getKey("Subtype"));
    if (!pSubtype || !pSubtype->equals("Image", 5))
        return true;
    double w = 0, h = 0;
    if (!numberOf(pDict->getKey("Width"), &w) || !numberOf(pDict->getKey("Height"), &h))
        return true;
    if (w != 0 && h != 0) // a zero size has no sample grid
        recordImage(w, h);
    return true;
}

bool CPD_PAGE_HANDLER::inlineImage(CPD_DICT* pDict, CPD_READER* pData)
{
    CPD_OBJ* pWidth = pDict->getKey("W");
    if (!pWidth)
        pWidth = pDict->getKey("Width");
    CPD_OBJ* pHeight = pDict->getKey("H");
    if (!pHeight)
        pHeight = pDict->getKey("Height");
    double w = 0, h = 0;
    if (numberOf(pWidth, &w) && numberOf(pHeight, &h) && w != 0 && h != 0)
        recordImage(w, h);
    return skipInlineData(pDict, pData);
}
