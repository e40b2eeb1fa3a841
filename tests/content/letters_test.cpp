// Letters made by showing text: positions, sizes, host codes, ligatures,
// spacing and line ends, end to end through the exports.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "doc/pd_doc.h"
#include "host/moska/moska.h"
#include "letters_fixture.h"

using namespace letterfix;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new LettersEnvironment);

// The packed field copied out: gtest binds references to what it compares.
uint32_t fontIndex(const PD_LETTER& l)
{
    return l.dwFontIndex;
}

std::string showAt(const std::string& strText, const char* szPosition = "73 701", int nSize = 12)
{
    return "BT /F1 " + std::to_string(nSize) + " Tf " + szPosition + " Td " + strText + " Tj ET";
}

TEST(Letters, LetterAAtKnownPosition)
{
    PageResult r = lettersOf(PageSpec{showAt("(A)")});
    ASSERT_EQ(r.status, PD_STATUS_OK);
    ASSERT_EQ(r.letters.size(), 1u);
    const PD_LETTER& a = r.letters[0];
    EXPECT_EQ(a.wLeft, 304);
    EXPECT_EQ(a.wTop, 341);
    EXPECT_EQ(a.wWidth, 25);
    EXPECT_EQ(a.wHeight, 39);
    EXPECT_EQ(a.nBaseline, 38);
    EXPECT_EQ(a.bFontSize, 12);
    EXPECT_EQ(a.wCode, 0x2041);
    EXPECT_EQ(a.wUnicode, 0x41);
    EXPECT_EQ(a.bStyle, 0);
    EXPECT_EQ(a.bLigature, 0);
    EXPECT_TRUE(a.bFlags & PD_LETTER_LINE_END); // the page's last letter
    ASSERT_EQ(r.fonts.size(), 1u);
    EXPECT_EQ(fontIndex(a), 0u);
}

TEST(Letters, AdvanceMovesTheNextLetter)
{
    // Widths 600 at size 12: 7.2 units, plus Tc 1 and Tz 50 halving both.
    struct Case {
        const char* szState;
        int nSecondLeft;
    } cases[] = {
        {"", int((73 + 7.2) * 300 / 72)},
        {"1 Tc", int((73 + 8.2) * 300 / 72)},
        {"50 Tz", int((73 + 3.6) * 300 / 72)},
    };
    for (const Case& c : cases) {
        PageResult r = lettersOf(PageSpec{std::string("BT ") + c.szState + " /F1 12 Tf 73 701 Td (AA) Tj ET"});
        ASSERT_EQ(r.letters.size(), 2u) << c.szState;
        EXPECT_EQ(r.letters[1].wLeft, c.nSecondLeft) << c.szState;
    }
}

TEST(Letters, CodesSharingTheMissingGlyphKeepTheirOwnWidths)
{
    // 0x80 and 0x81 have no glyph in the program (both reach glyph 0) but
    // widths 300 and 900; 'A' is outside Widths and takes the program's 600.
    PageSpec spec(showAt("<808141>"));
    spec.strF1Widths = "/FirstChar 128 /LastChar 129 /Widths [300 900]";
    PageResult r = lettersOf(spec);
    ASSERT_EQ(r.letters.size(), 3u);
    EXPECT_EQ(r.letters[1].wLeft, int((73 + 3.6) * 300 / 72));
    EXPECT_EQ(r.letters[2].wLeft, int((73 + 3.6 + 10.8) * 300 / 72));
    EXPECT_EQ(r.letters[2].wCode, 0x2041);
}

TEST(Letters, RotatedTextCountsGlyphsButMakesNoLetters)
{
    PD_TEMP_PDF file(onePage(PageSpec{"BT /F1 12 Tf 0 1 -1 0 300 300 Tm (A) Tj ET"}));
    PD_DOC doc;
    ASSERT_EQ(doc.StartRead(file.path()), PD_DOC::READ_OK);
    ASSERT_TRUE(doc.processPage(0));
    EXPECT_EQ(doc.m_pPageLetters->count(), 0u);
    ASSERT_EQ(doc.m_pFontUsage->count(), 1u);
    EXPECT_EQ((*doc.m_pFontUsage)[0].dwGlyphs, 1u);
}

