#pragma once

#include <cstdint>

#include "fonts/pd_glyph_tables.h"

// Index in PD_GLYPH_LIST of the entry named exactly szName (bytes compared as
// unsigned values, case sensitive), or -1 when no entry has that name or
// szName is null. Names such as uniXXXX are not interpreted.
int32_t lookupGlyphName(const char* szName);

// The glyph list's Unicode value of szName, 0 when it is not in the list.
uint16_t glyphNameUnicode(const char* szName);
