/*
 * Serves a CID font from its embedded TrueType program by reading the sfnt tables directly. The
 * constructor reads the widths and the CID to glyph map, stores the program in a temporary file or
 * in memory, and notes where the loca and glyf tables lie. An outline request then goes from the
 * 2-byte code to a CID, to a glyph number, to a byte range in glyf, and the points decoded there
 * collect in scratch arrays shared by the nested loaders. Those arrays are cleared once per
 * request, and the finished points are scaled into a single record that the next request
 * overwrites. The helpers for W widths and for the font descriptions also serve the compact-format
 * CID font class.
 */
#include "fonts/pd_font_cidtype2.h"

#include <algorithm>
#include <cstring>

#include "api/pd_trace.h"
#include "filters/pd_stream.h"
#include "fontmatch/pd_font_select.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_glyph_unicode.h"

namespace {

const uint32_t CID_COUNT = 65536;
// Composite glyphs nest a few levels in real fonts; deeper chains are damage.
const int MAX_COMPONENT_DEPTH = 16;
// The outline record counts points and contours in signed 16 bits.
const size_t MAX_POINTS = 32767;

// Simple glyph flags.
enum
{
    GF_ON_CURVE = 0x01,
    GF_X_SHORT = 0x02,
    GF_Y_SHORT = 0x04,
    // The byte after such a flag says how many further points share it.
    GF_REPEAT = 0x08,
    GF_X_SAME = 0x10, // with GF_X_SHORT: the byte is positive
    // Plays the same part for y: with GF_Y_SHORT a positive byte, without it an unchanged
    // coordinate.
    GF_Y_SAME = 0x20
};

// Composite glyph flags.
enum
{
    CF_ARGS_ARE_WORDS = 0x0001,
    // Without this bit the two arguments are point numbers to be matched, not an offset.
    CF_ARGS_ARE_XY = 0x0002,
    CF_HAVE_SCALE = 0x0008,
    CF_MORE_COMPONENTS = 0x0020,
    CF_HAVE_XY_SCALE = 0x0040,
    CF_HAVE_2X2 = 0x0080
};

uint16_t be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

int16_t sbe16(const uint8_t* p)
{
    return static_cast<int16_t>(be16(p));
}

uint32_t be32(const uint8_t* p)
{
    // The casts come before the shifts: a byte of 0x80 or more promoted to int and shifted by 24
    // would not fit a signed 32-bit value.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

double f2dot14(const uint8_t* p)
{
    // Two integer bits and 14 fraction bits, signed: 0x4000 is 1.0, 0x2000 is 0.5 and 0xC000 is
    // -1.0.
    return sbe16(p) / 16384.0;
}

// A CID of a W array: a number, a real cut to an integer; else false.
bool cidOf(CPD_OBJ* pValue, int64_t* pnOut)
{
    // Values outside the 32-bit range, and a NaN, which fails both comparisons, become CID 0, so
    // the cast to an integer is always defined.
    double d;
    if (!tryNumber(pValue, &d))
        return false;
    *pnOut = (d > -2147483648.0 && d < 2147483648.0) ? static_cast<int64_t>(d) : 0;
    return true;
}

// Gives the CIDs nFrom..nTo the width; CIDs outside 0..65535 fall outside the
// table, which grows (with the default width) up to the highest CID named.
void setWidths(PD_CID_WIDTHS* pWidths, int64_t nFrom, int64_t nTo, double dWidth)
{
    if (nFrom < 0)
        nFrom = 0;
    if (nTo >= CID_COUNT)
        nTo = CID_COUNT - 1;
    // Tested after the clipping, so it drops reversed ranges and those wholly outside the table:
    // 70000..70010 has become 70000..65535 by now.
    if (nFrom > nTo)
        return;
    // Growing fills the gap with the default width: if CID 5 is the first one set, entries 0 to 4
    // hold dDefault. The table is not shortened, so groups of W may come in any order.
    std::vector<double>& widths = pWidths->widths;
    if (static_cast<size_t>(nTo) >= widths.size())
        widths.resize(static_cast<size_t>(nTo) + 1, pWidths->dDefault);
    std::fill(widths.begin() + nFrom, widths.begin() + nTo + 1, dWidth);
}

} // namespace

PD_CID_WIDTHS readCidWidths(CPD_DICT* pDict)
{
    PD_CID_WIDTHS result;
    // DW has to be read before W, because setWidths fills gaps with dDefault.
    tryNumber(pDict->getKey("DW"), &result.dDefault);
    CPD_ARRAY* pW = tryAs<CPD_ARRAY>(pDict->getKey("W"));
    if (!pW)
        return result;
    // Set even for an empty W array: the callers then take widthOf for every code instead of their
    // own fallback width.
    result.bPresent = true;
    // Widths as written: producers write 277.8 as readily as 278.
    int64_t nFirst = 0;
    uint32_t nCount = pW->count();
    // Two forms may alternate: "first last width" takes three entries, "first [w w ...]" takes
    // two. For 10 12 500 20 [300 400], CIDs 10 to 12 get 500, CID 20 gets 300 and CID 21 gets 400.
    for (uint32_t i = 0; i < nCount;) {
        cidOf(pW->at(i), &nFirst);
        // Resolved first, so that an indirect reference to the list or the number is judged by
        // what it points to.
        CPD_OBJ* pNext = pW->at(i + 1) ? pW->at(i + 1)->resolve() : nullptr;
        if (pNext && pNext->kind() == PD_KIND_INT) {
            double dWidth = 0.0;
            tryNumber(pW->at(i + 2), &dWidth);
            setWidths(&result, nFirst, static_cast<CPD_INT*>(pNext)->value(), dWidth);
            i += 3;
        } else {
            // An entry that is neither an integer nor an array gives an empty list: no width is
            // set and the pair is skipped.
            CPD_ARRAY* pList = (pNext && pNext->kind() == PD_KIND_ARRAY) ? static_cast<CPD_ARRAY*>(pNext) : nullptr;
            uint32_t nList = pList ? pList->count() : 0;
            // The second condition ends the loop at the top of the CID range however long the list
            // is. Entries that would fall on negative CIDs are dropped inside setWidths.
            for (uint32_t j = 0; j < nList && nFirst + j < CID_COUNT; ++j) {
                double dWidth = 0.0;
                tryNumber(pList->at(j), &dWidth);
                setWidths(&result, nFirst + j, nFirst + j, dWidth);
            }
            i += 2;
        }
    }
    return result;
}

PD_FONT_MATCH describeCidFont(CPD_FONT* pFont, const PD_FONT_EVIDENCE& evidence, const char* szBaseFont,
                              const char* szEmbedded, PdFontKind nKind)
{
    // The match is made even when a program is embedded, since m_matchDesc reports the installed
    // file in either case. The evidence must come from readEvidence on the same font, because that
    // call also sets the m_pdfDesc.style used below.
    PD_FONT_MATCH match;
    matchPdfFont(evidence, nullptr, &match);
    if (szEmbedded)
        pFont->m_useDesc.setFont(szBaseFont, szEmbedded, nKind, pFont->m_pdfDesc.style, 1.0);
    else
        pFont->m_useDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, 1.0);
    pFont->m_matchDesc.setFont(match.szFamily, match.szPath, PD_FONTKIND_TRUETYPE, match.dwStyle, 1.0);
    return match;
}