TEST(Letters, UpsideDownAndRightToLeftTextMakeNoLetters)
{
    for (const char* szMatrix : {"-1 0 0 -1 300 300", "-1 0 0 1 300 300", "0 -1 1 0 300 300"}) {
        PageResult r = lettersOf(PageSpec{std::string("BT /F1 12 Tf ") + szMatrix + " Tm (A) Tj ET"});
        EXPECT_TRUE(r.letters.empty()) << szMatrix;
    }
}

TEST(Letters, PageRotationTurnsTextBackToHorizontal)
{
    // On a page turned by 90 degrees, text drawn upward reads left to right.
    PageSpec spec{"BT /F1 12 Tf 0 1 -1 0 300 300 Tm (A) Tj ET"};
    spec.strPageExtra = "/Rotate 90";
    PageResult r = lettersOf(spec);
    ASSERT_EQ(r.letters.size(), 1u);
    EXPECT_EQ(r.letters[0].wCode, 0x2041);
    EXPECT_EQ(r.letters[0].bFontSize, 12);
}

TEST(Letters, RenderMode3MakesNoLettersButAdvances)
{
    PageResult r = lettersOf(PageSpec{"BT /F1 12 Tf 73 701 Td 3 Tr (AB) Tj 0 Tr (A) Tj ET"});
    ASSERT_EQ(r.letters.size(), 1u);
    EXPECT_EQ(r.letters[0].wLeft, int((73 + 2 * 7.2) * 300 / 72));
}

TEST(Letters, SpaceMarksTheLetterBeforeUnlessWordSpacingCancelsIt)
{
    struct Case {
        const char* szWordSpacing;
        bool bSpaceAfter;
    } cases[] = {{"0", true}, {"-1000", false}, {"-1.2", true}, {"-1.3", false}};
    for (const Case& c : cases) {
        // Space advance 250 at size 10: 2.5 units; counted while 250 >= -198 (Tc + Tw).
        PageResult r = lettersOf(PageSpec{std::string("BT /F1 10 Tf 72 700 Td (A) Tj ") + c.szWordSpacing +
                                          " Tw ( ) Tj 0 Tw 200 0 Td (B) Tj ET"});
        ASSERT_EQ(r.letters.size(), 2u) << c.szWordSpacing; // the space itself makes no letter
        EXPECT_EQ((r.letters[0].bFlags & PD_LETTER_SPACE_AFTER) != 0, c.bSpaceAfter) << c.szWordSpacing;
    }
}

TEST(Letters, WordGapCountsASpaceBeforeTheNextLetter)
{
    // A at 72 ends at 78 (size 10); the second string starts gap units later.
    struct Case {
        int nGap;
        int nSpaces;
    } cases[] = {{20, 1}, {0, 0}, {1, 0}, {2, 1}};
    for (const Case& c : cases) {
        std::string strX = std::to_string(78 + c.nGap);
        PageResult r = lettersOf(PageSpec{"BT /F1 10 Tf 72 700 Td (A) Tj ET BT /F1 10 Tf " + strX +
                                          " 700 Td (A) Tj ET"});
        ASSERT_EQ(r.letters.size(), 2u) << c.nGap;
        EXPECT_EQ(r.letters[1].bSpacesBefore, c.nSpaces) << c.nGap;
    }
}

TEST(Letters, LineMoveMarksTheEndOfTheLine)
{
    struct Case {
        const char* szMove;
        bool bLineEnd;
    } cases[] = {
        {"14.4 -14", true}, // 6 * 14 >= 5 * 12
        {"14.4 -9", false}, // 54 < 60
        {"14.4 0", false},  // the next string on the same line
        {"0 -9", true},     // back to the left by more than half the height, a third of it down
        {"-30 -3", false},  // back to the left, but less than a third of the height down
    };
    for (const Case& c : cases) {
        PageResult r = lettersOf(PageSpec{std::string("BT /F1 12 Tf 100 700 Td (AA) Tj ") + c.szMove +
                                          " Td (A) Tj ET"});
        ASSERT_EQ(r.letters.size(), 3u) << c.szMove;
        EXPECT_EQ(r.letters[0].bFlags & PD_LETTER_LINE_END, 0) << c.szMove;
        EXPECT_EQ((r.letters[1].bFlags & PD_LETTER_LINE_END) != 0, c.bLineEnd) << c.szMove;
    }
}

