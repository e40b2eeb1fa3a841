#pragma once
// Glyph access shared by the font classes that read their programs with
// FreeType: unscaled loading, the per-glyph caches, and the box and outline of
// the glyph in the face's slot, all in em units.

#include <cstdint>

#include "fonts/pd_font.h"

typedef struct FT_FaceRec_* FT_Face;

// A cache of nPerGlyph values per glyph, every value -1.0 (not computed); null
// for no glyphs. Throws the no-memory status when the host allocator fails.
double* newGlyphCache(uint32_t nGlyphs, uint32_t nPerGlyph);

// The face's units per em, 1000 when it has none, so that no per-glyph
// computation divides by zero.
double faceUnitsPerEm(FT_Face face);

// Loads a glyph unscaled, unhinted, without bitmaps or the face's transform;
// false when FreeType cannot load it.
bool loadUnscaledGlyph(FT_Face face, uint32_t dwIndex, bool bIgnoreAdvance);

// The box of the outline in the face's glyph slot, scaled by sx and sy, into
// pEntry as {left, bottom - top, width, bottom}. False, pEntry untouched, when
// the slot holds no outline or it cannot be measured.
bool measureLoadedGlyph(FT_Face face, double sx, double sy, double* pEntry);

// A cached {left, height, width, top} entry as a box.
void boxFromEntry(const double* pEntry, PD_GLYPH_BOX* pOut);

// The outline in the face's glyph slot, scaled by sx and sy, copied into
// *pOutline (only the curve tags); null when the slot holds no outline.
PD_GLYPH_OUTLINE* copyLoadedOutline(FT_Face face, double sx, double sy, PD_GLYPH_OUTLINE* pOutline);