// ---------------------------------------------------------------------------

CPD_FONT_CIDTYPE2::CPD_FONT_CIDTYPE2(CPD_DICT* pDict)
    : CPD_FONT(PD_FONTKIND_CIDTYPE2), m_bTempWritten(0), m_nLocFormat(0), m_nGlyfOffset(0), m_hFile(PD_INVALID_FILE),
      m_nUnitsPerEm(0), m_nBoxWidth(0), m_nBoxHeight(0), m_nHMetrics(0), m_dDefaultWidth(1.0),
      m_dwGlyfLength(0), m_nLocaOffset(-1), m_dwLocaLength(0), m_bGlyphTextRead(false)
{
    m_szTemp[0] = 0;
    std::memset(m_matrix, 0, sizeof(m_matrix));
    // Stays in force when the head table cannot be read: 1000 units per em.
    m_matrix[0][0] = m_matrix[1][1] = 1.0 / 1000.0;
    m_matrix[2][2] = 1.0;
    // A constructor that throws gets no destructor call, so the open file and the temporary file
    // must be given back here before the exception goes on.
    try {
        const char* szBaseFont = readCidDeclaration(pDict);

        m_cidWidths = readCidWidths(pDict);
        // Kept apart from m_cidWidths, already in units of the font size, for fonts that have no W
        // array. Without DW it stays 1.0.
        if (tryNumber(pDict->getKey("DW"), &m_dDefaultWidth))
            m_dDefaultWidth *= 0.001;
        readCidToGidMap(pDict->getKey("CIDToGIDMap"));

        CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
        if (pDesc) {
            if (CPD_STREAM* pProgram = tryAs<CPD_STREAM>(pDesc->getKey("FontFile2")))
                openProgram(pProgram);
        }

        // Must follow openProgram, which decides m_bEmbedded and the path in m_szTemp that the
        // description copies.
        describeCidFont(this, readEvidence(pDict, pDesc, true), szBaseFont, m_bEmbedded ? m_szTemp : nullptr,
                        PD_FONTKIND_CIDTYPE2);
    } catch (...) {
        release();
        throw;
    }
}