TEST(Letters, ToUnicodeWithTwoValuesGivesTwoLettersWithOneBox)
{
    PageSpec spec{showAt("(A)")};
    spec.strToUnicode = toUnicodeCMap("1 beginbfchar <41> <00660069> endbfchar");
    PageResult r = lettersOf(spec);
    ASSERT_EQ(r.letters.size(), 2u);
    EXPECT_EQ(r.letters[0].wCode, 0x2066);
    EXPECT_EQ(r.letters[0].wUnicode, 'f');
    EXPECT_EQ(r.letters[1].wCode, 0x2A69);
    EXPECT_EQ(r.letters[1].wUnicode, 'i');
    EXPECT_EQ(r.letters[0].bLigature, 0);
    for (const PD_LETTER& l : r.letters) {
        EXPECT_EQ(l.wLeft, 304);
        EXPECT_EQ(l.wTop, 341);
        EXPECT_EQ(l.wWidth, 25);
        EXPECT_EQ(l.wHeight, 39);
    }
}

TEST(Letters, LigaturesWithoutHostCodeAreSplit)
{
    struct Case {
        const char* szValue;
        uint16_t wValue;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"FB01", 0xFB01, {0x2066, 0x2A69}},
        {"FB04", 0xFB04, {0x2066, 0x2066, 0x206C}},
        {"0132", 0x0132, {0x2049, 0x204A}},
        {"F6C0", 0xF6C0, {0x206C, 0x206C}},
    };
    for (const Case& c : cases) {
        PageSpec spec{showAt("(A)")};
        spec.strToUnicode = toUnicodeCMap(std::string("1 beginbfchar <41> <") + c.szValue + "> endbfchar");
        PageResult r = lettersOf(spec);
        ASSERT_EQ(r.letters.size(), c.codes.size()) << c.szValue;
        for (size_t k = 0; k < c.codes.size(); ++k) {
            const PD_LETTER& l = r.letters[k];
            EXPECT_EQ(l.wCode, c.codes[k]) << c.szValue << " piece " << k;
            EXPECT_EQ(l.wUnicode, k == 0 ? c.wValue : 0) << c.szValue << " piece " << k;
            EXPECT_EQ(l.bLigature, k == 0 ? 1 : 0) << c.szValue << " piece " << k;
            EXPECT_EQ(l.wLeft, 304);
            EXPECT_EQ(l.wWidth, 25);
        }
    }
}

TEST(Letters, ValueWithoutHostCodeFallsBackToTheWinAnsiByte)
{
    // U+FEFF has no host code: the byte A (WinAnsi 'A') stands in for it.
    PageSpec spec{showAt("(A)")};
    spec.strToUnicode = toUnicodeCMap("1 beginbfchar <41> <FEFF> endbfchar");
    PageResult r = lettersOf(spec);
    ASSERT_EQ(r.letters.size(), 1u);
    EXPECT_EQ(r.letters[0].wCode, 0x2041);
    EXPECT_EQ(r.letters[0].wUnicode, 'A');
}

TEST(Letters, HostCodesOfValuesSharingAKeptSlotStayApart)
{
    // Host codes of values from 256 on are kept by the value's low bits:
    // U+03B1 and U+07B1, and U+FEFF (no host code) and U+FAFF, share slots.
    PageSpec spec{showAt("(ABABCDCD)")};
    spec.strToUnicode =
        toUnicodeCMap("4 beginbfchar <41> <03B1> <42> <07B1> <43> <FEFF> <44> <FAFF> endbfchar");
    PageResult r = lettersOf(spec);
    ASSERT_EQ(r.letters.size(), 8u);
    const uint16_t awValue[4] = {0x03B1, 0x07B1, 0, 0xFAFF};
    for (size_t k = 0; k < r.letters.size(); ++k) {
        uint16_t wValue = awValue[k % 2 + (k >= 4 ? 2 : 0)];
        uint16_t wCode = 0;
        if (wValue) {
            ASSERT_EQ(MskUnicodeToHostCode(wValue, &wCode), 0u) << k;
        } else {
            wValue = 'C'; // the WinAnsi byte stands in for U+FEFF
            wCode = 0x2043;
        }
        EXPECT_EQ(r.letters[k].wUnicode, wValue) << k;
        EXPECT_EQ(r.letters[k].wCode, wCode) << k;
    }
}

