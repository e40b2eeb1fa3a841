// Composite fonts reading their codes through the CMap resources of the
// machine (predefined CMaps and the collections' UCS2 maps), through CMap
// streams of the document, and giving CIDs Unicode values without a
// ToUnicode map; and what happens without the CMap folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "api/pd_trace.h"
#include "content/pd_text_run.h"
#include "fonts/font_fixtures.h"
#include "fonts/pd_cid_cmap.h"
#include "fonts/pd_cmap.h"
#include "fonts/pd_cmap_store.h"
#include "fonts/pd_enc_cmap.h"
#include "fonts/pd_font_type0.h"
#include "platform/pd_platform.h"

using namespace fontfix;
namespace fs = std::filesystem;

namespace {

// The folder the library reads when nothing says otherwise, or the one the
// environment names.
std::string cmapFolder()
{
    // An environment variable that is set but empty counts as unset, so the default folder is used
    // then too.
    const char* szDir = environmentValue("VELMOR_CMAP_DIR");
    return szDir && szDir[0] ? szDir : "/usr/share/poppler/cMap";
}

// The UTF-16 units of a code's value as the text run gives them.
std::vector<uint16_t> valuesOf(PD_TEXT_RUN& run, int32_t i)
{
    // The pointer starts as null, so a code without units, where the count is 0, still gives an
    // empty vector from the null range.
    const uint16_t* p = nullptr;
    uint32_t n = run.valuesOf(i, &p);
    return std::vector<uint16_t>(p, p + n);
}

// One code as the tests compare it: its value, with the bytes read high byte first, so 82 A0 is
// 0x82A0, and the units copied out of the run.
struct Code
{
    uint32_t dwCode;
    std::vector<uint16_t> values;
};

// Every code of a string in font pFont: its value and Unicode units.
std::vector<Code> codesOf(CPD_FONT* pFont, const std::string& strBytes)
{
    PD_TEXT_RUN run;
    run.m_pFont = pFont;
    run.setString(reinterpret_cast<const uint8_t*>(strBytes.data()), uint32_t(strBytes.size()));
    std::vector<Code> codes;
    // nextCode() gives the index of the code it has just read and a negative number at the end of
    // the string. codeAt() and valuesOf() take that index, so both are called before the run moves
    // on.
    for (int32_t i = run.nextCode(); i >= 0; i = run.nextCode())
        codes.push_back(Code{run.codeAt(i), valuesOf(run, i)});
    return codes;
}

// Fixture for the tests that need the real CMap resources. SetUp() points the library at the
// folder, open() writes a small document around one composite font and returns that font, and
// TearDown() takes the folder setting back so that it doesn't reach other tests.
class CMapResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strFolder = cmapFolder();
        // Two files stand for the whole folder: one predefined CMap, which turns codes into CIDs,
        // and one UCS2 map, which turns CIDs into characters. The tests use both kinds, so a
        // folder lacking either one skips them.
        if (!fileExists(m_strFolder + "/Adobe-Japan1/90ms-RKSJ-H") ||
            !fileExists(m_strFolder + "/Adobe-Japan1/Adobe-Japan1-UCS2"))
            GTEST_SKIP() << "no CMap resources in " << m_strFolder;
        if (!installedFonts())
            GTEST_SKIP() << "no usable installed TrueType font";
        setCMapFolderForTesting(m_strFolder.c_str());
    }
    // GoogleTest runs this after a skipped SetUp() as well. Passing null then is harmless, as it
    // only clears a setting that was not made.
    void TearDown() override { setCMapFolderForTesting(nullptr); }

    // A document whose font F1 is a composite font: Type0 10 with the given
    // entries, descendant 11 of that subtype and collection, descriptor 12.
    CPD_FONT_TYPE0* open(const std::string& strType0Extra, const std::string& strOrdering,
                         const std::string& strDescendantExtra = "", const std::string& strMore = "",
                         const std::string& strDescriptorExtra = "")
    {
        // The document of an earlier open() is destroyed here. A test that calls open() again must
        // take the new pointer and stop using the old one.
        m_pDoc.reset(new FontDoc("/F1 10 0 R"));
        PD_PDF_WRITER& w = m_pDoc->writer();
        w.addObject(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Test " + strType0Extra +
                            " /DescendantFonts [11 0 R] >>");
        w.addObject(11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry (Adobe) "
                        "/Ordering (" + strOrdering + ") /Supplement 0 >> /FontDescriptor 12 0 R " +
                            strDescendantExtra + " >>");
        w.addObject(12, "<< /Type /FontDescriptor /FontName /Test /Flags 4 " + strDescriptorExtra + " >>");
        // Objects 10 to 12 are taken, so the raw objects in strMore have to use numbers from 13
        // up.
        if (!strMore.empty())
            w.addRaw(strMore);
        if (!m_pDoc->open())
            return nullptr;
        // The name is the /BaseFont of object 10. The kind is checked before the cast, so a font
        // that was built as something else comes back as null and stops the test at its ASSERT_NE
        // instead of being read through the wrong type.
        CPD_FONT* pFont = m_pDoc->fontNamed("Test");
        return pFont && pFont->m_nKind == PD_FONTKIND_TYPE0 ? static_cast<CPD_FONT_TYPE0*>(pFont) : nullptr;
    }

    // The cast is unchecked: it holds only for a font whose encoding is a PD_ENC_CMAP. Tests use
    // it to ask for the CID of a code, which the general encoding pointer is not asked for here.
    static const PD_ENC_CMAP* reading(CPD_FONT_TYPE0* pFont)
    {
        return static_cast<const PD_ENC_CMAP*>(pFont->encoding());
    }

    std::string m_strFolder;
    // Held by the fixture, not by open(), so that the document lives as long as the test uses the
    // font.
    std::unique_ptr<FontDoc> m_pDoc;
};

