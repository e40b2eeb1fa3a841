// Text showing: each code of a string becomes letters with their boxes in
// pixel space, host codes, spacing and line-end marks, and moves the text
// position by its advance.

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "content/pd_page_handler.h"
#include "host/moska/moska.h"

namespace {

const uint16_t NO_HOST_CODE = 0x7F7F;

// Truncation toward zero into 32 bits. Values that do not fit (and NaN) give
// the processor's "integer indefinite", as the conversion instruction does;
// where there is that instruction, it does the work.
inline int32_t truncate32(double d)
{
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(d));
#else
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
#endif
}

// Ligatures the host has no code for, and the codes of their pieces.
struct PD_LIGATURE {
    uint16_t wValue;
    uint8_t nPieces;
    uint16_t awCodes[3];
};

const PD_LIGATURE g_ligatures[] = {
    {0xFB00, 2, {0x2066, 0x2066, 0}},      // ff
    {0xFB01, 2, {0x2066, 0x2A69, 0}},      // fi
    {0xFB02, 2, {0x2066, 0x206C, 0}},      // fl
    {0xFB03, 3, {0x2066, 0x2066, 0x2A69}}, // ffi
    {0xFB04, 3, {0x2066, 0x2066, 0x206C}}, // ffl
    {0x0132, 2, {0x2049, 0x204A, 0}},      // IJ
    {0x0133, 2, {0x2A69, 0x2A6A, 0}},      // ij
    {0xF6BF, 2, {0x204C, 0x204C, 0}},      // LL
    {0xF6C0, 2, {0x206C, 0x206C, 0}},      // ll
};

// The host code of a value, as the host gives it; the codes of the first 256
// values, which most letters have, are asked for once and kept.
struct PD_LATIN_HOST_CODES {
    uint32_t adwCode[256]; // 0x10000 | code, or 0 for none
    PD_LATIN_HOST_CODES()
    {
        for (uint32_t u = 0; u < 256; ++u) {
            uint16_t wCode = 0;
            adwCode[u] = MskUnicodeToHostCode(static_cast<uint16_t>(u), &wCode) == 0 ? 0x10000u | wCode : 0;
        }
    }
};

const PD_LATIN_HOST_CODES& latinHostCodes()
{
    static const PD_LATIN_HOST_CODES s_codes;
    return s_codes;
}

// Values from 256 on (Greek, Cyrillic, CJK text) keep their answers as they
// are asked for, in a table indexed by the value's low bits.
struct PD_HOST_CODE_CACHE {
    enum { SLOTS = 1024 };
    uint16_t awValue[SLOTS]; // 0 for an empty slot: those values never come here
    uint32_t adwCode[SLOTS]; // 0x10000 | code, or 0 for none
};

PD_HOST_CODE_CACHE g_hostCodeCache;

inline bool hostCodeOf(const uint32_t* padwLatin, uint16_t wValue, uint16_t* pwCode)
{
    uint32_t dwEntry;
    if (wValue < 256) {
        dwEntry = padwLatin[wValue];
    } else {
        uint32_t s = wValue & (PD_HOST_CODE_CACHE::SLOTS - 1);
        if (g_hostCodeCache.awValue[s] == wValue) {
            dwEntry = g_hostCodeCache.adwCode[s];
        } else {
            uint16_t wCode = 0;
            dwEntry = MskUnicodeToHostCode(wValue, &wCode) == 0 ? 0x10000u | wCode : 0;
            g_hostCodeCache.awValue[s] = wValue;
            g_hostCodeCache.adwCode[s] = dwEntry;
        }
    }
    if (dwEntry)
        *pwCode = static_cast<uint16_t>(dwEntry);
    return dwEntry != 0;
}

const PD_LIGATURE* ligatureOf(uint16_t wValue)
{
    for (const PD_LIGATURE& ligature : g_ligatures)
        if (ligature.wValue == wValue)
            return &ligature;
    return nullptr;
}

// fmin and fmax, inline (a NaN gives the other value): the library calls cost
// more than the rest of a glyph's box.
inline double minOf(double a, double b)
{
    return (b < a || a != a) ? b : a;
}

inline double maxOf(double a, double b)
{
    return (b > a || a != a) ? b : a;
}

// The bounds of a glyph's four pixel corners.
struct PD_PIXEL_BOUNDS {
    double dMinX, dMaxX, dMinY, dMaxY;
};