CPD_FONT_CIDTYPE2::~CPD_FONT_CIDTYPE2()
{
    release();
}

void CPD_FONT_CIDTYPE2::release()
{
    // The file is closed before it is removed, as Windows normally refuses to delete an open file.
    // Both marks are reset, so a second call does nothing.
    if (m_hFile != PD_INVALID_FILE) {
        closeFile(m_hFile);
        m_hFile = PD_INVALID_FILE;
    }
    if (m_bTempWritten) {
        removeFile(m_szTemp);
        m_bTempWritten = 0;
    }
}

void CPD_FONT_CIDTYPE2::openProgram(CPD_STREAM* pStream)
{
    // Set before the program is read: the font still counts as embedded if reading fails, and then
    // simply yields no outlines.
    m_bEmbedded = 1;
    m_nProgram = PD_PROGRAM_EMBEDDED;
    makeTempFontName(PD_TEMP_CT2, m_szTemp);
    bool bTooLarge = false;
    if (m_szTemp[0] && writeFontProgram(pStream, m_szTemp, false, &bTooLarge)) {
        // Noted before the file is opened, so that release deletes it even when opening fails.
        m_bTempWritten = 1;
        long long nImageSize = -1;
        m_hFile = openFileForRead(m_szTemp, &nImageSize);
        if (m_hFile == PD_INVALID_FILE)
            return;
        // Programs up to this size are kept in memory as well (see m_image).
        const long long MAX_IMAGE = 8LL << 20;
        if (nImageSize > 0 && nImageSize <= MAX_IMAGE) {
            m_image.resize(static_cast<size_t>(nImageSize));
            // After a short read the image is emptied, because readAt takes an empty image as the
            // sign to read from the file.
            if (readFileAt(m_hFile, m_image.data(), m_image.size(), 0) != nImageSize)
                m_image.clear();
        }
    } else {
        m_szTemp[0] = 0;
        // No temporary file can be written (no writable folder): the program
        // is read from memory alone, so that no letter is lost.
        if (bTooLarge || !readFontProgram(pStream, &m_image))
            return;
        PdTrace(PD_TRACE_LEVEL, "--- font program read from memory: no temporary file could be written\n");
    }

    uint32_t dwLength = 0;
    // findTable reports failure as 0 or -1, so the one test for a positive offset covers both.
    int64_t nHead = findTable("head", &dwLength);
    // The table is 54 bytes; the fields used end at byte 52.
    uint8_t abHead[54];
    if (nHead > 0 && dwLength >= sizeof(abHead) && readAt(static_cast<uint64_t>(nHead), sizeof(abHead), abHead)) {
        // Fixed places in head: units per em at 18, the font box as xMin, yMin, xMax, yMax at 36
        // to 42, and the loca format at 50.
        m_nUnitsPerEm = be16(abHead + 18);
        m_nLocFormat = be16(abHead + 50);
        m_nBoxWidth = static_cast<int16_t>(sbe16(abHead + 40) - sbe16(abHead + 36));
        m_nBoxHeight = static_cast<int16_t>(sbe16(abHead + 42) - sbe16(abHead + 38));
        uint8_t abHhea[36];
        int64_t nHhea = findTable("hhea", &dwLength);
        if (nHhea > 0 && dwLength >= sizeof(abHhea) && readAt(static_cast<uint64_t>(nHhea), sizeof(abHhea), abHhea))
            m_nHMetrics = be16(abHhea + 34);
        // A units per em of 0 would scale every point to infinity.
        double dUnits = m_nUnitsPerEm ? m_nUnitsPerEm : 1000.0;
        // Turns font units into em units: with 2048 units per em, a coordinate of 1024 becomes
        // 0.5.
        m_matrix[0][0] = 1.0 / dUnits;
        m_matrix[1][1] = 1.0 / dUnits;
    }
    m_nLocaOffset = findTable("loca", &m_dwLocaLength);
    int64_t nGlyf = findTable("glyf", &m_dwGlyfLength);
    if (nGlyf > 0) {
        m_nGlyfOffset = static_cast<uint32_t>(nGlyf);
    } else {
        // Offset 0 marks a missing glyf table; glyphRange then refuses every glyph.
        m_nGlyfOffset = 0;
        m_dwGlyfLength = 0;
    }
    // Tables that reach past the end of the file are cut to it.
    long long nFileSize = m_hFile == PD_INVALID_FILE ? static_cast<long long>(m_image.size()) : fileSize(m_hFile);
    if (nFileSize < 0)
        nFileSize = 0;
    uint64_t nSize = static_cast<uint64_t>(nFileSize);
    // Added in 64 bits, so a large offset plus a large length cannot wrap round and pass. With a
    // file of 1000 bytes, a table at 900 that claims 300 bytes keeps 100.
    if (m_nLocaOffset > 0 && static_cast<uint64_t>(m_nLocaOffset) + m_dwLocaLength > nSize)
        m_dwLocaLength = static_cast<uint64_t>(m_nLocaOffset) < nSize ? static_cast<uint32_t>(nSize - m_nLocaOffset) : 0;
    if (m_nGlyfOffset > 0 && static_cast<uint64_t>(m_nGlyfOffset) + m_dwGlyfLength > nSize)
        m_dwGlyfLength = m_nGlyfOffset < nSize ? static_cast<uint32_t>(nSize - m_nGlyfOffset) : 0;
}

