#pragma once
// CID-keyed TrueType descendant fonts. The embedded program is written to a
// temporary file that stays open; its head, hhea, loca and glyf tables are read
// there with positioned reads (no FreeType). A code is a 2-byte CID; it is the
// glyph index itself unless a CIDToGIDMap stream maps it to another.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "fonts/pd_font.h"
#include "platform/pd_platform.h"

// The widths of a CID font from its DW and W entries, in thousandths of text
// space, as written (reals keep their fractions).
struct PD_CID_WIDTHS
{
    bool bPresent = false;      // the font has a W array
    double dDefault = 0.0;      // DW (0 when absent): every CID that W does not name
    std::vector<double> widths; // CIDs from 0 up to the highest that W names
    double widthOf(uint32_t dwCid) const { return dwCid < widths.size() ? widths[dwCid] : dDefault; }
};
PD_CID_WIDTHS readCidWidths(CPD_DICT* pDict);

// The installed-font match of a CID font, by its evidence only (no widths),
// and the font's used and matched descriptions from it: its embedded program
// szEmbedded (of kind nKind, named szBaseFont) serves when it has one
// (szEmbedded not null), else the matched font. Returns the match.
struct PD_FONT_MATCH;
class PD_GLYPH_UNICODE;
PD_FONT_MATCH describeCidFont(CPD_FONT* pFont, const PD_FONT_EVIDENCE& evidence, const char* szBaseFont,
                              const char* szEmbedded, PdFontKind nKind);

class CPD_FONT_CIDTYPE2 : public CPD_FONT
{
public:
    explicit CPD_FONT_CIDTYPE2(CPD_DICT* pDict);
    ~CPD_FONT_CIDTYPE2() override;

    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;

    // The box spans the outline's points (control points included); a glyph
    // without outline has the zero box. A letter of a font shown without its
    // Type0 font takes the flattened outline (CPD_FONT::getLetterBox).
    uint32_t getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut) override;
    // m_glyph (tags: 1 on the curve, 0 off), or null.
    PD_GLYPH_OUTLINE* getGlyphOutline(const uint8_t* pCode) override;

    // Offset of the table with that tag, its length in *pdwLength: -1 when the
    // file is not open, the directory cannot be read, it has no table or none
    // matches; 0 when a record read fails midway.
    int64_t findTable(const char* szTag, uint32_t* pdwLength);
    // Reads exactly nSize bytes at nOffset; false otherwise.
    bool readAt(uint64_t nOffset, uint32_t nSize, void* pBuffer);

    // The character of a CID's glyph (through CIDToGIDMap) from the program's
    // Unicode character map read backwards, which is read on first need: the
    // count of its units and in *ppUnits where they are (they stay there for
    // the font's life); 0 when the program maps no character to that glyph.
    uint32_t textOfCid(uint32_t dwCid, const uint16_t** ppUnits);

    char m_szTemp[PD_PATH_BUFFER_SIZE];
    uint8_t m_bTempWritten;
    uint16_t m_nLocFormat;     // 1: 32-bit loca offsets, else 16-bit offsets counting words
    uint32_t m_nGlyfOffset;
    PD_FILE_HANDLE m_hFile;
    uint16_t m_nUnitsPerEm;
    int16_t m_nBoxWidth;
    int16_t m_nBoxHeight;
    uint16_t m_nHMetrics;
    double m_matrix[3][3];     // font units to em units
    PD_CID_WIDTHS m_cidWidths;
    double m_dDefaultWidth;    // advance of every CID without W: DW, else 1000, in em units
    PD_GLYPH_OUTLINE m_glyph;  // the glyph last decoded
    // Glyph index of each CID from a CIDToGIDMap stream; empty for the identity.
    std::vector<uint16_t> m_cidToGid;

private:
    void openProgram(CPD_STREAM* pStream);
    void readCidToGidMap(CPD_OBJ* pValue);
    uint32_t glyphOfCid(uint32_t dwCid) const;
    void release();
    // Start and end of a glyph within glyf; false when the loca entries cannot
    // be read or do not lie inside glyf.
    bool glyphRange(uint32_t dwGlyph, uint32_t* pdwStart, uint32_t* pdwEnd);
    // Decodes a glyph into the working arrays, appending to what is there.
    bool loadGlyph(uint32_t dwGlyph, int nDepth);
    bool loadSimple(const uint8_t* p, uint32_t nSize, int16_t nContours);
    bool loadComposite(const uint8_t* p, uint32_t nSize, int nDepth);
    // The box of the glyph's outline, decoded afresh.
    void measureGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut);

    uint32_t m_dwGlyfLength;
    int64_t m_nLocaOffset;     // -1 without loca
    uint32_t m_dwLocaLength;
    // Working state of the glyf reader: points (x, y) in font units, on-curve
    // tags, contour ends, and the chain of glyphs being decoded.
    std::vector<double> m_points;
    std::vector<uint8_t> m_tags;
    std::vector<uint16_t> m_contourEnds;
    std::vector<uint32_t> m_chain;
    // The whole temporary program when it is small: each glyph request reads
    // loca and glyf, and memory answers those reads without system calls.
    std::vector<uint8_t> m_image;
    // The box of each glyph once measured: text shows the same few glyphs
    // over and over, and decoding one is most of the cost of a letter.
    std::unordered_map<uint32_t, PD_GLYPH_BOX> m_boxes;
    std::unique_ptr<PD_GLYPH_UNICODE> m_pGlyphText; // null until read, or when the program has no Unicode map
    bool m_bGlyphTextRead;
};
