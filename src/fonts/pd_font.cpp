/*
 * Holds what all font classes share: their descriptions, the defaults for metrics and outlines,
 * and the reading of common dictionary entries. createFont is the way in; it picks a class by
 * Subtype and embedded program, and replaces a font that failed to load by a TrueType one. A font
 * carries three descriptions, one declared by the PDF, one in use and one matched, and the
 * accessors hand out copies of them or pointers to them. The last part names temporary files and
 * copies embedded programs to a file or to memory, up to a size limit.
 */
#include "fonts/pd_font.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "api/pd_trace.h"
#include "filters/pd_content_source.h"
#include "filters/pd_decode_budget.h"
#include "filters/pd_stream.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_cid_vertical.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_font_cidtype0.h"
#include "fonts/pd_font_cidtype2.h"
#include "fonts/pd_font_truetype.h"
#include "fonts/pd_font_type1.h"
#include "fonts/pd_font_type0.h"
#include "fonts/pd_font_type3.h"
#include "fonts/pd_outline_box.h"
#include "host/moska/moska.h"
#include "platform/pd_platform.h"

namespace {

// Process-wide, never reset: one counter per temporary file extension.
int32_t g_anTempCounters[4] = {11111111, 11111111, 11111111, 11111111};
// Indexed by PdTempFontKind, as the counters are, so both arrays must keep the order of that enum.
// The first %s takes a directory that already ends in a slash.
const char* const g_aszTempFormats[4] = {"%stemp%d.ttf", "%stemp%d.ct2", "%stemp%d.ct0", "%stemp%d.pfb"};

} // namespace

PdFontKind fontKindOf(CPD_OBJ* pSubtype)
{
    static const struct
    {
        const char* szName;
        PdFontKind nKind;
    } s_kinds[] = {
        {"Type0", PD_FONTKIND_TYPE0},           {"Type1", PD_FONTKIND_TYPE1},
        {"MMType1", PD_FONTKIND_MMTYPE1},       {"Type3", PD_FONTKIND_TYPE3},
        {"TrueType", PD_FONTKIND_TRUETYPE},     {"CIDFontType0", PD_FONTKIND_CIDTYPE0},
        {"CIDFontType2", PD_FONTKIND_CIDTYPE2},
    };
    CPD_NAME* pName = tryAs<CPD_NAME>(pSubtype);
    // A Subtype that is not a name counts as an unknown one, which createFont serves with the
    // TrueType class.
    if (!pName)
        return PD_FONTKIND_OTHER;
    for (const auto& k : s_kinds)
        if (pName->equals(k.szName, static_cast<uint32_t>(std::strlen(k.szName))))
            return k.nKind;
    return PD_FONTKIND_OTHER;
}

// ---------------------------------------------------------------------------
// Descriptions and outlines

PD_FONT_DESC::PD_FONT_DESC()
    : fontKind(PD_FONTKIND_OTHER), encodingKind(PD_ENCKIND_STANDARD), codeBytes(1), style(0), scaleX(1.0),
      scaleY(1.0)
{
}

void PD_FONT_DESC::setName(const char* szName)
{
    name = szName ? newHostString(szName) : nullptr;
}

void PD_FONT_DESC::setPath(const char* szPath)
{
    path = szPath ? newHostString(szPath) : nullptr;
}

void PD_FONT_DESC::setEncoding(std::unique_ptr<PD_ENCODING> pEncoding)
{
    encoding = std::move(pEncoding);
    // codeBytes is a copy of what the encoding says, and CPD_FONT::codeOf relies on it, so an
    // encoding has to be set through here. 0 (several lengths) and 2 are kept; no encoding, or any
    // other length, becomes 1.
    uint32_t nBytes = encoding ? encoding->bytesPerCode() : 1;
    codeBytes = nBytes == 0 || nBytes == 2 ? nBytes : 1;
}

