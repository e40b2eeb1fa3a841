// The page content handler: page matrix, CTM stack, text positioning, font
// selection without fonts, image entries, and the document running it.
#include <gtest/gtest.h>

#include <cmath>

#include "content/pd_page_handler.h"
#include "content_test_util.h"

namespace {

// A handler over a page parsed from text, interpreting strContent.
struct PageRun {
    PageRun(const std::string& strPage, const std::string& strContent)
        : page(parseText(strPage)), content(strContent), handler(page.get())
    {
        handler.setSource(new CPD_MEMORY_SOURCE(content.data(), static_cast<uint32_t>(content.size())));
        handler.run();
    }
    ObjPtr page;
    std::string content;
    CPD_PAGE_HANDLER handler;
};

const char* LETTER_PAGE = "<< /MediaBox [0 0 612 792] >>";

void toPixels(const CPD_PAGE_HANDLER& h, double x, double y, double* pX, double* pY)
{
    (h.ctm() * h.pageMatrix()).apply(x, y, pX, pY);
}

// The text state parameters as "Tc 2 Tw 3 ..." (font: the page font index).
std::string textStateOf(const CPD_PAGE_HANDLER& h)
{
    PD_TEXT_STATE t = h.textState();
    return "Tc " + num(t.dCharSpacing) + " Tw " + num(t.dWordSpacing) + " Tz " + num(t.dHorizScaling) + " TL " +
           num(t.dLeading) + " Ts " + num(t.dRise) + " Tr " + num(t.nRenderMode) + " Tfs " + num(t.dFontSize) +
           " font " + num(t.nFont);
}

std::vector<uint32_t> bitmapsOf(PD_DOC* pDoc)
{
    PD_LIST<uint32_t>& list = *pDoc->m_pPageBitmaps;
    return std::vector<uint32_t>(list.items(), list.items() + list.count());
}

} // namespace

TEST(PageHandler, ScaleIsOneUlpBelowThreeHundredOverSeventyTwo)
{
    EXPECT_EQ(std::nextafter(300.0 / 72.0, 0.0), CPD_PAGE_HANDLER::PIXELS_PER_POINT);
}

TEST(PageHandler, PageMatrixFollowsTheBoxAndTheRotation)
{
    struct Case {
        const char* szPage;
        double x, y, px, py; // a user point and its pixel position
    } cases[] = {
        {"<< /MediaBox [0 0 612 792] >>", 0, 792, 0, 0},
        {"<< /MediaBox [0 0 612 792] >>", 612, 0, 2550, 3300},
        {"<< /MediaBox [0 0 612 792] /Rotate 0 >>", 72, 720, 300, 300},
        {"<< /MediaBox [0 0 612 792] /Rotate 90 >>", 0, 0, 0, 0},
        {"<< /MediaBox [0 0 612 792] /Rotate 90 >>", 612, 792, 3300, 2550},
        {"<< /MediaBox [0 0 612 792] /Rotate -270 >>", 612, 792, 3300, 2550},
        {"<< /MediaBox [0 0 612 792] /Rotate 450 >>", 612, 792, 3300, 2550},
        {"<< /MediaBox [0 0 612 792] /Rotate 45 >>", 0, 792, 0, 0},
        {"<< /MediaBox [0 0 612 792] /Rotate 45 >>", 612, 0, 2550, 3300},
        {"<< /MediaBox [0 0 612 792] /Rotate 180 >>", 612, 0, 0, 0},
        {"<< /MediaBox [0 0 612 792] /Rotate 270 >>", 612, 792, 0, 0},
        {"<< /MediaBox [0 0 612 792] /Rotate 270 >>", 0, 0, 3300, 2550},
        {"<< /MediaBox [0 0 612 792] /CropBox [100 100 500 700] >>", 100, 700, 0, 0},
        {"<< /MediaBox [0 0 612 792] /CropBox [100 100 500 700] >>", 500, 100, 1666.6666, 2500},
        {"<< /MediaBox [0 0 612 792] /CropBox [1 2 3] >>", 0, 792, 0, 0}, // no box: MediaBox
        // A CropBox larger than the MediaBox shows the MediaBox only.
        {"<< /MediaBox [0 0 306 396] /CropBox [0 0 612 792] >>", 0, 396, 0, 0},
        {"<< /MediaBox [0 0 306 396] /CropBox [0 0 612 792] >>", 306, 0, 1275, 1650},
        {"<< /MediaBox [0 0 612 792] /CropBox [-50 100 500 900] >>", 0, 792, 0, 0},
        // A CropBox beside the MediaBox keeps the CropBox.
        {"<< /MediaBox [0 0 100 100] /CropBox [200 200 300 300] >>", 200, 300, 0, 0},
        {"<< /MediaBox [-10 -20 602 772] >>", -10, 772, 0, 0},
        {"<< /MediaBox [612 792 0 0] >>", 0, 792, 0, 0},                  // corners swapped
    };
    for (const Case& c : cases) {
        ObjPtr page(parseText(c.szPage));
        CPD_PAGE_HANDLER h(page.get());
        double px, py;
        toPixels(h, c.x, c.y, &px, &py);
        EXPECT_NEAR(c.px, px, 1e-3) << c.szPage << " (" << c.x << ", " << c.y << ")";
        EXPECT_NEAR(c.py, py, 1e-3) << c.szPage << " (" << c.x << ", " << c.y << ")";
    }
}

