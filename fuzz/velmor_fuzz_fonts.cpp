// libFuzzer target over the font program readers. The first byte of an input
// chooses the reader (low three bits) and a variant of the font dictionary
// (bit 3); the rest is the program:
//   0  the compact font format reader, in memory
//   1  the TrueType reader of the installed-font table, on a file
//   2  a Type 1 font with that Type 1 program (FontFile)
//   3  a Type 1 font with a compact font format program (FontFile3 Type1C)
//   4  a TrueType font (FontFile2)
//   5  a composite font over a CID TrueType font (FontFile2)
//   6  a composite font over a CID font with a compact program (CIDFontType0C)
//   7  a Type 1 font with an OpenType program (FontFile3 OpenType)
// The readers that need a file read the program from one temporary file per
// process. Fonts are made by the font factory as a page's fonts are, then
// asked for the advances, boxes and outlines of a few codes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "filters/pd_stream.h"
#include "fontmatch/pd_installed_fonts.h"
#include "fonts/pd_cff.h"
#include "fonts/pd_font.h"
#include "fuzz_support.h"
#include "objects/pd_byte_source.h"
#include "objects/pd_parser.h"
#include "velmor/velmor.h"

namespace {

std::string s_strPath;
volatile uint32_t s_dwSink;

enum {
    MODE_CFF,
    MODE_TRUETYPE_TABLES,
    MODE_TYPE1,
    MODE_TYPE1C,
    MODE_TRUETYPE,
    MODE_CID_TRUETYPE,
    MODE_CID_CFF,
    MODE_OPENTYPE
};

void readCff(const uint8_t* pData, size_t nSize)
{
    CPD_CFF_READER reader;
    if (!reader.read(pData, nSize))
        return;
    uint32_t dwSum = reader.maxSid() + reader.isCidKeyed();
    uint32_t nGlyphs = reader.glyphCount();
    for (uint32_t g = 0; g <= nGlyphs && g < 512; ++g)
        dwSum += reader.glyphSid(g);
    for (uint32_t c = 0; c < 257; ++c)
        dwSum += reader.codeSid(c) + reader.codeGlyph(c);
    s_dwSink += dwSum;
}

// The calls the installed-font table makes on each file, in its order.
void readTrueTypeTables()
{
    CPD_TRUETYPE_READER reader;
    if (!reader.open(s_strPath.c_str()) || !reader.checkTables())
        return;
    PD_SYSFONT font = PD_SYSFONT();
    char szFamily[PD_SYSFONT_NAME_SIZE], szSubfamily[PD_SYSFONT_NAME_SIZE], szFull[PD_SYSFONT_NAME_SIZE];
    char szPs[PD_PSNAME_SIZE];
    reader.readOs2(font);
    if (reader.readNames(font, szFamily, szSubfamily, szFull, szPs))
        s_dwSink += uint32_t(std::strlen(szFamily) + std::strlen(szSubfamily) + std::strlen(szFull) +
                             std::strlen(szPs));
    s_dwSink += reader.hasUnicodeMap();
    if (!reader.readCmap())
        return;
    for (uint32_t c = 0; c < 0x10000; c += 97)
        s_dwSink += reader.cmapLookup(uint16_t(c));
    PD_SYSFONT_METRICS metrics;
    std::memset(&metrics, 0, sizeof metrics);
    reader.readGlyphBoxes(metrics);
    s_dwSink += metrics.unitsPerEm;
}

CPD_OBJ* parseText(const std::string& strText)
{
    CPD_PARSER parser(nullptr, new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size())), nullptr);
    return parser.parseObject(nullptr);
}

// The program stream: the temporary file with the stream entries given.
CPD_STREAM* programStream(size_t nSize, const std::string& strEntries)
{
    std::string strLength = std::to_string(nSize);
    CPD_DICT* pDict = getAs<CPD_DICT>(parseText("<< /Length " + strLength + " " + strEntries + " >>"));
    return new CPD_STREAM(pDict, s_strPath.c_str(), 0, nullptr);
}

