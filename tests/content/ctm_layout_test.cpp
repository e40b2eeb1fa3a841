// The CTM in the layout tests: horizontal text is decided on the displayed
// page, and word gaps and line breaks are measured there, scaled back to the
// font size, so that text placed by its own cm is laid out as the page shows
// it. End to end through the exports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/form_fixtures.h"
#include "letters_fixture.h"

using namespace letterfix;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new LettersEnvironment);

// Every field of the letters but the font index.
std::vector<std::vector<int>> recordsOf(const PageResult& r)
{
    std::vector<std::vector<int>> v;
    for (const PD_LETTER& l : r.letters)
        v.push_back({l.wLeft, l.wTop, l.wWidth, l.wHeight, l.nBaseline, l.bSpacesBefore, l.wCode, l.wUnicode,
                     l.bStyle, l.bFontSize, l.bFlags});
    return v;
}

std::string show(const std::string& strText, const char* szAt, int nSize = 10)
{
    return "BT /F1 " + std::to_string(nSize) + " Tf " + szAt + " Td (" + strText + ") Tj ET ";
}

TEST(CtmLayout, TextPlacedByItsOwnCmIsSpacedAsThePageShowsIt)
{
    struct Case {
        const char* szName;
        std::string strContent;
        const char* szText;
    } cases[] = {
        // Form labels, each at the origin of its own cm, 100 units apart.
        {"labels", "q 1 0 0 1 100 700 cm " + show("PLZ", "0 0") + "Q q 1 0 0 1 200 700 cm " + show("Stadt", "0 0") + "Q",
         "PLZ Stadt|"},
        // Table cells: the second cell's text 5 units after the end of the
        // first's on the page, but before it in text space.
        {"cells", "q 1 0 0 1 300 500 cm " + show("67,413,000", "5 2") + "Q q 1 0 0 1 320 500 cm " +
                      show("453", "50 2") + "Q",
         "67,413,000 453|"},
        // The next cell one row lower: a line ends between them.
        {"rows", "q 1 0 0 1 300 500 cm " + show("67", "5 2") + "Q q 1 0 0 1 300 480 cm " + show("453", "5 2") + "Q",
         "67|453|"},
        // Glyphs placed one by one, each by its own cm, edge to edge.
        {"glyphs", "q 1 0 0 1 100 600 cm " + show("a", "0 0") + "Q q 1 0 0 1 106 600 cm " + show("b", "0 0") + "Q",
         "ab|"},
    };
    for (const Case& c : cases) {
        PageResult r = lettersOf(PageSpec(c.strContent));
        ASSERT_EQ(PD_STATUS_OK, r.status) << c.szName;
        EXPECT_EQ(c.szText, markedText(r)) << c.szName;
    }
}

TEST(CtmLayout, ACtmThatMovesAllTextAlikeChangesNoMark)
{
    // A word gap, a line drop of exactly 5/6 of the height (the test's
    // threshold) and a smaller drop back to the left, shown without a cm and
    // moved as a whole by a translating cm: the same letters, marks and
    // spaces, boxes aside.
    std::string strText = "BT /F1 12 Tf 1 0 0 1 72 700 Tm (ab) Tj 1 0 0 1 100 700 Tm (cd) Tj "
                          "1 0 0 1 72 690 Tm (ef) Tj 1 0 0 1 72 680.5 Tm (gh) Tj ET";
    PageResult plain = lettersOf(PageSpec(strText));
    PageResult moved = lettersOf(PageSpec("1 0 0 1 0.5 -3.25 cm " + strText));
    ASSERT_EQ(plain.letters.size(), moved.letters.size());
    EXPECT_EQ("ab cd|ef|gh|", markedText(plain));
    EXPECT_EQ(markedText(plain), markedText(moved));
    for (size_t i = 0; i < plain.letters.size(); ++i) {
        EXPECT_EQ(plain.letters[i].bFontSize, moved.letters[i].bFontSize) << i;
        EXPECT_EQ(plain.letters[i].wWidth, moved.letters[i].wWidth) << i;
    }
}

TEST(CtmLayout, ATextMatrixThatMirrorsYMarksWordsAndLinesAsAnUprightOne)
{
    // Makers that draw their glyphs upside down set them with a text matrix
    // of negative d: the line height comes out negative, and must still be a
    // height (it once ended a line and opened a word at every letter).
    std::string strUpright = "BT /F1 12 Tf 1 0 0 1 72 700 Tm (ab) Tj 1 0 0 1 100 700 Tm (cd) Tj "
                             "1 0 0 1 72 690 Tm (ef) Tj 1 0 0 1 72 680.5 Tm (gh) Tj ET";
    std::string strMirrored = "BT /F1 12 Tf 1 0 0 -1 72 700 Tm (ab) Tj 1 0 0 -1 100 700 Tm (cd) Tj "
                              "1 0 0 -1 72 690 Tm (ef) Tj 1 0 0 -1 72 680.5 Tm (gh) Tj ET";
    PageResult upright = lettersOf(PageSpec(strUpright));
    PageResult mirrored = lettersOf(PageSpec(strMirrored));
    EXPECT_EQ("ab cd|ef|gh|", markedText(upright));
    EXPECT_EQ(markedText(upright), markedText(mirrored));
    ASSERT_EQ(upright.letters.size(), mirrored.letters.size());
    for (size_t i = 0; i < upright.letters.size(); ++i) {
        EXPECT_EQ(upright.letters[i].bSpacesBefore, mirrored.letters[i].bSpacesBefore) << i;
        EXPECT_EQ(upright.letters[i].bFlags, mirrored.letters[i].bFlags) << i;
    }
    // The same text on a page turned upside down by the cm and set back by
    // the text matrix, as such makers write it: upright on the page.
    PageResult both = lettersOf(PageSpec("1 0 0 -1 0 792 cm BT /F1 12 Tf 1 0 0 -1 72 92 Tm (ab) Tj "
                                         "1 0 0 -1 100 92 Tm (cd) Tj 1 0 0 -1 72 102 Tm (ef) Tj ET"));
    EXPECT_EQ("ab cd|ef|", markedText(both));
}