PD_PIXEL_BOUNDS boundsOf(const double* pCorners)
{
    PD_PIXEL_BOUNDS b{pCorners[0], pCorners[0], pCorners[1], pCorners[1]};
    const double* p = pCorners;
    // A NaN (or opposite infinities) makes the sum NaN; without, the rule is
    // the plain comparison, a single instruction each.
    double dSum = ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]));
    if (dSum == dSum) {
        auto lower = [](double x, double m) { return x < m ? x : m; };
        auto upper = [](double x, double m) { return x > m ? x : m; };
        b.dMinX = lower(p[6], lower(p[4], lower(p[2], b.dMinX)));
        b.dMaxX = upper(p[6], upper(p[4], upper(p[2], b.dMaxX)));
        b.dMinY = lower(p[7], lower(p[5], lower(p[3], b.dMinY)));
        b.dMaxY = upper(p[7], upper(p[5], upper(p[3], b.dMaxY)));
        return b;
    }
    for (int c = 1; c < 4; ++c) {
        b.dMinX = minOf(b.dMinX, pCorners[2 * c]);
        b.dMaxX = maxOf(b.dMaxX, pCorners[2 * c]);
        b.dMinY = minOf(b.dMinY, pCorners[2 * c + 1]);
        b.dMaxY = maxOf(b.dMaxY, pCorners[2 * c + 1]);
    }
    return b;
}

// T(tx, 0) x M, in place.
void translateX(PD_MATRIX* pMatrix, double tx)
{
    pMatrix->m[6] += tx * pMatrix->m[0];
    pMatrix->m[7] += tx * pMatrix->m[1];
}

// T(0, ty) x M, in place.
void translateY(PD_MATRIX* pMatrix, double ty)
{
    pMatrix->m[6] += ty * pMatrix->m[3];
    pMatrix->m[7] += ty * pMatrix->m[4];
}

// hypot, which is exact and slow; with one side zero it is the other's
// magnitude, as upright text has it.
inline double lengthOf(double x, double y)
{
    if (y == 0)
        return std::fabs(x);
    if (x == 0)
        return std::fabs(y);
    return std::hypot(x, y);
}

// What one string's codes share.
struct PD_SHOW_STATE {
    uint8_t bSize;
    bool bSlanted;
    bool bLegible; // letters are made: the text runs as the page is read
    bool bOnPage;  // it does so on the displayed page, not only in text space
};

// The direction of a matrix's x axis is exactly left to right.
inline bool runsRight(const PD_MATRIX& m)
{
    return m.a() / lengthOf(m.a(), m.b()) == 1.0;
}

// The direction of a matrix's y axis is exactly upward: text advancing
// along -y runs top to bottom.
inline bool runsDown(const PD_MATRIX& m)
{
    return m.d() / lengthOf(m.c(), m.d()) == 1.0;
}

// What one string's codes share, from the state at its start. rotated: the
// text matrix x the rotation; device: the text matrix x the CTM; display:
// device x the rotation.
PD_SHOW_STATE showStateOf(const PD_MATRIX& rotated, const PD_MATRIX& device, const PD_MATRIX& display,
                          double dHeightFactor, const PD_MATRIX& ctm, double dFontSize, bool bVertical)
{
    PD_SHOW_STATE state;
    // Horizontal: the text runs exactly left to right on the displayed page,
    // through the text matrix, the CTM and the page's rotation. Text that
    // does so in text space alone (turned by the CTM) keeps its letters.
    // Vertical text must run top to bottom on the displayed page.
    state.bOnPage = bVertical ? runsDown(display) : runsRight(display);
    state.bLegible = state.bOnPage || (!bVertical && runsRight(rotated));

    // The size: |rotated.d x dHeightFactor x ctm.d x dFontSize| rounded; text
    // that a turning CTM (one undoing the page's rotation) makes horizontal
    // takes it from the full matrix instead.
    bool bTurned = state.bOnPage && (ctm.b() != 0 || ctm.c() != 0);
    double dSize = bTurned ? std::fabs(display.d() * dHeightFactor * dFontSize) + 0.5
                           : std::fabs(rotated.d() * dHeightFactor * ctm.d() * dFontSize) + 0.5;
    state.bSize = static_cast<uint8_t>(truncate32(dSize) & 0xFF);

    // Slanted: the text's x and y axes in device space meet at 45 to 80 degrees.
    double ux = device.a(), uy = device.b(), vx = device.c(), vy = device.d();
    double dCos = (ux * vx + uy * vy) / (lengthOf(ux, uy) * lengthOf(vx, vy));
    state.bSlanted = dCos >= 0.17364817766693036 && dCos <= 0.7071067811865476;
    return state;
}