// The font dictionary of a mode around the program in the temporary file.
CPD_DICT* fontDict(int nMode, bool bVariant, size_t nSize)
{
    const char* szSubtype = "Type1";
    const char* szKey = "FontFile";
    std::string strEntries = "/Length1 " + std::to_string(nSize) + " /Length2 0 /Length3 0";
    switch (nMode) {
    case MODE_TYPE1C:
        szKey = "FontFile3";
        strEntries = "/Subtype /Type1C";
        break;
    case MODE_OPENTYPE:
        szKey = "FontFile3";
        strEntries = "/Subtype /OpenType";
        break;
    case MODE_TRUETYPE:
    case MODE_CID_TRUETYPE:
        szSubtype = nMode == MODE_TRUETYPE ? "TrueType" : "CIDFontType2";
        szKey = "FontFile2";
        strEntries = "/Length1 " + std::to_string(nSize);
        break;
    case MODE_CID_CFF:
        szSubtype = "CIDFontType0";
        szKey = "FontFile3";
        strEntries = "/Subtype /CIDFontType0C";
        break;
    }
    // The variant: a symbolic font with the program's own encoding, or a CID
    // font with its glyphs mapped and widths listed.
    std::string strDesc = std::string("<< /Type /FontDescriptor /FontName /ABCDEF+Fuzz /Flags ") +
                          (bVariant ? "4" : "32") + " /FontBBox [0 -200 1000 800] /ItalicAngle 0 /Ascent 800 "
                          "/Descent -200 /CapHeight 700 /StemV 80 >>";
    bool bCid = nMode == MODE_CID_TRUETYPE || nMode == MODE_CID_CFF;
    std::string strFont = std::string("<< /Type /Font /Subtype /") + szSubtype +
                          " /BaseFont /ABCDEF+Fuzz /FontDescriptor " + strDesc;
    if (bCid) {
        strFont += " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
        if (bVariant)
            strFont += " /CIDToGIDMap /Identity /DW 600 /W [1 [500 600 700] 32 126 550]";
    } else if (!bVariant) {
        strFont += " /Encoding /WinAnsiEncoding";
    }
    strFont += " >>";
    std::unique_ptr<CPD_OBJ> pFont(parseText(strFont));
    CPD_DICT* pDesc = getAs<CPD_DICT>(getAs<CPD_DICT>(pFont.get())->getKey("FontDescriptor"));
    pDesc->insertKey(szKey, programStream(nSize, strEntries));
    if (!bCid)
        return static_cast<CPD_DICT*>(pFont.release());

    std::unique_ptr<CPD_OBJ> pType0(
        parseText("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Fuzz /Encoding /Identity-H >>"));
    CPD_ARRAY* pDescendants = new CPD_ARRAY;
    pDescendants->append(pFont.release());
    getAs<CPD_DICT>(pType0.get())->insertKey("DescendantFonts", pDescendants);
    return static_cast<CPD_DICT*>(pType0.release());
}

const uint16_t CID_CODES[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 31, 32, 65, 97, 127, 255, 256, 1000, 0x7FFF, 0xFFFF};

void askCode(CPD_FONT* pFont, const uint8_t* pCode, bool bShape)
{
    PD_ADVANCE adv;
    pFont->getAdvance(pCode, &adv);
    if (!bShape)
        return;
    PD_GLYPH_BOX box;
    pFont->getGlyphBox(pCode, &box);
    pFont->getLetterBox(pCode, &box);
    if (PD_GLYPH_OUTLINE* pOutline = pFont->getGlyphOutline(pCode)) {
        if (pOutline->nPoints > 0) {
            s_dwSink += fuzzsupport::touch(pOutline->points.get(), size_t(pOutline->nPoints) * 2 * sizeof(double));
            s_dwSink += fuzzsupport::touch(pOutline->tags.get(), size_t(pOutline->nPoints));
        }
        if (pOutline->nContours > 0)
            s_dwSink += fuzzsupport::touch(pOutline->contourEnds.get(), size_t(pOutline->nContours) * sizeof(uint16_t));
    }
}

void readFont(int nMode, bool bVariant, size_t nSize)
{
    std::unique_ptr<CPD_OBJ> pDict(fontDict(nMode, bVariant, nSize));
    std::unique_ptr<CPD_FONT> pFont = createFont(static_cast<CPD_DICT*>(pDict.get()), PD_FONT_CONTEXT{nullptr, 0});
    if (!pFont)
        return;
    PD_ADVANCE metrics;
    pFont->getFontMetrics(&metrics);
    PD_FONT_DESC declared, used;
    uint8_t bEmbedded = 0;
    pFont->getDescriptions(&declared, &used, &bEmbedded);
    char szMatched[260];
    s_dwSink += pFont->getMatchedFile(szMatched, sizeof szMatched);
    uint32_t dwState = 0;
    pFont->getProgramState(&dwState);

    if (nMode == MODE_CID_TRUETYPE || nMode == MODE_CID_CFF) {
        for (uint16_t wCode : CID_CODES) {
            uint8_t abCode[2] = {uint8_t(wCode >> 8), uint8_t(wCode)};
            askCode(pFont.get(), abCode, true);
        }
        return;
    }
    // Every code's advance; the shapes of a spread of them (each one loads a glyph).
    for (uint32_t c = 0; c < 256; ++c) {
        uint8_t bCode = uint8_t(c);
        askCode(pFont.get(), &bCode, c % 9 == 0 || (c >= 'a' && c <= 'e'));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_strPath = fuzzsupport::makeTempFile(".font");
    PdInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > 0x7FFFFFFF)
        return 0;
    int nMode = pData[0] & 7;
    bool bVariant = (pData[0] & 8) != 0;
    const uint8_t* pProgram = pData + 1;
    size_t nProgram = nSize - 1;
    if (nMode == MODE_CFF) {
        fuzzsupport::guarded([&] { readCff(pProgram, nProgram); });
        return 0;
    }
    if (!fuzzsupport::writeFile(s_strPath, pProgram, nProgram))
        return 0;
    if (nMode == MODE_TRUETYPE_TABLES)
        fuzzsupport::guarded(readTrueTypeTables);
    else
        fuzzsupport::guarded([&] { readFont(nMode, bVariant, nProgram); });
    return 0;
}
