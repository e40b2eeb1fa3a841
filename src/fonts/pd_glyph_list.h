#pragma once

#include <cstdint>

#include "fonts/pd_glyph_tables.h"

// Index in PD_GLYPH_LIST of the entry named exactly szName (bytes compared as
// unsigned values, case sensitive), or -1 when no entry has that name or
// szName is null. Names such as uniXXXX are not interpreted.
int32_t lookupGlyphName(const char* szName);

// The glyph list's Unicode value of szName, 0 when it is not in the list.
uint16_t glyphNameUnicode(const char* szName);

// The most UTF-16 units glyphNameText gives.
const uint32_t PD_GLYPH_TEXT_MAX = 32;

// The Unicode text of a glyph name into pwUnits (room for PD_GLYPH_TEXT_MAX
// units); returns the count, 0 when the name gives none. A name the list
// holds gives the list's value. Any other name is read by the rules for
// names the list does not hold: what follows its first '.' is dropped, the
// rest is split into components at '_', and each component gives the list's
// value of it, the code units of "uni" followed by groups of four
// hexadecimal digits, or the character of "u" followed by four to six; a
// component of none of these forms gives nothing. A value beyond the Basic
// Multilingual Plane gives its two surrogate units.
uint32_t glyphNameText(const char* szName, uint16_t* pwUnits);

// A name made of one to three letters and a number: the letters' length and
// the number read as decimal digits and as hexadecimal digits (-1 where the
// digits do not read that way or the number exceeds 0xFFFF).
struct PD_NUMBERED_NAME
{
    uint32_t nPrefix;
    int32_t nDecimal;
    int32_t nHex;
};
bool readNumberedName(const char* szName, PD_NUMBERED_NAME* pOut);