// The six numbers that place a point are the same.
inline bool sameAffine(const PD_MATRIX& a, const PD_MATRIX& b)
{
    return a.m[0] == b.m[0] && a.m[1] == b.m[1] && a.m[3] == b.m[3] && a.m[4] == b.m[4] && a.m[6] == b.m[6] &&
           a.m[7] == b.m[7];
}

// The centre of a glyph's pixel corners lies on the displayed page.
inline bool insidePage(const PD_PIXEL_BOUNDS& b, double dPixelWidth, double dPixelHeight)
{
    double cx = (b.dMinX + b.dMaxX) / 2, cy = (b.dMinY + b.dMaxY) / 2;
    return cx >= 0 && cx <= dPixelWidth && cy >= 0 && cy <= dPixelHeight;
}

// A glyph wholly outside a clipping box (left, top, right, bottom).
inline bool outsideBox(const PD_PIXEL_BOUNDS& b, const double* pBox)
{
    return b.dMaxX < pBox[0] || b.dMinX > pBox[2] || b.dMaxY < pBox[1] || b.dMinY > pBox[3];
}

// A letter record placed at a glyph's pixel bounds, its code and value unset.
PD_LETTER letterAt(PD_PIXEL_BOUNDS bounds, double dBaselineY, const PD_SHOW_STATE& state, int32_t nFont)
{
    double dMinX = bounds.dMinX, dMaxX = bounds.dMaxX, dMinY = bounds.dMinY, dMaxY = bounds.dMaxY;
    if (dMinX < 0) dMinX = 0;
    if (dMinY < 0) dMinY = 0;
    if (dMaxX < 0) dMaxX = 0;
    if (dMaxY < 0) dMaxY = 0;

    PD_LETTER letter;
    std::memset(&letter, 0, sizeof(letter));
    letter.wLeft = static_cast<uint16_t>(truncate32(dMinX));
    letter.wTop = static_cast<uint16_t>(truncate32(dMinY));
    letter.wWidth = static_cast<uint16_t>(truncate32(dMaxX - dMinX + 0.5));
    letter.wHeight = static_cast<uint16_t>(truncate32(dMaxY - dMinY + 1.5));
    letter.nBaseline = static_cast<int16_t>(static_cast<uint16_t>(truncate32(dBaselineY + 0.5)) - letter.wTop);
    letter.dwFontIndex = static_cast<uint32_t>(nFont);
    letter.bFontSize = state.bSize;
    letter.bStyle = state.bSlanted ? PD_LETTER_SLANTED : 0;
    return letter;
}

} // namespace

void CPD_PAGE_HANDLER::setCtm(const PD_MATRIX& ctm)
{
    m_ctm = ctm;
    m_bPrevEndUnderCtm = sameAffine(m_prevCtm, ctm);
    // The CTM without its translation, then the rotation, scaled back.
    const PD_MATRIX& r = m_rotation;
    double dScale = std::sqrt(std::fabs(ctm.a() * ctm.d() - ctm.b() * ctm.c()));
    double s = dScale > 0 && std::isfinite(dScale) ? 1 / dScale : 1.0;
    m_ctmFrame.dScaleBack = s;
    m_ctmFrame.adFrame[0] = (ctm.a() * r.a() + ctm.b() * r.c()) * s;
    m_ctmFrame.adFrame[1] = (ctm.a() * r.b() + ctm.b() * r.d()) * s;
    m_ctmFrame.adFrame[2] = (ctm.c() * r.a() + ctm.d() * r.c()) * s;
    m_ctmFrame.adFrame[3] = (ctm.c() * r.b() + ctm.d() * r.d()) * s;
}

CPD_PAGE_HANDLER::PD_MEASURE CPD_PAGE_HANDLER::measureOf(const PD_MATRIX& rotated, const PD_MATRIX& display,
                                                         bool bOnPage) const
{
    PD_MEASURE measure;
    measure.bOnPage = bOnPage;
    // Text turned by the CTM is measured along its own line, in text space.
    measure.dUpward = bOnPage ? display.d() * m_ctmFrame.dScaleBack : (m_ctm.d() > 0 ? 1.0 : -1.0) * rotated.d();
    return measure;
}