void CPD_FONT_CIDTYPE2::readCidToGidMap(CPD_OBJ* pValue)
{
    // A name (Identity) or anything but a stream keeps the CIDs as glyph indices.
    CPD_STREAM* pMap = tryAs<CPD_STREAM>(pValue);
    // Leaving m_cidToGid empty is what glyphOfCid reads as the identity.
    if (!pMap)
        return;
    // Two bytes per CID, big-endian; CIDs are 16-bit, so 65536 entries at most.
    CPD_READER* pReader = openReader(pMap);
    // The size is even, so a full chunk ends on a whole entry and no pair is split between two
    // chunks.
    uint8_t abChunk[1024];
    uint32_t nRead;
    while (m_cidToGid.size() < 65536 && (nRead = readBytes(pReader, abChunk, sizeof(abChunk))) > 0) {
        for (uint32_t i = 0; i + 1 < nRead && m_cidToGid.size() < 65536; i += 2)
            m_cidToGid.push_back(static_cast<uint16_t>((abChunk[i] << 8) | abChunk[i + 1]));
        // A chunk that is not full counts as the end of the stream; an odd last byte has been
        // dropped by the loop above.
        if (nRead < sizeof(abChunk))
            break;
    }
    closeReader(pReader);
}

uint32_t CPD_FONT_CIDTYPE2::glyphOfCid(uint32_t dwCid) const
{
    if (m_cidToGid.empty())
        return dwCid;
    // A CID beyond the map has no glyph of its own: the missing glyph.
    return dwCid < m_cidToGid.size() ? m_cidToGid[dwCid] : 0;
}

bool CPD_FONT_CIDTYPE2::readAt(uint64_t nOffset, uint32_t nSize, void* pBuffer)
{
    // One source serves all reads: the image when there is one, else the file.
    if (!m_image.empty()) {
        // Written as a subtraction so that offset plus size cannot overflow; the first test keeps
        // the difference from going below zero.
        if (nOffset > m_image.size() || nSize > m_image.size() - nOffset)
            return false;
        std::memcpy(pBuffer, m_image.data() + nOffset, nSize);
        return true;
    }
    // A short read counts as failure, so callers may use the whole buffer after true.
    return readFileAt(m_hFile, pBuffer, nSize, nOffset) == static_cast<long long>(nSize);
}

int64_t CPD_FONT_CIDTYPE2::findTable(const char* szTag, uint32_t* pdwLength)
{
    *pdwLength = 0;
    uint8_t abOffsetTable[12];
    if (!readAt(0, sizeof(abOffsetTable), abOffsetTable))
        return -1;
    uint16_t nTables = be16(abOffsetTable + 4);
    if (nTables < 1)
        return -1;
    // The 16-byte records follow the 12-byte header, each holding tag, checksum, offset and
    // length. Table 2, for example, is read at byte 44.
    for (uint16_t i = 0; i < nTables; ++i) {
        uint8_t abRecord[16];
        if (!readAt(12 + 16 * static_cast<uint64_t>(i), sizeof(abRecord), abRecord))
            return 0;
        if (std::memcmp(abRecord, szTag, 4) == 0) {
            *pdwLength = be32(abRecord + 12);
            // The unsigned offset is widened to 64 bits, so offsets of 2 GB and more stay positive
            // and apart from the failure values.
            return be32(abRecord + 8);
        }
    }
    // No such tag. A directory that breaks off early gives 0 instead; in both cases the length
    // stays 0.
    return -1;
}