bool isDifferencesWithoutBase(const PD_FONT_DESC& desc)
{
    // The kind alone vouches for the cast. selectSimpleEncoding pairs these two kinds with a
    // PD_ENC_DIFFERENCES; readCidDeclaration pairs PD_ENCKIND_ABSENT with an identity, so its
    // descriptions are not for this function.
    return (desc.encodingKind == PD_ENCKIND_DICT || desc.encodingKind == PD_ENCKIND_ABSENT) && desc.encoding &&
           !static_cast<PD_ENC_DIFFERENCES*>(desc.encoding.get())->hasBaseEncoding();
}

void PD_FONT_DESC::setFont(const char* szName, const char* szPath, PdFontKind nKind, uint32_t dwStyle,
                           double dScaleX)
{
    // The encoding, its kind and codeBytes are left alone; they are set separately.
    setName(szName);
    setPath(szPath);
    fontKind = nKind;
    style = dwStyle;
    scaleX = dScaleX;
    scaleY = 1.0;
}

PD_GLYPH_OUTLINE::PD_GLYPH_OUTLINE() : nContours(0), nPoints(0), flags(0), m_nPointRoom(0), m_nContourRoom(0) {}

void PD_GLYPH_OUTLINE::reserve(int16_t nPointCount, int16_t nContourCount)
{
    // The counts are zero while the arrays grow, so a resize that throws leaves an empty outline
    // and not counts without data behind them.
    nPoints = 0;
    nContours = 0;
    if (nPointCount < 0)
        nPointCount = 0;
    if (nContourCount < 0)
        nContourCount = 0;
    // Room only grows, so one outline can serve many glyphs with few allocations. When the room
    // suffices, the arrays still hold the previous glyph's data, and the caller has to write every
    // entry it counts.
    if (nPointCount > m_nPointRoom) {
        // Two numbers a point against one tag: 10 points need 20 entries here and 10 in tags.
        resizeHostArray(points, 2 * static_cast<size_t>(nPointCount));
        resizeHostArray(tags, static_cast<size_t>(nPointCount));
        m_nPointRoom = nPointCount;
    }
    if (nContourCount > m_nContourRoom) {
        resizeHostArray(contourEnds, static_cast<size_t>(nContourCount));
        m_nContourRoom = nContourCount;
    }
    nPoints = nPointCount;
    nContours = nContourCount;
}

// ---------------------------------------------------------------------------
// The font base

CPD_FONT::CPD_FONT(PdFontKind nKind)
    : m_nKind(nKind), m_bFailed(0), m_bEmbedded(0), m_nProgram(PD_PROGRAM_NONE)
{
}

CPD_FONT::~CPD_FONT() = default;

uint32_t CPD_FONT::codeOf(const uint8_t* pCode) const
{
    if (m_pdfDesc.codeBytes == 2)
        return (static_cast<uint32_t>(pCode[0]) << 8) | pCode[1];
    return pCode[0];
}

const char* CPD_FONT::readBaseFont(CPD_DICT* pDict)
{
    CPD_NAME* pBaseFont = tryAs<CPD_NAME>(pDict->getKey("BaseFont"));
    const char* szBaseFont = pBaseFont ? pBaseFont->text() : "";
    m_pdfDesc.setName(szBaseFont);
    // This is the name object's own text, or an empty literal when BaseFont is no name, and not
    // the description's copy. It is good only while the dictionary's name lives.
    return szBaseFont;
}