CPD_PAGE_HANDLER::PD_DISPLACEMENT CPD_PAGE_HANDLER::displacementOf(const PD_MEASURE& measure, bool bSameCtm) const
{
    PD_DISPLACEMENT d;
    if (!measure.bOnPage) {
        PD_MATRIX rotated;
        rotated.setProductTranslation(m_textMatrix, m_rotation);
        double px, py;
        m_rotation.apply(m_prevEnd[0], m_prevEnd[1], &px, &py);
        d.dx = rotated.e() - px;
        d.dy = rotated.f() - py;
        return d;
    }
    if (bSameCtm) {
        // Under one CTM the distance in text space turns and scales with it.
        double tx = m_textMatrix.e() - m_prevEnd[0], ty = m_textMatrix.f() - m_prevEnd[1];
        const double* f = m_ctmFrame.adFrame;
        d.dx = tx * f[0] + ty * f[2];
        d.dy = tx * f[1] + ty * f[3];
        return d;
    }
    // Each end under its own CTM (another cm, a form): the distance on the
    // page, turned with the page and scaled back by the CTM of now.
    double px, py, cx, cy;
    m_prevCtm.apply(m_prevEnd[0], m_prevEnd[1], &px, &py);
    m_ctm.apply(m_textMatrix.e(), m_textMatrix.f(), &cx, &cy);
    double ux = cx - px, uy = cy - py;
    const PD_MATRIX& r = m_rotation;
    d.dx = (ux * r.a() + uy * r.c()) * m_ctmFrame.dScaleBack;
    d.dy = (ux * r.b() + uy * r.d()) * m_ctmFrame.dScaleBack;
    return d;
}

void CPD_PAGE_HANDLER::lineBreakTest(const PD_DISPLACEMENT& d, double dUpward)
{
    // The size of the line, whatever its sign: a text matrix that mirrors y
    // (set against glyphs drawn upside down) makes the product negative, and
    // a negative height would end a line and open a word at every letter.
    double h = std::fabs(m_fontMetrics.dy * m_dFontSize * dUpward);
    double dMax = maxOf(m_dLineHeight, h);
    bool bEnds = 6 * std::fabs(d.dy) >= 5 * dMax || (3 * std::fabs(d.dy) >= dMax && 2 * d.dx < -dMax);
    if (bEnds && m_letters.count())
        m_letters[m_letters.count() - 1].bFlags |= PD_LETTER_LINE_END;
    m_dLineHeight = h;
}

void CPD_PAGE_HANDLER::wordGapTest(const PD_DISPLACEMENT& d, double dUpward, bool bVertical)
{
    double dGap = d.dx;
    // Horizontal scaling widens gaps along a line, not down a column.
    double dScaling = bVertical ? 100.0 : m_dHorizScaling;
    double h = std::fabs(m_fontMetrics.dy * m_dFontSize * dScaling * dUpward * 0.01);
    double dMax = maxOf(m_dGapHeight, h);
    double k = dMax < 30 ? 135 : 160;
    if (1000 * dGap > k * dMax)
        m_nSpaces += 1;
    else if (-dGap > 2 * dMax)
        m_nSpaces += 1;
    else if (dGap < 0 && 4 * dMax > -100 * dGap)
        m_nSpaces = 0;
    else if (dGap >= 0 && 100 * dGap < 2 * dMax)
        m_nSpaces = 0;
    m_dGapHeight = h;
}

// After a glyph's advance: the end of a glyph that is no space is kept for
// the next tests; a space that counts marks the letter before it.
inline void CPD_PAGE_HANDLER::advanced(bool bSpace, bool bCountsAsSpace)
{
    if (!bSpace) {
        m_prevEnd[0] = m_textMatrix.e();
        m_prevEnd[1] = m_textMatrix.f();
        if (!m_bPrevEndUnderCtm) {
            m_prevCtm = m_ctm;
            m_bPrevEndUnderCtm = true;
        }
    }
    if (bCountsAsSpace) {
        m_nSpaces += 1;
        if (m_letters.count())
            m_letters[m_letters.count() - 1].bFlags |= PD_LETTER_SPACE_AFTER;
    }
}