uint32_t CPD_FONT_CIDTYPE2::textOfCid(uint32_t dwCid, const uint16_t** ppUnits)
{
    // Set before the attempt, so a missing or damaged cmap is looked for once and not at every
    // code.
    if (!m_bGlyphTextRead) {
        m_bGlyphTextRead = true;
        // Character maps of real fonts stay far below this.
        const uint32_t MAX_CMAP = 16u << 20;
        uint32_t dwLength = 0;
        int64_t nCmap = findTable("cmap", &dwLength);
        // The cmap header alone takes 4 bytes. The upper limit bounds the allocation, as the
        // length comes from the file.
        if (nCmap > 0 && dwLength >= 4 && dwLength <= MAX_CMAP) {
            std::vector<uint8_t> table(dwLength);
            auto pText = std::make_unique<PD_GLYPH_UNICODE>();
            if (readAt(static_cast<uint64_t>(nCmap), dwLength, table.data()) && pText->read(table.data(), dwLength))
                m_pGlyphText = std::move(pText);
        }
    }
    // The map is keyed by glyph, so the CID first goes through the CIDToGIDMap. Without a readable
    // cmap the answer is 0 units.
    return m_pGlyphText ? m_pGlyphText->textOf(glyphOfCid(dwCid), ppUnits) : 0;
}

// ---------------------------------------------------------------------------
// Metrics

uint32_t CPD_FONT_CIDTYPE2::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    // The caller's record is always written, so no code leaves it undefined.
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    if (!m_pdfDesc.encoding)
        return PD_GLYPH_OK;
    // Both bytes are read whatever the declared encoding says, so the caller must hand over two.
    uint32_t dwCode = (static_cast<uint32_t>(pCode[0]) << 8) | pCode[1];
    // Without W every CID advances by the default width: a glyph's box is no
    // advance (a space has none, an "l" is far narrower than its cell).
    pOut->dx = m_cidWidths.bPresent ? m_cidWidths.widthOf(dwCode) * 0.001 : m_dDefaultWidth;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_CIDTYPE2::getFontMetrics(PD_ADVANCE* pOut)
{
    // The width of the font's overall box, from head: -410 to 2048 at 2048 units per em gives
    // about 1.2. Without units per em the answer is 0 instead of a division by zero.
    pOut->dx = m_nUnitsPerEm ? static_cast<double>(m_nBoxWidth) / m_nUnitsPerEm : 0.0;
    pOut->dy = 1.0;
    return PD_GLYPH_OK;
}

// ---------------------------------------------------------------------------
// Glyph outlines

bool CPD_FONT_CIDTYPE2::glyphRange(uint32_t dwGlyph, uint32_t* pdwStart, uint32_t* pdwEnd)
{
    if (m_nLocaOffset <= 0 || m_nGlyfOffset == 0)
        return false;
    // Format 1 has 4-byte offsets; any other value is read as the 2-byte form.
    uint32_t nEntry = m_nLocFormat == 1 ? 4 : 2;
    uint64_t nAt = static_cast<uint64_t>(dwGlyph) * nEntry;
    // A glyph needs its own entry and the next one, which marks its end. In the short form glyph 5
    // takes 4 bytes from byte 10. The product is 64-bit, so a huge glyph number cannot wrap into
    // the table.
    if (nAt + 2 * nEntry > m_dwLocaLength)
        return false;
    uint8_t ab[8];
    if (!readAt(static_cast<uint64_t>(m_nLocaOffset) + nAt, 2 * nEntry, ab))
        return false;
    // Short entries hold half the offset: a stored 300 means byte 600 of glyf.
    if (nEntry == 4) {
        *pdwStart = be32(ab);
        *pdwEnd = be32(ab + 4);
    } else {
        *pdwStart = 2u * be16(ab);
        *pdwEnd = 2u * be16(ab + 2);
    }
    // Callers rely on this order and limit: the difference is a valid size and the range lies
    // inside glyf.
    return *pdwStart <= *pdwEnd && *pdwEnd <= m_dwGlyfLength;
}

