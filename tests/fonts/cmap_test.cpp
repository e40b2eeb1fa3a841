/*
 * Checks how CMap text becomes a map from 16-bit codes to strings of 16-bit units, and how that
 * map orders, finds and stores its entries. The CMap tests wrap a string in a memory source and
 * either read it in one go with readCMap or step a parser with processCommand, while the map tests
 * call addMapping directly. The map is then read back through count, at, findMapping and units. A
 * table of small inputs covers the grammar and its errors, a recording subclass shows which
 * operations the parser calls, and larger runs press on limits, ordering and random input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fonts/pd_cmap.h"
#include "objects/pd_obj.h"
#include "objects/pd_parser.h"

namespace {

typedef std::vector<uint16_t> UNITS;

// Parses szText (kept alive by the caller's string) into pMap.
bool runCMap(const std::string& text, PD_TOUNICODE_MAP* pMap)
{
    return readCMap(new CPD_MEMORY_SOURCE(text.data(), static_cast<uint32_t>(text.size())), pMap);
}

// An entry without units gives an empty vector, while a missing entry gives the one unit 0xDEAD,
// so the two stay apart: after <0005> <> code 5 yields {}, not kNone. No expected text may
// therefore be the single unit 0xDEAD.
UNITS unitsOf(const PD_TOUNICODE_MAP& map, uint16_t wCode)
{
    const PD_TOUNICODE_ENTRY* pEntry = map.findMapping(wCode);
    if (pEntry == nullptr)
        return UNITS{0xDEAD}; // no mapping at all
    EXPECT_EQ(pEntry->wCode, wCode);
    const uint16_t* pwUnits = map.units(*pEntry);
    uint32_t dwCount = map.unitCount(*pEntry);
    // The terminator sits one past the counted units, so an entry without units still needs a
    // readable pointer from units().
    EXPECT_EQ(pwUnits[dwCount], 0);
    return UNITS(pwUnits, pwUnits + dwCount);
}

// Must stay equal to what unitsOf returns for a missing entry, or the checks for absent codes
// would fail.
const UNITS kNone{0xDEAD};

struct MAPPING
{
    uint16_t wCode;
    UNITS units;
};

// One row of the table below. dwEntries catches surplus entries, since expected names only the
// codes worth a look and may even be empty.
struct CASE
{
    const char* szWhat;
    const char* szCMap;
    bool bOk;                       // readCMap's result
    uint32_t dwEntries;             // entries in the map afterwards
    std::vector<MAPPING> expected;  // kNone: the code must have no entry
};

class CMapCases : public ::testing::TestWithParam<CASE>
{
};

// The contents are checked after a failed parse as well, because entries added before the error
// stay: the row with a count of 2 and one pair returns false but leaves code 0x41 mapped.
TEST_P(CMapCases, Maps)
{
    const CASE& c = GetParam();
    PD_TOUNICODE_MAP map;
    EXPECT_EQ(runCMap(c.szCMap, &map), c.bOk) << c.szWhat;
    EXPECT_EQ(map.count(), c.dwEntries) << c.szWhat;
    for (const MAPPING& m : c.expected)
        EXPECT_EQ(unitsOf(map, m.wCode), m.units) << c.szWhat << " code " << m.wCode;
}

// In a range, each code after the low one adds one to the destination's last byte, without a
// carry: <0010> <0012> <00FF> gives 0x00FF, 0x0000, 0x0001. Units are made from byte pairs, so for
// <004142> the step falls on the unpaired third byte and all three codes keep 0x41. An array
// supplies one string per code, and the shorter of array and range sets how many are mapped: two
// strings for 0x10 to 0x20 map only 0x10 and 0x11. It is read from its end, so in [<0061> 5
// <0063>] code 3 is stored before the 5 stops the parse.
const CASE kCases[] = {
    {"bfchar two-byte codes", "1 beginbfchar <0041> <0061> endbfchar", true, 1,
     {{0x41, {0x61}}, {0x42, kNone}, {0x4100, kNone}}},
    {"one-byte source, two units", "1 beginbfchar <41> <00410042> endbfchar", true, 1, {{0x41, {0x41, 0x42}}}},
    {"four-byte source uses its first two bytes", "1 beginbfchar <00410042> <0061> endbfchar", true, 1,
     {{0x0041, {0x61}}, {0x0042, kNone}}},
    {"ligature fi as two values", "1 beginbfchar <0001> <00660069> endbfchar", true, 1, {{0x0001, {0x66, 0x69}}}},
    {"literal string codes", "2 beginbfchar (\\000A) (\\000b) (B) <0043> endbfchar", true, 2,
     {{0x0041, {0x62}}, {0x42, {0x43}}}},
    {"empty source is code 0, empty destination no units", "2 beginbfchar <> <0041> <0005> <> endbfchar", true, 2,
     {{0, {0x41}}, {5, {}}}},
    {"odd destination byte is dropped", "1 beginbfchar <0007> <004142> endbfchar", true, 1, {{7, {0x41}}}},
    {"bfrange with a string", "1 beginbfrange <0020> <0022> <0041> endbfrange", true, 3,
     {{0x1F, kNone}, {0x20, {0x41}}, {0x21, {0x42}}, {0x22, {0x43}}, {0x23, kNone}}},
    {"bfrange 3 to 5", "1 beginbfrange <0003> <0005> <0041> endbfrange", true, 3,
     {{3, {0x41}}, {4, {0x42}}, {5, {0x43}}}},
    {"bfrange crossing a byte boundary of the codes", "1 beginbfrange <00FE> <0101> <0061> endbfrange", true, 4,
     {{0xFE, {0x61}}, {0xFF, {0x62}}, {0x100, {0x63}}, {0x101, {0x64}}}},
    {"destination's last byte wraps within the byte", "1 beginbfrange <0010> <0012> <00FF> endbfrange", true, 3,
     {{0x10, {0x00FF}}, {0x11, {0x0000}}, {0x12, {0x0001}}}},
    {"only the last unit steps", "1 beginbfrange <0005> <0006> <00660066> endbfrange", true, 2,
     {{5, {0x66, 0x66}}, {6, {0x66, 0x67}}}},
    {"odd destination steps its dropped byte", "1 beginbfrange <0001> <0003> <004142> endbfrange", true, 3,
     {{1, {0x41}}, {2, {0x41}}, {3, {0x41}}}},
    {"range up to FFFF ends", "1 beginbfrange <FFFE> <FFFF> <0041> endbfrange", true, 2,
     {{0xFFFE, {0x41}}, {0xFFFF, {0x42}}}},
    {"low above high maps nothing", "1 beginbfrange <0005> <0003> <0041> endbfrange", true, 0, {{4, kNone}}},
    {"array destination", "1 beginbfrange <0003> <0005> [<0041> <0042> <00660069>] endbfrange", true, 3,
     {{3, {0x41}}, {4, {0x42}}, {5, {0x66, 0x69}}}},
    {"array shorter than the range", "1 beginbfrange <0010> <0020> [<0061> <0062>] endbfrange", true, 2,
     {{0x10, {0x61}}, {0x11, {0x62}}, {0x12, kNone}}},
    {"array longer than the range", "1 beginbfrange <0030> <0031> [<61> <0062> <0063>] endbfrange", true, 2,
     {{0x30, {}}, {0x31, {0x62}}, {0x32, kNone}}},
    {"empty array", "1 beginbfrange <0030> <0031> [] endbfrange", true, 0, {{0x30, kNone}}},
    {"several blocks", "2 beginbfchar <01> <0041> <02> <0042> endbfchar\n1 beginbfrange <10> <11> <0061> endbfrange\n"
                        "1 beginbfchar <03> <0043> endbfchar",
     true, 5, {{1, {0x41}}, {2, {0x42}}, {3, {0x43}}, {0x10, {0x61}}, {0x11, {0x62}}}},
    {"block count is the top operand", "7 1 beginbfchar <01> <0041> endbfchar <02> <0042>", true, 1,
     {{1, {0x41}}, {2, kNone}}},
    {"zero count reads no entries", "0 beginbfchar <01> <0041> endbfchar", true, 0, {{1, kNone}}},
    {"negative count reads no entries", "-3 beginbfchar <01> <0041> endbfchar", true, 0, {{1, kNone}}},
    {"count that is no integer reads no entries", "/x beginbfchar <01> <0041> endbfchar", true, 0, {{1, kNone}}},
    {"no count reads no entries", "beginbfchar <01> <0041> endbfchar", true, 0, {{1, kNone}}},
    {"other blocks change nothing",
     "/Adobe-Identity-UCS usecmap 1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
     "1 begincidrange <0000> <00FF> 0 endcidrange 1 begincidchar <0041> 5 endcidchar\n"
     "1 beginnotdefrange <00> <1F> 1 endnotdefrange 1 beginnotdefchar <20> 1 endnotdefchar /F1 usefont",
     true, 0, {{0, kNone}, {0x41, kNone}}},
    {"block short of its count", "2 beginbfchar <0041> <0061> endbfchar <0042> <0062>", false, 1,
     {{0x41, {0x61}}, {0x42, kNone}}},
    {"range block short of its count", "2 beginbfrange <0041> <0042> <0061> endbfrange", false, 2,
     {{0x41, {0x61}}, {0x42, {0x62}}}},
    {"truncated entry", "1 beginbfchar <0041>", false, 0, {{0x41, kNone}}},
    {"truncated hex string", "1 beginbfchar <0041> <00", false, 0, {{0x41, kNone}}},
    {"source that is no string", "2 beginbfchar 65 <0061> <0042> <0062> endbfchar", false, 0, {{0x42, kNone}}},
    {"destination that is a name", "1 beginbfchar <0041> /A endbfchar", false, 0, {{0x41, kNone}}},
    {"bfchar destination array", "1 beginbfchar <0041> [<0061>] endbfchar", false, 0, {{0x41, kNone}}},
    {"bfrange destination number", "1 beginbfrange <0041> <0042> 97 endbfrange", false, 0, {{0x41, kNone}}},
    {"bfrange high that is no string", "1 beginbfrange <0041> 66 <0061> endbfrange", false, 0, {{0x41, kNone}}},
    {"array with a non-string, later elements kept", "1 beginbfrange <01> <03> [<0061> 5 <0063>] endbfrange", false, 1,
     {{3, {0x63}}, {2, kNone}, {1, kNone}}},
    {"null in a block", "1 beginbfchar <0041> null endbfchar", false, 0, {}},
    {"absurd count ends with the data", "2147483647 beginbfchar <0041> <0061>", false, 1, {{0x41, {0x61}}}},
    {"empty data", "", true, 0, {}},
    {"only white space and comments", "  \n% begincmap\n\t ", true, 0, {}},
    {"a stray delimiter ends the map", "1 beginbfchar <01> <0041> endbfchar ) 1 beginbfchar <02> <0042> endbfchar",
     true, 1, {{1, {0x41}}, {2, kNone}}},
};

INSTANTIATE_TEST_SUITE_P(Blocks, CMapCases, ::testing::ValuesIn(kCases));

TEST(CMap, ATypicalToUnicodeStream)
{
    // The bfchar block gives three entries, the range 0x44 to 0x46 three more and the array two,
    // which makes the 8 below. The operators around the blocks must add nothing.
    const std::string text =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
        "3 beginbfchar\n<0003> <0020>\n<0011> <0048>\n<0024> <FB01>\nendbfchar\n"
        "2 beginbfrange\n<0044> <0046> <0061>\n<0050> <0051> [<00660069> <D83DDE00>]\nendbfrange\n"
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\nend\n";
    PD_TOUNICODE_MAP map;
    ASSERT_TRUE(runCMap(text, &map));
    EXPECT_EQ(map.count(), 8u);
    EXPECT_EQ(unitsOf(map, 0x03), UNITS{0x20});
    EXPECT_EQ(unitsOf(map, 0x11), UNITS{0x48});
    EXPECT_EQ(unitsOf(map, 0x24), UNITS{0xFB01});
    EXPECT_EQ(unitsOf(map, 0x46), UNITS{0x63});
    EXPECT_EQ(unitsOf(map, 0x50), (UNITS{0x66, 0x69}));
    // A character beyond 16 bits stays as its two surrogate units; the map does not join D83D DE00
    // into U+1F600.
    EXPECT_EQ(unitsOf(map, 0x51), (UNITS{0xD83D, 0xDE00}));
    EXPECT_EQ(unitsOf(map, 0x04), kNone);
    for (uint32_t i = 1; i < map.count(); ++i)
        EXPECT_LT(map.at(i - 1)->wCode, map.at(i)->wCode);
}

TEST(CMap, ProcessCommandSteps)
{
    // A 40-byte keyword comes in a 32-byte and an 8-byte piece, each ignored.
    const std::string text = "1 beginbfchar <01> <0041> endbfchar " + std::string(40, 'x') + " begincmap";
    PD_TOUNICODE_MAP map;
    CPD_CMAP_PARSER parser(new CPD_MEMORY_SOURCE(text.data(), static_cast<uint32_t>(text.size())), &map);
    std::vector<int32_t> results;
    for (int i = 0; i < 10; ++i)
    {
        results.push_back(parser.processCommand());
        if (results.back() <= 0)
            break;
    }
    // One step runs through the operands up to and including the next keyword. The five are the
    // beginbfchar block with its entry, endbfchar, the 32-byte piece, the 8-byte piece and
    // begincmap; the 0 is the end of the data.
    EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(map.count(), 1u);
    // After the end, it stays at the end.
    EXPECT_EQ(parser.processCommand(), 0);
}

TEST(CMap, LongKeywordPiecesAreReadSeparately)
{
    // The second 32-byte piece of a long keyword is itself an operator name.
    const std::string text = "1 beginbfchar <01> <0041> endbfchar " + std::string(32, 'x') + "endbfchar";
    PD_TOUNICODE_MAP map;
    CPD_CMAP_PARSER parser(new CPD_MEMORY_SOURCE(text.data(), static_cast<uint32_t>(text.size())), &map);
    int nSteps = 0;
    while (parser.processCommand() > 0)
        ++nSteps;
    // The block, endbfchar, the run of 32 x and the endbfchar behind it. If the long keyword were
    // taken as a whole, there would be only three steps.
    EXPECT_EQ(nSteps, 4);
}

// Records what the parser hands to its operations.
class RECORDING_PARSER : public CPD_CMAP_PARSER
{
public:
    RECORDING_PARSER(PD_BYTE_SOURCE* pSource, PD_TOUNICODE_MAP* pMap) : CPD_CMAP_PARSER(pSource, pMap) {}
    bool begincodespacerange() override
    {
        m_calls += "codespace;";
        return true;
    }
    bool usecmap() override
    {
        m_calls += "usecmap;";
        return !m_bFailUsecmap;
    }
    // Notes the call and then lets the base do the work, so the map still fills. For an array the
    // base calls the virtual bfchar once per element, so those calls land in the override below
    // and follow the range in m_calls.
    bool bfrange(uint16_t wLow, uint16_t wHigh, CPD_OBJ* pDestination) override
    {
        m_calls += "range " + std::to_string(wLow) + "-" + std::to_string(wHigh) + ";";
        return CPD_CMAP_PARSER::bfrange(wLow, wHigh, pDestination);
    }
    bool bfchar(uint16_t wCode, uint16_t* pwUnits, uint32_t dwCount) override
    {
        // Code, an x and the number of units: code 5 with one unit is noted as "char 5x1;".
        m_calls += "char " + std::to_string(wCode) + "x" + std::to_string(dwCount) + ";";
        return CPD_CMAP_PARSER::bfchar(wCode, pwUnits, dwCount);
    }
    std::string m_calls;
    bool m_bFailUsecmap = false;
};

TEST(CMap, OperationsAreCalledPerEntry)
{
    const std::string text = "1 begincodespacerange <00> <FF> endcodespacerange /X usecmap\n"
                             "1 beginbfrange <0003> <0005> [<0041> <0042> <0043>] endbfrange";
    PD_TOUNICODE_MAP map;
    RECORDING_PARSER parser(new CPD_MEMORY_SOURCE(text.data(), static_cast<uint32_t>(text.size())), &map);
    while (parser.processCommand() > 0)
    {
    }
    // Array destinations are added from the last position down to the first.
    EXPECT_EQ(parser.m_calls, "codespace;usecmap;range 3-5;char 5x1;char 4x1;char 3x1;");
}

TEST(CMap, AnOperationThatFailsIsAnError)
{
    const std::string text = "/X usecmap 1 beginbfchar <01> <0041> endbfchar";
    PD_TOUNICODE_MAP map;
    RECORDING_PARSER parser(new CPD_MEMORY_SOURCE(text.data(), static_cast<uint32_t>(text.size())), &map);
    parser.m_bFailUsecmap = true;
    // The first step already reaches usecmap, since the name /X before it is only an operand and
    // ends no step.
    EXPECT_EQ(parser.processCommand(), -1);
}

TEST(CMap, HugeRangesStopAtTheMapsLimits)
{
    // Each range maps every 16-bit code to a 256-unit string: far more than
    // any font has. The map refuses to grow past its limit and the parse
    // ends with an error instead of taking gigabytes.
    std::string text = "16 beginbfrange\n";
    // 1024 hex digits are 512 bytes, or 256 units. One range asks for 65,536 * 256 = 16,777,216
    // units, and all sixteen for 268,435,456.
    for (int i = 0; i < 16; ++i)
        text += "<0000> <FFFF> <" + std::string(1024, '4') + ">\n";
    text += "endbfrange\n";
    PD_TOUNICODE_MAP map;
    EXPECT_FALSE(runCMap(text, &map));
    EXPECT_GT(map.count(), 0u);
    EXPECT_LE(static_cast<uint64_t>(map.count()) * 256, static_cast<uint64_t>(PD_TOUNICODE_MAP::MAX_TOTAL_UNITS));
    EXPECT_EQ(unitsOf(map, 0).size(), 256u);
}

TEST(CMap, ManyFullRangesStopAtTheEntryLimit)
{
    std::string text = "40 beginbfrange\n";
    // Forty full ranges ask for 40 * 65,536 = 2,621,440 entries of one unit each, so here the
    // number of entries runs out rather than the units.
    for (int i = 0; i < 40; ++i)
        text += "<0000> <FFFF> <0041>\n";
    text += "endbfrange\n";
    PD_TOUNICODE_MAP map;
    EXPECT_FALSE(runCMap(text, &map));
    EXPECT_EQ(map.count(), static_cast<uint32_t>(PD_TOUNICODE_MAP::MAX_ENTRIES));
    EXPECT_NE(map.findMapping(0xFFFF), nullptr);
}

TEST(ToUnicodeMap, EntriesInCodeOrderWhateverTheInsertionOrder)
{
    PD_TOUNICODE_MAP map;
    // Descending codes: the worst order for keeping a sorted array on insertion.
    for (uint32_t c = 0xFFFF + 1; c > 0; --c)
    {
        // The counter is 32 bits wide and one ahead of the code, because 0x10000 does not fit in
        // 16 bits. The code doubles as its own unit, so a mixed-up entry shows.
        uint16_t w = static_cast<uint16_t>(c - 1);
        ASSERT_TRUE(map.addMapping(w, &w, 1));
    }
    ASSERT_EQ(map.count(), 0x10000u);
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
    {
        const PD_TOUNICODE_ENTRY* pEntry = map.findMapping(static_cast<uint16_t>(c));
        ASSERT_NE(pEntry, nullptr) << c;
        ASSERT_EQ(map.units(*pEntry)[0], c);
        // With every code mapped exactly once, a code is also its position, so both ways in must
        // reach the same entry.
        ASSERT_EQ(map.at(c), pEntry);
    }
    EXPECT_EQ(map.at(0x10000), nullptr);
}

TEST(ToUnicodeMap, SingleByteCodesBeyondSixteenBitsOfEntriesAreStillFound)
{
    // Code 5 mapped 70,000 times puts every later single-byte code's entry
    // past what the first-byte index holds: those are found by the search.
    PD_TOUNICODE_MAP map;
    for (uint32_t i = 0; i < 70000; ++i) {
        // Units cycle through 4,096 values from 0x100. The last one added, for i = 69,999, is
        // 0x100 + 367 = 0x26F, which is what the lookup of code 5 has to return.
        uint16_t w = static_cast<uint16_t>(0x100 + i % 0x1000);
        ASSERT_TRUE(map.addMapping(5, &w, 1));
    }
    const uint16_t x = 'x', y = 'y';
    // In code order this lands at position 70,000, behind all entries of code 5 and above 65,535,
    // the most a 16-bit index could hold.
    ASSERT_TRUE(map.addMapping(200, &x, 1));
    ASSERT_TRUE(map.addMapping(0x1234, &y, 1));
    const PD_TOUNICODE_ENTRY* p200 = map.findMapping(200);
    ASSERT_NE(p200, nullptr);
    EXPECT_EQ(map.units(*p200)[0], 'x');
    const PD_TOUNICODE_ENTRY* p5 = map.findMapping(5);
    ASSERT_NE(p5, nullptr);
    EXPECT_EQ(map.units(*p5)[0], 0x100 + 69999 % 0x1000); // the latest mapping
    EXPECT_EQ(map.findMapping(201), nullptr);
    EXPECT_EQ(map.findMapping(4), nullptr);
    ASSERT_NE(map.findMapping(0x1234), nullptr);
}

TEST(ToUnicodeMap, ACodeMappedTwiceKeepsBothLaterInFront)
{
    PD_TOUNICODE_MAP map;
    const uint16_t a = 'a', b = 'b', c = 'c', x = 'x';
    map.addMapping(5, &a, 1);
    map.addMapping(9, &x, 1);
    map.addMapping(5, &b, 1);
    EXPECT_EQ(map.units(*map.findMapping(5))[0], 'b');
    map.addMapping(5, &c, 1);
    map.addMapping(1, &x, 1);
    ASSERT_EQ(map.count(), 5u);
    // The order is now 1, then 5 with c, b, a, then 9: codes rise, and within one code the latest
    // addition comes first. Nothing is replaced, hence five entries.
    EXPECT_EQ(map.at(0)->wCode, 1);
    EXPECT_EQ(map.units(*map.at(1))[0], 'c');
    EXPECT_EQ(map.units(*map.at(2))[0], 'b');
    EXPECT_EQ(map.units(*map.at(3))[0], 'a');
    EXPECT_EQ(map.at(4)->wCode, 9);
    EXPECT_EQ(map.units(*map.findMapping(5))[0], 'c');
    EXPECT_EQ(map.findMapping(6), nullptr);
}

TEST(ToUnicodeMap, EntriesAddedAfterALookupJoinInFrontOfEqualCodes)
{
    // Runs of codes added between lookups: ascending ones (a CMap's bfrange
    // blocks after its bfchar blocks) that meet codes already there, and runs
    // that repeat or go down. Whatever the run, at() gives the codes in order
    // and, for each code, its mappings latest first.
    std::mt19937 rng(7);
    for (int nTrial = 0; nTrial < 200; ++nTrial)
    {
        PD_TOUNICODE_MAP map;
        std::vector<std::pair<uint16_t, uint16_t>> added; // code, and the unit: the order it was added in
        for (int nRun = 0; nRun < 4; ++nRun)
        {
            uint32_t nLength = 1 + rng() % 40;
            uint16_t wCode = static_cast<uint16_t>(rng() % 64);
            uint32_t nShape = rng() % 3; // ascending, ascending with repeats, random
            for (uint32_t i = 0; i < nLength; ++i)
            {
                // The running index is unique, so it tells apart mappings of the same code and
                // shows which came later. At most 4 * 40 = 160 are added, well inside 16 bits.
                uint16_t wUnit = static_cast<uint16_t>(added.size());
                ASSERT_TRUE(map.addMapping(wCode, &wUnit, 1));
                added.emplace_back(wCode, wUnit);
                // Shape 0 moves on by 1 to 3 and never repeats a code within the run, shape 1
                // moves by 0 or 1, and shape 2 jumps anywhere in 0 to 63, also backwards.
                wCode = nShape == 0   ? static_cast<uint16_t>(wCode + 1 + rng() % 3)
                        : nShape == 1 ? static_cast<uint16_t>(wCode + rng() % 2)
                                      : static_cast<uint16_t>(rng() % 64);
            }
            map.findMapping(0); // puts the entries in order
        }
        std::vector<std::pair<uint16_t, uint16_t>> expected = added;
        // Sorts by code, then by index downwards: additions (7, 0), (3, 1), (7, 2) become (3, 1),
        // (7, 2), (7, 0).
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
        ASSERT_EQ(map.count(), expected.size());
        for (uint32_t i = 0; i < map.count(); ++i)
        {
            ASSERT_EQ(map.at(i)->wCode, expected[i].first) << nTrial << " at " << i;
            ASSERT_EQ(map.units(*map.at(i))[0], expected[i].second) << nTrial << " at " << i;
        }
    }
}

TEST(ToUnicodeMap, UnitsAreCopiedAndTerminated)
{
    PD_TOUNICODE_MAP map;
    uint16_t units[3] = {0x66, 0x66, 0x69};
    ASSERT_TRUE(map.addMapping(0x1F, units, 3));
    // Changes the caller's buffer after the call; the first unit would read 0 below if the map had
    // kept the pointer.
    units[0] = 0;
    // A null pointer is allowed when the count is 0, and the entry still exists, with just a
    // terminator.
    ASSERT_TRUE(map.addMapping(0x20, nullptr, 0));
    EXPECT_EQ(unitsOf(map, 0x1F), (UNITS{0x66, 0x66, 0x69}));
    EXPECT_EQ(unitsOf(map, 0x20), UNITS{});
    EXPECT_EQ(map.units(*map.findMapping(0x20))[0], 0);
}

TEST(ToUnicodeMap, LongTextsKeepTheirUnitsAcrossManyBlocks)
{
    // Texts of 1 to 40 units, far more of them than the first blocks hold,
    // and one longer than any block: each keeps its own units.
    PD_TOUNICODE_MAP map;
    std::vector<uint16_t> units;
    for (uint32_t c = 0; c < 3000; ++c) {
        // Lengths run from 2 to 40 and then start over: c = 38 gives 40, c = 39 gives 2. Units
        // start at 0x100 + c, so neighbouring texts differ and none contains a 0 that could pass
        // for the terminator.
        uint32_t n = 2 + c % 39;
        units.assign(n, 0);
        for (uint32_t k = 0; k < n; ++k)
            units[k] = static_cast<uint16_t>(0x100 + c + k);
        ASSERT_TRUE(map.addMapping(static_cast<uint16_t>(c), units.data(), n));
    }
    std::vector<uint16_t> huge(40000, 0x41);
    ASSERT_TRUE(map.addMapping(5000, huge.data(), static_cast<uint32_t>(huge.size())));
    for (uint32_t c = 0; c < 3000; ++c) {
        uint32_t n = 2 + c % 39;
        UNITS expected;
        for (uint32_t k = 0; k < n; ++k)
            expected.push_back(static_cast<uint16_t>(0x100 + c + k));
        ASSERT_EQ(unitsOf(map, static_cast<uint16_t>(c)), expected) << c;
        ASSERT_EQ(map.units(*map.findMapping(static_cast<uint16_t>(c)))[n], 0) << c;
    }
    EXPECT_EQ(unitsOf(map, 5000), UNITS(huge.begin(), huge.end()));
}

TEST(ToUnicodeMap, EmptyMap)
{
    PD_TOUNICODE_MAP map;
    EXPECT_EQ(map.count(), 0u);
    EXPECT_EQ(map.findMapping(0), nullptr);
    EXPECT_EQ(map.at(0), nullptr);
}

TEST(CMap, RandomTokenSoupAlwaysEnds)
{
    // Hostile CMaps made of the tokens that matter, in random order: every
    // run ends (no hang, no crash) and leaves a map in code order.
    static const char* const kTokens[] = {
        "beginbfchar", "endbfchar", "beginbfrange", "endbfrange", "begincmap", "endcmap", "usecmap",
        "begincodespacerange", "<0041>", "<00>", "<FFFF>", "<0000>", "<>", "<00660069>", "[", "]", "[<0041>",
        "<0041> <0061>", "<0001> <0003> <0041>", "<10> <20> [<61> <62>]", "1", "2", "0", "-1", "65536",
        "2147483647", "/A", "(ab)", "null", "true", "3.5", "R", "0 R", "def", "\n"};
    // Rarer: tokens that end or derail the parse.
    static const char* const kHostile[] = {"(", ")", "<<", ">>", "{", "}", "%c\n", "<zz>", "\\", "<0041", "\xff",
                                           "\x00"};
    uint32_t dwState = 12345;
    // A generator with a fixed start repeats the same runs each time. Unsigned arithmetic wraps by
    // definition, and the upper bits are used because the low bits of such a generator repeat
    // quickly.
    auto next = [&dwState]() {
        dwState = dwState * 1103515245u + 12345u;
        return (dwState >> 16) & 0x7FFF;
    };
    uint32_t dwTotal = 0;
    for (int nRun = 0; nRun < 20000; ++nRun)
    {
        std::string text;
        int nTokens = 1 + next() % 40;
        for (int i = 0; i < nTokens; ++i)
        {
            if (next() % 16 == 0)
                text += kHostile[next() % (sizeof(kHostile) / sizeof(kHostile[0]))];
            else
                text += kTokens[next() % (sizeof(kTokens) / sizeof(kTokens[0]))];
            // About one token in four gets no space behind it, so neighbours can fuse: "1" and "2"
            // become 12.
            if (next() % 4 != 0)
                text += ' ';
        }
        PD_TOUNICODE_MAP map;
        // The result is ignored, as random input may well be refused; what counts is that the call
        // returns and what it leaves in the map. Codes may repeat there, so the order is checked
        // with less-or-equal.
        runCMap(text, &map);
        for (uint32_t i = 1; i < map.count(); ++i)
            ASSERT_LE(map.at(i - 1)->wCode, map.at(i)->wCode) << text;
        dwTotal += map.count();
    }
    EXPECT_GT(dwTotal, 1000u); // the soup does reach the blocks
}

TEST(CMap, SourceCode)
{
    struct
    {
        std::string bytes;
        uint16_t wCode;
    } cases[] = {{"", 0}, {"\x41", 0x41}, {std::string("\x00\x41", 2), 0x41}, {"\x12\x34\x56\x78", 0x1234},
                 {"\xFF\xFE", 0xFFFE}};
    for (auto& c : cases)
    {
        // The first two bytes form the code, high byte first, and the rest is ignored: 12 34 56 78
        // gives 0x1234. A single byte is the code itself, and no bytes give 0.
        CPD_STRING s(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(CPD_CMAP_PARSER::sourceCode(&s), c.wCode);
    }
}

} // namespace