TEST(PageHandler, PageWithoutMediaBoxThrows)
{
    for (const char* sz : {"<< /CropBox [0 0 612 792] >>", "<< /MediaBox [0 0 612] >>",
                           "<< /MediaBox 5 >>"}) {
        ObjPtr page(parseText(sz));
        EXPECT_THROW(CPD_PAGE_HANDLER h(page.get()), int) << sz;
    }
}

TEST(PageHandler, InitialStateAndTextStateOperators)
{
    PageRun r(LETTER_PAGE, "");
    EXPECT_EQ("Tc 0 Tw 0 Tz 100 TL 0 Ts 0 Tr 0 Tfs 0 font -1", textStateOf(r.handler));
    EXPECT_EQ(nullptr, r.handler.textState().pFont);

    PageRun s(LETTER_PAGE, "2 Tc 3 Tw 80 Tz 15 TL 1 Ts 3 Tr BT ET");
    EXPECT_EQ("Tc 2 Tw 3 Tz 80 TL 15 Ts 1 Tr 3 Tfs 0 font -1", textStateOf(s.handler));
}

TEST(PageHandler, TextPositioning)
{
    struct Case {
        const char* szContent;
        double e, f;             // text matrix translation afterwards
        double lineE, lineF;     // line matrix translation
        double dLeading;
    } cases[] = {
        // Td starts from the line matrix, not from the advanced text position.
        {"BT /F1 12 Tf 10 20 Td [-1000] TJ 0 -14 Td", 10, 6, 10, 6, 0},
        {"BT 10 20 Td [-1000] TJ", 10, 20, 10, 20, 0}, // no font size yet: no move
        {"BT 5 100 Td 0 -14 TD", 5, 86, 5, 86, 14},
        {"BT 5 100 Td 0 -14 TD T*", 5, 72, 5, 72, 14},
        {"12 TL BT T* T*", 0, -24, 0, -24, 12},
        // TJ numbers move the text position alone, by n/1000 of the size.
        {"BT /F 12 Tf [1000] TJ", -12, 0, 0, 0, 0},
        {"BT /F 12 Tf 50 Tz [1000] TJ", -6, 0, 0, 0, 0},
        {"BT /F 10 Tf 1 0 0 1 100 200 Tm [-500 (x) 250] TJ", 102.5, 200, 100, 200, 0},
        {"BT 2 0 0 2 100 200 Tm /F 10 Tf [1000] TJ", 80, 200, 100, 200, 0},
        {"BT 2 0 0 2 100 200 Tm 1 1 Td", 102, 202, 102, 202, 0},
        // BT resets only the two matrices.
        {"BT 5 5 Td ET BT", 0, 0, 0, 0, 0},
        {"10 TL BT (a) ' (b) '", 0, -20, 0, -20, 10},
        {"10 TL BT 1 2 (a) \"", 0, -10, 0, -10, 10},
    };
    for (const Case& c : cases) {
        PageRun r(LETTER_PAGE, c.szContent);
        const CPD_PAGE_HANDLER& h = r.handler;
        EXPECT_NEAR(c.e, h.textMatrix().e(), 1e-9) << c.szContent;
        EXPECT_NEAR(c.f, h.textMatrix().f(), 1e-9) << c.szContent;
        EXPECT_NEAR(c.lineE, h.lineMatrix().e(), 1e-9) << c.szContent;
        EXPECT_NEAR(c.lineF, h.lineMatrix().f(), 1e-9) << c.szContent;
        EXPECT_EQ(c.dLeading, h.textState().dLeading) << c.szContent;
    }
    PageRun q(LETTER_PAGE, "10 TL BT 1 2 (a) \"");
    EXPECT_EQ(1.0, q.handler.textState().dWordSpacing);
    EXPECT_EQ(2.0, q.handler.textState().dCharSpacing);
    PageRun f(LETTER_PAGE, "BT /F1 12 Tf ET BT");
    EXPECT_EQ(12.0, f.handler.textState().dFontSize); // the size outlives BT
}