bool CPD_FONT_CIDTYPE2::loadGlyph(uint32_t dwGlyph, int nDepth)
{
    // Appends the glyph to m_points, m_tags and m_contourEnds. After false the arrays may hold
    // part of a composite, so the failure is passed up to getGlyphOutline, which drops the whole
    // glyph.
    if (nDepth > MAX_COMPONENT_DEPTH)
        return false;
    // m_chain holds the composites being loaded around this one, not all glyphs seen, so the same
    // component may still occur twice side by side.
    for (uint32_t dwOuter : m_chain)
        if (dwOuter == dwGlyph)
            return false; // a glyph that includes itself
    // Ten bytes are the glyph header, a contour count and a box. An empty range, usual for a
    // space, ends here as well.
    uint32_t dwStart, dwEnd;
    if (!glyphRange(dwGlyph, &dwStart, &dwEnd) || dwEnd - dwStart < 10)
        return false;
    uint32_t nSize = dwEnd - dwStart;
    std::vector<uint8_t> data(nSize);
    if (!readAt(static_cast<uint64_t>(m_nGlyfOffset) + dwStart, nSize, data.data()))
        return false;
    int16_t nContours = sbe16(data.data());
    if (nContours == 0)
        return false;
    if (nContours > 0)
        return loadSimple(data.data(), nSize, nContours);
    // A simple glyph cannot nest, so just composites enter the chain. The entry is taken off on
    // failure too.
    m_chain.push_back(dwGlyph);
    bool bOk = loadComposite(data.data(), nSize, nDepth);
    m_chain.pop_back();
    return bOk;
}

bool CPD_FONT_CIDTYPE2::loadSimple(const uint8_t* p, uint32_t nSize, int16_t nContours)
{
    uint32_t nAt = 10;
    // Room for a 2-byte end per contour and the 2-byte instruction length, which lets the next
    // reads go unchecked.
    if (nAt + 2u * nContours + 2 > nSize)
        return false;
    // Points already gathered by earlier components; this glyph's contour ends are shifted by that
    // many.
    size_t nBase = m_tags.size();
    // Starting at -1 lets the first contour end at point 0.
    int32_t nPrevEnd = -1;
    std::vector<uint16_t> ends(static_cast<size_t>(nContours));
    for (int16_t i = 0; i < nContours; ++i) {
        int32_t nEnd = be16(p + nAt);
        nAt += 2;
        if (nEnd <= nPrevEnd)
            return false; // contour ends must grow
        nPrevEnd = nEnd;
        ends[i] = static_cast<uint16_t>(nEnd);
    }
    // The last contour end gives the number of points: ends 3 and 7 mean 8 points.
    size_t nPoints = static_cast<size_t>(nPrevEnd) + 1;
    // The limit covers the whole composite so far, so the totals still fit the signed 16-bit
    // counts in getGlyphOutline.
    if (nBase + nPoints > MAX_POINTS || m_contourEnds.size() + nContours > MAX_POINTS)
        return false;
    // The instructions are skipped, as the outline is taken unhinted.
    uint32_t nInstructions = be16(p + nAt);
    nAt += 2 + nInstructions;
    if (nAt > nSize)
        return false;

    std::vector<uint8_t> flags(nPoints);
    for (size_t i = 0; i < nPoints;) {
        if (nAt >= nSize)
            return false;
        uint8_t bFlag = p[nAt++];
        flags[i++] = bFlag;
        // Flag 0x09 followed by 3 stands for four points on the curve. The count comes from the
        // file, so it is checked against the points left before the copies are written.
        if (bFlag & GF_REPEAT) {
            if (nAt >= nSize)
                return false;
            uint32_t nRepeat = p[nAt++];
            if (i + nRepeat > nPoints)
                return false;
            while (nRepeat-- > 0)
                flags[i++] = bFlag;
        }
    }

    std::vector<double> coords(2 * nPoints);
    // All x values are stored before the first y value, hence two passes over the flags.
    for (int nAxis = 0; nAxis < 2; ++nAxis) {
        uint8_t bShort = nAxis == 0 ? GF_X_SHORT : GF_Y_SHORT;
        uint8_t bSame = nAxis == 0 ? GF_X_SAME : GF_Y_SAME;
        int32_t nValue = 0;
        for (size_t i = 0; i < nPoints; ++i) {
            uint8_t bFlag = flags[i];
            // Each coordinate is a difference from the previous point. A short one is a byte with
            // its sign in the flag: for x, 0x12 with 50 adds 50 and 0x02 with 50 subtracts it.
            // Otherwise the "same" bit means no change and no data, and without it a signed 16-bit
            // difference follows.
            if (bFlag & bShort) {
                if (nAt >= nSize)
                    return false;
                int32_t nDelta = p[nAt++];
                nValue += (bFlag & bSame) ? nDelta : -nDelta;
            } else if (!(bFlag & bSame)) {
                if (nAt + 2 > nSize)
                    return false;
                nValue += sbe16(p + nAt);
                nAt += 2;
            }
            coords[2 * i + nAxis] = nValue;
        }
    }

    // The shared arrays are touched only now, when all data has been read, so a damaged simple
    // glyph adds nothing. With 8 points before it, a contour end of 3 becomes 11.
    for (int16_t i = 0; i < nContours; ++i)
        m_contourEnds.push_back(static_cast<uint16_t>(ends[i] + nBase));
    for (size_t i = 0; i < nPoints; ++i) {
        m_points.push_back(coords[2 * i]);
        m_points.push_back(coords[2 * i + 1]);
        // The on-curve bit is 1, so the masked flag is already the tag the outline record uses;
        // cubic controls do not occur here.
        m_tags.push_back(flags[i] & GF_ON_CURVE);
    }
    return true;
}