TEST(Letters, CodesWithoutAnyValueAreReportedAndMakeTheFontUndecodable)
{
    // WinAnsi 0x81 has no value, and neither has its fallback.
    PageResult none = lettersOf(PageSpec{showAt("<818181818181>")});
    ASSERT_EQ(none.letters.size(), 6u);
    for (const PD_LETTER& l : none.letters) {
        EXPECT_EQ(l.wCode, 0x7F7F);
        EXPECT_EQ(l.wUnicode, 0);
    }
    EXPECT_EQ(none.bUndecodable, 1);

    PageResult some = lettersOf(PageSpec{showAt("<8181AAAAAA41>")});
    EXPECT_EQ(some.bUndecodable, 0);
    PageResult few = lettersOf(PageSpec{showAt("<8181818181>")}); // not more than 5 glyphs
    EXPECT_EQ(few.bUndecodable, 0);
}

TEST(Letters, SlantedTextIsMarked)
{
    struct Case {
        const char* szMatrix;
        bool bSlanted;
    } cases[] = {
        {"1 0 0.5 1 100 700", true},  // about 63 degrees between the axes
        {"1 0 0.1 1 100 700", false}, // almost upright
        {"1 0 1.2 1 100 700", false}, // cos 0.77: beyond 45 degrees of slant
        {"1 0 0 1 100 700", false},
    };
    for (const Case& c : cases) {
        PageResult r = lettersOf(PageSpec{std::string("BT /F1 12 Tf ") + c.szMatrix + " Tm (A) Tj ET"});
        ASSERT_EQ(r.letters.size(), 1u) << c.szMatrix;
        EXPECT_EQ(r.letters[0].bStyle, c.bSlanted ? PD_LETTER_SLANTED : 0) << c.szMatrix;
    }
}

TEST(Letters, SizeFollowsTheMatrices)
{
    struct Case {
        const char* szContent;
        int nSize;
    } cases[] = {
        {"BT /F1 12 Tf 100 700 Td (A) Tj ET", 12},
        {"BT /F1 1 Tf 10 0 0 10 100 700 Tm (A) Tj ET", 10},
        {"q 1 0 0 2 0 0 cm BT /F1 9 Tf 100 300 Td (A) Tj ET Q", 18},
        {"BT /F1 300 Tf 10 500 Td (A) Tj ET", 300 & 0xFF},
    };
    for (const Case& c : cases) {
        PageResult r = lettersOf(PageSpec{c.szContent});
        ASSERT_EQ(r.letters.size(), 1u) << c.szContent;
        EXPECT_EQ(r.letters[0].bFontSize, c.nSize) << c.szContent;
    }
}

TEST(Letters, TextOffThePageMakesNoLetters)
{
    // The page shows only the box [0 0 200 200] of the content.
    PageSpec spec{"BT /F1 12 Tf 50 100 Td (A) Tj 400 0 Td (B) Tj ET BT /F1 12 Tf 50 -100 Td (C) Tj ET"};
    spec.strMediaBox = "[0 0 200 200]";
    PageResult r = lettersOf(spec);
    ASSERT_EQ(r.letters.size(), 1u);
    EXPECT_EQ(r.letters[0].wCode, 0x2041);
}

TEST(Letters, ArrayElementsAndNumbersPlaceLetters)
{
    // -1000 moves right by one font size (12): A, then B 7.2 + 12 units later.
    PageResult r = lettersOf(PageSpec{"BT /F1 12 Tf 73 701 Td [(A) -1000 (B)] TJ ET"});
    ASSERT_EQ(r.letters.size(), 2u);
    EXPECT_EQ(r.letters[1].wLeft, int((73 + 7.2 + 12) * 300 / 72));
    EXPECT_EQ(r.letters[1].bSpacesBefore, 1);
}

TEST(Letters, NoFontMeansNoLettersAndNoMovement)
{
    PageResult r = lettersOf(PageSpec{"BT /F9 12 Tf 73 701 Td (AB) Tj /F1 12 Tf (A) Tj ET"});
    ASSERT_EQ(r.letters.size(), 1u);
    EXPECT_EQ(r.letters[0].wLeft, 304);
}

