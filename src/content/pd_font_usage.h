#pragma once

#include <cstdint>

#include "objects/pd_list.h"

class CPD_OBJ;

// A font selected by page content, with the glyphs shown in it. The value is
// the font as the content found it (often a reference); borrowed.
struct PdFontUsage {
    CPD_OBJ* pFont;
    uint32_t dwGlyphs;    // glyphs shown in the font
    uint32_t dwNoUnicode; // glyphs shown whose Unicode value was 0
};

// Font usage list of a page or a document. Two entries never hold values that
// resolve to the same object.
class PD_FONT_USAGE_LIST : public PD_LIST<PdFontUsage> {
public:
    // Index of the entry whose value resolves to the same object as pFont, or -1.
    int32_t find(CPD_OBJ* pFont);
    // As find; when there is none, appends (pFont, 0, 0) and returns its index.
    int32_t findOrAdd(CPD_OBJ* pFont);
};
