#pragma once
// The characters of a TrueType program's glyphs: its Unicode 'cmap' subtable
// read backwards (glyph to character), for fonts whose codes say nothing
// about the characters they show.

#include <cstdint>
#include <vector>

class PD_GLYPH_UNICODE
{
public:
    // Reads the whole 'cmap' table of nSize bytes: its Unicode subtable
    // (platform 0, or platform 3 with encoding 1 or 10) in format 4, 6 or 12,
    // preferring format 12. False when it has none this reader knows.
    bool read(const uint8_t* pTable, uint32_t nSize);
    // The UTF-16 text of a glyph (one unit, or a surrogate pair) and where it
    // is (it stays there); 0 when no character maps to the glyph. A glyph
    // that several characters map to takes the lowest; characters of the
    // private use areas and control characters are left out, as nothing
    // tells what they stand for.
    uint32_t textOf(uint32_t dwGlyph, const uint16_t** ppUnits) const;

private:
    void map(uint32_t dwChar, uint32_t dwGlyph);
    bool readFormat4(const uint8_t* p, uint32_t nSize);
    bool readFormat6(const uint8_t* p, uint32_t nSize);
    bool readFormat12(const uint8_t* p, uint32_t nSize);

    // Two units per glyph: a unit and 0, a surrogate pair, or 0 0 for none.
    std::vector<uint16_t> m_units;
};
