// Glyph names the glyph list does not hold (uniXXXX, uXXXX, components,
// suffixes), numbered names that restate their codes, and the letters of
// names that give several characters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/font_fixtures.h"
#include "fonts/pd_encoding.h"
#include "fonts/pd_glyph_list.h"
#include "objects/pd_obj.h"

using namespace fontfix;

namespace {

std::vector<uint16_t> textOfName(const char* szName)
{
    uint16_t awUnits[PD_GLYPH_TEXT_MAX];
    uint32_t n = glyphNameText(szName, awUnits);
    return std::vector<uint16_t>(awUnits, awUnits + n);
}

// The units of a code of an encoding: its text, else its one value (none for 0).
std::vector<uint16_t> unitsOf(const PD_ENCODING& enc, uint32_t dwCode)
{
    const uint16_t* p = nullptr;
    uint32_t n = enc.textOf(dwCode, &p);
    if (n)
        return std::vector<uint16_t>(p, p + n);
    uint16_t w = enc.unicodeOf(dwCode);
    return w ? std::vector<uint16_t>{w} : std::vector<uint16_t>{};
}

// An Encoding dictionary whose Differences are given as PDF text.
std::unique_ptr<CPD_DICT> differences(const std::vector<std::pair<int, std::vector<const char*>>>& runs)
{
    std::unique_ptr<CPD_DICT> pDict(new CPD_DICT);
    CPD_ARRAY* pArray = new CPD_ARRAY;
    for (const auto& run : runs) {
        pArray->append(new CPD_INT(run.first));
        for (const char* szName : run.second)
            pArray->append(new CPD_NAME(szName));
    }
    pDict->insertKey("Differences", pArray);
    return pDict;
}

} // namespace