TEST(CtmLayout, AScalingCmMeasuresInTheFontSizeOfTheText)
{
    // Size 100 text under a cm of a tenth is size 10 text on the page: the
    // same words and lines as the page shows without the cm.
    std::string strScaled = "0.1 0 0 0.1 0 0 cm BT /F1 100 Tf 720 7000 Td (ab) Tj 300 0 Td (cd) Tj 0 -140 Td "
                            "(ef) Tj ET";
    std::string strPlain = "BT /F1 10 Tf 72 700 Td (ab) Tj 30 0 Td (cd) Tj 0 -14 Td (ef) Tj ET";
    PageResult scaled = lettersOf(PageSpec(strScaled));
    PageResult plain = lettersOf(PageSpec(strPlain));
    EXPECT_EQ("ab cd|ef|", markedText(plain));
    EXPECT_EQ(markedText(plain), markedText(scaled));
}

TEST(CtmLayout, ARotatedPageTurnedBackByTheCtmMakesUprightLetters)
{
    // Rotate 270 shows the page turned; 0 -1 1 0 0 612 cm turns the content
    // back, so the text at (tx, ty) stands upright at (tx + 180, ty) of the
    // displayed 792 x 612 page, where a landscape page shows it plainly.
    PageSpec turned("0 -1 1 0 0 612 cm " + show("Upright", "72 500", 12) + show("text", "72 480", 12));
    turned.strPageExtra = "/Rotate 270";
    PageSpec landscape(show("Upright", "252 500", 12) + show("text", "252 480", 12));
    landscape.strMediaBox = "[0 0 792 612]";
    PageResult r = lettersOf(turned);
    EXPECT_EQ("Upright|text|", markedText(r));
    // The same records; the turned page's arithmetic may put a left edge on
    // the next pixel.
    std::vector<std::vector<int>> turnedRecords = recordsOf(r), plainRecords = recordsOf(lettersOf(landscape));
    ASSERT_EQ(plainRecords.size(), turnedRecords.size());
    for (size_t i = 0; i < plainRecords.size(); ++i) {
        EXPECT_NEAR(plainRecords[i][0], turnedRecords[i][0], 1) << i;
        turnedRecords[i][0] = plainRecords[i][0];
    }
    EXPECT_EQ(plainRecords, turnedRecords);
}

TEST(CtmLayout, TextTurnedByTheCtmKeepsItsLetters)
{
    // Upright in text space, turned a quarter by the cm: its letters are made
    // as before (the page shows it running upward).
    PageResult r = lettersOf(PageSpec("0 1 -1 0 300 100 cm " + show("ab", "10 10") + show("cd", "30 10")));
    ASSERT_EQ(4u, r.letters.size());
    std::string strValues;
    for (const PD_LETTER& l : r.letters)
        strValues += char(l.wUnicode);
    EXPECT_EQ("abcd", strValues);
    // Turned: each letter's box stands above the one before.
    EXPECT_LT(r.letters[1].wTop, r.letters[0].wTop);
    EXPECT_EQ(r.letters[1].wLeft, r.letters[0].wLeft);
}

TEST(CtmLayout, FormsAreSpacedAndBrokenAsThePageShowsThem)
{
    using namespace formfix;
    // The same A painted twice by a scaled form, 100 units apart: two words,
    // as when the page shows them itself; a form below the page's line
    // starts a line of its own.
    PageResult twice = lettersOf(scaledForm());
    PageResult page = lettersOf(formPage(FONT_F1, showAt("A", 70, 100) + showAt("A", 170, 100), {}));
    EXPECT_EQ(recordsOf(page), recordsOf(twice));
    EXPECT_EQ("A A|", markedText(twice));

    PageResult below = lettersOf(formPage(std::string(FONT_F1) + " /XObject << /Fm 20 0 R >>",
                                          showAt("AB", 72, 700) + "/Fm Do",
                                          {form(20, "/Matrix [1 0 0 1 0 -300] /BBox [0 0 612 792]",
                                                showAt("CD", 72, 700))}));
    EXPECT_EQ("AB|CD|", markedText(below));
}

} // namespace
