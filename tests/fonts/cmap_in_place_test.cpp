// The CMap blocks read their hex strings and integers in place from the bytes
// a source holds, and hand everything else to the general parser. Read from a
// source that holds nothing, every operand goes the general way: each CMap
// here must read the same both ways, to the entries, the codes and the
// result, whether it is well formed or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fonts/pd_cid_cmap.h"
#include "fonts/pd_cmap.h"
#include "objects/pd_byte_source.h"

namespace {

// What a ToUnicode reading gives: the result, then each entry's code and units.
std::vector<uint32_t> toUnicodeReading(const std::string& strText, bool bInPlace)
{
    PD_TOUNICODE_MAP map;
    bool bOk = readCMap(new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size()), bInPlace), &map);
    std::vector<uint32_t> reading{bOk ? 1u : 0u, map.count()};
    for (uint32_t i = 0; i < map.count(); ++i) {
        const PD_TOUNICODE_ENTRY* pEntry = map.at(i);
        reading.push_back(pEntry->wCode);
        const uint16_t* pwUnits = map.units(*pEntry);
        reading.insert(reading.end(), pwUnits, pwUnits + map.unitCount(*pEntry));
        reading.push_back(0xFFFFFFFFu);
    }
    return reading;
}

// What a code reading gives: the result, the name usecmap gave, the writing
// mode, and the length and CID of the one- and two-byte codes below 0x300
// and of the two-byte codes from 0x8100 to 0x81FF.
std::vector<uint32_t> codeReading(const std::string& strText, bool bInPlace, std::string* pstrUse)
{
    PD_CID_CMAP cmap;
    bool bOk = readCidCMap(new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size()), bInPlace), &cmap,
                           pstrUse);
    cmap.finish();
    std::vector<uint32_t> reading{bOk ? 1u : 0u, cmap.usable() ? 1u : 0u, cmap.wMode(), cmap.maxCodeBytes()};
    for (uint32_t dwCode = 0; dwCode < 0x300; ++dwCode) {
        const uint8_t abCode[2] = {uint8_t(dwCode >> 8), uint8_t(dwCode)};
        reading.push_back(cmap.codeLength(abCode, 2));
        reading.push_back(cmap.cid(dwCode & 0xFF, 1));
        reading.push_back(cmap.cid(dwCode, 2));
        reading.push_back(cmap.cid(0x8100 | (dwCode & 0xFF), 2));
    }
    return reading;
}

struct IN_PLACE_CASE {
    const char* szWhat;
    std::string strText;
};

class CMapInPlace : public ::testing::TestWithParam<IN_PLACE_CASE> {
};

TEST_P(CMapInPlace, ReadsAsTheGeneralParser)
{
    const IN_PLACE_CASE& c = GetParam();
    EXPECT_EQ(toUnicodeReading(c.strText, true), toUnicodeReading(c.strText, false)) << c.szWhat;
    std::string strUseInPlace, strUse;
    EXPECT_EQ(codeReading(c.strText, true, &strUseInPlace), codeReading(c.strText, false, &strUse)) << c.szWhat;
    EXPECT_EQ(strUseInPlace, strUse) << c.szWhat;
}

const std::string CODE_SPACE = "2 begincodespacerange <00> <80> <8140> <FFFF> endcodespacerange\n";

