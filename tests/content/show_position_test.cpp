// Every glyph of a string keeps the string's scale, slant and rise but moves
// by its own advance: the boxes of successive letters under transformed
// states, worked out by hand from the 300-dpi page of 612 x 792 points.

#include <gtest/gtest.h>

#include <string>

#include "letters_fixture.h"

using namespace letterfix;

namespace {

TEST(ShowPosition, EachGlyphOfAStringMovesByItsOwnAdvance)
{
    // Glyph rectangle 500 x 750 em units, advance 600; 300/72 pixels a point.
    struct Case {
        const char* szContent;
        int anLeft[3];
        int nTop, nWidth, nHeight, nBaseline;
    } cases[] = {
        // CTM x2, size 10, half width, rise 2: 6 points an advance (25 px),
        // baseline at y 604, glyph top at 619.
        {"q 2 0 0 2 0 0 cm BT /F1 10 Tf 50 Tz 2 Ts 36.1 300 Td (AAA) Tj ET Q", {300, 325, 350}, 720, 21, 64, 63},
        // Translations of the CTM and the text matrix add up: x from 36.1,
        // baseline at y 300, glyph top at 307.5.
        {"q 1 0 0 1 10 20 cm BT /F1 10 Tf 1 0 0 1 26.1 280 Tm (AAA) Tj ET Q", {150, 175, 200}, 2018, 21, 32, 32},
        // The same from a text array, one glyph per element.
        {"q 1 0 0 1 10 20 cm BT /F1 10 Tf 1 0 0 1 26.1 280 Tm [(A) (A) (A)] TJ ET Q", {150, 175, 200}, 2018, 21, 32,
         32},
    };
    for (const Case& c : cases) {
        PageResult r = lettersOf(PageSpec{c.szContent});
        ASSERT_EQ(r.letters.size(), 3u) << c.szContent;
        for (int k = 0; k < 3; ++k) {
            const PD_LETTER& l = r.letters[k];
            EXPECT_EQ(l.wLeft, c.anLeft[k]) << c.szContent << " letter " << k;
            EXPECT_EQ(l.wTop, c.nTop) << c.szContent << " letter " << k;
            EXPECT_EQ(l.wWidth, c.nWidth) << c.szContent << " letter " << k;
            EXPECT_EQ(l.wHeight, c.nHeight) << c.szContent << " letter " << k;
            EXPECT_EQ(l.nBaseline, c.nBaseline) << c.szContent << " letter " << k;
        }
    }
}

// Matrices that overflow give infinite and NaN corners: such glyphs make no
// letters, and the glyphs after them, back under a finite state, keep their
// own boxes.
TEST(ShowPosition, OverflowingMatricesMakeNoLettersAndLeaveTheRestAlone)
{
    std::string strHuge = "q"; // 30000^80 passes the largest double
    for (int i = 0; i < 80; ++i)
        strHuge += " 30000 0 0 30000 0 0 cm";
    const char* aszCases[] = {
        " BT /F1 10 Tf 1 0 0 1 0 0 Tm (AB) Tj ET Q",   // infinite scale, finite position
        " 0 0 0 0 0 0 cm BT /F1 10 Tf (AB) Tj ET Q",   // infinity times zero: NaN
        " BT /F1 10 Tf -1 0 0 1 0 0 Tm (AB) Tj ET Q",  // mirrored infinity
    };
    PageResult plain = lettersOf(PageSpec{"BT /F1 10 Tf 1 0 0 1 26.1 280 Tm (AAA) Tj ET"});
    ASSERT_EQ(plain.letters.size(), 3u);
    for (const char* sz : aszCases) {
        PageResult r = lettersOf(PageSpec{strHuge + sz + " BT /F1 10 Tf 1 0 0 1 26.1 280 Tm (AAA) Tj ET"});
        ASSERT_EQ(r.letters.size(), 3u) << sz;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.letters[k].wLeft, plain.letters[k].wLeft) << sz << " " << k;
            EXPECT_EQ(r.letters[k].wTop, plain.letters[k].wTop) << sz << " " << k;
            EXPECT_EQ(r.letters[k].wWidth, plain.letters[k].wWidth) << sz << " " << k;
            EXPECT_EQ(r.letters[k].wHeight, plain.letters[k].wHeight) << sz << " " << k;
        }
    }
}

} // namespace
