#include "fonts/pd_font_type1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "filters/pd_stream.h"
#include "fonts/pd_cff.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_ft_glyph.h"
#include "fonts/pd_simple_widths.h"
#include "objects/pd_list.h"
#include "velmor/kelvane.h"

namespace {

// FreeType's tag of Adobe's Latin-1 map: the Type 1 driver gives it to
// programs whose built-in encoding is ISOLatin1Encoding.
const uint32_t TAG_ADOBE_LATIN_1 = FT_MAKE_TAG('l', 'a', 't', '1');

const size_t AFM_LINE_SIZE = 256;

void* allocateOrThrow(size_t nBytes)
{
    if (nBytes == 0)
        nBytes = 1;
    if (nBytes > 0xFFFFFFFFu)
        pdThrowNoMemory();
    void* p = KlvAllocate(0, static_cast<uint32_t>(nBytes));
    if (!p)
        pdThrowNoMemory();
    return p;
}

uint32_t charmapTag(FT_Face face, int i)
{
    return static_cast<uint32_t>(face->charmaps[i]->encoding);
}

// The map to select when the PDF leaves the choice to the program: the second
// when the first of several is the synthesised Unicode one.
int defaultCharmap(FT_Face face)
{
    return face->num_charmaps >= 2 && charmapTag(face, 0) == FT_ENCODING_UNICODE ? 1 : 0;
}

bool selectTag(FT_Face face, uint32_t dwTag)
{
    return FT_Select_Charmap(face, static_cast<FT_Encoding>(dwTag)) == 0;
}

// The integer after szKey in szLine; false when the key is missing.
bool afmInteger(const char* szLine, const char* szKey, long* pnValue)
{
    const char* p = std::strstr(szLine, szKey);
    if (!p)
        return false;
    *pnValue = std::strtol(p + std::strlen(szKey), nullptr, 10);
    return true;
}

// One character metrics record of an AFM file; the name lies in a shared pool.
struct PD_AFM_RECORD
{
    uint32_t nName;
    uint16_t wWidth;
    double box[4];
};

// The AFM line's record, or false when it lacks "WX ", "; N " or " ; B ".
bool parseAfmLine(const char* szLine, PD_LIST<char>& names, PD_AFM_RECORD* pRecord)
{
    long nWidth;
    if (!afmInteger(szLine, "WX ", &nWidth))
        return false;
    const char* pName = std::strstr(szLine, "; N ");
    const char* pBox = std::strstr(szLine, " ; B ");
    if (!pName || !pBox)
        return false;
    pName += 4;
    if (pBox < pName)
        return false;
    long anBox[4] = {0, 0, 0, 0};
    char* pNext = const_cast<char*>(pBox + 5);
    for (long& n : anBox) {
        const char* pStart = pNext;
        n = std::strtol(pStart, &pNext, 10);
        if (*pNext == ' ')
            ++pNext;
    }
    size_t nLength = static_cast<size_t>(pBox - pName);
    pRecord->nName = names.count();
    std::memcpy(names.append(static_cast<uint32_t>(nLength + 1)), pName, nLength);
    names[names.count() - 1] = 0;
    pRecord->wWidth = static_cast<uint16_t>(nWidth < 0 ? 0 : (nWidth > 0xFFFF ? 0xFFFF : nWidth));
    pRecord->box[0] = static_cast<double>(anBox[0]);
    pRecord->box[1] = static_cast<double>(anBox[1] - anBox[3]);
    pRecord->box[2] = static_cast<double>(anBox[2]);
    pRecord->box[3] = static_cast<double>(anBox[1]);
    return true;
}

// Reads one line into szLine (cut to its first AFM_LINE_SIZE - 1 bytes, the
// rest of a longer line dropped). False at the end of the file.
bool readAfmLine(std::FILE* pFile, char* szLine)
{
    if (!std::fgets(szLine, static_cast<int>(AFM_LINE_SIZE), pFile))
        return false;
    size_t n = std::strlen(szLine);
    if (n > 0 && szLine[n - 1] == '\n')
        return true;
    int c;
    while ((c = std::fgetc(pFile)) != EOF && c != '\n') {
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

CPD_FONT_TYPE1::CPD_FONT_TYPE1(CPD_DICT* pDict)
    : CPD_FONT(PD_FONTKIND_TYPE1), m_face(nullptr), m_nFirstChar(0), m_nLastChar(0), m_nWidths(0),
      m_pWidths(nullptr), m_pAfmWidths(nullptr), m_pAfmBoxes(nullptr), m_pAdvanceCache(nullptr),
      m_pBoxCache(nullptr), m_pGlyphNameIndex(nullptr), m_pSidGlyph(nullptr), m_bTempWritten(0), m_nGlyphs(0),
      m_nSidGlyphs(0), m_pBuiltinGlyphs(nullptr), m_pNameBlock(nullptr)
{
    std::memset(m_abCodeGlyphKnown, 0, sizeof m_abCodeGlyphKnown);
    m_szProgram[0] = 0;
    try {
        freeWidthSample();

        CPD_NAME* pBaseFont = tryAs<CPD_NAME>(pDict->getKey("BaseFont"));
        const char* szBaseFont = pBaseFont ? pBaseFont->text() : "";
        m_pdfDesc.setName(szBaseFont);
        m_pdfDesc.scaleX = 1.0;
        m_pdfDesc.scaleY = 1.0;

        PD_ENCODING* pEncoding = nullptr;
        m_pdfDesc.encodingKind = selectSimpleEncoding(pDict->getKey("Encoding"), nullptr, &pEncoding);
        m_pdfDesc.setEncoding(pEncoding);
        m_useDesc.encodingKind = PD_ENCKIND_INVALID;
        m_pdfDesc.fontKind = fontKindOf(pDict->getKey("Subtype"));
        readSimpleWidths(pDict, &m_nFirstChar, &m_nLastChar, &m_pWidths, &m_nWidths);

        CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
        if (pDesc) {
            CPD_OBJ* pProgram = pDesc->getKey("FontFile");
            if (!pProgram)
                pProgram = pDesc->getKey("FontFile3");
            CPD_STREAM* pStream = tryAs<CPD_STREAM>(pProgram);
            if (pStream)
                writeEmbeddedProgram(pStream);
            CPD_INT* pFlags = tryAs<CPD_INT>(pDesc->getKey("Flags"));
            if (pFlags)
                m_pdfDesc.style = styleFromDescriptorFlags(pFlags->value());
        }

        // Match an installed TrueType font by name, style and widths.
        PD_FONT_MATCH match;
        matchSimpleFont(szBaseFont, m_pdfDesc.style, this, &match);
        double dScale = match.bHasRatio ? match.dRatio : 1.0;

        PdFontKind nMatchKind = static_cast<PdFontKind>(match.dwKind);
        if (m_bEmbedded) {
            m_useDesc.setFont(szBaseFont, m_szProgram, PD_FONTKIND_TYPE1, m_pdfDesc.style, dScale);
        } else {
            m_useDesc.setFont(match.szFamily, match.szPath, nMatchKind, match.dwStyle, dScale);
            copyCutString(m_szProgram, sizeof(m_szProgram), match.szPath);
        }
        m_matchDesc.setFont(match.szFamily, match.szPath, nMatchKind, match.dwStyle, dScale);

        CPD_OBJ* pToUnicode = pDict->getKey("ToUnicode");
        readToUnicode(&pToUnicode);

        FT_Library library = pdFreeTypeLibrary();
        if (!library || !m_szProgram[0] || FT_New_Face(library, m_szProgram, 0, &m_face) != 0) {
            m_face = nullptr;
            release();
            if (m_bEmbedded) {
                m_bFailed = 1;
                return;
            }
            pdThrowMalformed();
        }

        m_nGlyphs = m_face->num_glyphs > 0 ? static_cast<uint32_t>(m_face->num_glyphs) : 0;
        m_pAdvanceCache = newGlyphCache(m_nGlyphs, 2);
        m_pBoxCache = newGlyphCache(m_nGlyphs, 4);

        // An AFM file beside the program, same name with the extension "afm".
        size_t nLength = std::strlen(m_szProgram);
        if (nLength >= 3) {
            char szAfm[PD_FONT_PATH_SIZE];
            std::memcpy(szAfm, m_szProgram, nLength + 1);
            std::memcpy(szAfm + nLength - 3, "afm", 3);
            readAfm(szAfm);
        }

        FT_UInt nResolution = static_cast<FT_UInt>(faceUnitsPerEm(m_face));
        FT_Set_Char_Size(m_face, 64, 64, nResolution, nResolution);

        buildGlyphNameIndex();
        chooseCharMap();
        // Glyphs looked up while the encodings were being chosen may differ.
        std::memset(m_abCodeGlyphKnown, 0, sizeof m_abCodeGlyphKnown);
    } catch (...) {
        release();
        throw;
    }
}

CPD_FONT_TYPE1::~CPD_FONT_TYPE1()
{
    release();
}

void CPD_FONT_TYPE1::release()
{
    KlvFree(m_pSidGlyph);
    m_pSidGlyph = nullptr;
    m_nSidGlyphs = 0;
    KlvFree(m_pBuiltinGlyphs);
    m_pBuiltinGlyphs = nullptr;
    KlvFree(m_pGlyphNameIndex);
    m_pGlyphNameIndex = nullptr;
    KlvFree(m_pNameBlock);
    m_pNameBlock = nullptr;
    KlvFree(m_pAdvanceCache);
    m_pAdvanceCache = nullptr;
    KlvFree(m_pBoxCache);
    m_pBoxCache = nullptr;
    if (m_face) {
        FT_Done_Face(m_face);
        m_face = nullptr;
    }
    if (m_bTempWritten) {
        removeFile(m_szProgram);
        m_bTempWritten = 0;
    }
    KlvFree(m_pWidths);
    m_pWidths = nullptr;
    m_nWidths = 0;
    KlvFree(m_pAfmWidths);
    m_pAfmWidths = nullptr;
    KlvFree(m_pAfmBoxes);
    m_pAfmBoxes = nullptr;
    m_nGlyphs = 0;
}

void CPD_FONT_TYPE1::writeEmbeddedProgram(CPD_STREAM* pProgram)
{
    m_bEmbedded = 1;
    m_nProgram = PD_PROGRAM_EMBEDDED;
    makeTempFontName(PD_TEMP_PFB, m_szProgram);
    if (m_szProgram[0] && writeFontProgram(pProgram, m_szProgram, false))
        m_bTempWritten = 1;
}

// ---------------------------------------------------------------------------
// AFM metrics and glyph names

bool CPD_FONT_TYPE1::readAfm(const char* szPath)
{
    if (!szPath || !m_face)
        return false;
    std::FILE* pFile = std::fopen(szPath, "r");
    if (!pFile)
        return false;

    PD_LIST<PD_AFM_RECORD> records;
    PD_LIST<char> names;
    char szLine[AFM_LINE_SIZE];
    bool bInMetrics = false;
    try {
        while (readAfmLine(pFile, szLine)) {
            if (!bInMetrics) {
                bInMetrics = std::strncmp(szLine, "StartCharMetrics", 16) == 0;
                continue;
            }
            if (std::strncmp(szLine, "EndCharMetrics", 14) == 0)
                break;
            PD_AFM_RECORD record;
            if (std::strncmp(szLine, "C ", 2) == 0 && parseAfmLine(szLine, names, &record))
                records.push(record);
        }
    } catch (...) {
        std::fclose(pFile);
        throw;
    }
    std::fclose(pFile);

    const char* pNames = names.items();
    std::sort(records.items(), records.items() + records.count(),
              [pNames](const PD_AFM_RECORD& a, const PD_AFM_RECORD& b) {
                  return std::strcmp(pNames + a.nName, pNames + b.nName) < 0;
              });

    KlvFree(m_pAfmWidths);
    m_pAfmWidths = nullptr;
    KlvFree(m_pAfmBoxes);
    m_pAfmBoxes = nullptr;
    m_pAfmWidths = static_cast<uint16_t*>(allocateOrThrow(m_nGlyphs * sizeof(uint16_t)));
    std::memset(m_pAfmWidths, 0, m_nGlyphs * sizeof(uint16_t));
    m_pAfmBoxes = static_cast<PD_AFM_BOX*>(allocateOrThrow(m_nGlyphs * sizeof(PD_AFM_BOX)));
    std::memset(m_pAfmBoxes, 0, m_nGlyphs * sizeof(PD_AFM_BOX));

    char szName[256];
    for (uint32_t g = 0; g < m_nGlyphs; ++g) {
        if (FT_Get_Glyph_Name(m_face, g, szName, sizeof(szName)) != 0 || !szName[0])
            continue;
        int32_t nLow = 0;
        int32_t nHigh = static_cast<int32_t>(records.count()) - 1;
        while (nLow <= nHigh) {
            int32_t nProbe = (nLow + nHigh) / 2;
            int nCmp = std::strcmp(szName, pNames + records[nProbe].nName);
            if (nCmp == 0) {
                m_pAfmWidths[g] = records[nProbe].wWidth;
                std::memcpy(m_pAfmBoxes[g].v, records[nProbe].box, sizeof(m_pAfmBoxes[g].v));
                break;
            }
            if (nCmp < 0)
                nHigh = nProbe - 1;
            else
                nLow = nProbe + 1;
        }
    }
    return true;
}

void CPD_FONT_TYPE1::buildGlyphNameIndex()
{
    KlvFree(m_pGlyphNameIndex);
    m_pGlyphNameIndex = nullptr;
    KlvFree(m_pNameBlock);
    m_pNameBlock = nullptr;
    if (m_nGlyphs == 0)
        return;
    // All names go into one block, measured by a first pass.
    char szName[256];
    size_t nTotal = 0;
    for (uint32_t g = 0; g < m_nGlyphs; ++g) {
        if (FT_Get_Glyph_Name(m_face, g, szName, sizeof(szName)) != 0)
            szName[0] = 0;
        nTotal += std::strlen(szName) + 1;
    }
    m_pNameBlock = static_cast<char*>(allocateOrThrow(nTotal));
    m_pGlyphNameIndex =
        static_cast<PD_GLYPH_NAME_ENTRY*>(allocateOrThrow(m_nGlyphs * sizeof(PD_GLYPH_NAME_ENTRY)));
    size_t nUsed = 0;
    uint32_t i = 0;
    for (int64_t g = static_cast<int64_t>(m_nGlyphs) - 1; g >= 0; --g, ++i) {
        if (FT_Get_Glyph_Name(m_face, static_cast<FT_UInt>(g), szName, sizeof(szName)) != 0)
            szName[0] = 0;
        size_t n = std::strlen(szName);
        if (nUsed + n + 1 > nTotal)
            n = 0; // a name longer than in the first pass: keep inside the block
        char* pName = m_pNameBlock + std::min(nUsed, nTotal - 1);
        std::memcpy(pName, szName, n);
        pName[n] = 0;
        nUsed += n + 1;
        m_pGlyphNameIndex[i].dwGlyph = static_cast<uint32_t>(g);
        m_pGlyphNameIndex[i].szName = pName;
    }
    std::sort(m_pGlyphNameIndex, m_pGlyphNameIndex + m_nGlyphs,
              [](const PD_GLYPH_NAME_ENTRY& a, const PD_GLYPH_NAME_ENTRY& b) {
                  int nCmp = std::strcmp(a.szName, b.szName);
                  return nCmp != 0 ? nCmp < 0 : a.dwGlyph < b.dwGlyph;
              });
}

bool CPD_FONT_TYPE1::glyphOfName(const char* szName, uint32_t* pdwGlyph) const
{
    if (!m_pGlyphNameIndex || !szName || !szName[0])
        return false;
    int64_t nLow = 0;
    int64_t nHigh = static_cast<int64_t>(m_nGlyphs) - 1;
    while (nLow <= nHigh) {
        int64_t nProbe = (nLow + nHigh) / 2;
        int nCmp = std::strcmp(szName, m_pGlyphNameIndex[nProbe].szName);
        if (nCmp == 0) {
            *pdwGlyph = m_pGlyphNameIndex[nProbe].dwGlyph;
            return true;
        }
        if (nCmp < 0)
            nHigh = nProbe - 1;
        else
            nLow = nProbe + 1;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Character maps and encodings

PD_ENC_GLYPHS* CPD_FONT_TYPE1::encodingFromProgramNames()
{
    // The selected map gives each code's glyph, the program that glyph's name.
    const size_t NAME_SIZE = 256;
    char* pNames = static_cast<char*>(allocateOrThrow(256 * NAME_SIZE));
    const char* aszNames[256];
    for (int c = 255; c >= 0; --c) {
        aszNames[c] = nullptr;
        FT_UInt nGlyph = FT_Get_Char_Index(m_face, static_cast<FT_ULong>(c));
        char* szName = pNames + static_cast<size_t>(c) * NAME_SIZE;
        if (nGlyph != 0 && FT_Get_Glyph_Name(m_face, nGlyph, szName, NAME_SIZE) == 0)
            aszNames[c] = szName;
    }
    PD_ENC_GLYPHS* pEncoding = nullptr;
    try {
        pEncoding = new PD_ENC_GLYPHS(aszNames);
    } catch (...) {
        KlvFree(pNames);
        throw;
    }
    KlvFree(pNames);
    return pEncoding;
}

bool CPD_FONT_TYPE1::usedEncodingOfTag(uint32_t dwTag, PdEncodingKind* pKind, PD_ENCODING** ppEncoding)
{
    switch (dwTag) {
    case FT_ENCODING_ADOBE_STANDARD:
        *pKind = PD_ENCKIND_STANDARD;
        *ppEncoding = new PD_ENC_NAMED(PD_BUILTIN_STANDARD);
        return true;
    case FT_ENCODING_ADOBE_CUSTOM:
        *pKind = PD_ENCKIND_GLYPH_NAMES;
        *ppEncoding = encodingFromProgramNames();
        return true;
    case FT_ENCODING_ADOBE_EXPERT:
        *pKind = PD_ENCKIND_MACROMAN;
        *ppEncoding = new PD_ENC_NAMED(PD_BUILTIN_MACROMAN);
        return true;
    case FT_ENCODING_APPLE_ROMAN:
    case FT_ENCODING_OLD_LATIN_2:
    case TAG_ADOBE_LATIN_1:
        *pKind = PD_ENCKIND_WINANSI;
        *ppEncoding = new PD_ENC_NAMED(PD_BUILTIN_WINANSI);
        return true;
    default:
        return false;
    }
}

void CPD_FONT_TYPE1::useProgramCharset()
{
    m_useDesc.encodingKind = PD_ENCKIND_SID;
    m_useDesc.setEncoding(new PD_ENC_SID());

    // Only a compact-font-format program has a charset; a Type 1 program
    // does not read as one.
    CPD_CFF_READER cff;
    if (!cff.readFile(m_szProgram))
        return;
    m_nSidGlyphs = cff.maxSid() + 1;
    m_pSidGlyph = static_cast<uint32_t*>(allocateOrThrow(m_nSidGlyphs * sizeof(uint32_t)));
    std::memset(m_pSidGlyph, 0, m_nSidGlyphs * sizeof(uint32_t));
    // FreeType numbers the glyphs of a CID-keyed program by their CIDs.
    for (int64_t g = static_cast<int64_t>(cff.glyphCount()) - 1; g >= 0; --g) {
        uint32_t dwSid = cff.glyphSid(static_cast<uint32_t>(g));
        m_pSidGlyph[dwSid] = cff.isCidKeyed() ? dwSid : static_cast<uint32_t>(g);
    }
    m_pBuiltinGlyphs = static_cast<uint32_t*>(allocateOrThrow(256 * sizeof(uint32_t)));
    for (uint32_t c = 0; c < 256; ++c)
        m_pBuiltinGlyphs[c] = cff.codeGlyph(c);

    if (!isDifferencesWithoutBase(m_pdfDesc))
        return;
    // The program's own encoding becomes the base of the PDF's differences.
    uint32_t adwTable[256];
    std::memset(adwTable, 0, sizeof(adwTable));
    for (uint32_t g = 0; g < cff.glyphCount(); ++g) {
        uint32_t dwSid = cff.glyphSid(g);
        if (dwSid == 0)
            continue;
        for (uint32_t c = 0; c < 256; ++c) {
            if (cff.codeSid(c) == dwSid) {
                adwTable[c] = dwSid;
                break;
            }
        }
    }
    static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding)->rebaseFromCodes(256, adwTable);
}

void CPD_FONT_TYPE1::chooseCharMap()
{
    FT_Face face = m_face;
    if (face->num_charmaps <= 0) {
        useProgramCharset();
        return;
    }

    PdEncodingKind nKind;
    PD_ENCODING* pEncoding = nullptr;
    if (!m_pdfDesc.encoding) {
        // The PDF named no usable encoding: the program's stands for both.
        uint32_t dwTag = charmapTag(face, defaultCharmap(face));
        if (!selectTag(face, dwTag) || !usedEncodingOfTag(dwTag, &nKind, &pEncoding))
            return;
        m_useDesc.encodingKind = nKind;
        m_useDesc.setEncoding(pEncoding);
        pEncoding = nullptr;
        usedEncodingOfTag(dwTag, &nKind, &pEncoding);
        m_pdfDesc.encodingKind = nKind;
        m_pdfDesc.setEncoding(pEncoding);
        return;
    }

    bool bNoBase = isDifferencesWithoutBase(m_pdfDesc);
    int i = 0;
    if (bNoBase) {
        i = defaultCharmap(face);
    } else {
        for (int k = 0; k < face->num_charmaps; ++k) {
            if (charmapTag(face, k) != FT_ENCODING_UNICODE)
                continue;
            if (selectTag(face, FT_ENCODING_UNICODE)) {
                m_useDesc.encodingKind = PD_ENCKIND_UNICODE;
                m_useDesc.setEncoding(new PD_ENC_IDENTITY());
                return;
            }
            break;
        }
    }
    uint32_t dwTag = charmapTag(face, i);
    if (!selectTag(face, dwTag) || !usedEncodingOfTag(dwTag, &nKind, &pEncoding))
        return;
    m_useDesc.encodingKind = nKind;
    m_useDesc.setEncoding(pEncoding);
    if (bNoBase)
        static_cast<PD_ENC_DIFFERENCES*>(m_pdfDesc.encoding)->rebaseFromFont(m_useDesc.encoding);
}

// ---------------------------------------------------------------------------
// Per-code glyph data

uint32_t CPD_FONT_TYPE1::getGlyphIndex(const uint8_t* pCode, uint32_t* pdwGlyph)
{
    *pdwGlyph = 0;
    if (!m_pdfDesc.encoding || !m_face)
        return PD_GLYPH_NONE;
    uint32_t dwCode = codeOf(pCode);
    if (dwCode >= 256) {
        *pdwGlyph = findGlyphIndex(dwCode);
        return PD_GLYPH_OK;
    }
    if (!m_abCodeGlyphKnown[dwCode]) {
        m_adwCodeGlyph[dwCode] = findGlyphIndex(dwCode);
        m_abCodeGlyphKnown[dwCode] = 1;
    }
    *pdwGlyph = m_adwCodeGlyph[dwCode];
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_TYPE1::findGlyphIndex(uint32_t dwCode) const
{
    uint32_t dwGlyph = 0;
    if (glyphOfName(m_pdfDesc.encoding->glyphNameOf(dwCode), &dwGlyph))
        return dwGlyph;
    uint16_t wUnicode = m_pdfDesc.encoding->unicodeOf(dwCode);
    bool bHasMaps = m_face->num_charmaps > 0;
    if (wUnicode == 0) {
        if (!bHasMaps && m_pBuiltinGlyphs && dwCode < 256)
            dwGlyph = m_pBuiltinGlyphs[dwCode];
        return dwGlyph;
    }
    if (!m_useDesc.encoding)
        return 0;
    uint32_t dwMapCode = m_useDesc.encoding->codeOf(wUnicode);
    if (bHasMaps) {
        dwGlyph = FT_Get_Char_Index(m_face, dwMapCode);
        if (dwGlyph == 0 && m_useDesc.encoding->bytesPerCode() == 1)
            dwGlyph = glyphOfSharedValue(wUnicode, dwCode);
    }
    else if (m_pSidGlyph && dwMapCode < m_nSidGlyphs)
        dwGlyph = m_pSidGlyph[dwMapCode];
    return dwGlyph;
}

uint32_t CPD_FONT_TYPE1::glyphOfSharedValue(uint16_t wUnicode, uint32_t dwCode) const
{
    // Several codes of the used encoding may share a value, and the one its
    // reverse search found may have no glyph: the code itself first, then any
    // other code with that value and a glyph serves.
    const PD_ENCODING* pUsed = m_useDesc.encoding;
    if (dwCode < 256 && pUsed->unicodeOf(dwCode) == wUnicode) {
        FT_UInt nGlyph = FT_Get_Char_Index(m_face, dwCode);
        if (nGlyph != 0)
            return nGlyph;
    }
    for (uint32_t c = 0; c < 256; ++c) {
        if (pUsed->unicodeOf(c) != wUnicode)
            continue;
        FT_UInt nGlyph = FT_Get_Char_Index(m_face, c);
        if (nGlyph != 0)
            return nGlyph;
    }
    return 0;
}

bool CPD_FONT_TYPE1::loadGlyph(uint32_t dwGlyph, bool bIgnoreAdvance)
{
    return dwGlyph < m_nGlyphs && loadUnscaledGlyph(m_face, dwGlyph, bIgnoreAdvance);
}

uint32_t CPD_FONT_TYPE1::getAdvance(const uint8_t* pCode, PD_ADVANCE* pOut)
{
    pOut->dx = 0.0;
    pOut->dy = 0.0;
    if (!m_face)
        return PD_GLYPH_LOAD_FAILED;
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    double* pEntry = dwGlyph < m_nGlyphs ? m_pAdvanceCache + 2 * static_cast<size_t>(dwGlyph) : nullptr;
    double adAdvance[2];
    if (!pEntry || pEntry[0] == -1.0) {
        bool bLoaded = loadGlyph(dwGlyph, true);
        if (!bLoaded && !loadGlyph(0, true))
            return PD_GLYPH_LOAD_FAILED;
        double dUnits = faceUnitsPerEm(m_face);
        if (m_pAfmWidths)
            adAdvance[0] = m_pAfmWidths[dwGlyph < m_nGlyphs ? dwGlyph : 0] * m_useDesc.scaleX * 0.001;
        else
            adAdvance[0] = m_face->glyph->metrics.horiAdvance * m_useDesc.scaleX / dUnits;
        adAdvance[1] = m_face->glyph->metrics.vertAdvance * m_useDesc.scaleY / dUnits;
        if (pEntry) {
            pEntry[0] = adAdvance[0];
            pEntry[1] = adAdvance[1];
            // The outline is loaded already: its box comes with it, saving
            // the glyph box its own load of the program.
            if (bLoaded && m_pBoxCache[4 * static_cast<size_t>(dwGlyph) + 2] < 0.0)
                storeLoadedBox(dwGlyph);
        }
    }
    const double* pAdvance = pEntry ? pEntry : adAdvance;
    pOut->dx = pAdvance[0];
    pOut->dy = pAdvance[1];
    // Widths belong to codes, the cache to glyphs: codes that share a glyph
    // keep their own widths.
    int32_t nIndex = static_cast<int32_t>(pCode[0]) - m_nFirstChar;
    if (m_pWidths && nIndex >= 0 && nIndex < m_nWidths)
        pOut->dx = m_pWidths[nIndex] * 0.001;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_TYPE1::getFontMetrics(PD_ADVANCE* pOut)
{
    pOut->dx = m_face ? m_face->max_advance_width * m_useDesc.scaleY / faceUnitsPerEm(m_face) : 0.0;
    pOut->dy = 1.0;
    return PD_GLYPH_OK;
}

uint32_t CPD_FONT_TYPE1::glyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
    if (!m_face)
        return PD_GLYPH_LOAD_FAILED;
    uint32_t dwGlyph;
    if (getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return PD_GLYPH_NONE;
    if (dwGlyph >= m_nGlyphs)
        return PD_GLYPH_LOAD_FAILED;
    double* pEntry = m_pBoxCache + 4 * static_cast<size_t>(dwGlyph);
    if (pEntry[2] < 0.0 && (!loadGlyph(dwGlyph, false) || !storeLoadedBox(dwGlyph)))
        return PD_GLYPH_LOAD_FAILED;
    boxFromEntry(pEntry, pOut);
    return PD_GLYPH_OK;
}

bool CPD_FONT_TYPE1::storeLoadedBox(uint32_t dwGlyph)
{
    double* pEntry = m_pBoxCache + 4 * static_cast<size_t>(dwGlyph);
    double sy = m_useDesc.scaleY;
    if (!measureLoadedGlyph(m_face, m_useDesc.scaleX, sy, pEntry))
        return false;
    if (m_pAfmBoxes) {
        // AFM values are in thousandths of the em, whatever the program's units.
        pEntry[1] = m_pAfmBoxes[dwGlyph].v[1] * sy * 0.001;
        pEntry[3] = m_pAfmBoxes[dwGlyph].v[3] * sy * 0.001;
    }
    return true;
}

PD_GLYPH_OUTLINE* CPD_FONT_TYPE1::glyphOutline(const uint8_t* pCode)
{
    uint32_t dwGlyph;
    if (!m_face || getGlyphIndex(pCode, &dwGlyph) != PD_GLYPH_OK)
        return nullptr;
    if (!loadGlyph(dwGlyph, false))
        return nullptr;
    return copyLoadedOutline(m_face, 1.0, 1.0, &m_outline);
}

int CPD_FONT_TYPE1::buildWidthSample(uint16_t wUnitsPerEm)
{
    return sampleSimpleWidths(newWidthSample(wUnitsPerEm), m_pdfDesc.encoding, m_nFirstChar, m_nLastChar, m_pWidths,
                              m_nWidths);
}
