// ToUnicode CMaps read from stream objects through the decoding chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filters/pd_stream.h"
#include "fonts/pd_cmap.h"
#include "objects/pd_obj.h"
#include "support/pd_pdf_writer.h"

namespace {

// A stream of the whole file, with an optional filter name.
std::unique_ptr<CPD_STREAM> makeStream(const PD_TEMP_PDF& file, uint32_t nLength, const char* szFilter)
{
    CPD_DICT* pDict = new CPD_DICT;
    pDict->insertKey("Length", new CPD_INT(static_cast<int32_t>(nLength)));
    if (szFilter != nullptr)
        pDict->insertKey("Filter", new CPD_NAME(szFilter));
    // The stream is given the file's path and offset 0, so its data starts at the first byte and
    // the file must still exist when the CMap is read.
    return std::unique_ptr<CPD_STREAM>(new CPD_STREAM(pDict, file.path(), 0, nullptr));
}

// Writes each byte as two uppercase hex digits, high half first, so 'N' (0x4E) becomes "4E", and
// closes with the '>' that ends ASCIIHexDecode data.
std::string toHex(const std::string& data)
{
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned so that a byte above 0x7F still gives c >> 4 a digit index from 0 to 15.
    for (unsigned char c : data)
    {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        if (out.size() % 64 == 0)
            out += '\n';
    }
    return out + ">";
}

// A CMap of many lines, far longer than the content source's window.
std::string bigCMap()
{
    std::string text = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                       "/CMapName /Adobe-Identity-UCS def\n"
                       "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                       "100 beginbfchar\n";
    char szLine[64];
    for (int i = 0; i < 100; ++i)
    {
        // Code i + 1 gets 0x4E00 + i, so code 1 maps to 0x4E00, code 50 to 0x4E31 and code 100 to
        // 0x4E63.
        std::snprintf(szLine, sizeof(szLine), "<%04X> <%04X>\n", i + 1, 0x4E00 + i);
        text += szLine;
    }
    // The range covers 256 codes that differ only in their last byte, and none of them overlaps
    // the codes 1 to 100 above.
    text += "endbfchar\n1 beginbfrange <1000> <10FF> <0100> endbfrange\nendcmap end end\n";
    return text;
}

TEST(StreamCMap, PlainStream)
{
    const std::string text = bigCMap();
    PD_TEMP_PDF file(text);
    auto pStream = makeStream(file, static_cast<uint32_t>(text.size()), nullptr);
    PD_TOUNICODE_MAP map;
    EXPECT_TRUE(readStreamCMap(pStream.get(), &map));
    // Each code of the range counts as an entry of its own. A wrong count ends the test here,
    // before the lookups below are dereferenced.
    ASSERT_EQ(map.count(), 100u + 256u);
    EXPECT_EQ(map.units(*map.findMapping(1))[0], 0x4E00);
    EXPECT_EQ(map.units(*map.findMapping(100))[0], 0x4E63);
    // The last byte wraps within the byte: 0x10FF gets 0x01FF, 0x1000 0x0100.
    EXPECT_EQ(map.units(*map.findMapping(0x1000))[0], 0x0100);
    EXPECT_EQ(map.units(*map.findMapping(0x10FF))[0], 0x01FF);
}

TEST(StreamCMap, ThroughADecoder)
{
    const std::string text = bigCMap();
    const std::string hex = toHex(text);
    PD_TEMP_PDF file(hex);
    // Length is the size of the encoded hex text, not of the CMap it decodes to.
    auto pStream = makeStream(file, static_cast<uint32_t>(hex.size()), "ASCIIHexDecode");
    PD_TOUNICODE_MAP map;
    EXPECT_TRUE(readStreamCMap(pStream.get(), &map));
    EXPECT_EQ(map.count(), 356u);
    EXPECT_EQ(map.units(*map.findMapping(50))[0], 0x4E31);
}

// The data ends inside the third target, so the read reports failure, yet the two complete pairs
// stay in the map.
TEST(StreamCMap, CutShortKeepsTheEntriesBefore)
{
    const std::string text = "3 beginbfchar <01> <0041> <02> <0042> <03> <00";
    PD_TEMP_PDF file(text);
    auto pStream = makeStream(file, static_cast<uint32_t>(text.size()), nullptr);
    PD_TOUNICODE_MAP map;
    EXPECT_FALSE(readStreamCMap(pStream.get(), &map));
    EXPECT_EQ(map.count(), 2u);
}

TEST(StreamCMap, LengthBeyondTheFile)
{
    const std::string text = "1 beginbfchar <01> <0041> endbfchar";
    PD_TEMP_PDF file(text);
    // The text has only 35 bytes, and reaching the end of the file before Length still counts as
    // success.
    auto pStream = makeStream(file, 100000, nullptr);
    PD_TOUNICODE_MAP map;
    EXPECT_TRUE(readStreamCMap(pStream.get(), &map));
    EXPECT_EQ(map.count(), 1u);
}

TEST(StreamCMap, UnreadableStreamGivesAnEmptyMap)
{
    std::unique_ptr<PD_TEMP_PDF> pFile(new PD_TEMP_PDF("1 beginbfchar <01> <0041> endbfchar"));
    auto pStream = makeStream(*pFile, 35, nullptr);
    pFile.reset(); // the file is gone
    PD_TOUNICODE_MAP map;
    // Only the empty map is checked here, not the returned value; the null stream below must
    // return false.
    readStreamCMap(pStream.get(), &map);
    EXPECT_EQ(map.count(), 0u);
    EXPECT_FALSE(readStreamCMap(nullptr, &map));
}

} // namespace