TEST(PageHandler, SaveAndRestoreKeepTheCtmAndTheTextState)
{
    struct Case {
        const char* szContent;
        double x, y; // where the user point (1, 0) lands under the CTM
    } cases[] = {
        {"q 2 0 0 2 0 0 cm Q", 1, 0},
        {"2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm Q", 2, 0},
        {"q q 3 0 0 3 0 0 cm Q 2 0 0 2 0 0 cm", 2, 0},
        {"2 0 0 2 0 0 cm Q", 2, 0},                       // nothing saved: unchanged
        {"1 0 0 1 10 0 cm 2 0 0 2 0 0 cm", 12, 0},        // the new matrix applies first
        {"0 1 -1 0 0 0 cm", 0, 1},
    };
    for (const Case& c : cases) {
        PageRun r(LETTER_PAGE, c.szContent);
        double x, y;
        r.handler.ctm().apply(1, 0, &x, &y);
        EXPECT_NEAR(c.x, x, 1e-12) << c.szContent;
        EXPECT_NEAR(c.y, y, 1e-12) << c.szContent;
    }
    // The text state parameters come back with Q; the text matrix is no part
    // of the graphics state and stays where Td put it.
    PageRun t(LETTER_PAGE, "BT 12 TL 3 4 Td 1 Tc 2 Tw 90 Tz 1 Tr 5 Ts /F9 8 Tf "
                           "q 7 Tc 3 Tw 50 Tz 20 TL 3 Tr 7 Ts /Missing 9 Tf 1 1 Td Q Q");
    EXPECT_EQ("Tc 1 Tw 2 Tz 90 TL 12 Ts 5 Tr 1 Tfs 8 font -1", textStateOf(t.handler));
    EXPECT_EQ(5.0, t.handler.textMatrix().f());
    // Nested saves come back in order.
    PageRun u(LETTER_PAGE, "1 Tc q 2 Tc q 3 Tc Q");
    EXPECT_EQ(2.0, u.handler.textState().dCharSpacing);
}

TEST(PageHandler, UnknownFontSelectsNone)
{
    PageRun r("<< /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font >> >> >> >>",
              "BT /F1 12 Tf /Missing 9 Tf");
    EXPECT_EQ(-1, r.handler.textState().nFont);
    EXPECT_EQ(nullptr, r.handler.textState().pFont);
    EXPECT_EQ(9.0, r.handler.textState().dFontSize);
    // F1 (a substitute from the installed fonts, which this program loads)
    // stays the only font the page used.
    EXPECT_EQ(1u, r.handler.fonts().count());
}

