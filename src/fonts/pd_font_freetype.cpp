/*
 * Serves glyph advances, boxes and outlines from a FreeType face opened on an installed font, a
 * temporary copy of an embedded program, or that program held in memory. Requests turn a code into
 * a glyph index, load the glyph unscaled in font units and divide by the units per em. Advances
 * and boxes are cached by glyph, so a repeated letter needs no second load. Installed programs are
 * mapped once per path and counted by face. A face can be dropped to save memory and opened again
 * later, so the program must outlast it. openFace must succeed before glyphs can be served,
 * because it sets the glyph count and sizes the cache.
 */
#include "fonts/pd_font_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include "api/pd_trace.h"
#include "platform/pd_platform.h"

#include <string>
#include <vector>

namespace {

// An installed font program, mapped once for all the faces open on it: every
// document that uses an installed font opened a face of its own, and each
// face mapped the whole file again.
struct PD_MAPPED_PROGRAM
{
    std::string strPath;
    PD_FILE_MAPPING mapping;
    // Faces now reading this mapping; releaseProgram unmaps the file when it falls to 0. Two
    // documents showing the same installed font make it 2.
    uint32_t nFaces;
};

// Process-wide, like the installed-font table (the exported functions take
// turns); made on first use and never destroyed, as faces may close at exit.
std::vector<PD_MAPPED_PROGRAM>& mappedPrograms()
{
    static std::vector<PD_MAPPED_PROGRAM>* s_pPrograms = new std::vector<PD_MAPPED_PROGRAM>;
    return *s_pPrograms;
}

// The mapping of the program at szPath for one more face, or null.
const PD_FILE_MAPPING* acquireProgram(const char* szPath)
{
    std::vector<PD_MAPPED_PROGRAM>& programs = mappedPrograms();
    for (PD_MAPPED_PROGRAM& program : programs) {
        // Paths are compared as plain text, so two spellings of one file get two mappings.
        if (program.strPath == szPath) {
            ++program.nFaces;
            return &program.mapping;
        }
    }
    PD_FILE_MAPPING mapping;
    if (!mapFileReadOnly(szPath, &mapping))
        return nullptr;
    // The returned pointer leads into the vector and holds only until an entry is added or erased.
    // A face therefore keeps pData, which does not move, and not this pointer.
    programs.push_back(PD_MAPPED_PROGRAM{szPath, mapping, 1});
    return &programs.back().mapping;
}

// Gives back one face's share, finding the program by its mapped address. The face must be done
// with before this call, since the last share unmaps the bytes it reads.
void releaseProgram(const void* pData)
{
    std::vector<PD_MAPPED_PROGRAM>& programs = mappedPrograms();
    for (size_t i = 0; i < programs.size(); ++i) {
        if (programs[i].mapping.pData != pData)
            continue;
        if (--programs[i].nFaces == 0) {
            unmapFile(&programs[i].mapping);
            programs.erase(programs.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
    }
}

} // namespace

void PD_GLYPH_CACHE::reset(uint32_t nGlyphs)
{
    m_pages.clear();
    // Rounds up, so a last, partly filled page counts too; 0 glyphs give no pages. The sum is made
    // in size_t so that a huge glyph count does not wrap in 32 bits.
    m_pages.resize((static_cast<size_t>(nGlyphs) + PAGE_GLYPHS - 1) / PAGE_GLYPHS);
}

// Frees the values but keeps the number of pages, so the same glyph indices still fit afterwards.
void PD_GLYPH_CACHE::clear()
{
    for (PD_HOST_ARRAY<double>& page : m_pages)
        page.reset();
}

void PD_GLYPH_CACHE::makePage(uint32_t nPage)
{
    PD_HOST_ARRAY<double> p = newHostArray<double>(size_t(PAGE_GLYPHS) * VALUES);
    // -1.0 marks a value not yet measured: glyphAdvance tests the advance for it, and the box
    // readers test for a width below 0.
    for (size_t i = 0; i < size_t(PAGE_GLYPHS) * VALUES; ++i)
        p[i] = -1.0;
    m_pages[nPage] = std::move(p);
}

CPD_FONT_FREETYPE::CPD_FONT_FREETYPE(PdFontKind nKind)
    : CPD_FONT(nKind), m_bTempWritten(0), m_nGlyphs(0)
{
    m_szProgram[0] = 0;
    m_szTemp[0] = 0;
}

CPD_FONT_FREETYPE::~CPD_FONT_FREETYPE()
{
    closeFace();
}

// The face goes first, as it may still have the temporary file open; only then is the file
// removed. Calling this again does no harm, since each step checks its own state.
void CPD_FONT_FREETYPE::closeFace()
{
    doneFace();
    m_bFaceReleased = 0;
    if (m_bTempWritten) {
        removeFile(m_szTemp);
        m_bTempWritten = 0;
    }
}

void CPD_FONT_FREETYPE::doneFace() const
{
    // FreeType reads a memory face from the caller's bytes until FT_Done_Face, so the mapping is
    // given back only after that.
    if (m_face) {
        FT_Done_Face(m_face);
        m_face = nullptr;
    }
    if (m_pMappedProgram) {
        releaseProgram(m_pMappedProgram);
        m_pMappedProgram = nullptr;
    }
}

void CPD_FONT_FREETYPE::releaseRebuildable()
{
    CPD_FONT::releaseRebuildable();
    if (!m_face)
        return;
    // The selected character map is kept as an index, because the pointer dies with the face; -1
    // means none was selected.
    m_nCharmap = m_face->charmap ? FT_Get_Charmap_Index(m_face->charmap) : -1;
    // Not closeFace: that would remove the temporary file which reopenFace needs.
    doneFace();
    m_bFaceReleased = 1;
    // Every value comes back the same from the same face.
    m_glyphs.clear();
}

void CPD_FONT_FREETYPE::reopenFace() const
{
    // Cleared before the attempt, so the flag stays down when opening fails as well.
    m_bFaceReleased = 0;
    // The program opened once: it opens again, unless its file went away.
    if (!openProgramFace()) {
        PdTrace(PD_TRACE_LEVEL, "--- font program could not be opened again: %s\n", m_szProgram);
        return;
    }
    // A new face starts with the character map FreeType picks itself; the earlier choice is put
    // back so that codes keep leading to the same glyphs.
    if (m_nCharmap >= 0 && m_nCharmap < m_face->num_charmaps)
        FT_Set_Charmap(m_face, m_face->charmaps[m_nCharmap]);
}

void CPD_FONT_FREETYPE::writeEmbeddedProgram(CPD_STREAM* pProgram, PdTempFontKind nTempKind)
{
    m_bEmbedded = 1;
    m_nProgram = PD_PROGRAM_EMBEDDED;
    makeTempFontName(nTempKind, m_szTemp);
    copyCutString(m_szProgram, sizeof(m_szProgram), m_szTemp);
    bool bTooLarge = false;
    if (m_szTemp[0] && writeFontProgram(pProgram, m_szTemp, false, &bTooLarge)) {
        m_bTempWritten = 1;
        return;
    }
    // An empty path together with an empty m_memoryProgram makes openProgramFace fail, which is
    // how a program that is too large ends up without a face.
    m_szProgram[0] = 0;
    if (bTooLarge)
        return;
    // No temporary file can be written (no writable folder): FreeType reads
    // the program from memory instead, so that no letter is lost.
    if (readFontProgram(pProgram, &m_memoryProgram)) {
        PdTrace(PD_TRACE_LEVEL, "--- font program read from memory: no temporary file could be written\n");
    }
}

bool CPD_FONT_FREETYPE::openFace()
{
    if (!openProgramFace()) {
        // Also removes the temporary file, so a program that cannot be opened leaves nothing
        // behind.
        closeFace();
        return false;
    }
    m_nGlyphs = m_face->num_glyphs > 0 ? static_cast<uint32_t>(m_face->num_glyphs) : 0;
    m_glyphs.reset(m_nGlyphs);
    return true;
}

bool CPD_FONT_FREETYPE::openProgramFace() const
{
    FT_Library library = pdFreeTypeLibrary();
    if (!library || (!m_szProgram[0] && m_memoryProgram.empty()))
        return false;
    // An installed program is shared by the faces of every document; a
    // temporary one is this font's own.
    FT_Error nError = 0;
    // Null for a temporary or in-memory program, and also when mapping an installed file fails; in
    // that last case FT_New_Face opens it by path below.
    const PD_FILE_MAPPING* pMapping =
        m_bTempWritten || !m_memoryProgram.empty() ? nullptr : acquireProgram(m_szProgram);
    if (!m_memoryProgram.empty()) {
        nError = FT_New_Memory_Face(library, m_memoryProgram.data(), static_cast<FT_Long>(m_memoryProgram.size()),
                                    0, &m_face);
    } else if (pMapping) {
        // Stored before the face is opened, so that doneFace gives the mapping back if FreeType
        // refuses the program.
        m_pMappedProgram = pMapping->pData;
        nError = FT_New_Memory_Face(library, static_cast<const FT_Byte*>(pMapping->pData),
                                    static_cast<FT_Long>(pMapping->nSize), 0, &m_face);
    } else {
        nError = FT_New_Face(library, m_szProgram, 0, &m_face);
    }
    if (nError != 0) {
        m_face = nullptr;
        doneFace();
        return false;
    }
    FT_UInt nResolution = static_cast<FT_UInt>(unitsPerEm());
    // 64 is one point in FreeType's 26.6 fixed point. With 2048 units per em as the resolution
    // this makes 2048 / 72, about 28 pixels per em. Glyphs from loadGlyph do not depend on it, as
    // they are loaded unscaled.
    FT_Set_Char_Size(m_face, 64, 64, nResolution, nResolution);
    return true;
}

double CPD_FONT_FREETYPE::unitsPerEm() const
{
    FT_Face face = getFace();
    // 1000 stands in when there is no face or the face gives no em size, so callers can divide by
    // the result without a check.
    return face && face->units_per_EM > 0 ? face->units_per_EM : 1000.0;
}

// Puts the glyph into the face's single slot, replacing the one before; loadedAdvance and
// storeLoadedBox read that slot, so they must follow before another load.
bool CPD_FONT_FREETYPE::loadGlyph(uint32_t dwGlyph, bool bIgnoreAdvance)
{
    FT_Face face = getFace();
    if (!face || dwGlyph >= m_nGlyphs)
        return false;
    FT_Int32 nFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    if (bIgnoreAdvance)
        nFlags |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
    return FT_Load_Glyph(face, dwGlyph, nFlags) == 0;
}

PD_ADVANCE CPD_FONT_FREETYPE::loadedAdvance() const
{
    // From font units to em units: an advance of 1024 with 2048 units per em and scaleX 1 gives
    // 0.5.
    double dUnits = unitsPerEm();
    FT_GlyphSlot slot = getFace()->glyph;
    return PD_ADVANCE{slot->metrics.horiAdvance * m_useDesc.scaleX / dUnits,
                      slot->metrics.vertAdvance * m_useDesc.scaleY / dUnits};
}

bool CPD_FONT_FREETYPE::storeLoadedBox(uint32_t dwGlyph)
{
    FT_GlyphSlot slot = getFace()->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_BBox box;
    // The box is exact: it follows the curves' extremes and not their control points.
    if (FT_Outline_Get_BBox(&slot->outline, &box) != 0)
        return false;
    double dUnits = unitsPerEm();
    double sx = m_useDesc.scaleX, sy = m_useDesc.scaleY;
    double* pEntry = boxEntry(dwGlyph);
    // The entry holds left, negative height, width and bottom. With 1000 units per em and scales
    // of 1, x from 100 to 600 and y from -200 to 700 give 0.1, -0.9, 0.5 and -0.2.
    pEntry[0] = box.xMin * sx / dUnits;
    pEntry[1] = static_cast<double>(box.yMin - box.yMax) * sy / dUnits;
    pEntry[2] = static_cast<double>(box.xMax - box.xMin) * sx / dUnits;
    pEntry[3] = box.yMin * sy / dUnits;
    return true;
}

uint32_t CPD_FONT_FREETYPE::glyphAdvance(uint32_t dwGlyph, PD_ADVANCE* pOut)
{
    // Must come before the cache is touched, as its pages cover only m_nGlyphs glyphs. On failure
    // pOut is left as it was.
    if (dwGlyph >= m_nGlyphs)
        return PD_GLYPH_LOAD_FAILED;
    double* pEntry = m_glyphs.entry(dwGlyph);
    if (pEntry[0] == -1.0) {
        if (!loadGlyph(dwGlyph, true))
            return PD_GLYPH_LOAD_FAILED;
        PD_ADVANCE adv = loadedAdvance();
        pEntry[0] = adv.dx;
        pEntry[1] = adv.dy;
        // The outline is loaded already: its box comes with it.
        if (boxEntry(dwGlyph)[2] < 0.0)
            storeLoadedBox(dwGlyph);
    }
    pOut->dx = pEntry[0];
    pOut->dy = pEntry[1];
    return PD_GLYPH_OK;
}

double CPD_FONT_FREETYPE::declaredWidth(const uint8_t*, uint32_t, double dProgramWidth) const
{
    // The program's own width stands here, already scaled and in em units.
    return dProgramWidth;
}

uint32_t CPD_FONT_FREETYPE::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    if (!hasFace())
        return PD_GLYPH_LOAD_FAILED;
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    uint32_t dwStatus = glyphAdvance(dwGlyph, pOut);
    // Widths belong to codes, the cache to glyphs: codes that share a glyph
    // (often the missing glyph of a subset) keep their own widths.
    if (dwStatus == PD_GLYPH_OK)
        pOut->dx = declaredWidth(pCode, dwGlyph, pOut->dx);
    return dwStatus;
}

uint32_t CPD_FONT_FREETYPE::getFontMetrics(PD_ADVANCE* pOut)
{
    FT_Face face = getFace();
    // The widest advance of the face in em units, or 0 without a face; the height is a fixed 1 em
    // and the call reports success either way.
    pOut->dx = face ? face->max_advance_width * m_useDesc.scaleX / unitsPerEm() : 0.0;
    pOut->dy = 1.0;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_FREETYPE::getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
    if (!hasFace())
        return PD_GLYPH_LOAD_FAILED;
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    if (dwGlyph >= m_nGlyphs)
        return PD_GLYPH_LOAD_FAILED;
    const double* pEntry = boxEntry(dwGlyph);
    // Loads only when the box is unmeasured. storeLoadedBox writes the same cache entry, so pEntry
    // shows the new values afterwards. A glyph without an outline stores nothing and is tried
    // again at the next request.
    if (pEntry[2] < 0.0 && (!loadGlyph(dwGlyph, false) || !storeLoadedBox(dwGlyph)))
        return PD_GLYPH_LOAD_FAILED;
    *pOut = PD_GLYPH_BOX{pEntry[0], pEntry[1], pEntry[2], pEntry[3]};
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_FREETYPE::getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    // Letters use the same exact, cached box as glyphs.
    return getGlyphBox(pCode, pOut);
}

// The result belongs to the font and is overwritten by the next call. Its points are in em units
// without the m_useDesc scales that advances and boxes carry.
PD_GLYPH_OUTLINE* CPD_FONT_FREETYPE::getGlyphOutline(const uint8_t* pCode)
{
    uint32_t dwGlyph;
    if (!hasFace() || getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK || !loadGlyph(dwGlyph, false))
        return nullptr;
    FT_GlyphSlot slot = getFace()->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    const FT_Outline& outline = slot->outline;
    m_outline.reserve(outline.n_points, outline.n_contours);
    double dUnits = unitsPerEm();
    for (int i = 0; i < m_outline.nPoints; ++i) {
        // Points lie in pairs, x at 2i and y at 2i + 1.
        m_outline.points[2 * i] = outline.points[i].x / dUnits;
        m_outline.points[2 * i + 1] = outline.points[i].y / dUnits;
        // Only the curve tag: the letter code knows on-curve, quadratic and cubic points.
        m_outline.tags[i] = static_cast<uint8_t>(FT_CURVE_TAG(outline.tags[i]));
    }
    for (int i = 0; i < m_outline.nContours; ++i)
        m_outline.contourEnds[i] = static_cast<uint16_t>(outline.contours[i]);
    m_outline.flags = outline.flags;
    return &m_outline;
}
