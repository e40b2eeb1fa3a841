#pragma once
// Choice of an installed TrueType font for a PDF font: by style, by family
// key, by the widths of digits and Latin letters, by family prefix, and a
// fallback that always names some installed font when one exists.

#include <cstdint>

#include "fontmatch/pd_installed_fonts.h"

// Room for a matched path: the fonts directory and a file name.
const int PD_FONT_PATH_SIZE = 520;

// The PDF's own widths of the 62 sample characters, shaped like the first
// fields of PD_SYSFONT_METRICS. One process-wide record, rebuilt per match.
struct PD_WIDTH_SAMPLE
{
    uint16_t unitsPerEm;
    uint16_t codes[PD_SYSFONT_GLYPHS];
    int16_t widths[PD_SYSFONT_GLYPHS];
    int16_t heights[PD_SYSFONT_GLYPHS];
};

extern PD_WIDTH_SAMPLE* g_widthSample;

// Frees the shared sample (every simple or CID font construction starts so).
void freeWidthSample();
// A fresh zeroed sample with that units per em, replacing the old one.
// Throws the no-memory status when the host allocator fails.
PD_WIDTH_SAMPLE* newWidthSample(uint16_t wUnitsPerEm);
// Position of a digit or ASCII letter among the 62 sample characters, or -1.
int sampleSlotOf(uint32_t dwChar);

// A font that can offer its widths to the width step.
class PD_WIDTH_SOURCE
{
public:
    // Number of entries of the font's Widths array.
    virtual uint32_t widthCount() const = 0;
    // Fills g_widthSample (through newWidthSample); returns how many sample
    // characters were found.
    virtual int buildWidthSample(uint16_t wUnitsPerEm) = 0;

protected:
    ~PD_WIDTH_SOURCE() {}
};

struct PD_FONT_MATCH
{
    int32_t nIndex;                       // installed font index, -1 for none
    char szFamily[PD_SYSFONT_NAME_SIZE];  // the entry's family
    char szPath[PD_FONT_PATH_SIZE];    // fonts directory and file name
    uint32_t dwStyle;                     // the entry's style flags
    uint32_t dwKind;                      // always the TrueType kind 5
    bool bHasRatio;                       // the width step measured the chosen entry
    double dRatio;                        // its mean width ratio
};

// The full selection for a family key and style flags. pWidths is null for
// fonts whose widths take no part (the CID classes). The result names no
// font only when the table has no usable entry.
void matchInstalledFont(const char* szKey, uint32_t dwStyle, PD_WIDTH_SOURCE* pWidths, PD_FONT_MATCH* pOut);
// The selection for a simple font's BaseFont: the style of its name joined to
// dwDeclaredStyle (from the descriptor flags), the key cut from the name
// without its subset prefix, a standard font name replaced first.
void matchSimpleFont(const char* szBaseFont, uint32_t dwDeclaredStyle, PD_WIDTH_SOURCE* pWidths, PD_FONT_MATCH* pOut);
// The last step alone: "Times New Roman", "Arial", "Courier New" with the
// requested bold and italic state, else the first usable entry.
void fallbackInstalledFont(uint32_t dwStyle, PD_FONT_MATCH* pOut);
