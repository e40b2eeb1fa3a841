// The code reading of CMaps: code space ranges and code lengths, CID and
// notdef ranges, later definitions over earlier ones, inherited CMaps, and
// the CMap parser's blocks for it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fonts/pd_cid_cmap.h"
#include "fonts/pd_cmap.h"
#include "objects/pd_byte_source.h"

namespace {

// Reads CMap text into a finished CMap; false when the parser reports an error.
bool readText(const std::string& strText, PD_CID_CMAP* pCMap, std::string* pstrUse = nullptr)
{
    // The source reads the bytes in place: they must outlive the parse, which they do here.
    bool bOk = readCidCMap(new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size())), pCMap, pstrUse);
    pCMap->finish();
    return bOk;
}

std::vector<uint32_t> lengthsOf(const PD_CID_CMAP& cmap, const std::string& strCodes)
{
    std::vector<uint32_t> lengths;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(strCodes.data());
    uint32_t nLeft = uint32_t(strCodes.size());
    while (nLeft > 0) {
        uint32_t n = cmap.codeLength(p, nLeft);
        lengths.push_back(n);
        p += n;
        nLeft -= n;
    }
    return lengths;
}

// The code space of Shift-JIS: single bytes, two-byte codes from 0x81 and
// 0xE0, half-width katakana as single bytes.
const char* const SJIS_SPACE = "4 begincodespacerange\n<00> <80>\n<8140> <9FFC>\n<A0> <DF>\n<E040> <FCFC>\n"
                               "endcodespacerange\n";

} // namespace

TEST(CidCMap, CodeLengthsFollowTheCodeSpace)
{
    PD_CID_CMAP cmap;
    ASSERT_TRUE(readText(std::string(SJIS_SPACE) + "1 begincidrange\n<20> <7e> 1\nendcidrange\n", &cmap));
    ASSERT_TRUE(cmap.usable());
    EXPECT_EQ(0u, cmap.fixedCodeBytes());
    EXPECT_EQ(2u, cmap.maxCodeBytes());
    // "A", a two-byte kana, a half-width katakana, a two-byte kanji.
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 1, 2}), lengthsOf(cmap, "A\x82\xA0\xB1\xE0\x40"));
    // A first byte of a two-byte range at the end of the string keeps what is left.
    EXPECT_EQ((std::vector<uint32_t>{1, 1}), lengthsOf(cmap, "A\x82"));
    // A byte outside every range takes the shortest range's length.
    EXPECT_EQ((std::vector<uint32_t>{1, 1}), lengthsOf(cmap, "\xFD\xFE"));
}

TEST(CidCMap, ShortestMatchingRangeWinsWhereFirstBytesAreShared)
{
    // First byte 0xD8 to 0xDB starts four-byte codes (UTF-16 pairs); others are two bytes.
    PD_CID_CMAP cmap;
    ASSERT_TRUE(readText("3 begincodespacerange\n<0000> <D7FF>\n<D800DC00> <DBFFDFFF>\n<E000> <FFFF>\n"
                         "endcodespacerange\n1 begincidrange\n<0000> <D7FF> 0\nendcidrange\n"
                         "1 begincidchar\n<D840DC87> 22048\nendcidchar\n",
                         &cmap));
    EXPECT_EQ((std::vector<uint32_t>{2, 4, 2}), lengthsOf(cmap, std::string("\x4E\x2D\xD8\x40\xDC\x87\xE0\x00", 8)));
    EXPECT_EQ(22048u, cmap.cid(0xD840DC87, 4));
    EXPECT_EQ(22048u, cmap.cidOfValue(0xD840DC87));
    EXPECT_EQ(0x4E2Du, cmap.cidOfValue(0x4E2D));
}

TEST(CidCMap, CidAndNotdefRanges)
{
    PD_CID_CMAP cmap;
    ASSERT_TRUE(readText(std::string(SJIS_SPACE) +
                             "1 beginnotdefrange\n<00> <1f> 231\nendnotdefrange\n"
                             "2 begincidrange\n<20> <7d> 231\n<829f> <82f1> 842\nendcidrange\n"
                             "1 begincidchar\n<7e> 631\nendcidchar\n",
                         &cmap));
    struct Case
    {
        uint32_t dwCode, nBytes, dwCid;
    } cases[] = {
        {0x41, 1, 264},     // 231 + 0x21
        {0x7E, 1, 631},     // a single code
        {0x82A0, 2, 843},   // the second code of a range
        {0x82F1, 2, 924},   // its last code
        {0x82F2, 2, 0},     // just past it: nothing maps it
        {0x05, 1, 231},     // a notdef range gives its one CID to every code
        {0x41, 2, 0},       // the same value as a two-byte code is another code
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.dwCid, cmap.cid(c.dwCode, c.nBytes)) << std::hex << c.dwCode << " " << c.nBytes;
}

