#include "fonts/pd_glyph_list.h"

#include <cstring>

int32_t lookupGlyphName(const char* szName)
{
    if (szName == nullptr)
        return -1;
    int32_t nLow = 0;
    int32_t nHigh = static_cast<int32_t>(PD_GLYPH_LIST_COUNT) - 1;
    while (nLow <= nHigh)
    {
        int32_t nProbe = (nLow + nHigh) / 2;
        // strcmp compares as unsigned char, which is the order of the table.
        int nCmp = std::strcmp(szName, PD_GLYPH_LIST[nProbe].szName);
        if (nCmp == 0)
            return nProbe;
        if (nCmp < 0)
            nHigh = nProbe - 1;
        else
            nLow = nProbe + 1;
    }
    return -1;
}

uint16_t glyphNameUnicode(const char* szName)
{
    int32_t nIndex = lookupGlyphName(szName);
    return nIndex < 0 ? 0 : static_cast<uint16_t>(PD_GLYPH_LIST[nIndex].dwUnicode);
}