PD_FONT_EVIDENCE CPD_FONT::readEvidence(CPD_DICT* pDict, CPD_DICT* pDesc, bool bCid)
{
    PD_FONT_EVIDENCE evidence;
    evidence.bCid = bCid;
    CPD_OBJ* pBaseFont = pDict->getKey("BaseFont");
    if (CPD_NAME* pName = tryAs<CPD_NAME>(pBaseFont)) {
        evidence.setName(pName->text());
    } else if (CPD_STRING* pString = tryAs<CPD_STRING>(pBaseFont)) {
        // A name written as a string, in UTF-16 as often as not: its bytes
        // without the byte-order mark and the NULs read as a name does.
        const uint8_t* p = pString->data();
        uint32_t n = pString->length();
        // For example, FE FF 00 41 00 72 becomes "Ar": the mark is skipped here and the loop below
        // drops the zero bytes.
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
            p += 2;
            n -= 2;
        }
        std::string strName;
        for (uint32_t i = 0; i < n; ++i)
            if (p[i])
                strName += static_cast<char>(p[i]);
        evidence.setName(strName.c_str());
    }
    // Without a descriptor only the name and bCid are filled in; the rest of the evidence keeps
    // its defaults.
    if (!pDesc)
        return evidence;
    if (CPD_INT* pFlags = tryAs<CPD_INT>(pDesc->getKey("Flags"))) {
        // A side effect beside the returned evidence: the declared description gets its style
        // here, and keeps its former one when Flags is missing or no integer.
        m_pdfDesc.style = styleFromDescriptorFlags(pFlags->value());
        evidence.bHasFlags = true;
        evidence.nFlags = pFlags->value();
    }
    // The flag records whether the number was there at all, so that an angle of 0 in the file
    // differs from no angle.
    evidence.bHasAngle = tryNumber(pDesc->getKey("ItalicAngle"), &evidence.dItalicAngle);
    evidence.bHasWeight = tryNumber(pDesc->getKey("FontWeight"), &evidence.dWeight);
    if (CPD_NAME* pStretch = tryAs<CPD_NAME>(pDesc->getKey("FontStretch"))) {
        static const char* const s_aszNarrow[] = {"UltraCondensed", "ExtraCondensed", "Condensed", "SemiCondensed"};
        // One match is enough, and the names are compared exactly; any other stretch leaves
        // bCondensed as it was.
        for (const char* szNarrow : s_aszNarrow)
            evidence.bCondensed = evidence.bCondensed || std::strcmp(pStretch->text(), szNarrow) == 0;
    }
    return evidence;
}

const char* CPD_FONT::readCidDeclaration(CPD_DICT* pDict)
{
    const char* szBaseFont = readBaseFont(pDict);
    m_pdfDesc.encodingKind = PD_ENCKIND_ABSENT;
    // The identity has two-byte codes, so this also sets codeBytes to 2 and makes codeOf read two
    // bytes.
    m_pdfDesc.setEncoding(std::make_unique<PD_ENC_IDENTITY>());
    m_useDesc.encodingKind = PD_ENCKIND_ABSENT;
    m_pdfDesc.fontKind = fontKindOf(pDict->getKey("Subtype"));
    // Having this object is what makes getVerticalMetrics answer from the dictionary and return
    // PD_GLYPH_OK.
    m_pVertical = std::make_unique<PD_CID_VERTICAL>(pDict);
    return szBaseFont;
}

bool CPD_FONT::isVertical() const
{
    return false;
}

uint32_t CPD_FONT::getVerticalMetrics(const uint8_t* pCode, PD_VERTICAL_METRICS* pOut)
{
    PD_ADVANCE adv{0.0, 0.0};
    // The horizontal advance is needed in both cases: the vertical metrics take it as input, and
    // the fallback uses half of it, so an advance of 0.6 gives 0.3.
    getAdvance(pCode, &adv);
    if (m_pVertical) {
        *pOut = m_pVertical->metricsOf(codeOf(pCode), adv.dx);
        return PD_GLYPH_OK;
    }
    *pOut = PD_VERTICAL_METRICS{-1.0, adv.dx / 2, 0.88};
    // PD_GLYPH_NONE says that the font has no vertical metrics of its own; *pOut is filled with
    // usable values all the same.
    return PD_GLYPH_NONE;
}

void CPD_FONT::releaseRebuildable()
{
    m_pCodeMemo.reset();
}

FT_Library pdFreeTypeLibrary()
{
    // Process-wide: made once, never released (FreeType then lives as long
    // as any face the fonts may still hold).
    static FT_Library s_library = [] {
        FT_Library library = nullptr;
        // A failed start is remembered too: every later call then returns null, without a second
        // try.
        return FT_Init_FreeType(&library) == 0 ? library : nullptr;
    }();
    return s_library;
}

