#pragma once
// The font classes that read their programs with FreeType (TrueType, Type 1
// and CIDFontType0): the face and its program file, unscaled glyph loading,
// the per-glyph advance and box caches, and the metrics, boxes and outlines
// of glyphs, all in em units. Each class finds the glyph of a code its own
// way (getGlyphIndex).

#include <cstdint>
#include <vector>

#include "fontmatch/pd_font_select.h"
#include "fonts/pd_font.h"

typedef struct FT_FaceRec_* FT_Face;

// The advance (two values) and box (four values) of each glyph once
// computed, -1.0 before: kept in pages of 128 glyphs made on first use, so
// that a font whose program has thousands of glyphs costs only what a
// document's few glyphs need.
class PD_GLYPH_CACHE
{
public:
    enum { PAGE_GLYPHS = 128, VALUES = 6 };

    // Forgets everything and takes the glyph count of a new face.
    void reset(uint32_t nGlyphs);
    // Forgets every value and keeps the glyph count.
    void clear();
    // The glyph's two advance values; its four box values follow them.
    // dwGlyph must be below the glyph count.
    double* entry(uint32_t dwGlyph)
    {
        uint32_t nPage = dwGlyph / PAGE_GLYPHS;
        if (!m_pages[nPage])
            makePage(nPage);
        return &m_pages[nPage][VALUES * static_cast<size_t>(dwGlyph % PAGE_GLYPHS)];
    }

private:
    void makePage(uint32_t nPage);

    std::vector<PD_HOST_ARRAY<double>> m_pages;
};

class CPD_FONT_FREETYPE : public CPD_FONT
{
public:
    ~CPD_FONT_FREETYPE() override;

    // The glyph's program advance (cached per glyph), dx then taken from the
    // font's declared width of the code where it has one: 0, 8 or 12.
    uint32_t getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut) override;
    // The face's widest advance, scaled like every horizontal metric by
    // m_useDesc.scaleX.
    uint32_t getFontMetrics(PD_ADVANCE* pOut) override;
    // The outline's box (cached per glyph), scaled by m_useDesc, as
    // {left, bottom - top, width, bottom}: the corners of {left, height,
    // width, top}.
    uint32_t getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut) override;
    // The outline unscaled, in em units.
    PD_GLYPH_OUTLINE* getGlyphOutline(const uint8_t* pCode) override;
    // The program measures the glyphs: letters take getGlyphBox.
    uint32_t getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut) override;

    // The glyph of a code: 0 (glyph 0, the missing glyph, included) or 8.
    virtual uint32_t getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph) = 0;

    // Closes the face and forgets the glyph caches; the program stays, and
    // the face opens again from it when next asked for, with the same
    // character map selected.
    void releaseRebuildable() override;

    // The face, opened again if it was released: null when the font has
    // none (its program could not be opened).
    FT_Face getFace() const
    {
        if (!m_face && m_bFaceReleased)
            reopenFace();
        return m_face;
    }
    // The font has a face, open or released.
    bool hasFace() const { return m_face || m_bFaceReleased; }
    // The face was released and has not been asked for since.
    bool faceReleased() const { return m_bFaceReleased != 0; }

    char m_szProgram[PD_FONT_PATH_SIZE]; // the program file FreeType reads
    uint8_t m_bTempWritten;             // this font wrote m_szTemp
    char m_szTemp[PD_PATH_BUFFER_SIZE]; // the temporary program file, deleted with the font

protected:
    explicit CPD_FONT_FREETYPE(PdFontKind nKind);

    // Writes the embedded program to a fresh temporary file of that kind,
    // which becomes m_szProgram; the font counts as embedded from here on.
    void writeEmbeddedProgram(CPD_STREAM* pProgram, PdTempFontKind nTempKind);
    // Opens m_szProgram and makes the caches. False, with the face closed and
    // the temporary file deleted, when FreeType cannot open it.
    bool openFace();

    // Loads a glyph unscaled and unhinted into the face's slot (with
    // bIgnoreAdvance, the font's global advance width ignored); false when
    // FreeType cannot load it.
    virtual bool loadGlyph(uint32_t dwGlyph, bool bIgnoreAdvance);
    // The advance of a glyph from its program, loaded on first use: 0, or 12
    // when the glyph cannot be loaded.
    virtual uint32_t glyphAdvance(uint32_t dwGlyph, PD_ADVANCE* pOut);
    // The advance of code pCode (glyph dwGlyph) as the font declares it,
    // dProgramWidth when it declares none.
    virtual double declaredWidth(const uint8_t* pCode, uint32_t dwGlyph, double dProgramWidth) const;
    // Measures the glyph just loaded into its box cache entry; false when the
    // slot holds no outline.
    virtual bool storeLoadedBox(uint32_t dwGlyph);

    // The advance of the glyph in the face's slot, in em units scaled by m_useDesc.
    PD_ADVANCE loadedAdvance() const;
    // The face's units per em, 1000 for a face without, so that nothing
    // divides by zero.
    double unitsPerEm() const;
    double* boxEntry(uint32_t dwGlyph) { return m_glyphs.entry(dwGlyph) + 2; }

    uint32_t m_nGlyphs; // entries of each cache: the face's glyphs
    // An embedded program that could not be written to a temporary file, read
    // by FreeType from here (empty otherwise).
    std::vector<uint8_t> m_memoryProgram;

private:
    // Closes the face and deletes the temporary file.
    void closeFace();
    // Opens m_szProgram (or the program in memory) into m_face at the unscaled
    // size; false, with m_face null, when FreeType cannot.
    bool openProgramFace() const;
    // Opens the released face again and selects its character map.
    void reopenFace() const;
    // Closes m_face and gives back its share of an installed program.
    void doneFace() const;

    // The face and the installed program mapping it reads: opened again on
    // demand from const operations, hence mutable.
    mutable FT_Face m_face = nullptr;       // null until opened, when it cannot be, and once released
    mutable const void* m_pMappedProgram = nullptr; // the shared mapping the face reads, or null
    mutable uint8_t m_bFaceReleased = 0;    // m_face was open and was closed to save memory
    int m_nCharmap = -1;                    // the map selected when the face was released, or -1

    PD_GLYPH_CACHE m_glyphs; // a box whose third value is below 0.0 is not computed
};
