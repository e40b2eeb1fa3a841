// Text, images and glyphs painted by form XObjects and annotation
// appearances, end to end through the exports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/pd_form.h"
#include "content/form_fixtures.h"
#include "doc/pd_doc.h"
#include "letters_fixture.h"
#include "pd_trace_capture.h"

using namespace formfix;
using letterfix::lettersOf;
using letterfix::PageResult;
using letterfix::placeOf;
using letterfix::placesOf;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new letterfix::LettersEnvironment);

// The letters' values in showing order.
std::string textOf(const PageResult& r)
{
    std::string s;
    for (const PD_LETTER& l : r.letters)
        s += char(l.wUnicode);
    return s;
}

// The same letters shown straight on a page with F1 in its resources.
PageResult pageShowing(const std::string& strContent)
{
    return lettersOf(formPage(FONT_F1, strContent, {}));
}

// A document read and its first page interpreted, for what the exports do
// not show (glyph counts, image corners).
class OpenedDoc {
public:
    explicit OpenedDoc(const std::string& strPdf) : m_file(strPdf)
    {
        m_bRead = m_doc.StartRead(m_file.path()) == 0 && m_doc.processPage(0);
    }
    bool read() const { return m_bRead; }
    PD_DOC& doc() { return m_doc; }
    std::vector<uint32_t> bitmaps()
    {
        const PD_LIST<uint32_t>& b = *m_doc.m_pPageBitmaps;
        return std::vector<uint32_t>(b.items(), b.items() + b.count());
    }

private:
    PD_TEMP_PDF m_file;
    PD_DOC m_doc;
    bool m_bRead;
};

TEST(Forms, TextOfAFormLandsAsOnThePage)
{
    // With its own resources, and with the page's (the font chosen on the
    // page carries in; the invisible render mode set inside stays inside).
    PageResult own = lettersOf(formWithOwnResources());
    ASSERT_EQ(PD_STATUS_OK, own.status);
    EXPECT_EQ("AB", textOf(own));
    EXPECT_EQ(placesOf(pageShowing(showAt("AB", 72, 700))), placesOf(own));

    PageResult inherited = lettersOf(formWithPageResources());
    EXPECT_EQ("ABC", textOf(inherited));
    EXPECT_EQ(placesOf(pageShowing(showAt("AB", 72, 700) + showAt("C", 72, 600))), placesOf(inherited));
}

TEST(Forms, TheMatrixOfAFormComesBeforeTheCtm)
{
    PageResult r = lettersOf(scaledForm());
    EXPECT_EQ("AA", textOf(r));
    EXPECT_EQ(placesOf(pageShowing(showAt("A", 70, 100) + showAt("A", 170, 100))), placesOf(r));
}

TEST(Forms, ARotatingMatrixTurnsImages)
{
    OpenedDoc d(rotatedForm());
    ASSERT_TRUE(d.read());
    // The image lands where the page puts it with the product of its cm and
    // the form's Matrix.
    OpenedDoc page(formPage("/XObject << /Im 21 0 R >>", "0 100 -50 0 300 100 cm /Im Do",
                            {stream(21, "/Type /XObject /Subtype /Image /Width 10 /Height 5 /BitsPerComponent 8",
                                    "0123456789")}));
    ASSERT_TRUE(page.read());
    ASSERT_EQ(8u, d.bitmaps().size());
    EXPECT_EQ(page.bitmaps(), d.bitmaps());
    // Its top-left corner (sample (0, 0)) at user (250, 100).
    EXPECT_EQ(uint32_t(250 * 300 / 72), d.bitmaps()[0]);
}

TEST(Forms, NestedFormsComposeAndInheritResources)
{
    PageResult r = lettersOf(nestedForms());
    EXPECT_EQ("A", textOf(r));
    EXPECT_EQ(placesOf(pageShowing(showAt("A", 172, 600))), placesOf(r));
}

TEST(Forms, AFormRestoresOnlyWhatItSaved)
{
    PageResult r = lettersOf(unbalancedForm());
    EXPECT_EQ("ABC", textOf(r));
    EXPECT_EQ(placesOf(pageShowing(showAt("A", 172, 700) + showAt("B", 172, 600) + showAt("C", 72, 500))),
              placesOf(r));
}