uint32_t CPD_FONT::getAdvance(const uint8_t*, PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT::getFontMetrics(PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT::getExtraMetrics(uint32_t, PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    return PD_GLYPH_OK;
}

bool CPD_FONT::getDescriptions(PD_FONT_DESC* pDeclared, PD_FONT_DESC* pUsed, uint8_t* pbEmbedded)
{
    // Each target may be null. Only name, path and the two kinds are copied; the caller's
    // encoding, code length, style and scales stay as they were.
    if (pDeclared) {
        pDeclared->setName(m_pdfDesc.name.get());
        pDeclared->setPath(m_pdfDesc.path.get());
        pDeclared->fontKind = m_pdfDesc.fontKind;
        pDeclared->encodingKind = m_pdfDesc.encodingKind;
    }
    if (pUsed) {
        pUsed->setName(m_useDesc.name.get());
        pUsed->setPath(m_useDesc.path.get());
        pUsed->fontKind = m_useDesc.fontKind;
        pUsed->encodingKind = m_useDesc.encodingKind;
    }
    if (pbEmbedded)
        *pbEmbedded = m_bEmbedded;
    return true;
}

uint32_t CPD_FONT::getMatchedFile(char* szOut, uint32_t nSize)
{
    if (!szOut || nSize == 0)
        return 0;
    // A font without a matched file gives an empty string and a result of 1, as the count includes
    // the closing NUL. 0 means that there was no buffer to write to.
    copyCutString(szOut, nSize, m_matchDesc.path ? m_matchDesc.path.get() : "");
    return static_cast<uint32_t>(std::strlen(szOut) + 1);
}

void CPD_FONT::getProgramState(uint32_t* pdwOut)
{
    *pdwOut = m_nProgram;
}

void CPD_FONT::getMatchScale(double* pdScaleX, double* pdScaleY)
{
    *pdScaleX = m_matchDesc.scaleX;
    *pdScaleY = m_matchDesc.scaleY;
}

void CPD_FONT::getDescs(PD_FONT_DESC** ppDeclared, PD_FONT_DESC** ppUsed, PD_FONT_DESC** ppMatched)
{
    if (ppDeclared)
        *ppDeclared = &m_pdfDesc;
    if (ppUsed)
        *ppUsed = &m_useDesc;
    if (ppMatched)
        *ppMatched = &m_matchDesc;
}

uint32_t CPD_FONT::getGlyphBox(const uint8_t*, PD_GLYPH_BOX* pOut)
{
    *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
    return PD_GLYPH_NONE;
}

PD_GLYPH_OUTLINE* CPD_FONT::getGlyphOutline(const uint8_t*)
{
    return nullptr;
}

uint32_t CPD_FONT::getLetterBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
    // The box was zeroed before this call, so a glyph without an outline leaves zeros in it and
    // not old values.
    PD_GLYPH_OUTLINE* pOutline = getGlyphOutline(pCode);
    if (!pOutline)
        return PD_GLYPH_NO_OUTLINE;
    *pOut = measureOutline(*pOutline);
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT::textOfCode(uint32_t dwCode, const uint16_t** ppUnits)
{
    // With no encoding *ppUnits is not written, so it may be read only when the count is not 0.
    return encoding() ? encoding()->textOf(dwCode, ppUnits) : 0;
}

bool CPD_FONT::readToUnicode(CPD_OBJ** ppValue)
{
    CPD_STREAM* pStream = ppValue ? tryAs<CPD_STREAM>(*ppValue) : nullptr;
    // No stream is no failure: the result is true and a map read earlier stays.
    if (!pStream)
        return true;
    m_pToUnicode.reset();
    // The map is in place before it is filled, so it remains, with whatever was read, even when
    // readCMap returns false.
    m_pToUnicode = std::make_unique<PD_TOUNICODE_MAP>();
    // The source is given the address of this local, so it must not be used after this method
    // returns.
    PD_DECODE_BUDGET budget{PD_MAX_CMAP_DATA};
    return readCMap(new CPD_CONTENT_SOURCE(pStream, &budget), m_pToUnicode.get());
}

// ---------------------------------------------------------------------------
// The factory

std::unique_ptr<CPD_FONT> createFont(CPD_DICT* pDict, const PD_FONT_CONTEXT& context)
{
    if (!pDict)
        return nullptr;
    try {
        CPD_NAME* pType = tryAs<CPD_NAME>(pDict->getKey("Type"));
        // A dictionary whose Type is not exactly Font yields null and no substitute.
        if (!pType || !pType->equalsText("Font") || pType->length() != 4)
            return nullptr;
        PdFontKind nKind = fontKindOf(pDict->getKey("Subtype"));
        if (nKind == PD_FONTKIND_TYPE1 || nKind == PD_FONTKIND_TRUETYPE || nKind == PD_FONTKIND_CIDTYPE0) {
            CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
            // These three kinds go to the TrueType class when no program is embedded, be it for
            // want of a descriptor or of all three FontFile keys. Type0, Type3 and CIDFontType2
            // fonts keep their class either way.
            if (!pDesc || (!pDesc->getKey("FontFile") && !pDesc->getKey("FontFile2") && !pDesc->getKey("FontFile3")))
                nKind = PD_FONTKIND_TRUETYPE;
        }

        std::unique_ptr<CPD_FONT> pFont;
        switch (nKind) {
        case PD_FONTKIND_TRUETYPE:
            pFont = std::make_unique<CPD_FONT_TRUETYPE>(pDict, false);
            break;
        case PD_FONTKIND_TYPE1:
            pFont = std::make_unique<CPD_FONT_TYPE1>(pDict);
            break;
        case PD_FONTKIND_TYPE0:
            pFont = std::make_unique<CPD_FONT_TYPE0>(pDict, context);
            break;
        case PD_FONTKIND_CIDTYPE0:
            pFont = std::make_unique<CPD_FONT_CIDTYPE0>(pDict);
            break;
        case PD_FONTKIND_CIDTYPE2:
            pFont = std::make_unique<CPD_FONT_CIDTYPE2>(pDict);
            break;
        case PD_FONTKIND_TYPE3:
            pFont = std::make_unique<CPD_FONT_TYPE3>(pDict, context.pGlyphProcs);
            break;
        case PD_FONTKIND_OTHER:
        case PD_FONTKIND_MMTYPE1:
            // Returned at once, so m_bFailed is not looked at for these kinds. MMType1 comes here
            // even with an embedded program, since the test above does not cover it.
            return std::make_unique<CPD_FONT_TRUETYPE>(pDict, false);
        }
        if (!pFont->m_bFailed)
            return pFont;
        // Frees the failed font before its replacement is made, so that the two never hold their
        // data at the same time.
        pFont.reset();
        return std::make_unique<CPD_FONT_TRUETYPE>(pDict, true);
    } catch (int) {
        // Only exceptions of type int end as null here; any other type passes through to the
        // caller.
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Temporary font program files

void copyCutString(char* szOut, size_t nSize, const char* szIn)
{
    size_t n = std::strlen(szIn);
    // nSize must be at least 1, since with 0 the subtraction would wrap around. "abcdef" into 4
    // bytes becomes "abc" and the NUL.
    if (n >= nSize)
        n = nSize - 1;
    std::memcpy(szOut, szIn, n);
    szOut[n] = 0;
}

void makeTempFontName(PdTempFontKind nKind, char* szOut)
{
    // An empty name is the sign of failure, and writeFontProgram refuses it. szOut needs room for
    // PD_PATH_BUFFER_SIZE bytes.
    szOut[0] = 0;
    char szDir[PD_PATH_BUFFER_SIZE];
    if (MskGetTempFilePath(szDir, sizeof(szDir)) != 0)
        szDir[0] = 0;
    // Only the directory of the system's path is wanted: "/tmp/x" is cut after the last slash to
    // "/tmp/", and the format adds the file name.
    char* pSlash = std::strrchr(szDir, '/');
    if (pSlash)
        pSlash[1] = 0;
    else
        szDir[0] = 0; // no directory: no file at all rather than one in the working directory
    int32_t& nCounter = g_anTempCounters[nKind];
    if (szDir[0]) {
        int n = std::snprintf(szOut, PD_PATH_BUFFER_SIZE, g_aszTempFormats[nKind], szDir, nCounter);
        // A name that did not fit is thrown away whole, as a shortened one would be some other
        // path.
        if (n < 0 || static_cast<size_t>(n) >= PD_PATH_BUFFER_SIZE)
            szOut[0] = 0;
    }
    // Counts on even when no name was made, so the next call for this kind tries a new number.
    ++nCounter;
}

namespace {

// Reads the decoded data of pStream in chunks, handing each to fnTake (which
// returns false to stop); false when the data runs past PD_MAX_FONT_PROGRAM.
template <class F>
bool readProgramChunks(CPD_STREAM* pStream, F fnTake)
{
    // Declared outside the try block so that both the handler that rethrows and the normal end can
    // close it.
    CPD_READER* pReader = nullptr;
    bool bWithinLimit = true;
    try {
        pReader = openReader(pStream);
        // Large chunks: a program written a kilobyte at a time cost a system
        // call per kilobyte.
        const uint32_t CHUNK = 65536;
        std::unique_ptr<uint8_t[]> pChunk(new uint8_t[CHUNK]);
        uint64_t nTotal = 0;
        while (pReader) {
            uint32_t n = readBytes(pReader, pChunk.get(), CHUNK);
            nTotal += n;
            // Tested before the chunk is handed on, so fnTake never gets bytes from beyond the
            // limit.
            if (nTotal > PD_MAX_FONT_PROGRAM) {
                bWithinLimit = false;
                break;
            }
            // Stopping at fnTake's wish leaves the result true; false speaks of the size limit
            // alone.
            if (n > 0 && !fnTake(pChunk.get(), n))
                break;
            // A short read marks the end. Data of exactly 65536 bytes takes a second read, which
            // returns 0 and ends the loop.
            if (n < CHUNK)
                break;
        }
    } catch (const CFMStreamError&) {
        // The stream's data cannot be read: the program stays short and
        // FreeType refuses it, which leads to the substitute.
    } catch (...) {
        closeReader(pReader);
        throw;
    }
    closeReader(pReader);
    return bWithinLimit;
}

void traceTooLarge()
{
    PdTrace(PD_TRACE_LEVEL, "--- font program larger than %u bytes refused: the font has no program\n",
            PD_MAX_FONT_PROGRAM);
}

} // namespace

bool writeFontProgram(CPD_STREAM* pStream, const char* szPath, bool bAppend, bool* pbTooLarge)
{
    if (pbTooLarge)
        *pbTooLarge = false;
    // Appending is not supported, and an empty path is what makeTempFontName leaves when it could
    // not make a name.
    if (!pStream || !szPath || !szPath[0] || bAppend)
        return false;
    PD_FILE_HANDLE hFile = createNewFile(szPath);
    if (hFile == PD_INVALID_FILE)
        return false;
    bool bWithinLimit;
    try {
        bWithinLimit = readProgramChunks(pStream, [hFile](const uint8_t* p, uint32_t n) { return writeFile(hFile, p, n); });
    } catch (...) {
        // Closes the handle before the exception goes on; the file written so far stays on disk.
        closeFile(hFile);
        throw;
    }
    closeFile(hFile);
    if (!bWithinLimit) {
        // Comes after the close, and removes the cut-off program so that nobody loads it. The flag
        // set below lets the caller tell this case from a file that could not be created.
        removeFile(szPath);
        traceTooLarge();
        if (pbTooLarge)
            *pbTooLarge = true;
        return false;
    }
    return true;
}

bool readFontProgram(CPD_STREAM* pStream, std::vector<uint8_t>* pOut)
{
    pOut->clear();
    if (!pStream)
        return false;
    bool bWithinLimit = readProgramChunks(pStream, [pOut](const uint8_t* p, uint32_t n) {
        pOut->insert(pOut->end(), p, p + n);
        return true;
    });
    if (!bWithinLimit) {
        traceTooLarge();
        pOut->clear();
        // clear() alone keeps the capacity; the swap gives back the memory of a program that had
        // grown up to the limit.
        std::vector<uint8_t>().swap(*pOut);
    }
    // An empty result counts as failure, whether the stream had no data, could not be read at all
    // or was too large. Data cut short by a read error still returns true.
    return !pOut->empty();
}