TEST(CidCMap, LaterDefinitionsOfACodeWin)
{
    PD_CID_CMAP cmap;
    ASSERT_TRUE(readText("1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                         "2 begincidrange\n<10> <2f> 100\n<18> <1b> 500\nendcidrange\n"
                         "1 begincidchar\n<10> 7\nendcidchar\n",
                         &cmap));
    EXPECT_EQ(7u, cmap.cid(0x10, 1));
    EXPECT_EQ(101u, cmap.cid(0x11, 1));
    EXPECT_EQ(107u, cmap.cid(0x17, 1));
    EXPECT_EQ(500u, cmap.cid(0x18, 1));
    EXPECT_EQ(503u, cmap.cid(0x1B, 1));
    EXPECT_EQ(112u, cmap.cid(0x1C, 1));
    EXPECT_EQ(131u, cmap.cid(0x2F, 1));
}

TEST(CidCMap, InheritedRangesLieBeneathTheOwnOnes)
{
    PD_CID_CMAP parent;
    ASSERT_TRUE(readText("/WMode 0 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                         "1 begincidrange\n<0000> <00ff> 0\nendcidrange\n",
                         &parent));
    // The child names its parent and redefines one code; inherit() comes
    // before finish().
    std::string strText = "/Parent-H usecmap\n/WMode 1 def\n1 begincidchar\n<0041> 900\nendcidchar\n";
    PD_CID_CMAP child;
    std::string strUse;
    ASSERT_TRUE(readCidCMap(new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size())), &child, &strUse));
    EXPECT_EQ("Parent-H", strUse);
    child.inherit(parent);
    child.finish();
    ASSERT_TRUE(child.usable());
    EXPECT_EQ(900u, child.cid(0x0041, 2));
    EXPECT_EQ(0x42u, child.cid(0x0042, 2));
    EXPECT_EQ(0u, child.cid(0x0100, 2));
    EXPECT_EQ(2u, child.fixedCodeBytes());
    EXPECT_EQ(1u, child.wMode()); // its own WMode over the parent's

    // Without its parent's code space and ranges it reads nothing.
    PD_CID_CMAP alone;
    ASSERT_TRUE(readText("1 begincidchar\n<0041> 900\nendcidchar\n", &alone));
    EXPECT_FALSE(alone.usable());
}

TEST(CidCMap, IdentityReadsTwoByteCodesAsThemselves)
{
    PD_CID_CMAP h = PD_CID_CMAP::identity(0);
    PD_CID_CMAP v = PD_CID_CMAP::identity(1);
    EXPECT_TRUE(h.isIdentity());
    EXPECT_EQ(2u, h.fixedCodeBytes());
    EXPECT_EQ(0xABCDu, h.cid(0xABCD, 2));
    EXPECT_EQ(0u, h.wMode());
    EXPECT_EQ(1u, v.wMode());
}

TEST(CidCMap, MalformedBlocksAreErrors)
{
    const char* cases[] = {
        // A range whose ends differ in length.
        "1 begincodespacerange\n<00> <FFFF>\nendcodespacerange\n",
        // A CID that is no integer.
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n1 begincidrange\n<00> <10> (x)\nendcidrange\n",
        // Fewer entries than announced.
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n2 begincidchar\n<41> 5\nendcidchar\n",
        // A code longer than four bytes.
        "1 begincodespacerange\n<0000000000> <FFFFFFFFFF>\nendcodespacerange\n",
    };
    for (const char* szText : cases) {
        PD_CID_CMAP cmap;
        EXPECT_FALSE(readText(szText, &cmap)) << szText;
    }
}

TEST(CidCMap, ToUnicodeReadingIgnoresTheCodeReadingBlocks)
{
    // Without a CID target the blocks stay what they were for ToUnicode maps:
    // read and dropped, even when malformed.
    std::string strText = "1 begincodespacerange\n<00> <FFFF>\nendcodespacerange\n"
                          "1 begincidrange\n<00> <10> (x)\nendcidrange\n1 beginbfchar\n<41> <0061>\nendbfchar\n";
    PD_TOUNICODE_MAP map;
    EXPECT_TRUE(readCMap(new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size())), &map));
    ASSERT_NE(nullptr, map.findMapping(0x41));
}