// A stream object: its dictionary entries and data.
std::string streamObject(uint32_t nNum, const std::string& strEntries, const std::string& strData)
{
    // /Length counts the data alone. The line break before endstream lies outside it, so binary
    // data such as a font program or a glyph map comes back byte for byte.
    return std::to_string(nNum) + " 0 obj\n<< " + strEntries + " /Length " + std::to_string(strData.size()) +
           " >>\nstream\n" + strData + "\nendstream\nendobj\n";
}

const std::vector<uint16_t> A = {0x41};

} // namespace

// ---------------------------------------------------------------------------
// The predefined CMaps themselves

TEST_F(CMapResourceTest, EveryCMapOfTheStandardIsRead)
{
    struct Entry
    {
        const char* szOrdering;
        std::vector<const char*> names;
    } entries[] = {
        {"Japan1", {"83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V", "90pv-RKSJ-H",
                    "Add-RKSJ-H", "Add-RKSJ-V", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V",
                    "UniJIS-UCS2-H", "UniJIS-UCS2-V", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H",
                    "UniJIS-UTF16-V"}},
        {"GB1", {"GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V", "GBKp-EUC-H",
                 "GBKp-EUC-V", "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H",
                 "UniGB-UTF16-V"}},
        {"CNS1", {"B5pc-H", "B5pc-V", "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H",
                  "ETenms-B5-V", "CNS-EUC-H", "CNS-EUC-V", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H",
                  "UniCNS-UTF16-V"}},
        {"Korea1", {"KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H", "KSCms-UHC-HW-V",
                    "KSCpc-EUC-H", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"}},
    };
    for (const Entry& e : entries) {
        for (const char* szName : e.names) {
            std::shared_ptr<const PD_CID_CMAP> pCMap = predefinedCMap(szName);
            ASSERT_NE(nullptr, pCMap) << szName;
            EXPECT_TRUE(pCMap->usable()) << szName;
            EXPECT_EQ(e.szOrdering, pCMap->m_strOrdering) << szName;
            size_t n = std::strlen(szName);
            // The last letter of the name gives the expected writing mode: 1 for V, 0 for H. That
            // also works for the two names that are just "H" and "V".
            EXPECT_EQ(szName[n - 1] == 'V' ? 1u : 0u, pCMap->wMode()) << szName;
            EXPECT_FALSE(pCMap->isIdentity()) << szName;
        }
    }
    EXPECT_TRUE(predefinedCMap("Identity-H")->isIdentity());
    EXPECT_EQ(1u, predefinedCMap("Identity-V")->wMode());
    // Read once and shared.
    EXPECT_EQ(predefinedCMap("90ms-RKSJ-H"), predefinedCMap("90ms-RKSJ-H"));
    // Names that are no CMap of the folder, or try to leave it.
    EXPECT_EQ(nullptr, predefinedCMap("NoSuch-H"));
    // Seen from a collection's folder this path leads to a file that SetUp() has found to exist. A
    // null result therefore means that the name itself is refused, not that the file is missing.
    EXPECT_EQ(nullptr, predefinedCMap("../Adobe-Japan1/90ms-RKSJ-H"));
    // This name exists in the folder, but as a directory, which must not be taken for a CMap.
    EXPECT_EQ(nullptr, predefinedCMap("Adobe-Japan1"));
}

TEST_F(CMapResourceTest, CodesOfPredefinedCMapsAndTheirCids)
{
    struct Case
    {
        const char* szName;
        // Kept as a std::string with its own length, because the UTF-16 case contains a zero byte
        // (00 41) at which a plain C string would end.
        std::string strBytes;
        std::vector<uint32_t> cids;
    } cases[] = {
        // "A", a two-byte hiragana, a half-width katakana.
        {"90ms-RKSJ-H", "A\x82\xA0\xB1", {264, 843, 343}},
        // The vertical form of the ideographic comma is V's own; the
        // hiragana comes from the H CMap it uses.
        {"90ms-RKSJ-V", "\x81\x41\x82\xA0", {7887, 843}},
        {"90ms-RKSJ-H", "\x81\x41", {634}},
        // Two-byte UTF-16 codes and a surrogate pair of four bytes.
        {"UniGB-UTF16-H", std::string("\x4E\x2D\x00\x41\xD8\x40\xDC\x87", 8), {4559, 34, 22048}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const PD_CID_CMAP> pCMap = predefinedCMap(c.szName);
        ASSERT_NE(nullptr, pCMap) << c.szName;
        PD_ENC_CMAP reading(pCMap);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(c.strBytes.data());
        uint32_t nLeft = uint32_t(c.strBytes.size());
        std::vector<uint32_t> cids;
        while (nLeft > 0) {
            // Each step reads the code at p and moves on by its length, so the four bytes 41 82 A0
            // B1 are taken as 1, 2 and 1. The length must be between 1 and nLeft: 0 would never
            // end the loop, and more than nLeft would wrap the unsigned count.
            uint32_t n = reading.codeLength(p, nLeft);
            cids.push_back(reading.cidAt(p));
            p += n;
            nLeft -= n;
        }
        EXPECT_EQ(c.cids, cids) << c.szName;
    }
}

TEST_F(CMapResourceTest, CollectionsGiveCidsTheirCharacters)
{
    struct Case
    {
        const char* szOrdering;
        uint16_t wCid;
        std::vector<uint16_t> units;
    } cases[] = {
        {"Japan1", 843, {0x3042}},  {"Japan1", 264, {0x41}},        {"GB1", 4559, {0x4E2D}},
        {"GB1", 22048, {0xD840, 0xDC87}}, {"CNS1", 595, {0x4E00}}, {"Korea1", 1086, {0xAC00}},
        {"KR", 1000, {0xB798}},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const PD_TOUNICODE_MAP> pMap = collectionUnicodeMap(c.szOrdering);
        ASSERT_NE(nullptr, pMap) << c.szOrdering;
        // These maps are keyed by CID, not by a character code: 843 in Japan1 finds the unit
        // 0x3042. A character above 0xFFFF comes back as two units, as GB1's 22048 does.
        const PD_TOUNICODE_ENTRY* pEntry = pMap->findMapping(c.wCid);
        ASSERT_NE(nullptr, pEntry) << c.szOrdering << " " << c.wCid;
        const uint16_t* p = pMap->units(*pEntry);
        EXPECT_EQ(c.units, std::vector<uint16_t>(p, p + pMap->unitCount(*pEntry))) << c.szOrdering << " " << c.wCid;
    }
    // The same pointer twice shows that the map is kept and shared rather than read again. The two
    // names after it are no collections with a map and must give null.
    EXPECT_EQ(collectionUnicodeMap("Japan1"), collectionUnicodeMap("Japan1"));
    EXPECT_EQ(nullptr, collectionUnicodeMap("Identity"));
    EXPECT_EQ(nullptr, collectionUnicodeMap("Japan2"));
}

// ---------------------------------------------------------------------------
// Composite fonts

TEST_F(CMapResourceTest, ShiftJisStringThroughRksj)
{
    // The /W array gives CID 264 a width of 500 and CID 843 a width of 1000. Neither number is a
    // code in the string, so the right widths can only be found if the codes are turned into CIDs
    // first.
    CPD_FONT_TYPE0* pFont = open("/Encoding /90ms-RKSJ-H", "Japan1", "/W [264 [500] 843 [1000]]");
    ASSERT_NE(nullptr, pFont);
    // 0 means that the codes have no fixed length, so the length has to be found from the bytes at
    // each position.
    EXPECT_EQ(0u, pFont->encoding()->bytesPerCode());
    std::vector<Code> codes = codesOf(pFont, "A\x82\xA0\xB1");
    ASSERT_EQ(3u, codes.size());
    EXPECT_EQ(0x41u, codes[0].dwCode);
    EXPECT_EQ(A, codes[0].values);
    EXPECT_EQ(0x82A0u, codes[1].dwCode);
    EXPECT_EQ(std::vector<uint16_t>{0x3042}, codes[1].values);
    EXPECT_EQ(0xB1u, codes[2].dwCode);
    EXPECT_EQ(std::vector<uint16_t>{0xFF71}, codes[2].values);
    // The descendant gets the CIDs: its widths are by CID.
    PD_ADVANCE adv;
    // The second byte would begin a two-byte code of its own. The advance must still be that of
    // the one-byte A, which is CID 264: 500 / 1000 = 0.5.
    pFont->getAdvance(reinterpret_cast<const uint8_t*>("A\x82"), &adv);
    EXPECT_DOUBLE_EQ(0.5, adv.dx);
    pFont->getAdvance(reinterpret_cast<const uint8_t*>("\x82\xA0"), &adv);
    EXPECT_DOUBLE_EQ(1.0, adv.dx);
    EXPECT_EQ(0u, pFont->writingMode());
}

TEST_F(CMapResourceTest, UtfSixteenStringThroughUniGb)
{
    CPD_FONT_TYPE0* pFont = open("/Encoding /UniGB-UTF16-H", "GB1");
    ASSERT_NE(nullptr, pFont);
    std::vector<Code> codes = codesOf(pFont, std::string("\x4E\x2D\x00\x41\xD8\x40\xDC\x87", 8));
    ASSERT_EQ(3u, codes.size());
    EXPECT_EQ(std::vector<uint16_t>{0x4E2D}, codes[0].values);
    EXPECT_EQ(A, codes[1].values);
    // The surrogate pair is a single four-byte code whose value is its bytes in order, D8 40 DC
    // 87. Its Unicode value is split into two units again.
    EXPECT_EQ(0xD840DC87u, codes[2].dwCode);
    EXPECT_EQ((std::vector<uint16_t>{0xD840, 0xDC87}), codes[2].values);
    EXPECT_EQ(0u, pFont->writingMode());
    pFont = open("/Encoding /UniGB-UTF16-V", "GB1");
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(1u, pFont->writingMode());
}

TEST_F(CMapResourceTest, CidsOfCollectionsWithoutToUnicode)
{
    struct Case
    {
        const char* szOrdering;
        uint32_t dwCid;
        uint16_t wValue;
    } cases[] = {{"Japan1", 843, 0x3042}, {"Japan1", 20000, 0x9A41}, {"GB1", 4559, 0x4E2D}, {"CNS1", 595, 0x4E00},
                 {"Korea1", 3000, 0xCEEC}, {"KR", 5000, 0xAEAA},
                 // The missing glyph has no character; the code keeps its own value as before.
                 {"Japan1", 0, 0}};
    for (const Case& c : cases) {
        // The font has no ToUnicode map and the identity encoding makes the code the CID, so the
        // value expected can only come from the collection's own map.
        CPD_FONT_TYPE0* pFont = open("/Encoding /Identity-H", c.szOrdering);
        ASSERT_NE(nullptr, pFont) << c.szOrdering;
        // The CID is written as a two-byte code, high byte first: 843 is 0x034B and gives 03 4B.
        // The braces build the string from its characters, so the zero bytes of CID 0 are kept.
        std::string strCode{char(c.dwCid >> 8), char(c.dwCid & 0xFF)};
        std::vector<Code> codes = codesOf(pFont, strCode);
        ASSERT_EQ(1u, codes.size());
        EXPECT_EQ(std::vector<uint16_t>{c.wValue}, codes[0].values) << c.szOrdering << " " << c.dwCid;
    }
}

TEST_F(CMapResourceTest, ToUnicodeStandsAndWhatItLacksFallsThrough)
{
    // The map covers only the code 034B, which is CID 843. The next code, 034C, is left out on
    // purpose of the case: one string then shows both the map's answer and the fall back on the
    // collection.
    std::string strToUnicode = "1 beginbfchar\n<034B> <0058>\nendbfchar\n";
    CPD_FONT_TYPE0* pFont = open("/Encoding /Identity-H /ToUnicode 13 0 R", "Japan1", "",
                                 streamObject(13, "", strToUnicode));
    ASSERT_NE(nullptr, pFont);
    ASSERT_NE(nullptr, pFont->m_pToUnicode);
    std::vector<Code> codes = codesOf(pFont, "\x03\x4B\x03\x4C");
    ASSERT_EQ(2u, codes.size());
    EXPECT_EQ(std::vector<uint16_t>{'X'}, codes[0].values); // CID 843 is あ, but the file says X
    EXPECT_EQ(std::vector<uint16_t>{0x3043}, codes[1].values); // not in the map: the collection's ぃ
}

TEST_F(CMapResourceTest, EmbeddedCMapWithOneAndTwoByteCodes)
{
    std::string strCMap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                          "/CMapName /Test-Mixed def\n"
                          "2 begincodespacerange\n<00> <7F>\n<8000> <FFFF>\nendcodespacerange\n"
                          "2 begincidrange\n<20> <7E> 1\n<8000> <80FF> 1000\nendcidrange\n"
                          "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    // ToUnicode is keyed by the code as it stands in the string, here one or two bytes long, and
    // not by the CID that the embedded CMap gives.
    std::string strToUnicode = "2 beginbfchar\n<41> <0041>\n<8001> <00E9>\nendbfchar\n";
    // The widths are for the CIDs that the CMap's ranges give: 0x41 is 1 + (0x41 - 0x20) = 34, and
    // 0x8001 is 1000 + 1 = 1001.
    CPD_FONT_TYPE0* pFont = open("/Encoding 13 0 R /ToUnicode 14 0 R", "Identity", "/W [34 [250] 1001 [750]]",
                                 streamObject(13, "/Type /CMap", strCMap) + streamObject(14, "", strToUnicode));
    ASSERT_NE(nullptr, pFont);
    // An embedded CMap leaves the kind at PD_ENCKIND_INVALID although encoding() reads the codes
    // properly. The kind alone therefore doesn't tell whether a font has a usable encoding.
    EXPECT_EQ(PD_ENCKIND_INVALID, pFont->m_pdfDesc.encodingKind);
    EXPECT_EQ(0u, pFont->encoding()->bytesPerCode());
    // The literal is split before the last A because a hex escape takes as many hex digits as
    // follow: "\x01A" would be read as one escape.
    std::vector<Code> codes = codesOf(pFont, "A\x80\x01" "A");
    ASSERT_EQ(3u, codes.size());
    EXPECT_EQ(0x41u, codes[0].dwCode);
    EXPECT_EQ(0x8001u, codes[1].dwCode);
    EXPECT_EQ(std::vector<uint16_t>{0xE9}, codes[1].values);
    EXPECT_EQ(0x41u, codes[2].dwCode);
    EXPECT_EQ(34u, reading(pFont)->cidOf(0x41));
    EXPECT_EQ(1001u, reading(pFont)->cidOf(0x8001));
    PD_ADVANCE adv;
    pFont->getAdvance(reinterpret_cast<const uint8_t*>("A"), &adv);
    EXPECT_DOUBLE_EQ(0.25, adv.dx);
    pFont->getAdvance(reinterpret_cast<const uint8_t*>("\x80\x01"), &adv);
    EXPECT_DOUBLE_EQ(0.75, adv.dx);
}

TEST_F(CMapResourceTest, UseCMapChains)
{
    // 13 uses the stream 15, which uses the predefined 90ms-RKSJ-H, and
    // redefines one code; 16 names a predefined CMap by "usecmap".
    std::string strTop = "/WMode 1 def\n1 begincidchar\n<82a0> 5000\nendcidchar\n";
    std::string strMiddle = "1 begincidchar\n<41> 4000\nendcidchar\n";
    std::string strByOperator = "/90ms-RKSJ-H usecmap\n1 begincidchar\n<82a1> 6000\nendcidchar\n";
    std::string strMore = streamObject(13, "/Type /CMap /UseCMap 15 0 R", strTop) +
                          streamObject(15, "/Type /CMap /UseCMap /90ms-RKSJ-H", strMiddle) +
                          streamObject(16, "/Type /CMap", strByOperator);
    // The chain runs from 13 through 15 to the predefined CMap, and the definition nearest to 13
    // wins. Each of the codes checked below is settled at a different level or shows that the
    // lower ones still come through.
    CPD_FONT_TYPE0* pFont = open("/Encoding 13 0 R", "Japan1", "", strMore);
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(5000u, reading(pFont)->cidOf(0x82A0)); // its own
    EXPECT_EQ(4000u, reading(pFont)->cidOf(0x41));   // the middle stream's
    // Neither stream defines this code. The predefined range starts at 0x829F with CID 842, so
    // 0x82A1 is 842 + 2 = 844.
    EXPECT_EQ(844u, reading(pFont)->cidOf(0x82A1));  // the predefined CMap's
    EXPECT_EQ(343u, reading(pFont)->cidOf(0xB1));
    EXPECT_EQ(0u, pFont->encoding()->bytesPerCode()); // the code space of Shift-JIS
    // The WMode of the top stream wins over the horizontal CMap at the bottom of the chain.
    EXPECT_EQ(1u, pFont->writingMode());

    pFont = open("/Encoding 16 0 R", "Japan1", "", strMore);
    ASSERT_NE(nullptr, pFont);
    // Here the parent is named by the operator inside the stream's data and not by a /UseCMap
    // entry in its dictionary. The stream's own code still wins over it, and the code beside it
    // keeps the predefined CID 843.
    EXPECT_EQ(6000u, reading(pFont)->cidOf(0x82A1));
    EXPECT_EQ(843u, reading(pFont)->cidOf(0x82A0));
    EXPECT_EQ(0u, pFont->writingMode());
}

TEST_F(CMapResourceTest, CMapStreamsThatCannotBeReadFallBackOnTheIdentity)
{
    // These ranges are well formed and give CID 7 to one-byte codes only. Where a case uses them,
    // it is the parent that makes the CMap unreadable, and a reading that used them anyway could
    // not pass the two-byte identity checks below.
    std::string strRanges = "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n1 begincidrange\n<00> <FF> 7\n"
                            "endcidrange\n";
    struct Case
    {
        const char* szWhat;
        std::string strMore;
    } cases[] = {
        // A chain that comes back to itself ends at the depth bound.
        {"loop", streamObject(13, "/UseCMap 15 0 R", strRanges) + streamObject(15, "/UseCMap 13 0 R", strRanges)},
        {"missing predefined CMap", streamObject(13, "/UseCMap /NoSuch-H", strRanges)},
        {"parse error", streamObject(13, "", "1 begincodespacerange\n<00> <FFFF>\nendcodespacerange\n")},
        {"no CID ranges", streamObject(13, "", "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n")},
    };
    for (const Case& c : cases) {
        CPD_FONT_TYPE0* pFont = open("/Encoding 13 0 R", "Japan1", "", c.strMore);
        ASSERT_NE(nullptr, pFont) << c.szWhat;
        ASSERT_NE(nullptr, pFont->encoding()) << c.szWhat;
        EXPECT_EQ(2u, pFont->encoding()->bytesPerCode()) << c.szWhat;
        // Under the identity a code is its own CID, so an arbitrary two-byte value is enough to
        // tell it from the ranges above.
        EXPECT_EQ(0x1234u, reading(pFont)->cidOf(0x1234)) << c.szWhat;
    }
}

TEST_F(CMapResourceTest, TrueTypeProgramAnswersWithoutToUnicode)
{
    std::string strProgram = liberation("LiberationSans-Regular.ttf");
    if (strProgram.empty())
        GTEST_SKIP() << "no Liberation Sans";
    // The glyphs of A, B and alpha in the program itself.
    FT_Library library = pdFreeTypeLibrary();
    FT_Face face = nullptr;
    // FreeType reads the face from the caller's memory without copying it, so strProgram has to
    // stay alive and unchanged until FT_Done_Face().
    ASSERT_EQ(0, FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(strProgram.data()),
                                    FT_Long(strProgram.size()), 0, &face));
    uint32_t gA = FT_Get_Char_Index(face, 'A'), gB = FT_Get_Char_Index(face, 'B');
    uint32_t gAlpha = FT_Get_Char_Index(face, 0x3B1);
    FT_Done_Face(face);
    // Glyph 0 is the missing glyph. If the program lacked one of these characters, its code below
    // would be 0 and could not be told from the case for the missing glyph.
    ASSERT_NE(0u, gA);
    ASSERT_NE(0u, gB);
    ASSERT_NE(0u, gAlpha);

    std::string strProgramObject = streamObject(14, "", strProgram);
    // Identity: the CID is the glyph.
    CPD_FONT_TYPE0* pFont = open("/Encoding /Identity-H", "Identity", "", strProgramObject, "/FontFile2 14 0 R");
    ASSERT_NE(nullptr, pFont);
    ASSERT_EQ(PD_FONTKIND_CIDTYPE2, pFont->m_pDescendant->m_nKind);
    // Each glyph number becomes a two-byte code, high byte first. The two zeros at the end are the
    // code of glyph 0.
    std::string strCodes{char(gA >> 8), char(gA & 0xFF), char(gAlpha >> 8), char(gAlpha & 0xFF), 0, 0};
    std::vector<Code> codes = codesOf(pFont, strCodes);
    ASSERT_EQ(3u, codes.size());
    EXPECT_EQ(A, codes[0].values);
    EXPECT_EQ(std::vector<uint16_t>{0x3B1}, codes[1].values);
    EXPECT_EQ(std::vector<uint16_t>{0}, codes[2].values); // glyph 0: no character, the code's own value

    // Through a CIDToGIDMap: CID 1 shows the glyph of B.
    std::string strMap{0, 0, char(gB >> 8), char(gB & 0xFF)};
    // The map holds two bytes for each CID: bytes 0 and 1 send CID 0 to glyph 0, bytes 2 and 3
    // send CID 1 to gB. The code 0001 thus goes to CID 1, then to gB, and the program's own
    // character table leads back to 'B'.
    pFont = open("/Encoding /Identity-H", "Identity", "/CIDToGIDMap 15 0 R",
                 strProgramObject + streamObject(15, "", strMap), "/FontFile2 14 0 R");
    ASSERT_NE(nullptr, pFont);
    codes = codesOf(pFont, std::string("\x00\x01", 2));
    ASSERT_EQ(1u, codes.size());
    EXPECT_EQ(std::vector<uint16_t>{'B'}, codes[0].values);
}

TEST_F(CMapResourceTest, ShiftJisLettersThroughTheExports)
{
    PD_PDF_WRITER w;
    // The hex string holds the same four bytes as the other Shift-JIS tests, but here they pass
    // through a page's content and come out as exported letters.
    addShowingPage(w, "/F1 10 0 R", "BT /F1 12 Tf 100 700 Td <4182A0B1> Tj ET");
    w.addObject(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /90ms-RKSJ-H "
                    "/DescendantFonts [11 0 R] >>");
    // Only CID 264 has a width of its own. The hiragana, CID 843, takes its 1000 from /DW.
    w.addObject(11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 12 0 R /DW 1000 /W [264 [500]] >>");
    w.addObject(12, "<< /Type /FontDescriptor /FontName /Test /Flags 4 >>");
    std::vector<PD_LETTER> letters = firstPageLetters(w.build());
    std::vector<uint16_t> values;
    for (const PD_LETTER& letter : letters)
        values.push_back(letter.wUnicode);
    EXPECT_EQ((std::vector<uint16_t>{0x41, 0x3042, 0xFF71}), values);
    // A advances by half an em, あ by a whole one: 6 and 12 points.
    ASSERT_EQ(3u, letters.size());
    // The positions count 300 to the inch: 6 points are 6 / 72 * 300 = 25, and 12 points are 50.
    EXPECT_NEAR(25.0, double(letters[1].wLeft - letters[0].wLeft), 1.0);
    EXPECT_NEAR(50.0, double(letters[2].wLeft - letters[1].wLeft), 1.0);
}

// ---------------------------------------------------------------------------
// No CMap folder

class NoCMapFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!installedFonts())
            GTEST_SKIP() << "no usable installed TrueType font";
        std::string strTemplate = (fs::temp_directory_path() / "velmor-cmaptrace-XXXXXX").string();
        // The call puts the final name into the string in place of the X's, so m_dir can only be
        // set from it afterwards.
        ASSERT_TRUE(makePrivateDirectory(&strTemplate[0]));
        m_dir = strTemplate;
        std::ofstream(m_dir / "TALLUX.!").flush();
        setTraceDirectoryForTesting((m_dir.string() + "/").c_str());
        // The folder lies inside the directory just made and is never created, so it is missing
        // whatever CMap resources the machine has.
        setCMapFolderForTesting((m_dir / "no-such-folder").string().c_str());
    }
    void TearDown() override
    {
        // Both settings are cleared before the directory goes, so nothing is left pointing into
        // it. The error code keeps a failed removal from throwing, and after a skip m_dir is empty
        // and there is nothing to remove.
        setCMapFolderForTesting(nullptr);
        setTraceDirectoryForTesting(nullptr);
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

TEST_F(NoCMapFolderTest, FontsReadAsBeforeAndTheTraceSaysSoOnce)
{
    ::testing::internal::CaptureStderr();
    FontDoc doc("/F1 10 0 R /F2 20 0 R");
    PD_PDF_WRITER& w = doc.writer();
    // One text serves for both descendants, 11 and 21, which therefore share the descriptor 12 and
    // the Japan1 collection.
    const char* szDescendant = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry "
                               "(Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 12 0 R >>";
    w.addObject(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Sjis /Encoding /90ms-RKSJ-H /DescendantFonts [11 0 R] >>");
    w.addObject(11, szDescendant);
    w.addObject(12, "<< /Type /FontDescriptor /FontName /Test /Flags 4 >>");
    w.addObject(20, "<< /Type /Font /Subtype /Type0 /BaseFont /Ident /Encoding /Identity-H /DescendantFonts [21 0 R] >>");
    w.addObject(21, szDescendant);
    ASSERT_TRUE(doc.open());
    // Both fonts miss the folder: Sjis for its encoding, and both for the Japan1 Unicode values.
    // That gives several chances to report it, while only one report is expected.
    CPD_FONT* pSjis = doc.fontNamed("Sjis");
    CPD_FONT* pIdent = doc.fontNamed("Ident");
    ASSERT_NE(nullptr, pSjis);
    ASSERT_NE(nullptr, pIdent);
    // Two-byte codes read as they stand, and a CID's value is the code itself, as before.
    EXPECT_EQ(2u, pSjis->encoding()->bytesPerCode());
    std::vector<Code> codes = codesOf(pSjis, "A\x82\xA0\xB1");
    // The four bytes fall into two codes, 4182 and A0B1, where the real CMap would give three.
    ASSERT_EQ(2u, codes.size());
    EXPECT_EQ(0x4182u, codes[0].dwCode);
    EXPECT_EQ(std::vector<uint16_t>{0x4182}, codes[0].values);
    codes = codesOf(pIdent, "\x03\x4B");
    ASSERT_EQ(1u, codes.size());
    // 0x034B is CID 843. With the resources it has the value 0x3042; here the code itself stays as
    // the value.
    EXPECT_EQ(std::vector<uint16_t>{0x034B}, codes[0].values);
    EXPECT_EQ(0u, static_cast<CPD_FONT_TYPE0*>(pSjis)->writingMode());
    // Taken only after the codes have been read, so that a message from the late lookup of Unicode
    // values is caught as well as one from opening the fonts.
    std::string strTrace = ::testing::internal::GetCapturedStderr();
    size_t nFirst = strTrace.find("PD_CMAP folder");
    ASSERT_NE(std::string::npos, nFirst) << strTrace;
    // Searching again from just past the first match finds any second report, and the whole trace
    // is printed if there is one.
    EXPECT_EQ(std::string::npos, strTrace.find("PD_CMAP folder", nFirst + 1)) << strTrace;
}