void CPD_PAGE_HANDLER::appendLetter(const PD_LETTER& letter)
{
    // The list is a member, of exactly this class: no need to dispatch.
    PD_LETTER* pOut = m_letters.PD_LIST<PD_LETTER>::append(1);
    *pOut = letter;
    pOut->bSpacesBefore = static_cast<uint8_t>(m_nSpaces & 0xFF);
    m_nSpaces = 0;
}

void CPD_PAGE_HANDLER::appendLigature(PD_LETTER letter, uint8_t nPieces, const uint16_t* pwCodes, uint16_t wUnicode)
{
    for (uint8_t k = 0; k < nPieces; ++k) {
        letter.wCode = pwCodes[k];
        letter.wUnicode = k == 0 ? wUnicode : 0;
        letter.bLigature = k == 0 ? 1 : 0;
        appendLetter(letter);
    }
}

void CPD_PAGE_HANDLER::makeLetter(const PD_LETTER& box, uint16_t u, int32_t i, uint32_t n, const uint32_t* padwLatin)
{
    PD_LETTER letter = box;
    if (hostCodeOf(padwLatin, u, &letter.wCode)) {
        letter.wUnicode = u;
        appendLetter(letter);
        return;
    }
    if (const PD_LIGATURE* pLigature = ligatureOf(u)) {
        appendLigature(letter, pLigature->nPieces, pLigature->awCodes, u);
        return;
    }
    if (u == 0)
        usage().dwNoUnicode += 1;
    if (n == 1) {
        uint16_t f = m_run.fallbackOf(i);
        if (hostCodeOf(padwLatin, f, &letter.wCode)) {
            letter.wUnicode = f;
            appendLetter(letter);
        } else if (const PD_LIGATURE* pFallback = ligatureOf(f)) {
            appendLigature(letter, pFallback->nPieces, pFallback->awCodes, f);
        } else {
            letter.wCode = NO_HOST_CODE;
            letter.wUnicode = f;
            appendLetter(letter);
        }
        return;
    }
    letter.wCode = NO_HOST_CODE;
    letter.wUnicode = u;
    appendLetter(letter);
}

