#pragma once
// Choice of an installed TrueType font for a PDF font: by style, by family
// key or the installed family standing in for it, by the widths of digits
// and Latin letters, by family prefix, and a fallback by the font's typeface
// that always names some installed font when one exists.

#include <cstdint>

#include "fontmatch/pd_font_names.h"
#include "fontmatch/pd_installed_fonts.h"

// Room for a matched path: the fonts directory and a file name.
const int PD_FONT_PATH_SIZE = 520;

// A simple font's own widths for the width measures: how many entries its
// Widths array has, and the widths (thousandths of text space) of the 62
// sample characters, digits and ASCII letters, that it has.
struct PD_WIDTH_SAMPLE
{
    uint32_t nWidths;                  // entries of the font's Widths array
    int nFound;                        // sample characters with a width
    uint16_t unitsPerEm;               // 1000, the units of PDF widths
    uint16_t codes[PD_SYSFONT_GLYPHS]; // the character of each slot, 0 for none
    int16_t widths[PD_SYSFONT_GLYPHS];
    // A width that more than half the Widths entries hold, 0 for none:
    // producers fill the entries of unused codes with one value.
    int16_t nFiller;
};

// Position of a digit or ASCII letter among the 62 sample characters, or -1.
int sampleSlotOf(uint32_t dwChar);

struct PD_FONT_MATCH
{
    int32_t nIndex;                       // installed font index, -1 for none
    char szFamily[PD_SYSFONT_NAME_SIZE];  // the entry's family
    char szPath[PD_FONT_PATH_SIZE];    // fonts directory and file name
    uint32_t dwStyle;                     // the style the host is told (matchInstalledFont: the entry's flags)
    uint32_t dwKind;                      // always the TrueType kind 5
    bool bHasRatio;                       // the width step measured the chosen entry ...
    double dRatio;                        // ... and its mean ratio to the glyph boxes (scales substitute glyphs)
    double dScale;                        // the width scale the host is told, 1.0 when not measured
};

// The full selection for a family key and style flags. pWidths is null for
// fonts whose widths take no part (the CID classes). The result names no
// font only when the table has no usable entry.
void matchInstalledFont(const char* szKey, uint32_t dwStyle, const PD_WIDTH_SAMPLE* pWidths, PD_FONT_MATCH* pOut);
// The selection for a PDF font: the style and typeface of its evidence, the
// key cut from its name without the subset prefix (a simple font's standard
// name replaced first). The result carries the style the host is told (the
// font's own bold and italic, and its serif where its evidence speaks, the
// entry's elsewhere) and, with widths, the median ratio of the font's widths
// to the entry's advances.
void matchPdfFont(const PD_FONT_EVIDENCE& evidence, const PD_WIDTH_SAMPLE* pWidths, PD_FONT_MATCH* pOut);
// The last step alone: "Times New Roman", "Arial", "Courier New" with the
// requested bold and italic state when one is installed; otherwise the
// installed stand-ins, those of the font's typeface (PD_STYLE_MONO,
// PD_STYLE_SANS, else serif) first, in the requested style or their regular
// face; else the first usable regular face, else the first usable entry.
void fallbackInstalledFont(uint32_t dwStyle, PD_FONT_MATCH* pOut);