bool CPD_FONT_CIDTYPE2::loadComposite(const uint8_t* p, uint32_t nSize, int nDepth)
{
    uint32_t nAt = 10;
    size_t nGlyphBase = m_tags.size(); // this composite's first point
    uint16_t wFlags;
    do {
        if (nAt + 4 > nSize)
            return false;
        wFlags = be16(p + nAt);
        uint32_t dwComponent = be16(p + nAt + 2);
        nAt += 4;
        int32_t nArg1, nArg2;
        bool bXY = (wFlags & CF_ARGS_ARE_XY) != 0;
        if (wFlags & CF_ARGS_ARE_WORDS) {
            if (nAt + 4 > nSize)
                return false;
            // Offsets are signed, point numbers are not.
            nArg1 = bXY ? sbe16(p + nAt) : be16(p + nAt);
            nArg2 = bXY ? sbe16(p + nAt + 2) : be16(p + nAt + 2);
            nAt += 4;
        } else {
            if (nAt + 2 > nSize)
                return false;
            nArg1 = bXY ? static_cast<int8_t>(p[nAt]) : p[nAt];
            nArg2 = bXY ? static_cast<int8_t>(p[nAt + 1]) : p[nAt + 1];
            nAt += 2;
        }
        double xx = 1.0, xy = 0.0, yx = 0.0, yy = 1.0; // x' = x*xx + y*yx, y' = x*xy + y*yy
        bool bScaled = true;
        if (wFlags & CF_HAVE_SCALE) {
            if (nAt + 2 > nSize)
                return false;
            // One factor serves both axes. The three scale forms exclude one another and are tried
            // in this order.
            xx = yy = f2dot14(p + nAt);
            nAt += 2;
        } else if (wFlags & CF_HAVE_XY_SCALE) {
            if (nAt + 4 > nSize)
                return false;
            xx = f2dot14(p + nAt);
            yy = f2dot14(p + nAt + 2);
            nAt += 4;
        } else if (wFlags & CF_HAVE_2X2) {
            if (nAt + 8 > nSize)
                return false;
            xx = f2dot14(p + nAt);
            xy = f2dot14(p + nAt + 2);
            yx = f2dot14(p + nAt + 4);
            yy = f2dot14(p + nAt + 6);
            nAt += 8;
        } else {
            bScaled = false;
        }

        // The nested load appends to the same arrays, so the points from nFirst up to nLast are
        // exactly this component's, with its own nested parts already placed.
        size_t nFirst = m_tags.size();
        if (!loadGlyph(dwComponent, nDepth + 1))
            return false;
        size_t nLast = m_tags.size();
        // Scaling comes before placing: the offset itself is not scaled, and point matching
        // compares the scaled points.
        if (bScaled) {
            for (size_t i = nFirst; i < nLast; ++i) {
                // Both old values are copied first, because the new y still needs the old x.
                double x = m_points[2 * i], y = m_points[2 * i + 1];
                m_points[2 * i] = x * xx + y * yx;
                m_points[2 * i + 1] = x * xy + y * yy;
            }
        }
        double dx, dy;
        if (bXY) {
            dx = nArg1;
            dy = nArg2;
        } else {
            // Point matching: the component's point arg2 lands on the
            // composite's point arg1 (counted from the composite's first point).
            size_t nParent = nGlyphBase + static_cast<uint32_t>(nArg1);
            size_t nChild = nFirst + static_cast<uint32_t>(nArg2);
            // The parent point must belong to a component placed earlier and the child point to
            // this one. The first component has no earlier points, so it cannot be placed this
            // way.
            if (nParent >= nFirst || nChild >= nLast)
                return false;
            dx = m_points[2 * nParent] - m_points[2 * nChild];
            dy = m_points[2 * nParent + 1] - m_points[2 * nChild + 1];
        }
        if (dx != 0.0 || dy != 0.0) {
            for (size_t i = nFirst; i < nLast; ++i) {
                m_points[2 * i] += dx;
                m_points[2 * i + 1] += dy;
            }
        }
    } while (wFlags & CF_MORE_COMPONENTS);
    // Instructions that may follow the last component are left unread.
    return true;
}

