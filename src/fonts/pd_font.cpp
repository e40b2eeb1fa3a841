#include "fonts/pd_font.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "filters/pd_content_source.h"
#include "filters/pd_stream.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_font_cidtype0.h"
#include "fonts/pd_font_cidtype2.h"
#include "fonts/pd_font_truetype.h"
#include "fonts/pd_font_type1.h"
#include "fonts/pd_font_type0.h"
#include "fonts/pd_font_type3.h"
#include "host/moska/moska.h"
#include "platform/pd_platform.h"
#include "velmor/kelvane.h"

namespace {

// Process-wide: the FreeType handle is made with the first font and kept
// until the process ends; the counter only ever grows.
FT_Library g_ftLibrary = nullptr;
uint32_t g_nFontsConstructed = 0;

// One counter per temporary file extension; never reset.
int32_t g_anTempCounters[4] = {11111111, 11111111, 11111111, 11111111};
const char* const g_aszTempFormats[4] = {"%stemp%d.ttf", "%stemp%d.ct2", "%stemp%d.ct0", "%stemp%d.pfb"};

char* copyString(const char* sz)
{
    size_t n = std::strlen(sz);
    char* p = static_cast<char*>(KlvAllocate(0, static_cast<uint32_t>(n + 1)));
    if (!p)
        pdThrowNoMemory();
    std::memcpy(p, sz, n + 1);
    return p;
}

// Grows a host-memory array to hold nCount elements of nSize bytes.
void* growArray(void* p, int32_t nCount, size_t nSize)
{
    void* pNew = KlvReallocate(p, static_cast<uint32_t>(nCount * nSize), 0);
    if (!pNew)
        pdThrowNoMemory();
    return pNew;
}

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
    : name(nullptr), path(nullptr), fontKind(PD_FONTKIND_OTHER), encodingKind(PD_ENCKIND_STANDARD),
      encoding(nullptr), codeBytes(1), style(0), scaleX(1.0), scaleY(1.0)
{
}

PD_FONT_DESC::~PD_FONT_DESC()
{
    KlvFree(name);
    KlvFree(path);
    delete encoding;
}

void PD_FONT_DESC::setName(const char* szName)
{
    char* pNew = szName ? copyString(szName) : nullptr;
    KlvFree(name);
    name = pNew;
}

void PD_FONT_DESC::setPath(const char* szPath)
{
    char* pNew = szPath ? copyString(szPath) : nullptr;
    KlvFree(path);
    path = pNew;
}

void PD_FONT_DESC::setEncoding(PD_ENCODING* pEncoding)
{
    if (pEncoding == encoding)
        return;
    delete encoding;
    encoding = pEncoding;
    codeBytes = encoding && encoding->bytesPerCode() == 2 ? 2 : 1;
}

bool isDifferencesWithoutBase(const PD_FONT_DESC& desc)
{
    return (desc.encodingKind == PD_ENCKIND_DICT || desc.encodingKind == PD_ENCKIND_ABSENT) && desc.encoding &&
           !static_cast<PD_ENC_DIFFERENCES*>(desc.encoding)->hasBaseEncoding();
}

void PD_FONT_DESC::setFont(const char* szName, const char* szPath, PdFontKind nKind, uint32_t dwStyle,
                           double dScaleX)
{
    setName(szName);
    setPath(szPath);
    fontKind = nKind;
    style = dwStyle;
    scaleX = dScaleX;
    scaleY = 1.0;
}

PD_GLYPH_OUTLINE::PD_GLYPH_OUTLINE()
    : nContours(0), nPoints(0), points(nullptr), tags(nullptr), contourEnds(nullptr), flags(0), m_nPointRoom(0),
      m_nContourRoom(0)
{
}

PD_GLYPH_OUTLINE::~PD_GLYPH_OUTLINE()
{
    KlvFree(points);
    KlvFree(tags);
    KlvFree(contourEnds);
}

void PD_GLYPH_OUTLINE::reserve(int16_t nPointCount, int16_t nContourCount)
{
    nPoints = 0;
    nContours = 0;
    if (nPointCount < 0)
        nPointCount = 0;
    if (nContourCount < 0)
        nContourCount = 0;
    if (nPointCount > m_nPointRoom) {
        points = static_cast<double*>(growArray(points, nPointCount, 2 * sizeof(double)));
        tags = static_cast<uint8_t*>(growArray(tags, nPointCount, 1));
        m_nPointRoom = nPointCount;
    }
    if (nContourCount > m_nContourRoom) {
        contourEnds = static_cast<uint16_t*>(growArray(contourEnds, nContourCount, sizeof(uint16_t)));
        m_nContourRoom = nContourCount;
    }
    nPoints = nPointCount;
    nContours = nContourCount;
}

// ---------------------------------------------------------------------------
// The font base

CPD_FONT::CPD_FONT(PdFontKind nKind)
    : m_pSourceDict(nullptr), m_nKind(nKind), m_bFailed(0), m_bEmbedded(0), m_pToUnicode(nullptr),
      m_nProgram(PD_PROGRAM_NONE), m_pCodeMemo(nullptr)
{
    if (g_nFontsConstructed++ == 0 && FT_Init_FreeType(&g_ftLibrary) != 0)
        g_ftLibrary = nullptr;
}

CPD_FONT::~CPD_FONT()
{
    KlvFree(m_pCodeMemo);
    delete m_pToUnicode;
    delete m_pSourceDict;
}

uint32_t CPD_FONT::codeOf(const uint8_t* pCode) const
{
    if (m_pdfDesc.codeBytes == 2)
        return (static_cast<uint32_t>(pCode[0]) << 8) | pCode[1];
    return pCode[0];
}

FT_Library pdFreeTypeLibrary()
{
    return g_ftLibrary;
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
    if (pDeclared) {
        pDeclared->setName(m_pdfDesc.name);
        pDeclared->setPath(m_pdfDesc.path);
        pDeclared->fontKind = m_pdfDesc.fontKind;
        pDeclared->encodingKind = m_pdfDesc.encodingKind;
    }
    if (pUsed) {
        pUsed->setName(m_useDesc.name);
        pUsed->setPath(m_useDesc.path);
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
    copyCutString(szOut, nSize, m_matchDesc.path ? m_matchDesc.path : "");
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

uint32_t CPD_FONT::getGlyphBox(const uint8_t* pCode, PD_GLYPH_BOX* pOut)
{
    switch (m_nKind) {
    case PD_FONTKIND_TRUETYPE:
        return static_cast<CPD_FONT_TRUETYPE*>(this)->glyphBox(pCode, pOut);
    case PD_FONTKIND_TYPE1:
        return static_cast<CPD_FONT_TYPE1*>(this)->glyphBox(pCode, pOut);
    case PD_FONTKIND_TYPE0:
        return static_cast<CPD_FONT_TYPE0*>(this)->glyphBox(pCode, pOut);
    case PD_FONTKIND_CIDTYPE0:
        return static_cast<CPD_FONT_CIDTYPE0*>(this)->glyphBox(pCode, pOut);
    case PD_FONTKIND_CIDTYPE2:
        return static_cast<CPD_FONT_CIDTYPE2*>(this)->glyphBox(pCode, pOut);
    default:
        *pOut = PD_GLYPH_BOX{0.0, 0.0, 0.0, 0.0};
        return PD_GLYPH_NONE;
    }
}

PD_GLYPH_OUTLINE* CPD_FONT::getGlyphOutline(const uint8_t* pCode)
{
    switch (m_nKind) {
    case PD_FONTKIND_TRUETYPE:
        return static_cast<CPD_FONT_TRUETYPE*>(this)->glyphOutline(pCode);
    case PD_FONTKIND_TYPE1:
        return static_cast<CPD_FONT_TYPE1*>(this)->glyphOutline(pCode);
    case PD_FONTKIND_TYPE0:
        return static_cast<CPD_FONT_TYPE0*>(this)->glyphOutline(pCode);
    case PD_FONTKIND_CIDTYPE0:
        return static_cast<CPD_FONT_CIDTYPE0*>(this)->glyphOutline(pCode);
    case PD_FONTKIND_CIDTYPE2:
        return static_cast<CPD_FONT_CIDTYPE2*>(this)->glyphOutline(pCode);
    case PD_FONTKIND_TYPE3:
        return static_cast<CPD_FONT_TYPE3*>(this)->glyphOutline(pCode);
    default:
        return nullptr;
    }
}

bool CPD_FONT::readToUnicode(CPD_OBJ** ppValue)
{
    CPD_STREAM* pStream = ppValue ? tryAs<CPD_STREAM>(*ppValue) : nullptr;
    if (!pStream)
        return true;
    delete m_pToUnicode;
    m_pToUnicode = nullptr;
    m_pToUnicode = new PD_TOUNICODE_MAP();
    return readCMap(new CPD_CONTENT_SOURCE(pStream), m_pToUnicode);
}

// ---------------------------------------------------------------------------
// The factory

CPD_FONT* createFont(CPD_DICT* pDict)
{
    if (!pDict)
        return nullptr;
    try {
        CPD_NAME* pType = tryAs<CPD_NAME>(pDict->getKey("Type"));
        if (!pType || !pType->equalsText("Font") || pType->length() != 4)
            return nullptr;
        PdFontKind nKind = fontKindOf(pDict->getKey("Subtype"));
        if (nKind == PD_FONTKIND_TYPE1 || nKind == PD_FONTKIND_TRUETYPE || nKind == PD_FONTKIND_CIDTYPE0) {
            CPD_DICT* pDesc = tryAs<CPD_DICT>(pDict->getKey("FontDescriptor"));
            if (!pDesc || (!pDesc->getKey("FontFile") && !pDesc->getKey("FontFile2") && !pDesc->getKey("FontFile3")))
                nKind = PD_FONTKIND_TRUETYPE;
        }

        CPD_FONT* pFont = nullptr;
        switch (nKind) {
        case PD_FONTKIND_TRUETYPE:
            pFont = new CPD_FONT_TRUETYPE(pDict, false);
            break;
        case PD_FONTKIND_TYPE1:
            pFont = new CPD_FONT_TYPE1(pDict);
            break;
        case PD_FONTKIND_TYPE0:
            pFont = new CPD_FONT_TYPE0(pDict);
            break;
        case PD_FONTKIND_CIDTYPE0:
            pFont = new CPD_FONT_CIDTYPE0(pDict);
            break;
        case PD_FONTKIND_CIDTYPE2:
            pFont = new CPD_FONT_CIDTYPE2(pDict);
            break;
        case PD_FONTKIND_TYPE3:
            pFont = new CPD_FONT_TYPE3(pDict);
            break;
        case PD_FONTKIND_OTHER:
        case PD_FONTKIND_MMTYPE1:
            return new CPD_FONT_TRUETYPE(pDict, false);
        default:
            // The classes of these kinds are not part of the library yet: their
            // fonts are served as substitutes from the installed fonts.
            return new CPD_FONT_TRUETYPE(pDict, true);
        }
        if (!pFont->m_bFailed)
            return pFont;
        delete pFont;
        return new CPD_FONT_TRUETYPE(pDict, true);
    } catch (int) {
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Temporary font program files

void copyCutString(char* szOut, size_t nSize, const char* szIn)
{
    size_t n = std::strlen(szIn);
    if (n >= nSize)
        n = nSize - 1;
    std::memcpy(szOut, szIn, n);
    szOut[n] = 0;
}

void makeTempFontName(PdTempFontKind nKind, char* szOut)
{
    szOut[0] = 0;
    char szDir[PD_PATH_BUFFER_SIZE];
    if (MskGetTempFilePath(szDir, sizeof(szDir)) != 0)
        szDir[0] = 0;
    char* pSlash = std::strrchr(szDir, '/');
    if (pSlash)
        pSlash[1] = 0;
    else
        szDir[0] = 0; // no directory: no file at all rather than one in the working directory
    int32_t& nCounter = g_anTempCounters[nKind];
    if (szDir[0]) {
        int n = std::snprintf(szOut, PD_PATH_BUFFER_SIZE, g_aszTempFormats[nKind], szDir, nCounter);
        if (n < 0 || static_cast<size_t>(n) >= PD_PATH_BUFFER_SIZE)
            szOut[0] = 0;
    }
    ++nCounter;
}

bool writeFontProgram(CPD_STREAM* pStream, const char* szPath, bool bAppend)
{
    if (!pStream || !szPath || !szPath[0] || bAppend)
        return false;
    PD_FILE_HANDLE hFile = createNewFile(szPath);
    if (hFile == PD_INVALID_FILE)
        return false;
    CPD_READER* pReader = nullptr;
    try {
        pReader = openReader(pStream);
        // Large chunks: a program written a kilobyte at a time cost a system
        // call per kilobyte.
        const uint32_t CHUNK = 65536;
        std::unique_ptr<uint8_t[]> pChunk(new uint8_t[CHUNK]);
        while (pReader) {
            uint32_t n = readBytes(pReader, pChunk.get(), CHUNK);
            if (n > 0 && !writeFile(hFile, pChunk.get(), n))
                break;
            if (n < CHUNK)
                break;
        }
    } catch (const CFMStreamError&) {
        // The stream's data cannot be read: the program stays short and
        // FreeType refuses it, which leads to the substitute.
    } catch (...) {
        closeReader(pReader);
        closeFile(hFile);
        throw;
    }
    closeReader(pReader);
    closeFile(hFile);
    return true;
}