TEST(PageHandler, ExtGStateFontEntry)
{
    const std::string page =
        "<< /MediaBox [0 0 612 792] /Resources << /ExtGState << "
        "/Null << /Font [null 9] >> /Short << /Font [5] >> /None << /LW 2 >> "
        "/NoFont << /Font [<< /Type /XObject >> 9] >> /Int << /Font [5 9] >> >> >> >>";
    // Entries without a usable Font change nothing and go on.
    PageRun r(page, "/F 7 Tf /Short gs /None gs /Absent gs 5 w 3 Tz");
    EXPECT_EQ(3.0, r.handler.textState().dHorizScaling);
    EXPECT_EQ(7.0, r.handler.textState().dFontSize);
    // A null font ends the page's interpretation.
    PageRun n(page, "/Null gs 3 Tz");
    EXPECT_EQ(100.0, n.handler.textState().dHorizScaling);
    // A dictionary that makes no font selects none, like an unknown Tf name.
    PageRun d(page, "/F 7 Tf /NoFont gs");
    EXPECT_EQ(-1, d.handler.textState().nFont);
    EXPECT_EQ(9.0, d.handler.textState().dFontSize);
    // A value that is no dictionary at all fails to make a font.
    PageRun i(page, "/F 7 Tf /Int gs");
    EXPECT_EQ(-1, i.handler.textState().nFont);
    EXPECT_EQ(0.0, i.handler.textState().dFontSize);
}

TEST(PageHandler, TfAndExtGStateShareOnePageFontEntry)
{
    // Fonts without a program of their own are matched to installed fonts.
    if (PdInit() != PD_STATUS_OK)
        GTEST_SKIP() << "no installed TrueType fonts";
    PD_TEST_DOC doc("/Resources << /Font << /F1 20 0 R /F2 21 0 R >> "
                    "/ExtGState << /GS1 << /Font [20 0 R 9] >> >> >>",
                    {},
                    {{20, "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica "
                          "/Encoding /WinAnsiEncoding >>"},
                     {21, "<< /Type /Font /Subtype /TrueType /BaseFont /Courier >>"}});
    ASSERT_EQ(0, doc.read());
    CPD_PAGE_HANDLER h(doc.page());
    std::string content = "/GS1 gs";
    h.setSource(new CPD_MEMORY_SOURCE(content.data(), static_cast<uint32_t>(content.size())));
    h.run();
    CPD_OBJ* pFont = doc.object(20);
    ASSERT_TRUE(pFont != nullptr);
    ASSERT_EQ(PD_KIND_FONT, pFont->kind()); // the dictionary became a font
    EXPECT_EQ(0, h.textState().nFont);
    EXPECT_EQ(9.0, h.textState().dFontSize);
    EXPECT_EQ(pFont, static_cast<CPD_OBJ*>(h.textState().pFont));

    std::string more = "/F2 11 Tf /F1 12 Tf /F2 8 Tf";
    h.setSource(new CPD_MEMORY_SOURCE(more.data(), static_cast<uint32_t>(more.size())));
    h.run();
    ASSERT_EQ(2u, h.fonts().count()); // F1 found again, F2 added once
    EXPECT_EQ(1, h.textState().nFont);
    EXPECT_EQ(8.0, h.textState().dFontSize);
    EXPECT_EQ(doc.object(21), h.fonts()[1].pFont->resolve());
}

TEST(PageHandler, RecordImageGivesTheCornersInImageOrder)
{
    PageRun r(LETTER_PAGE, "100 0 0 50 73 601 cm");
    r.handler.recordImage(10, 5);
    const PD_LIST<int32_t>& im = r.handler.images();
    ASSERT_EQ(8u, im.count());
    EXPECT_EQ((std::vector<int32_t>{304, 587, 304, 796, 721, 796, 721, 587}),
              std::vector<int32_t>(im.items(), im.items() + 8));

    // On a page turned a quarter, the same image keeps its own corner order.
    PageRun q("<< /MediaBox [0 0 612 792] /Rotate 90 >>", "100 0 0 50 73 601 cm");
    q.handler.recordImage(10, 5);
    const PD_LIST<int32_t>& iq = q.handler.images();
    ASSERT_EQ(8u, iq.count());
    EXPECT_EQ((std::vector<int32_t>{2712, 304, 2504, 305, 2505, 721, 2713, 720}),
              std::vector<int32_t>(iq.items(), iq.items() + 8));

    // Far off the page the corners saturate instead of overflowing.
    PageRun big(LETTER_PAGE, "30000 0 0 30000 0 0 cm 30000 0 0 30000 0 0 cm");
    big.handler.recordImage(1, 1);
    EXPECT_EQ(INT32_MAX, big.handler.images()[4]);
}