TEST(GlyphNameText, NamesTheListDoesNotHold)
{
    struct Case
    {
        const char* szName;
        std::vector<uint16_t> units;
    } cases[] = {
        {"A", {0x41}},                    // the list
        {"Asmall", {0xF761}},             // the list, even for a private value
        {"uni0041", {0x41}},
        {"uni00410042", {0x41, 0x42}},    // several code units
        {"uni03b1", {0x3B1}},             // lower-case digits
        {"uni0041.alt", {0x41}},          // a suffix is dropped
        {"u1F600", {0xD83D, 0xDE00}},     // beyond the BMP: two surrogate units
        {"u00E9", {0xE9}},
        {"u10FFFF", {0xDBFF, 0xDFFF}},
        {"f_i", {'f', 'i'}},              // components
        {"f_f_i.liga", {'f', 'f', 'i'}},
        {"uni0041_B", {0x41, 0x42}},
        {"a.sc", {'a'}},
        {"Alpha.alt02", {0x391}},
        {"f_xyz_i", {'f', 'i'}},          // a component of no known form gives nothing
        {"uni004", {}},                   // not groups of four
        {"uniD800", {}},                  // a surrogate is no character
        {"uni0041D800", {}},              // nor within a longer name
        {"u110000", {}},                  // beyond Unicode
        {"u12", {}},
        {"uni00G1", {}},
        {"g42", {}},                      // a number alone means nothing
        {".notdef", {}},
        {"", {}},
        {".sc", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.units, textOfName(c.szName)) << c.szName;
    EXPECT_TRUE(textOfName(nullptr).empty());
}

TEST(GlyphNameText, DifferencesGiveTheirNamesTexts)
{
    auto pDict = differences({{65, {"uni00410042", "u1F600", "f_i", "a.sc", "uni03B1", "g42"}}});
    PD_ENC_DIFFERENCES enc(pDict.get());
    EXPECT_EQ((std::vector<uint16_t>{0x41, 0x42}), unitsOf(enc, 65));
    EXPECT_EQ(0, enc.unicodeOf(65)); // several units: no single value
    EXPECT_EQ((std::vector<uint16_t>{0xD83D, 0xDE00}), unitsOf(enc, 66));
    EXPECT_EQ((std::vector<uint16_t>{'f', 'i'}), unitsOf(enc, 67));
    EXPECT_EQ(0x61, enc.unicodeOf(68));
    EXPECT_EQ(0x3B1, enc.unicodeOf(69));
    EXPECT_EQ(69u, enc.codeOf(0x3B1));
    EXPECT_EQ(0, enc.unicodeOf(70)); // g42 among other names: no value
    EXPECT_STREQ("uni00410042", enc.glyphNameOf(65));
    // A later name of a code replaces its text.
    auto pLater = differences({{65, {"f_i"}}, {65, {"A"}}});
    PD_ENC_DIFFERENCES later(pLater.get());
    EXPECT_EQ(std::vector<uint16_t>{0x41}, unitsOf(later, 65));
    // Texts replaced and dropped on one code leave the next code's text and
    // name as they were.
    auto pAgain = differences({{65, {"f_i", "f_f"}}, {65, {"f_f_i"}}, {65, {"uni00420043"}}, {65, {"B"}}});
    PD_ENC_DIFFERENCES again(pAgain.get());
    EXPECT_EQ(std::vector<uint16_t>{0x42}, unitsOf(again, 65));
    EXPECT_STREQ("B", again.glyphNameOf(65));
    EXPECT_EQ((std::vector<uint16_t>{'f', 'f'}), unitsOf(again, 66));
    EXPECT_STREQ("f_f", again.glyphNameOf(66));
}

TEST(GlyphNameText, ACodeNamedOverAndOverKeepsItsLastName)
{
    // A code named again and again, by names of the list and others in
    // turn, keeps the last one, and the next code's name stands: the names
    // that are no glyph list names take a slot a code, not one a naming.
    std::vector<std::string> others;
    for (int i = 0; i < 40000; ++i)
        others.push_back("glyph" + std::to_string(i));
    std::vector<std::pair<int, std::vector<const char*>>> runs = {{66, {"x.alt"}}};
    for (const std::string& name : others) {
        runs.push_back({65, {name.c_str()}});
        runs.push_back({65, {"A"}});
    }
    runs.push_back({65, {"last.sc"}});
    auto pDict = differences(runs);
    PD_ENC_DIFFERENCES enc(pDict.get());
    EXPECT_STREQ("last.sc", enc.glyphNameOf(65));
    EXPECT_STREQ("x.alt", enc.glyphNameOf(66));
    EXPECT_EQ('x', enc.unicodeOf(66));
    // A name of the list comes back with its bytes.
    auto pListed = differences({{65, {"glyph1", "Aacute"}}});
    PD_ENC_DIFFERENCES listed(pListed.get());
    EXPECT_STREQ("glyph1", listed.glyphNameOf(65));
    EXPECT_STREQ("Aacute", listed.glyphNameOf(66));
    EXPECT_EQ(0xC1, listed.unicodeOf(66));
}

TEST(GlyphNameText, TextsOfAProgramsNamesReachTheDifferencesBase)
{
    const char* names[256] = {};
    names[0x41] = "f_f";
    names[0x42] = "uni0042";
    PD_ENC_GLYPHS program(names);
    EXPECT_EQ((std::vector<uint16_t>{'f', 'f'}), unitsOf(program, 0x41));
    EXPECT_EQ(0x42, program.unicodeOf(0x42));
    EXPECT_EQ(nullptr, program.glyphNameOf(0x42)); // not a name of the list
    // A Differences without BaseEncoding rebased on the program keeps its texts.
    auto pDict = differences({{0x43, {"uni0043"}}});
    PD_ENC_DIFFERENCES enc(pDict.get());
    enc.rebaseFromFont(&program);
    EXPECT_EQ((std::vector<uint16_t>{'f', 'f'}), unitsOf(enc, 0x41));
    EXPECT_EQ(0x42, enc.unicodeOf(0x42));
    EXPECT_EQ(0x43, enc.unicodeOf(0x43));
}

TEST(NumberedNames, NamesThatRestateTheirCodes)
{
    struct Case
    {
        const char* szWhat;
        std::vector<std::pair<int, std::vector<const char*>>> runs;
        uint32_t dwCode;
        uint16_t wValue;
    } cases[] = {
        {"g42 among numbered names", {{40, {"g40", "g41", "g42"}}}, 42, 0x2A},
        {"over the list's dingbat", {{97, {"a97", "a98"}}, {75, {"a75"}}}, 97, 'a'},
        {"dingbat names elsewhere keep their values", {{33, {"a1", "a2"}}}, 33, 0x2701},
        {"one name that is no number", {{97, {"a97", "b"}}}, 97, 0x275B},
        {"numbers that are not the codes", {{2, {"g18", "g152"}}}, 2, 0},
        {"hexadecimal numbers", {{0x41, {"G41", "G42"}}}, 0x42, 'B'},
        {"cid numbers", {{0x30, {"cid48", "cid49"}}}, 0x31, '1'},
        {"a control code keeps what its name gave", {{1, {"a1"}}, {65, {"a65"}}}, 1, 0x2701},
        {"the rest does", {{1, {"a1"}}, {65, {"a65"}}}, 65, 'A'},
        {"nor does the space", {{32, {"a32", "a33"}}}, 32, 0x2725},
        {"the character after it does", {{32, {"a32", "a33"}}}, 33, '!'},
        {".notdef does not count", {{0, {".notdef"}}, {88, {"C88"}}}, 88, 'X'},
        {"mixed prefixes", {{65, {"a65", "g66"}}}, 66, 0},
    };
    for (const Case& c : cases) {
        auto pDict = differences(c.runs);
        PD_ENC_DIFFERENCES enc(pDict.get());
        EXPECT_EQ(c.wValue, enc.unicodeOf(c.dwCode)) << c.szWhat;
    }
    // The names of a program (a Type 3 font's glyph names) by the same rule.
    const char* names[256] = {};
    names[0x41] = "a65";
    names[0x74] = "a116";
    PD_ENC_GLYPHS program(names);
    EXPECT_EQ('A', program.unicodeOf(0x41));
    EXPECT_EQ('t', program.unicodeOf(0x74));
}

TEST(GlyphNameText, LettersGetEveryUnitOfAName)
{
    if (!installedFonts())
        GTEST_SKIP() << "no usable installed TrueType font";
    // A Type 3 font whose glyphs are named by their characters.
    PD_PDF_WRITER w;
    addShowingPage(w, "/F1 10 0 R", "BT /F1 12 Tf 100 700 Td (ABC) Tj ET");
    w.addObject(10, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                    "/FirstChar 65 /LastChar 67 /Widths [1000 1000 1000] "
                    "/Encoding << /Differences [65 /uni00410042 /f_i /a.sc] >> "
                    "/CharProcs << /uni00410042 20 0 R /f_i 20 0 R /a.sc 20 0 R >> >>");
    w.addStream(20, "", "1000 0 0 0 800 700 d1 0 0 m 800 0 l 800 700 l 0 700 l h f");
    std::vector<PD_LETTER> letters = firstPageLetters(w.build());
    std::vector<uint16_t> values;
    for (const PD_LETTER& letter : letters)
        values.push_back(letter.wUnicode);
    EXPECT_EQ((std::vector<uint16_t>{'A', 'B', 'f', 'i', 'a'}), values);
    ASSERT_EQ(5u, letters.size());
    // The units of one glyph share its box.
    EXPECT_EQ(letters[0].wLeft, letters[1].wLeft);
    EXPECT_EQ(letters[0].wWidth, letters[1].wWidth);
    EXPECT_EQ(letters[2].wLeft, letters[3].wLeft);
    EXPECT_LT(letters[1].wLeft, letters[2].wLeft);
}
