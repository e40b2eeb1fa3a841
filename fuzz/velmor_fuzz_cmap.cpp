// libFuzzer target over the CMap reader: every input is the text of a CMap.
// It is read three times: from memory into a ToUnicode map, as a ToUnicode
// CMap is parsed, once byte by byte and once in place (the two maps must
// agree), and as a stream (written to a temporary file) that a composite font
// names both as its Encoding and its ToUnicode, so that the font reads it the
// way it reads the CMaps of a page's fonts.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "filters/pd_stream.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_font.h"
#include "fuzz_support.h"
#include "objects/pd_byte_source.h"
#include "objects/pd_parser.h"
#include "velmor/velmor.h"

namespace {

std::string s_strPath;
volatile uint32_t s_dwSink;

// Codes looked up after each read: single bytes, the two-byte codes around
// them and the ends of the range.
const uint16_t PROBE_CODES[] = {0x0000, 0x0001, 0x0020, 0x0041, 0x007F, 0x0080, 0x00FF, 0x0100,
                                0x0141, 0x1000, 0x3000, 0x7FFF, 0x8000, 0xD800, 0xFFFE, 0xFFFF};

// Reads every entry, its text and the probe codes of a filled map.
void readBack(const PD_TOUNICODE_MAP& map)
{
    uint32_t dwSum = 0;
    for (uint32_t i = 0; i < map.count(); ++i) {
        const PD_TOUNICODE_ENTRY* pEntry = map.at(i);
        dwSum += pEntry->wCode;
        dwSum += fuzzsupport::touch(map.units(*pEntry), (size_t(map.unitCount(*pEntry)) + 1) * sizeof(uint16_t));
        // Every entry is found again by its own code.
        if (!map.findMapping(pEntry->wCode))
            fuzzsupport::fail("a ToUnicode entry is not found by its code");
    }
    for (uint16_t wCode : PROBE_CODES) {
        if (const PD_TOUNICODE_ENTRY* pEntry = map.findMapping(wCode))
            dwSum += fuzzsupport::touch(map.units(*pEntry), size_t(map.unitCount(*pEntry)) * sizeof(uint16_t));
    }
    s_dwSink += dwSum;
}

bool sameMaps(const PD_TOUNICODE_MAP& a, const PD_TOUNICODE_MAP& b)
{
    if (a.count() != b.count())
        return false;
    for (uint32_t i = 0; i < a.count(); ++i) {
        const PD_TOUNICODE_ENTRY* pA = a.at(i);
        const PD_TOUNICODE_ENTRY* pB = b.at(i);
        uint32_t n = a.unitCount(*pA);
        if (pA->wCode != pB->wCode || n != b.unitCount(*pB) ||
            std::memcmp(a.units(*pA), b.units(*pB), n * sizeof(uint16_t)) != 0)
            return false;
    }
    return true;
}

CPD_OBJ* parseText(const char* szText)
{
    CPD_PARSER parser(nullptr, new CPD_MEMORY_SOURCE(szText, uint32_t(std::strlen(szText))), nullptr);
    return parser.parseObject(nullptr);
}

// A stream of the input's bytes in the temporary file.
CPD_STREAM* inputStream(size_t nSize)
{
    CPD_DICT* pDict = new CPD_DICT;
    pDict->insertKey("Length", new CPD_INT(int32_t(nSize)));
    return new CPD_STREAM(pDict, s_strPath.c_str(), 0, nullptr);
}

void readAsFont(size_t nSize)
{
    std::unique_ptr<CPD_OBJ> pDict(parseText(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Fuzz /DescendantFonts [<< /Type /Font /Subtype "
        "/CIDFontType2 /BaseFont /Fuzz /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
        "/Supplement 0 >> /DW 500 >>] >>"));
    CPD_DICT* pFontDict = getAs<CPD_DICT>(pDict.get());
    pFontDict->insertKey("Encoding", inputStream(nSize));
    pFontDict->insertKey("ToUnicode", inputStream(nSize));
    std::unique_ptr<CPD_FONT> pFont = createFont(pFontDict, PD_FONT_CONTEXT{nullptr, 0});
    if (!pFont)
        return;
    if (pFont->m_pToUnicode)
        readBack(*pFont->m_pToUnicode);
    uint32_t nBytes = pFont->encoding() ? pFont->encoding()->bytesPerCode() : 1;
    for (uint16_t wCode : PROBE_CODES) {
        // Per-code operations may read as far as the longest code: the text
        // run pads its codes with zeros to that length, and so does this.
        uint8_t abCode[PD_MAX_CODE_BYTES] = {uint8_t(nBytes >= 2 ? wCode >> 8 : wCode), uint8_t(nBytes >= 2 ? wCode : 0)};
        PD_ADVANCE adv;
        pFont->getAdvance(abCode, &adv);
        if (pFont->encoding())
            s_dwSink += pFont->encoding()->unicodeOf(nBytes == 2 ? wCode : wCode & 0xFF);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_strPath = fuzzsupport::makeTempFile(".cmap");
    PdInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > 0xFFFFFFFFu)
        return 0;
    {
        PD_TOUNICODE_MAP map;
        fuzzsupport::guarded([&] { readCMap(new CPD_MEMORY_SOURCE(pData, uint32_t(nSize)), &map); });
        readBack(map);
        // Read in place from the bytes, the blocks take their short forms
        // their own way: the map must come out the same.
        PD_TOUNICODE_MAP inPlace;
        fuzzsupport::guarded([&] { readCMap(new CPD_MEMORY_SOURCE(pData, uint32_t(nSize), true), &inPlace); });
        if (!sameMaps(map, inPlace))
            fuzzsupport::fail("a CMap read in place maps otherwise");
    }
    if (fuzzsupport::writeFile(s_strPath, pData, nSize))
        fuzzsupport::guarded([&] { readAsFont(nSize); });
    return 0;
}