TEST(Letters, FontIndicesPointIntoTheFontRecords)
{
    PageResult r = lettersOf(PageSpec{"BT /F1 12 Tf 72 700 Td (AB) Tj /F3 12 Tf (CD) Tj /F1 12 Tf (E) Tj ET"});
    ASSERT_EQ(r.letters.size(), 5u);
    ASSERT_EQ(r.fonts.size(), 2u);
    EXPECT_EQ(fontIndex(r.letters[0]), fontIndex(r.letters[1]));
    EXPECT_EQ(fontIndex(r.letters[0]), fontIndex(r.letters[4]));
    EXPECT_NE(fontIndex(r.letters[0]), fontIndex(r.letters[2]));
    for (const PD_LETTER& l : r.letters)
        EXPECT_LT(fontIndex(l), r.fonts.size());
}

TEST(Letters, StandardFontWithoutProgramGivesLetters)
{
    PageResult r = lettersOf(PageSpec{"BT /F2 12 Tf 72 700 Td (Hello) Tj ET"});
    ASSERT_EQ(r.letters.size(), 5u);
    const char* szWord = "Hello";
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.letters[i].wUnicode, uint16_t(szWord[i]));
        EXPECT_GT(r.letters[i].wWidth, 1);
        EXPECT_GT(r.letters[i].wHeight, 10);
        if (i > 0) { // each letter right of the one before
            EXPECT_GT(r.letters[i].wLeft, r.letters[i - 1].wLeft);
        }
    }
    ASSERT_EQ(r.fonts.size(), 1u);
    EXPECT_NE(r.fonts[0].szName[0], 0);
}

TEST(Letters, BoxesOfCurvedGlyphsCoverTheirInk)
{
    // "o" of the installed substitute: a closed curve inside the x-height.
    PageResult r = lettersOf(PageSpec{"BT /F2 100 Tf 72 400 Td (o) Tj ET"});
    ASSERT_EQ(r.letters.size(), 1u);
    const PD_LETTER& o = r.letters[0];
    // Roughly half an em high (x-height) at 100 pt: 150 to 270 pixels.
    EXPECT_GT(o.wHeight, 150);
    EXPECT_LT(o.wHeight, 270);
    EXPECT_GT(o.nBaseline, o.wHeight - 20); // sits on the baseline
}

} // namespace

TEST(Letters, SymbolicFontsWithoutProgramReadTheirOwnEncoding)
{
    // The standard Symbol font, not embedded: 'a' is alpha, 0xB7 the bullet,
    // 0xB1 plus-minus; ZapfDingbats: 'a' is a dingbat (a60), 0xB7 and 0xB1
    // are circled digits (a131, a125). A Differences entry still wins over the font's
    // own, and a named encoding is taken as it is.
    struct Case {
        const char* szFont;
        const char* szEncoding;
        uint16_t awExpected[3];
    };
    const Case cases[] = {
        {"Symbol", "", {0x03B1, 0x2022, 0x00B1}},
        {"ABCDEF+Symbol,Bold", "/Encoding << /Differences [97 /B] >>", {0x0042, 0x2022, 0x00B1}},
        {"Symbol", "/Encoding /WinAnsiEncoding", {0x0061, 0x00B7, 0x00B1}},
        {"ZapfDingbats", "", {0x2741, 0x2777, 0x2465}},
        {"ZapfDingbats", "/Encoding << /Differences [183 /bullet] >>", {0x2741, 0x2022, 0x2465}},
        {"SymbolMT", "", {0x0061, 0x2022, 0x2013}},
    };
    for (const Case& c : cases) {
        PD_PDF_WRITER w;
        w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /S 5 0 R >> >> "
                       "/Contents 4 0 R >>");
        w.addStream(4, "", "BT /S 12 Tf 72 700 Td (a\\267\\261) Tj ET");
        w.addObject(5, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + c.szFont + " " + c.szEncoding +
                           " >>");
        w.setTrailer("/Root 1 0 R");
        PageResult r = lettersOf(w.build());
        ASSERT_EQ(PD_STATUS_OK, r.status) << c.szFont << c.szEncoding;
        ASSERT_EQ(3u, r.letters.size()) << c.szFont << c.szEncoding;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.awExpected[i], r.letters[i].wUnicode) << c.szFont << c.szEncoding << " letter " << i;
    }
}
