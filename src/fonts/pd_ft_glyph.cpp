/*
 * Turns the glyph in a FreeType slot into em-unit boxes and outlines, and allocates the per-glyph
 * caches. A caller loads a glyph with loadUnscaledGlyph, then measures or copies it before the
 * next load, since a face has one current glyph that each load replaces. Coordinates arrive in
 * font units, so both readers multiply them by sx or sy and divide by faceUnitsPerEm.
 */
#include "fonts/pd_ft_glyph.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include "objects/pd_pool.h"
#include "velmor/kelvane.h"

double* newGlyphCache(uint32_t nGlyphs, uint32_t nPerGlyph)
{
    if (nGlyphs == 0)
        return nullptr;
    size_t nValues = static_cast<size_t>(nGlyphs) * nPerGlyph;
    size_t nBytes = nValues * sizeof(double);
    // The host allocator takes a 32-bit size, so a larger request has to fail here instead of
    // being cut short by the cast.
    if (nBytes > 0xFFFFFFFFu)
        pdThrowNoMemory();
    double* p = static_cast<double*>(KlvAllocate(0, static_cast<uint32_t>(nBytes)));
    if (!p)
        pdThrowNoMemory();
    for (size_t i = 0; i < nValues; ++i)
        p[i] = -1.0;
    return p;
}

double faceUnitsPerEm(FT_Face face)
{
    return face && face->units_per_EM > 0 ? face->units_per_EM : 1000.0;
}

bool loadUnscaledGlyph(FT_Face face, uint32_t dwIndex, bool bIgnoreAdvance)
{
    FT_Int32 nFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    if (bIgnoreAdvance)
        nFlags |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    return FT_Load_Glyph(face, dwIndex, nFlags) == 0;
}

bool measureLoadedGlyph(FT_Face face, double sx, double sy, double* pEntry)
{
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_BBox box;
    if (FT_Outline_Get_BBox(&face->glyph->outline, &box) != 0)
        return false;
    double dUnits = faceUnitsPerEm(face);
    // At 1000 units per em and sy 1, a box from yMin -200 to yMax 700 gives height -0.9 and top
    // -0.2: the height is negative, and the last value is the lower edge.
    pEntry[0] = box.xMin * sx / dUnits;
    pEntry[1] = static_cast<double>(box.yMin - box.yMax) * sy / dUnits;
    pEntry[2] = static_cast<double>(box.xMax - box.xMin) * sx / dUnits;
    pEntry[3] = box.yMin * sy / dUnits;
    return true;
}

void boxFromEntry(const double* pEntry, PD_GLYPH_BOX* pOut)
{
    pOut->left = pEntry[0];
    pOut->height = pEntry[1];
    pOut->width = pEntry[2];
    pOut->top = pEntry[3];
}

PD_GLYPH_OUTLINE* copyLoadedOutline(FT_Face face, double sx, double sy, PD_GLYPH_OUTLINE* pOutline)
{
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    const FT_Outline& outline = face->glyph->outline;
    // The loops below count by pOutline's own nPoints and nContours, so this must run first.
    pOutline->reserve(outline.n_points, outline.n_contours);
    double dUnits = faceUnitsPerEm(face);
    for (int i = 0; i < pOutline->nPoints; ++i) {
        pOutline->points[2 * i] = outline.points[i].x * sx / dUnits;
        pOutline->points[2 * i + 1] = outline.points[i].y * sy / dUnits;
        // Only the curve tag: the letter code knows on-curve, quadratic and cubic points.
        pOutline->tags[i] = static_cast<uint8_t>(FT_CURVE_TAG(outline.tags[i]));
    }
    for (int i = 0; i < pOutline->nContours; ++i)
        pOutline->contourEnds[i] = static_cast<uint16_t>(outline.contours[i]);
    pOutline->flags = outline.flags;
    return pOutline;
}