TEST(PageHandler, ImageXObjectsAreMeasuredAlsoInsideForms)
{
    PD_TEST_DOC doc(
        "/Resources << /XObject << /Im1 10 0 R /Fm1 11 0 R /NoH 12 0 R /Zero 13 0 R "
        "/Str 14 0 R /Num 7 >> >> /Contents 15 0 R",
        {{"/Type /XObject /Subtype /Image /Width 10 /Height 5 /BitsPerComponent 8", "0123456789"},
         {"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Im1 10 0 R >> >>",
          "/Im1 Do"},
         {"/Subtype /Image /Width 10", "x"},
         {"/Subtype /Image /Width 0 /Height 5", "x"},
         {"/Subtype /Image /Width (10) /Height 5", "x"},
         {"", "q 100 0 0 50 73 601 cm /Im1 Do /Fm1 Do /NoH Do /Zero Do /Str Do /Num Do /Gone Do "
              "10 Do Q /Im1 Do"}});
    ASSERT_EQ(0, doc.read());
    ASSERT_TRUE(doc.doc()->processPage(0));
    // The painted image, the same image painted by the form (its Matrix is
    // the identity), then the image at the identity CTM (1 x 1 point). 792
    // points scale to just below 3300 pixels, so the bottom edge plus one
    // truncates to 3300.
    EXPECT_EQ((std::vector<uint32_t>{304, 587, 304, 796, 721, 796, 721, 587,
                                     304, 587, 304, 796, 721, 796, 721, 587,
                                     0, 3295, 0, 3300, 5, 3300, 5, 3295}),
              bitmapsOf(doc.doc()));
}

TEST(PageHandler, InlineImagesAreRecordedUnlessTheirFiltersAreUnknown)
{
    PD_TEST_DOC doc("/Contents 10 0 R",
                    {{"", "q 100 0 0 50 73 601 cm BI /W 10 /H 5 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI "
                          "BI /Width 10 /Height 5 /F /Foo ID abcd EI "
                          "BI /W 10 ID xx EI BI /W 0 /H 5 ID xx EI Q"}});
    ASSERT_EQ(0, doc.read());
    ASSERT_TRUE(doc.doc()->processPage(0));
    EXPECT_EQ((std::vector<uint32_t>{304, 587, 304, 796, 721, 796, 721, 587}), bitmapsOf(doc.doc()));
}

TEST(PageHandler, PagesWithoutContentAreEmpty)
{
    for (const char* sz : {"", "/Contents 5", "/Contents null", "/Contents []", "/Contents (BT)",
                           "/Contents [5 (x)]"}) {
        PD_TEST_DOC doc(sz);
        ASSERT_EQ(0, doc.read()) << sz;
        EXPECT_TRUE(doc.doc()->processPage(0)) << sz;
        EXPECT_EQ(0u, doc.doc()->m_pPageBitmaps->count()) << sz;
        EXPECT_EQ(0u, doc.doc()->m_pPageLetters->count()) << sz;
    }
}

TEST(PageHandler, PageContentErrorsLeaveThroughProcessPage)
{
    // A page whose tree gives it no MediaBox cannot be interpreted.
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>");
    w.addStream(4, "", "BT ET");
    w.setTrailer("/Root 1 0 R");
    PD_TEMP_PDF file(w.build());
    PD_DOC doc;
    ASSERT_EQ(0, doc.StartRead(file.path()));
    EXPECT_THROW(doc.processPage(0), int);
}

TEST(PageHandler, ContentErrorsReachTheHostAs524)
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
    w.addObject(4, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"); // no MediaBox
    w.addStream(5, "", "BT /F1 12 Tf (abc) Tj ET");
    w.setTrailer("/Root 1 0 R");
    PD_TEMP_PDF file(w.build());
    PdHandle h = 0;
    ASSERT_EQ(PD_STATUS_OK, PdOpen(file.path(), &h));
    PD_LETTER* pLetters = nullptr;
    uint32_t nCount = 7;
    EXPECT_EQ(PD_STATUS_OK, PdGetLetters(h, 0, &pLetters, &nCount));
    EXPECT_EQ(0u, nCount); // F1 is not among the page's resources: nothing shown
    EXPECT_EQ(PD_STATUS_FAILED, PdGetLetters(h, 1, &pLetters, &nCount));
    EXPECT_EQ(PD_STATUS_OK, PdClose(h));
}