TEST(Forms, AFormPaintingItselfStopsAtTheRepeat)
{
    PageResult r;
    std::string strTrace = traceOf([&] { r = lettersOf(selfPaintingForms()); });
    // Fm1 paints itself; Fm2 paints Fm3, which paints Fm2 again. The page
    // goes on after both.
    EXPECT_EQ("ABCD", textOf(r));
    EXPECT_NE(std::string::npos, strTrace.find("--- PD_PAGE form painted inside itself: not painted again\n"));
}

TEST(Forms, FormsNestDeeperThanTheLimitAreNotPainted)
{
    PageResult r;
    std::string strTrace = traceOf([&] { r = lettersOf(deepForms()); });
    EXPECT_EQ(std::string(PD_FORM_NEST::MAX_DEPTH, 'A'), textOf(r));
    EXPECT_NE(std::string::npos, strTrace.find("--- PD_PAGE form nested deeper than 32 levels: not painted\n"));
}

TEST(Forms, GlyphsWhollyOutsideTheBBoxAreClipped)
{
    OpenedDoc d(clippedForm());
    ASSERT_TRUE(d.read());
    EXPECT_EQ(3u, (*d.doc().m_pFontUsage)[0].dwGlyphs);
    PageResult r = lettersOf(clippedForm());
    EXPECT_EQ("AC", textOf(r));
    EXPECT_EQ(placesOf(pageShowing(showAt("A", 110, 110, 10) + showAt("C", 197, 110, 10))), placesOf(r));
}

TEST(Forms, AnnotationsPaintTheirNormalAppearanceOnTheirRect)
{
    PageResult r = lettersOf(annotatedPage());
    // The page's P, the widget's Off state, the note drawn at twice its size;
    // nothing of the hidden, no-view, Popup and appearance-less ones.
    EXPECT_EQ("PON", textOf(r));
    EXPECT_EQ(placesOf(pageShowing(showAt("P", 72, 700) + showAt("O", 102, 105, 10) + showAt("N", 304, 306, 10))),
              placesOf(r));
}

TEST(Forms, AType3GlyphThatPaintsAFormMeasuresIt)
{
    PageResult r = lettersOf(type3GlyphPaintingAForm());
    ASSERT_EQ(2u, r.letters.size());
    EXPECT_EQ(placeOf(r.letters[1]), placeOf(r.letters[0]));
    // The line from (100, 0) to (600, 700) in glyph space at size 10.
    EXPECT_EQ(int(5 * 300 / 72.0 + 0.5), r.letters[0].wWidth);
}

TEST(Type3Letters, AnImageMaskGlyphTakesItsUnitSquareUnderAFlippedTextMatrix)
{
    // As in TeX bitmap fonts: an identity FontMatrix, the text flipped by
    // the text matrix, a CCITT-coded mask. The mask glyph's letter lies
    // where the path that outlines the same rectangle puts its letter.
    PageResult r = lettersOf(type3ImageMaskGlyphs());
    ASSERT_EQ(4u, r.letters.size());
    const PD_LETTER& mask = r.letters[0];
    EXPECT_EQ(placeOf(r.letters[2]), placeOf(mask));
    // 42 x 65 glyph units at 0.12 x 0.12 of 8.33333 x 0.12 points a unit.
    EXPECT_EQ(int(42 * 0.12 * 8.33333 * 0.12 * 300 / 72 + 0.5), mask.wWidth);
    // The spacer that carries the advance draws nothing: its letter spans
    // the advance (74 units) along the baseline from the glyph origin, the 1
    // of the rounding high.
    EXPECT_EQ(int(74 * 0.12 * 8.33333 * 0.12 * 300 / 72 + 0.5), r.letters[1].wWidth);
    EXPECT_EQ(1, r.letters[1].wHeight);
    EXPECT_EQ(mask.wLeft, r.letters[1].wLeft);
    // Both fonts' spacers alike; the text matrix mirrors y, which ends no
    // line between the two glyphs of one string.
    EXPECT_EQ(r.letters[1].wWidth, r.letters[3].wWidth);
    EXPECT_FALSE(r.letters[0].bFlags & PD_LETTER_LINE_END);
    EXPECT_FALSE(r.letters[2].bFlags & PD_LETTER_LINE_END);
}

} // namespace
