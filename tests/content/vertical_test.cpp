// Vertical writing: glyphs of a WMode 1 font advance down the page by their
// vertical metrics, hang from the text position by their position vectors,
// and make letters whose column ends are marked like line ends. End to end
// through the exports, against the same glyphs placed by horizontal text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/vertical_pdf.h"
#include "letters_fixture.h"

using namespace letterfix;
using vertfix::codes;
using vertfix::verticalPage;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new LettersEnvironment);

// Horizontal text (F2) showing each character at its own point, size 10.
std::string horizontalAt(const std::vector<std::pair<char, const char*>>& glyphs)
{
    std::string s;
    for (const auto& g : glyphs)
        s += std::string("BT /F2 10 Tf ") + g.second + " Td " + codes(std::string(1, g.first)) + " Tj ET ";
    return s;
}

TEST(Vertical, ALineOfThreeGlyphsRunsDownThePage)
{
    // The default metrics: each glyph 1 em below the one before, hanging
    // from the text position by (vx, vy) = (half its 1000 width, 880).
    PageResult r = lettersOf(verticalPage("Identity-V", "", "BT /F1 10 Tf 1 0 0 1 100 700 Tm " + codes("ABC") +
                                                               " Tj ET"));
    ASSERT_EQ(PD_STATUS_OK, r.status);
    EXPECT_EQ("ABC|", markedText(r));
    PageResult h = lettersOf(
        verticalPage("Identity-V", "", horizontalAt({{'A', "95 691.2"}, {'B', "95 681.2"}, {'C', "95 671.2"}})));
    EXPECT_EQ(placesOf(h), placesOf(r));
    ASSERT_EQ(3u, r.letters.size());
    EXPECT_EQ(r.letters[0].wLeft, r.letters[2].wLeft);
    EXPECT_GT(r.letters[1].wTop, r.letters[0].wTop);
}

TEST(Vertical, W2AndDw2GiveTheAdvanceAndThePositionVector)
{
    // CID 34 ('A'): advance 500 down, vector (250, 800); the others take
    // DW2 [900 -800] and half their width.
    std::string strMetrics = "/DW2 [900 -800] /W2 [" + std::to_string(vertfix::cidOf('A')) + " [-500 250 800]]";
    PageResult r = lettersOf(verticalPage("Identity-V", strMetrics, "BT /F1 10 Tf 1 0 0 1 100 700 Tm " +
                                                                        codes("ABC") + " Tj ET"));
    EXPECT_EQ("ABC|", markedText(r));
    PageResult h = lettersOf(
        verticalPage("Identity-V", "", horizontalAt({{'A', "97.5 692"}, {'B', "95 686"}, {'C', "95 678"}})));
    EXPECT_EQ(placesOf(h), placesOf(r));

    // The range form: CIDs 35 to 36 ('B', 'C') advance 250.
    std::string strRange = "/W2 [35 36 -250 250 880]";
    PageResult ranged = lettersOf(verticalPage("Identity-V", strRange, "BT /F1 10 Tf 1 0 0 1 100 700 Tm " +
                                                                           codes("BCA") + " Tj ET"));
    PageResult hr = lettersOf(
        verticalPage("Identity-V", "", horizontalAt({{'B', "97.5 691.2"}, {'C', "97.5 688.7"}, {'A', "95 686.2"}})));
    EXPECT_EQ(placesOf(hr), placesOf(ranged));
}

TEST(Vertical, TjNumbersMoveDownTheColumn)
{
    // 400 thousandths of the size down after A: B 14 units below A.
    PageResult r = lettersOf(verticalPage("Identity-V", "", "BT /F1 10 Tf 1 0 0 1 100 700 Tm [" + codes("A") +
                                                               " 400 " + codes("B") + "] TJ ET"));
    PageResult h = lettersOf(verticalPage("Identity-V", "", horizontalAt({{'A', "95 691.2"}, {'B', "95 677.2"}})));
    EXPECT_EQ(placesOf(h), placesOf(r));
}

TEST(Vertical, AColumnEndTakesTheLineEndAndGapsAreMeasuredAlongTheColumn)
{
    // Column 1 at x 300: A, then B 15 units lower (a word gap down the
    // column); column 2, 12 units to its left, starts at the top again.
    std::string strContent = "BT /F1 10 Tf 1 0 0 1 300 700 Tm " + codes("A") + " Tj 1 0 0 1 300 675 Tm " +
                             codes("B") + " Tj 1 0 0 1 288 700 Tm " + codes("CD") + " Tj ET";
    PageResult r = lettersOf(verticalPage("Identity-V", "", strContent));
    EXPECT_EQ("A B|CD|", markedText(r));
    // Glyphs edge to edge down a column make one word.
    PageResult tight = lettersOf(verticalPage("Identity-V", "", "BT /F1 10 Tf 1 0 0 1 300 700 Tm " + codes("AB") +
                                                                    " Tj 1 0 0 1 300 680 Tm " + codes("C") +
                                                                    " Tj ET"));
    EXPECT_EQ("ABC|", markedText(tight));
}

TEST(Vertical, OnlyTextRunningTopToBottomMakesLetters)
{
    // Turned a quarter, the column runs left to right on the page: counted
    // glyphs, no letters. Horizontal text of the same font is untouched.
    PageResult turned = lettersOf(verticalPage("Identity-V", "", "BT /F1 10 Tf 0 1 -1 0 100 700 Tm " + codes("AB") +
                                                                     " Tj ET"));
    EXPECT_TRUE(turned.letters.empty());
    PageResult flat = lettersOf(verticalPage("Identity-V", "", "BT /F2 10 Tf 100 700 Td " + codes("AB") + " Tj ET"));
    EXPECT_EQ("AB|", markedText(flat));
    PageResult h = lettersOf(verticalPage("Identity-V", "", horizontalAt({{'A', "100 700"}, {'B', "110 700"}})));
    EXPECT_EQ(placesOf(h), placesOf(flat));
}

} // namespace