bool CPD_PAGE_HANDLER::showText(uint32_t nLength, const uint8_t* pBytes)
{
    if (m_nFont < 0 || uint32_t(m_nFont) >= m_fonts.count())
        return true;
    PD_TEXT_RUN& run = m_run;
    const double dSize = m_dFontSize;
    const double dScaling = m_dHorizScaling;
    const uint32_t* const padwLatin = latinHostCodes().adwCode;

    // Glyph space to pixels: the font size, scaling and rise, then the text
    // matrix, the CTM and the page matrix. Only the text position moves within
    // a string, so the first two rows of every product are taken once here and
    // each glyph redoes only the translation rows, with the same sums.
    PD_MATRIX rotated, device, display;
    rotated.setAffineProduct(m_textMatrix, m_rotation);
    device.setAffineProduct(m_textMatrix, m_ctm);
    display.setAffineProduct(device, m_rotation);
    const bool bVertical = m_bVertical;
    const PD_SHOW_STATE state = showStateOf(rotated, device, display, m_fontMetrics.dy, m_ctm, dSize, bVertical);
    const PD_MEASURE measure = measureOf(rotated, display, state.bOnPage);
    const double dWidthScale = dSize * dScaling / 100;
    PD_MATRIX trm{{dWidthScale * device.a(), dWidthScale * device.b(), 0, dSize * device.c(), dSize * device.d(), 0,
                   0, 0, 1}};
    PD_MATRIX toPixels;
    toPixels.setAffineProduct(trm, m_pageMatrix);

    run.setString(pBytes, nLength);
    PD_CODE_MEMO* const pMemo = run.memo();
    for (int32_t i = run.nextCode(); i >= 0; i = run.nextCode()) {
        usage().dwGlyphs += 1;
        // A code seen before with all its answers: taken from the memo.
        const PD_CODE_MEMO::PD_ENTRY* pKnown = pMemo ? pMemo->known(run.codeAt(i)) : nullptr;
        PD_ADVANCE adv = pKnown ? pKnown->adv : run.advanceOf(i);

        const uint16_t* pValues = nullptr;
        uint32_t n = pKnown ? pKnown->values(&pValues, run.m_nSingle) : run.valuesOf(i, &pValues);
        bool bSpace = n == 1 && pValues[0] == 0x0020;
        const bool bShowsText = n > 0 && !(n == 1 && (pValues[0] == 0x0020 || pValues[0] == 0x000D));
        bool bLetters = state.bLegible && m_nRenderMode != 3 && bShowsText;
        if (bShowsText && !bLetters) {
            if (m_nRenderMode == 3)
                m_dropped.dwInvisible += 1;
            else
                m_dropped.dwNotUpright += 1;
        }
        PD_PIXEL_BOUNDS bounds{0, 0, 0, 0};
        double dBaseY = 0;
        if (bLetters) {
            device.setProductTranslation(m_textMatrix, m_ctm);
            trm.m[6] = m_dRise * device.c() + device.e();
            trm.m[7] = m_dRise * device.d() + device.f();
            if (bVertical) {
                // A vertical glyph hangs from the text position by its
                // position vector: its horizontal origin is at -(vx, vy).
                const PD_VERTICAL_METRICS vertical = run.verticalOf(i);
                trm.m[6] -= vertical.vx * trm.m[0] + vertical.vy * trm.m[3];
                trm.m[7] -= vertical.vx * trm.m[1] + vertical.vy * trm.m[4];
            }
            toPixels.setProductTranslation(trm, m_pageMatrix);
            if (pKnown)
                run.m_box = pKnown->box;
            else
                run.glyphBox(i);
            const PD_GLYPH_BOX& box = run.m_box;
            const double adGlyph[8] = {box.left, box.top - box.height, box.left, box.top,
                                       box.left + box.width, box.top, box.left + box.width, box.top - box.height};
            double adCorners[8];
            for (int c = 0; c < 4; ++c)
                toPixels.apply(adGlyph[2 * c], adGlyph[2 * c + 1], &adCorners[2 * c], &adCorners[2 * c + 1]);
            double dBaseX;
            toPixels.apply(1, 0, &dBaseX, &dBaseY);
            bounds = boundsOf(adCorners);
            // Text outside the displayed page box, or outside the box of the
            // form that paints it, is not visible: no letters.
            bLetters = insidePage(bounds, m_dPixelWidth, m_dPixelHeight) && !(m_clip.bOn && outsideBox(bounds, m_clip.adBox));
        }
        if (bLetters) {
            PD_DISPLACEMENT d = displacementOf(measure, m_bPrevEndUnderCtm);
            if (bVertical)
                d = PD_DISPLACEMENT{-d.dy, d.dx}; // down the column, across it
            lineBreakTest(d, measure.dUpward);
            wordGapTest(d, measure.dUpward, bVertical);
            const PD_LETTER box = letterAt(bounds, dBaseY, state, m_nFont);
            for (uint32_t v = 0; v < n; ++v) {
                uint16_t u = pValues[v];
                if (u == 0x0020 || u == 0x00A0 || u == 0x000D)
                    continue;
                makeLetter(box, u, i, n, padwLatin);
            }
        }

        // Advance, then the character (and word) spacing.
        double dExtra = bSpace ? m_dCharSpacing + m_dWordSpacing : m_dCharSpacing;
        if (bVertical) {
            // Down a column the spacing counts against the (downward) advance.
            double w1 = run.verticalOf(i).w1;
            translateY(&m_textMatrix, w1 * dSize);
            advanced(bSpace, bSpace && 100 * -w1 * dSize >= 198 * dExtra);
            translateY(&m_textMatrix, dExtra);
            continue;
        }
        translateX(&m_textMatrix, adv.dx * dSize * dScaling * 0.01);
        advanced(bSpace, bSpace && 100 * adv.dx * dSize >= -198 * dExtra);
        translateX(&m_textMatrix, dExtra * dScaling * 0.01);
    }
    return true;
}

// A TJ number moves the text position left by n/1000 of the font size, scaled
// horizontally; in vertical text down by n/1000 of the font size. In place:
// the same sums as T(tx, 0) x Tm.
bool CPD_PAGE_HANDLER::adjustText(double dAdjust)
{
    if (m_bVertical)
        translateY(&m_textMatrix, dAdjust * m_dFontSize * -0.001);
    else
        translateX(&m_textMatrix, dAdjust * m_dFontSize * m_dHorizScaling * -0.00001);
    return true;
}

bool CPD_PAGE_HANDLER::showTextElement(uint32_t nLength, const uint8_t* pBytes)
{
    return showText(nLength, pBytes);
}