const IN_PLACE_CASE IN_PLACE_CASES[] = {
    {"plain blocks", CODE_SPACE + "2 beginbfchar <01> <0041> <0102> <00660066> endbfchar\n"
                                  "2 beginbfrange <10> <14> <0061> <8140> <8142> <3042> endbfrange\n"
                                  "2 begincidrange <20> <7E> 1 <8140> <817E> 633 endcidrange\n"
                                  "1 begincidchar <8150> 7000 endcidchar\n"
                                  "1 beginnotdefrange <00> <1F> 1 endnotdefrange\n"},
    {"a range block mixing the in-place and the general forms",
     "4 beginbfrange <01> <03> [<0041> <0042> <0043>] <10> <12> <0061>\n"
     "(\\040) <0021> <0030> <0001> <0002> [(ab) <0063>] endbfrange\n"
     "3 begincidrange <20> <21> 1 (\\060) <0031> 2 <40> <41> 3.0 endcidrange\n"},
    {"hex strings with white space, a comment or an odd digit inside",
     CODE_SPACE + "5 beginbfchar <0 1> <00\n41> <02>\t<00\r\n42> <03> <00\f43> <04> <00%x\n44> <05> <041> endbfchar\n"
                  "3 begincidchar < 8140 > 1 <81\t41> 2 <8 1 4 2> 3 endcidchar\n"},
    {"white space or a comment right after the opening bracket",
     "3 beginbfchar < 01> <0041> <\n02> <0042> <%c\n03> <0043> endbfchar\n"},
    {"a bad hex digit", "2 beginbfchar <01> <0041> <0x02> <0042> endbfchar\n"},
    {"a dictionary in place of a code", "2 beginbfchar <01> <0041> << /A 1 >> <0042> endbfchar\n"},
    {"names, null, booleans and keywords as operands",
     "1 beginbfchar /A <0041> endbfchar 1 beginbfchar null <0041> endbfchar\n"
     "1 begincidchar <01> true endcidchar 1 begincidchar <02> def endcidchar\n"},
    {"integers of every form", "6 begincidchar <01> 007 <02> +5 <03> -1 <04> 99999999999999999999 <05> 1.5 "
                               "<06> 2147483648 endcidchar\n"},
    {"a number glued to the next token", "2 begincidrange <01> <02> 5<03> <04> 6 endcidrange\n"},
    {"a block announcing more entries than it has",
     "3 beginbfchar <01> <0041> endbfchar\n3 begincidrange <01> <02> 1 endcidrange\n"},
    {"a block cut short inside a string", "2 beginbfchar <01> <0041> <02> <004"},
    {"a block cut short after a code", "2 beginbfchar <01> <0041> <02>"},
    {"a block cut short inside a number", "2 begincidchar <01> 1 <02> 12"},
    {"a block cut short after the opening bracket", "1 beginbfchar <01> <"},
    {"a hex string longer than the room for one read in place",
     "2 beginbfchar <01> <" + std::string(600, '4') + "> <02> <" + std::string(512, '5') + "> endbfchar\n"
     "1 beginbfrange <10> <11> <" + std::string(514, '6') + "> endbfrange\n"},
    {"the writing mode and usecmap around the blocks",
     "/WMode 1 def /Base usecmap " + CODE_SPACE + "1 begincidrange <8140> <8150> 100 endcidrange\n"},
};

INSTANTIATE_TEST_SUITE_P(Blocks, CMapInPlace, ::testing::ValuesIn(IN_PLACE_CASES));

// Resource files are larger than any window of the general sources: entries
// by the thousand, and their last token right at the end of the data.
TEST(CMapInPlace, ManyEntriesUpToTheLastByte)
{
    std::string strText = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    for (uint32_t nBlock = 0; nBlock < 40; ++nBlock) {
        strText += "100 begincidrange\n";
        for (uint32_t i = 0; i < 100; ++i) {
            char acEntry[64];
            uint32_t dwCode = nBlock * 400 + i * 4;
            std::snprintf(acEntry, sizeof acEntry, "<%04x> <%04X> %u\n", dwCode, dwCode + 2, dwCode / 3 + 1);
            strText += acEntry;
        }
        strText += "endcidrange\n";
    }
    strText += "1 begincidchar <0001> 4";
    std::string strUseInPlace, strUse;
    std::vector<uint32_t> reading = codeReading(strText, true, &strUseInPlace);
    EXPECT_EQ(reading, codeReading(strText, false, &strUse));
    EXPECT_EQ(reading[0], 0u); // the last entry has no end: an error, as before
    EXPECT_EQ(toUnicodeReading(strText, true), toUnicodeReading(strText, false));
}

} // namespace