PD_GLYPH_OUTLINE* CPD_FONT_CIDTYPE2::getGlyphOutline(const uint8_t* pCode)
{
    // Empties the record first, so a request that fails does not leave the previous glyph's counts
    // in it.
    m_glyph.reserve(0, 0);
    if (!m_pdfDesc.encoding)
        return nullptr;
    uint32_t dwGlyph = glyphOfCid((static_cast<uint32_t>(pCode[0]) << 8) | pCode[1]);
    // The loaders append without clearing, so the scratch arrays must be emptied here, before the
    // outermost glyph.
    m_points.clear();
    m_tags.clear();
    m_contourEnds.clear();
    m_chain.clear();
    if (!loadGlyph(dwGlyph, 0))
        return nullptr;

    // The casts cannot cut anything: loadSimple keeps both totals at 32767 or less.
    int16_t nPoints = static_cast<int16_t>(m_tags.size());
    int16_t nContours = static_cast<int16_t>(m_contourEnds.size());
    m_glyph.reserve(nPoints, nContours);
    double sx = m_useDesc.scaleX, sy = m_useDesc.scaleY;
    for (int16_t i = 0; i < nPoints; ++i) {
        double x = m_points[2 * i], y = m_points[2 * i + 1];
        // The point is a row vector multiplied by the matrix, whose third row is the shift; the
        // scales of the description in use come last.
        m_glyph.points[2 * i] = (x * m_matrix[0][0] + y * m_matrix[1][0] + m_matrix[2][0]) * sx;
        m_glyph.points[2 * i + 1] = (x * m_matrix[0][1] + y * m_matrix[1][1] + m_matrix[2][1]) * sy;
        m_glyph.tags[i] = m_tags[i];
    }
    for (int16_t i = 0; i < nContours; ++i)
        m_glyph.contourEnds[i] = m_contourEnds[i];
    m_glyph.flags = 0;
    return &m_glyph;
}

uint32_t CPD_FONT_CIDTYPE2::getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
    if (!m_pdfDesc.encoding)
        return PD_GLYPH_OK;
    // The box depends on the glyph alone: the matrix and scales are fixed
    // when the font is made.
    uint32_t dwGlyph = glyphOfCid((static_cast<uint32_t>(pCode[0]) << 8) | pCode[1]);
    // CIDs that map to the same glyph share one entry.
    auto known = m_boxes.find(dwGlyph);
    if (known != m_boxes.end()) {
        *pOut = known->second;
        return PD_GLYPH_OK;
    }
    // A miss goes through getGlyphOutline and so overwrites m_glyph: an outline pointer obtained
    // earlier then shows this glyph. The zero box of a glyph without outline is stored too, so it
    // is not loaded again.
    measureGlyphBox(pCode, pOut);
    m_boxes.emplace(dwGlyph, *pOut);
    return PD_GLYPH_OK;
}

void CPD_FONT_CIDTYPE2::measureGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    // Relies on the caller having zeroed *pOut, which stays as it is when there is no outline.
    PD_GLYPH_OUTLINE* pOutline = getGlyphOutline(pCode);
    if (!pOutline || pOutline->nPoints <= 0)
        return;
    // Control points count as well, so the box may be larger than the curve itself. The vertical
    // pair is given as (-height, bottom): x from 0.1 to 0.6 and y from 0 to 0.7 give left 0.1,
    // height -0.7, width 0.5 and top 0.
    double dMinX = pOutline->points[0], dMaxX = dMinX;
    double dMinY = pOutline->points[1], dMaxY = dMinY;
    for (int16_t i = 1; i < pOutline->nPoints; ++i) {
        double x = pOutline->points[2 * i], y = pOutline->points[2 * i + 1];
        if (x < dMinX)
            dMinX = x;
        if (x > dMaxX)
            dMaxX = x;
        if (y < dMinY)
            dMinY = y;
        if (y > dMaxY)
            dMaxY = y;
    }
    *pOut = PD_GLYPH_BOX{dMinX, dMinY - dMaxY, dMaxX - dMinX, dMinY};
}
