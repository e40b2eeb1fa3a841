// The extended interface (velmor/velmor_ext.h): page boxes, the PDF fonts
// behind the PdGetFonts records, the installed-font table and the reason of
// the last failure, through the exported functions as a caller meets them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "content/letters_fixture.h"
#include "doc/pd_doc_fixtures.h"
#include "fonts/composite_fixtures.h"
#include "support/pd_env_scope.h"
#include "support/pd_pdf_writer.h"
#include "support/pd_temp_dir.h"
#include "velmor/kelvane.h"
#include "velmor/velmor.h"
#include "velmor/velmor_ext.h"

namespace fs = std::filesystem;

namespace {

// gtest runs SetUp once before the first test and TearDown after the last, so the tests below find
// the library initialised without calling PdInit themselves.
struct Environment : ::testing::Environment
{
    void SetUp() override { PdInit(); }
    void TearDown() override { PdQuit(); }
};
// The variable exists only so that the registration runs during static initialisation, before the
// tests start. gtest takes ownership of the object and deletes it.
const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// The ratio 300/72, that is, 300 pixels to the inch with 72 points to the inch: a width of 612
// points comes to about 2550 pixels.
const double PIXELS_PER_POINT = 4.166666666666666;

// An open document, closed again by the destructor.
class OpenDoc
{
public:
    // The file is written before the body runs, as m_file is a member. The status is kept, not
    // asserted, so tests can also use the class for documents that must fail to open.
    explicit OpenDoc(const std::string& strBytes) : m_file(strBytes) { m_status = PdOpen(m_file.path(), &m_handle); }
    ~OpenDoc()
    {
        // A failed open leaves the handle 0 and there is nothing to close. The document is closed
        // before m_file is destroyed, since members go after the destructor's body.
        if (m_handle)
            PdClose(m_handle);
    }
    PdHandle handle() const { return m_handle; }
    PdStatus status() const { return m_status; }
    const char* path() const { return m_file.path(); }

private:
    PD_TEMP_PDF m_file;
    PdHandle m_handle = 0;
    PdStatus m_status = 0xDEAD;
};

// A document of one page per entry text, the pages under one node whose own
// entries are strNodeEntries (inherited by the pages), with further objects
// (numbered below 10) and trailer entries.
std::string pagesDocument(const std::vector<std::string>& pages, const std::string& strNodeEntries = "",
                          const std::vector<std::pair<uint32_t, std::string>>& objects = {},
                          const std::string& strTrailerEntries = "")
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string strKids;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Page i becomes object 10 + i, so two pages give the Kids "10 0 R 11 0 R" and a Count of
        // 2. That is why further objects must stay below 10, and 1 and 2 are taken as well.
        strKids += std::to_string(10 + i) + " 0 R ";
        w.addObject(uint32_t(10 + i), "<< /Type /Page /Parent 2 0 R " + pages[i] + " >>");
    }
    w.addObject(2, "<< /Type /Pages /Kids [" + strKids + "] /Count " + std::to_string(pages.size()) + " " +
                       strNodeEntries + " >>");
    for (const auto& object : objects)
        w.addObject(object.first, object.second);
    w.setTrailer("/Root 1 0 R " + strTrailerEntries);
    return w.build();
}

// The installed-font table made from another folder: PdQuit, then the next
// PdInit reads dir; at the end the table of the folder the other tests use
// is made again.
class FontsFolderScope
{
public:
    explicit FontsFolderScope(const fs::path& dir)
    {
        // The constructor leaves the library shut down: a test has to call PdInit itself, and can
        // look at the state without a table before that.
        PdQuit();
        m_pFontsDir = std::make_unique<PD_ENV_SCOPE>("VELMOR_FONTS_DIR", dir.c_str());
    }
    ~FontsFolderScope()
    {
        PdQuit();
        // The variable must be put back between PdQuit and PdInit, since PdInit is what reads the
        // folder. Holding the scope by pointer allows ending it here, before the members are
        // destroyed. The destructor also runs when an assertion leaves the test early.
        m_pFontsDir.reset();
        PdInit();
    }

private:
    std::unique_ptr<PD_ENV_SCOPE> m_pFontsDir;
};

std::string reasonText()
{
    return PdGetLastReasonText();
}

// A text shorter than strStart compares unequal, so no length check is needed.
bool startsWith(const std::string& s, const std::string& strStart)
{
    return s.compare(0, strStart.size(), strStart) == 0;
}

} // namespace

TEST(ExtInterface, VersionAndRecordSizes)
{
    EXPECT_EQ(10100u, PdGetExtVersion());
    // The size follows from the fields: three boxes of four doubles (96), four doubles for width
    // and height in points and pixels (32) and four 32-bit values (16). Callers compiled against
    // the header depend on these sizes.
    EXPECT_EQ(144u, sizeof(PD_PAGE_BOX));
    EXPECT_EQ(16u, sizeof(PD_PAGE_STATS));
    EXPECT_EQ(264u, sizeof(PD_PDF_FONT));
    EXPECT_EQ(264u, sizeof(PD_INSTALLED_FONT));
}

TEST(ExtInterface, PageBoxFollowsTheBoxesAndTheRotation)
{
    // Each row becomes one page of a single document, and its place in the table is its page
    // number. Later checks use pages 0, 10 and 13 by number, so new rows belong at the end.
    struct Case
    {
        const char* szPage;
        // The box shown, in unrotated page coordinates. For MediaBox [0 0 306 396] and CropBox
        // [-50 100 612 792] it is the larger of the lower bounds and the smaller of the upper
        // ones: 0, 100, 306, 396, so 306 by 296.
        double adShown[4];
        double dWidth, dHeight; // displayed, in points
        // The entry as written, with 0 where it is no integer, as for 90.0.
        int32_t nRotate;
        // The turn applied: nRotate brought into 0 to 270, so -90 gives 270 and 450 gives 90. A
        // value that is no multiple of 90, such as 45, counts as no turn.
        uint32_t dwRotation, dwFlags;
    } cases[] = {
        {"/MediaBox [0 0 612 792]", {0, 0, 612, 792}, 612, 792, 0, 0, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /Rotate 90", {0, 0, 612, 792}, 792, 612, 90, 90, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /Rotate 180", {0, 0, 612, 792}, 612, 792, 180, 180, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /Rotate 270", {0, 0, 612, 792}, 792, 612, 270, 270, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /Rotate -90", {0, 0, 612, 792}, 792, 612, -90, 270, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /Rotate 450", {0, 0, 612, 792}, 792, 612, 450, 90, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /Rotate 45", {0, 0, 612, 792}, 612, 792, 45, 0, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /Rotate 90.0", {0, 0, 612, 792}, 612, 792, 0, 0, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox [0 0 612 792] /CropBox [100 100 500 700]", {100, 100, 500, 700}, 400, 600, 0, 0,
         PD_PAGE_HAS_MEDIA_BOX | PD_PAGE_HAS_CROP_BOX},
        {"/MediaBox [0 0 612 792] /CropBox [100 100 500 700] /Rotate 90", {100, 100, 500, 700}, 600, 400, 90, 90,
         PD_PAGE_HAS_MEDIA_BOX | PD_PAGE_HAS_CROP_BOX},
        // The CropBox within the MediaBox: their overlap.
        {"/MediaBox [0 0 306 396] /CropBox [-50 100 612 792]", {0, 100, 306, 396}, 306, 296, 0, 0,
         PD_PAGE_HAS_MEDIA_BOX | PD_PAGE_HAS_CROP_BOX},
        // A CropBox beside the MediaBox stays as it is.
        {"/MediaBox [0 0 100 100] /CropBox [200 200 300 350]", {200, 200, 300, 350}, 100, 150, 0, 0,
         PD_PAGE_HAS_MEDIA_BOX | PD_PAGE_HAS_CROP_BOX},
        // A CropBox that is no box leaves the MediaBox; a MediaBox that is none leaves the CropBox.
        {"/MediaBox [0 0 612 792] /CropBox [1 2 3]", {0, 0, 612, 792}, 612, 792, 0, 0, PD_PAGE_HAS_MEDIA_BOX},
        {"/MediaBox 5 /CropBox [0 0 200 100]", {0, 0, 200, 100}, 200, 100, 0, 0, PD_PAGE_HAS_CROP_BOX},
        // Nothing of the page's own: the node's MediaBox (below).
        {"", {0, 0, 595, 842}, 595, 842, 0, 0, PD_PAGE_HAS_MEDIA_BOX},
    };
    std::vector<std::string> pages;
    for (const Case& c : cases)
        pages.push_back(c.szPage);
    // Only the last row inherits this MediaBox; the others bring an entry of their own.
    OpenDoc doc(pagesDocument(pages, "/MediaBox [0 0 595 842]"));
    ASSERT_EQ(PD_STATUS_OK, doc.status());
    for (uint32_t i = 0; i < pages.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.szPage);
        PD_PAGE_BOX box;
        // The fill pattern exposes a field the call does not write, dwReserved included.
        std::memset(&box, 0x55, sizeof(box));
        ASSERT_EQ(PD_STATUS_OK, PdGetPageBox(doc.handle(), i, &box));
        EXPECT_EQ(PD_REASON_NONE, PdGetLastReason());
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.adShown[k], box.adShownBox[k]) << k;
        // For 90 and 270 degrees width and height change places: the 400 by 600 crop turned by 90
        // is displayed as 600 by 400.
        EXPECT_EQ(c.dWidth, box.dWidth);
        EXPECT_EQ(c.dHeight, box.dHeight);
        EXPECT_DOUBLE_EQ(c.dWidth * PIXELS_PER_POINT, box.dPixelWidth);
        EXPECT_DOUBLE_EQ(c.dHeight * PIXELS_PER_POINT, box.dPixelHeight);
        EXPECT_EQ(c.nRotate, box.nRotate);
        EXPECT_EQ(c.dwRotation, box.dwRotation);
        EXPECT_EQ(c.dwFlags, box.dwFlags);
        EXPECT_EQ(0u, box.dwReserved);
    }
    // The boxes as given, and zeros for the one that is absent.
    PD_PAGE_BOX box;
    // The CropBox keeps its -50 here: only adShownBox is cut to the overlap, not the box reported
    // as given.
    ASSERT_EQ(PD_STATUS_OK, PdGetPageBox(doc.handle(), 10, &box));
    EXPECT_EQ((std::vector<double>{0, 0, 306, 396}), std::vector<double>(box.adMediaBox, box.adMediaBox + 4));
    EXPECT_EQ((std::vector<double>{-50, 100, 612, 792}), std::vector<double>(box.adCropBox, box.adCropBox + 4));
    ASSERT_EQ(PD_STATUS_OK, PdGetPageBox(doc.handle(), 0, &box));
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), std::vector<double>(box.adCropBox, box.adCropBox + 4));
    // The page's own "/MediaBox 5" is no box, yet it hides the one on the node, so this page
    // reports zeros where the last row inherits.
    ASSERT_EQ(PD_STATUS_OK, PdGetPageBox(doc.handle(), 13, &box));
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), std::vector<double>(box.adMediaBox, box.adMediaBox + 4));

    // Rotate is inherited too.
    OpenDoc turned(pagesDocument({"/MediaBox [0 0 612 792]"}, "/Rotate 270"));
    ASSERT_EQ(PD_STATUS_OK, PdGetPageBox(turned.handle(), 0, &box));
    EXPECT_EQ(270, box.nRotate);
    EXPECT_EQ(270u, box.dwRotation);
    EXPECT_EQ(792.0, box.dWidth);
    EXPECT_EQ(612.0, box.dHeight);
}

TEST(ExtInterface, PageBoxIsWhereTheLettersArePlaced)
{
    // On a cropped page turned a quarter clockwise, the displayed box is the
    // crop turned: its top edge is the crop's left edge (x = 50), its right
    // edge the crop's top (y = 750).
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The crop is 500 wide and 700 high. Its corner is not at the origin, so leaving out the
    // offset or the turn would shift the letter visibly.
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [50 50 550 750] /Rotate 90 "
                   "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>");
    w.addObject(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Text along the page's y axis reads left to right once the page is turned.
    w.addStream(5, "", "BT /F1 12 Tf 0 1 -1 0 60 700 Tm (W) Tj ET\n");
    w.setTrailer("/Root 1 0 R");
    OpenDoc doc(w.build());
    ASSERT_EQ(PD_STATUS_OK, doc.status());
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    ASSERT_EQ(PD_STATUS_OK, PdGetLetters(doc.handle(), 0, &pLetters, &dwCount));
    ASSERT_EQ(1u, dwCount);
    PD_PAGE_BOX box;
    ASSERT_EQ(PD_STATUS_OK, PdGetPageBox(doc.handle(), 0, &box));
    // The turn makes the crop's height of 700 the displayed width.
    EXPECT_DOUBLE_EQ(700 * PIXELS_PER_POINT, box.dPixelWidth);
    EXPECT_DOUBLE_EQ(500 * PIXELS_PER_POINT, box.dPixelHeight);
    // The origin (60, 700) is 650 points from the displayed left edge and 10
    // below the top; the glyph's side bearing is a small part of its size.
    EXPECT_NEAR(650 * PIXELS_PER_POINT, pLetters[0].wLeft, 12 * 0.1 * PIXELS_PER_POINT);
    EXPECT_LT(pLetters[0].wLeft + pLetters[0].wWidth, box.dPixelWidth);
    // wTop plus nBaseline is the row of the baseline, about 41.7 pixels for 10 points; one pixel
    // is allowed for rounding to whole numbers.
    EXPECT_NEAR(10 * PIXELS_PER_POINT, pLetters[0].wTop + pLetters[0].nBaseline, 1.0);
}

TEST(ExtInterface, PageBoxFailures)
{
    // The second page has no MediaBox, nor does its node, but the document still opens: the fault
    // shows only when that page is asked for.
    OpenDoc doc(pagesDocument({"/MediaBox [0 0 612 792]", "/Contents 5 0 R"}));
    ASSERT_EQ(PD_STATUS_OK, doc.status());
    PD_PAGE_BOX box;
    std::memset(&box, 0x55, sizeof(box));
    // With two pages, 2 is the first index out of range.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageBox(doc.handle(), 2, &box));
    EXPECT_EQ(PD_REASON_PAGE_OUT_OF_RANGE, PdGetLastReason());
    // A failed call clears the record, so the fill pattern must be gone.
    EXPECT_EQ(0.0, box.dPixelWidth);
    // A page without a MediaBox has no place for its letters.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageBox(doc.handle(), 1, &box));
    EXPECT_EQ(PD_REASON_FAILED, PdGetLastReason());
    EXPECT_EQ(0u, box.dwFlags);
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageBox(doc.handle(), 0, nullptr));
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, PdGetLastReason());
    // A bad handle has a status of its own, unlike the other failures here, which share
    // PD_STATUS_FAILED and differ only in the reason.
    EXPECT_EQ(PD_STATUS_BAD_HANDLE, PdGetPageBox(0, 0, &box));
    EXPECT_EQ(PD_REASON_BAD_HANDLE, PdGetLastReason());
}

namespace {

// Page 0 of a document with a Type0 font (F1), a simple font (F2), two
// Type 3 fonts (F3, F4, both with the one name of every Type 3 font), a font
// only an ExtGState selects, and a simple font with a name too long for the
// record.
std::string fontsDocument(const std::string& strLongName)
{
    using namespace compfix;
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // F1 refers to object 10, which addComposite below has to supply. Object 23 is missing from
    // the Font resources on purpose, leaving GS1 as the only way to it.
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                   "/Font << /F1 10 0 R /F2 20 0 R /F3 21 0 R /F4 22 0 R /F6 24 0 R >> "
                   "/ExtGState << /GS1 << /Font [23 0 R 12] >> >> >> /Contents 5 0 R >>");
    CompositeSpec spec;
    spec.strProgram = trueTypeProgram({squareGlyph(), squareGlyph(), squareGlyph()});
    addComposite(w, spec);
    w.addObject(20, "<< /Type /Font /Subtype /Type1 /BaseFont /GHIJKL+Helvetica-Bold >>");
    const std::string strType3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
                                 "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 30 0 R >> "
                                 "/Encoding << /Type /Encoding /Differences [97 /a] >> "
                                 "/FirstChar 97 /LastChar 97 /Widths [1000] >>";
    // The two Type 3 fonts have the same text but are separate objects, so they must yield two
    // records under one name.
    w.addObject(21, strType3);
    w.addObject(22, strType3);
    w.addObject(23, "<< /Type /Font /Subtype /TrueType /BaseFont /Courier >>");
    w.addObject(24, "<< /Type /Font /Subtype /Type1 /BaseFont /" + strLongName + " >>");
    w.addStream(30, "", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
    // Each font shows at least one glyph, so reading the page makes a record for each of the six.
    // F1 takes two-byte codes, so <00010002> is two glyphs. The gs operator sets the font from GS1
    // for (C) without a Tf.
    w.addStream(5, "", "BT /F1 12 Tf 72 700 Td <00010002> Tj /F2 12 Tf (AB) Tj /F3 12 Tf (a) Tj /F4 12 Tf (a) Tj "
                       "/GS1 gs (C) Tj /F6 10 Tf (D) Tj ET\n");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

} // namespace

// The glyphs that show text but make no letter, counted by why: text that
// does not run left to right on the displayed page, and invisible text.
TEST(ExtInterface, PageStatsCountTheGlyphsThatMadeNoLetters)
{
    // The matrix 0 1 -1 0 turns text a quarter counterclockwise. On an unturned page it makes no
    // letters, while /Rotate 90 turns the page clockwise and brings it upright again, so the last
    // turned row gives 2 letters.
    struct Case
    {
        const char* szWhat;
        const char* szContent;
        const char* szPageExtra;
        // The expected counts. A space enters none of them, so "A B" turned gives 2. A glyph both
        // invisible and turned is counted once, as invisible. Glyphs off the page appear in no
        // count.
        uint32_t dwLetters, dwNotUpright, dwInvisible;
    } cases[] = {
        {"upright", "BT /F1 12 Tf 72 700 Td (AB) Tj ET", "", 2, 0, 0},
        {"turned up", "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (ABC) Tj ET", "", 0, 3, 0},
        {"upside down", "BT /F1 12 Tf -1 0 0 -1 300 300 Tm (AB) Tj ET", "", 0, 2, 0},
        {"a space is no letter anyway", "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (A B) Tj ET", "", 0, 2, 0},
        {"invisible", "BT 3 Tr /F1 12 Tf 72 700 Td (AB) Tj ET", "", 0, 0, 2},
        {"invisible and turned: invisible", "BT 3 Tr /F1 12 Tf 0 1 -1 0 300 300 Tm (AB) Tj ET", "", 0, 0, 2},
        {"some of each", "BT /F1 12 Tf 72 700 Td (AB) Tj 3 Tr (C) Tj 0 Tr 0 1 -1 0 300 300 Tm (DE) Tj ET", "", 2, 2,
         1},
        {"upright on a turned page", "BT /F1 12 Tf 72 700 Td (AB) Tj ET", "/Rotate 90", 0, 2, 0},
        {"turned to the turned page", "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (AB) Tj ET", "/Rotate 90", 2, 0, 0},
        {"off the page is another matter", "BT /F1 12 Tf 5000 700 Td (AB) Tj ET", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        letterfix::PageSpec spec(c.szContent);
        spec.strPageExtra = c.szPageExtra;
        OpenDoc doc(letterfix::onePage(spec));
        ASSERT_EQ(PD_STATUS_OK, doc.status());
        PD_LETTER* pLetters = nullptr;
        uint32_t dwCount = 0;
        // The letters must be asked for first, since the statistics belong to the page processed
        // last.
        ASSERT_EQ(PD_STATUS_OK, PdGetLetters(doc.handle(), 0, &pLetters, &dwCount));
        PD_PAGE_STATS stats;
        std::memset(&stats, 0x55, sizeof(stats));
        ASSERT_EQ(PD_STATUS_OK, PdGetPageStats(doc.handle(), 0, &stats));
        EXPECT_EQ(PD_REASON_NONE, PdGetLastReason());
        EXPECT_EQ(c.dwLetters, dwCount);
        // The record must agree with the count that PdGetLetters itself returned.
        EXPECT_EQ(c.dwLetters, stats.dwLetters);
        EXPECT_EQ(c.dwNotUpright, stats.dwNotUpright);
        EXPECT_EQ(c.dwInvisible, stats.dwInvisible);
        EXPECT_EQ(0u, stats.dwReserved);
    }
}

// The counts are those of the page the page lists hold.
TEST(ExtInterface, PageStatsOnlyOfThePageProcessedLast)
{
    // The first two pages are empty but readable. The third has no MediaBox, so processing it
    // fails.
    OpenDoc doc(pagesDocument({"/MediaBox [0 0 612 792]", "/MediaBox [0 0 612 792]", "/Contents 5 0 R"}));
    ASSERT_EQ(PD_STATUS_OK, doc.status());
    PD_PAGE_STATS stats;
    // Opening processes no page, so even a valid page number has no counts yet.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageStats(doc.handle(), 0, &stats));
    EXPECT_EQ(PD_REASON_PAGE_NOT_PROCESSED, PdGetLastReason());
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    ASSERT_EQ(PD_STATUS_OK, PdGetLetters(doc.handle(), 1, &pLetters, &dwCount));
    EXPECT_EQ(PD_STATUS_OK, PdGetPageStats(doc.handle(), 1, &stats));
    std::memset(&stats, 0x55, sizeof(stats));
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageStats(doc.handle(), 0, &stats));
    EXPECT_EQ(PD_REASON_PAGE_NOT_PROCESSED, PdGetLastReason());
    // The refused call must zero the record. Four fields still holding the pattern would add up,
    // after wrapping at 32 bits, to 0x55555554 and not to 0.
    EXPECT_EQ(0u, stats.dwLetters + stats.dwNotUpright + stats.dwInvisible + stats.dwReserved);
    // A page beyond the count leaves the lists, and their counts, as they were.
    PdGetLetters(doc.handle(), 7, &pLetters, &dwCount);
    // Page 1 must still be the current one after the request for page 7.
    EXPECT_EQ(PD_STATUS_OK, PdGetPageStats(doc.handle(), 1, &stats));
    // A page that fails leaves no page behind.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetLetters(doc.handle(), 2, &pLetters, &dwCount));
    // Page 1 had counts a moment ago; the failed attempt on page 2 has dropped them, and page 2
    // has none either.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageStats(doc.handle(), 1, &stats));
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageStats(doc.handle(), 2, &stats));
    EXPECT_EQ(PD_REASON_PAGE_NOT_PROCESSED, PdGetLastReason());
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageStats(doc.handle(), 1, nullptr));
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, PdGetLastReason());
    EXPECT_EQ(PD_STATUS_BAD_HANDLE, PdGetPageStats(0, 0, &stats));
    EXPECT_EQ(PD_REASON_BAD_HANDLE, PdGetLastReason());
}

TEST(ExtInterface, PdfFontsBehindTheFontRecords)
{
    // 150 characters are more than the record's name field can hold, which forces the cut.
    const std::string strLongName = std::string(150, 'N');
    OpenDoc doc(fontsDocument(strLongName));
    ASSERT_EQ(PD_STATUS_OK, doc.status());
    // The records are those of the pages processed so far: none yet.
    PD_PDF_FONT font;
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPdfFont(doc.handle(), 0, &font));
    EXPECT_EQ(PD_REASON_INDEX_OUT_OF_RANGE, PdGetLastReason());
    PD_LETTER* pLetters = nullptr;
    uint32_t dwLetters = 0;
    ASSERT_EQ(PD_STATUS_OK, PdGetLetters(doc.handle(), 0, &pLetters, &dwLetters));
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t dwFonts = 0;
    uint8_t bUndecodable = 0;
    ASSERT_EQ(PD_STATUS_OK, PdGetFonts(doc.handle(), &pFonts, &dwFonts, &bUndecodable));
    // The array belongs to the caller. The guard hands it to KlvFree even when a failed assertion
    // leaves the test.
    std::unique_ptr<PD_FONT_INFO, void (*)(void*)> fonts(pFonts, KlvFree);
    // Six records: the five fonts named in the resources and the one that GS1 selects.
    ASSERT_EQ(6u, dwFonts);

    // The rows are found by base name, so the test does not depend on the order of the records.
    // bSeen shows afterwards that no row went unmatched.
    struct Expected
    {
        std::string strBaseFont, strMatchName;
        uint32_t dwKind, dwFlags;
        bool bSeen = false;
    } expected[] = {
        {"ABCDEF+LiberationSans", "ABCDEF+LiberationSans", PD_FONT_KIND_TYPE0, PD_PDF_FONT_MATCHABLE},
        {"GHIJKL+Helvetica-Bold", "GHIJKL+Helvetica-Bold", PD_FONT_KIND_TYPE1, PD_PDF_FONT_MATCHABLE},
        {"Courier", "Courier", PD_FONT_KIND_TRUETYPE, 0}, // only the ExtGState selects it
        // The cut name finds nothing.
        {strLongName.substr(0, PD_PDF_FONT_NAME_SIZE - 1), strLongName.substr(0, PD_PDF_FONT_NAME_SIZE - 1),
         PD_FONT_KIND_TYPE1, PD_PDF_FONT_NAME_CUT},
    };
    uint32_t nType3 = 0, nMatchableType3 = 0;
    std::string strType3Name;
    for (uint32_t i = 0; i < dwFonts; ++i) {
        std::memset(&font, 0x55, sizeof(font));
        ASSERT_EQ(PD_STATUS_OK, PdGetPdfFont(doc.handle(), i, &font)) << i;
        EXPECT_EQ(PD_REASON_NONE, PdGetLastReason());
        if (font.dwKind == PD_FONT_KIND_TYPE3) {
            // No BaseFont; every Type 3 font has the same name, so the name
            // finds the first of them only.
            EXPECT_STREQ("", font.szBaseFont);
            EXPECT_NE('\0', font.szMatchName[0]);
            // Empty only at the first Type 3 font; from then on the name must repeat.
            EXPECT_TRUE(strType3Name.empty() || strType3Name == font.szMatchName);
            strType3Name = font.szMatchName;
            ++nType3;
            // Both records carry the same name, and a lookup by name can reach only one of them,
            // so exactly one may be marked matchable.
            nMatchableType3 += (font.dwFlags & PD_PDF_FONT_MATCHABLE) ? 1 : 0;
            continue;
        }
        bool bKnown = false;
        for (Expected& e : expected) {
            if (e.strBaseFont != font.szBaseFont)
                continue;
            bKnown = true;
            e.bSeen = true;
            EXPECT_EQ(e.strMatchName, font.szMatchName);
            EXPECT_EQ(e.dwKind, font.dwKind) << e.strBaseFont;
            EXPECT_EQ(e.dwFlags, font.dwFlags) << e.strBaseFont;
        }
        EXPECT_TRUE(bKnown) << font.szBaseFont;
        // PdGetMatchedFontFile finds a matchable name; the others it does not.
        char szPath[PD_MATCHED_PATH_SIZE];
        double sx, sy;
        uint32_t dwProgram;
        // A name that finds nothing is no failure: the status is OK and the path is empty. The
        // next line ties that to the flag in both directions.
        ASSERT_EQ(PD_STATUS_OK, PdGetMatchedFontFile(doc.handle(), font.szMatchName, szPath, &sx, &sy, &dwProgram));
        EXPECT_EQ((font.dwFlags & PD_PDF_FONT_MATCHABLE) != 0, szPath[0] != 0) << font.szMatchName;
    }
    EXPECT_EQ(2u, nType3);
    EXPECT_EQ(1u, nMatchableType3);
    for (const Expected& e : expected)
        EXPECT_TRUE(e.bSeen) << e.strBaseFont;

    std::memset(&font, 0x55, sizeof(font));
    // The number of records is the first index out of range. The two checks on the fields show
    // that the record is cleared.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPdfFont(doc.handle(), dwFonts, &font));
    EXPECT_EQ(PD_REASON_INDEX_OUT_OF_RANGE, PdGetLastReason());
    EXPECT_EQ(0u, font.dwKind);
    EXPECT_STREQ("", font.szMatchName);
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPdfFont(doc.handle(), 0, nullptr));
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, PdGetLastReason());
    EXPECT_EQ(PD_STATUS_BAD_HANDLE, PdGetPdfFont(0, 0, &font));
    EXPECT_EQ(PD_REASON_BAD_HANDLE, PdGetLastReason());
}

namespace {

// Two pages, each with a font of its own.
std::string twoFontPagesDocument()
{
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    // Each page has its own Resources, so neither page's font can be found through the other. The
    // shared node carries only the MediaBox.
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 7 0 R >>");
    w.addObject(4, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F2 6 0 R >> >> /Contents 8 0 R >>");
    w.addObject(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    w.addObject(6, "<< /Type /Font /Subtype /TrueType /BaseFont /Courier >>");
    // "Bold" and "Mono" have four letters each, the count that the test below expects of either
    // page.
    w.addStream(7, "", "BT /F1 12 Tf 72 700 Td (Bold) Tj ET\n");
    w.addStream(8, "", "BT /F2 10 Tf 72 600 Td (Mono) Tj ET\n");
    w.setTrailer("/Root 1 0 R");
    return w.build();
}

// Returns 0 when the open fails, with the status in *pStatus. No password is passed, so dwFlags
// alone sets two opens of a file apart.
PdHandle openWithFlags(const char* szPath, uint32_t dwFlags, PdStatus* pStatus)
{
    PD_OPEN_OPTIONS options = {sizeof(options), dwFlags, nullptr};
    PdHandle handle = 0;
    *pStatus = PdOpenWithOptions(szPath, &options, &handle);
    return handle;
}

// The outputs of one PdGetMatchedFontFile call, gathered so that two handles can be compared. An
// OK status with an empty strPath means no file was found for the name.
struct MatchedFile
{
    PdStatus status;
    std::string strPath;
    double sx, sy;
    uint32_t dwProgram;
};

MatchedFile matchedFile(PdHandle handle, const char* szName)
{
    char szPath[PD_MATCHED_PATH_SIZE];
    MatchedFile m{0, "", 0, 0, 0};
    m.status = PdGetMatchedFontFile(handle, szName, szPath, &m.sx, &m.sy, &m.dwProgram);
    m.strPath = szPath;
    return m;
}

// Copies the letters into a vector, so they no longer depend on the document's own list when
// another page is read. A failed check is recorded but does not end the calling test.
std::vector<PD_LETTER> lettersOf(PdHandle handle, uint32_t dwPage)
{
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    EXPECT_EQ(PD_STATUS_OK, PdGetLetters(handle, dwPage, &pLetters, &dwCount));
    return std::vector<PD_LETTER>(pLetters, pLetters + dwCount);
}

} // namespace

// A document whose font walk waits for the first call that needs the fonts
// answers every call as one whose open walked them: the fonts of pages not
// read yet are found, and the records keep the order of the pages read.
TEST(ExtInterface, DeferredFontsAnswerAsAnOpenThatReadThem)
{
    PD_TEMP_PDF file(twoFontPagesDocument());
    PdStatus status;
    // Both handles have the same file open; only the time of the font walk differs.
    PdHandle hRead = openWithFlags(file.path(), 0, &status);
    ASSERT_EQ(PD_STATUS_OK, status);
    PdHandle hDeferred = openWithFlags(file.path(), PD_OPEN_DEFER_FONTS, &status);
    ASSERT_EQ(PD_STATUS_OK, status);

    // The second page's font, before any page is read.
    MatchedFile read = matchedFile(hRead, "Courier");
    MatchedFile deferred = matchedFile(hDeferred, "Courier");
    ASSERT_EQ(PD_STATUS_OK, deferred.status);
    // Keeps the next comparison from passing merely because neither handle found a file.
    EXPECT_NE("", read.strPath);
    EXPECT_EQ(read.strPath, deferred.strPath);
    EXPECT_EQ(read.sx, deferred.sx);
    EXPECT_EQ(read.dwProgram, deferred.dwProgram);

    // The pages are read in reverse, so the order of reading and the order in the document give
    // different record orders.
    for (uint32_t dwPage : {1u, 0u}) {
        std::vector<PD_LETTER> a = lettersOf(hRead, dwPage), b = lettersOf(hDeferred, dwPage);
        ASSERT_EQ(4u, a.size()) << dwPage;
        ASSERT_EQ(a.size(), b.size()) << dwPage;
        // Comparing whole records also covers the font index, so both handles must have numbered
        // their fonts alike.
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(PD_LETTER))) << dwPage;
    }
    // The second page's font comes first in either, since it was read first.
    for (uint32_t i = 0; i < 2; ++i) {
        PD_PDF_FONT a, b;
        ASSERT_EQ(PD_STATUS_OK, PdGetPdfFont(hRead, i, &a));
        ASSERT_EQ(PD_STATUS_OK, PdGetPdfFont(hDeferred, i, &b));
        // Checked against a fixed name as well as against the other handle, because two equally
        // wrong orders would agree with each other.
        EXPECT_STREQ(i == 0 ? "Courier" : "Helvetica-Bold", b.szBaseFont);
        EXPECT_STREQ(a.szBaseFont, b.szBaseFont);
        EXPECT_STREQ(a.szMatchName, b.szMatchName);
        EXPECT_EQ(a.dwKind, b.dwKind);
        EXPECT_EQ(a.dwFlags, b.dwFlags);
    }
    PD_FONT_INFO* pRead = nullptr;
    PD_FONT_INFO* pDeferred = nullptr;
    uint32_t dwRead = 0, dwDeferred = 0;
    uint8_t bUndecodable = 0;
    ASSERT_EQ(PD_STATUS_OK, PdGetFonts(hRead, &pRead, &dwRead, &bUndecodable));
    ASSERT_EQ(PD_STATUS_OK, PdGetFonts(hDeferred, &pDeferred, &dwDeferred, &bUndecodable));
    std::unique_ptr<PD_FONT_INFO, void (*)(void*)> readFonts(pRead, KlvFree), deferredFonts(pDeferred, KlvFree);
    ASSERT_EQ(2u, dwDeferred);
    ASSERT_EQ(dwRead, dwDeferred);
    for (uint32_t i = 0; i < dwRead; ++i) {
        EXPECT_STREQ(pRead[i].szName, pDeferred[i].szName);
        EXPECT_EQ(pRead[i].dScaleX, pDeferred[i].dScaleX);
        EXPECT_EQ(pRead[i].dwStyle, pDeferred[i].dwStyle);
    }
    EXPECT_EQ(PD_STATUS_OK, PdClose(hRead));
    EXPECT_EQ(PD_STATUS_OK, PdClose(hDeferred));
}

// What fails only in the font walk no longer fails the open: the page count
// and boxes are answered, and every call that needs the fonts fails, each
// time. A document without a page tree still fails to open.
TEST(ExtInterface, DeferredFontsFailTheCallsThatNeedThem)
{
    PD_TEMP_PDF file(pd_fixtures::kidsLoopDocument());
    PdStatus status;
    // Without the flag the font walk is part of the open, and its failure leaves the handle 0.
    EXPECT_EQ(0u, openWithFlags(file.path(), 0, &status));
    EXPECT_EQ(PD_STATUS_FAILED, status);
    PdHandle handle = openWithFlags(file.path(), PD_OPEN_DEFER_FONTS, &status);
    ASSERT_EQ(PD_STATUS_OK, status);
    PD_PAGE_BOX box;
    // Page 0's box also fails here, and the reason is the general one, not a page out of range,
    // although the open itself worked.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetPageBox(handle, 0, &box));
    EXPECT_EQ(PD_REASON_FAILED, PdGetLastReason());
    // The second round shows that a failed walk is not taken for a finished one: the same calls
    // must fail again instead of answering with an empty font list.
    for (int i = 0; i < 2; ++i) {
        PD_LETTER* pLetters = nullptr;
        // Starts at 7 to prove that the failing call sets the count to 0.
        uint32_t dwCount = 7;
        EXPECT_EQ(PD_STATUS_FAILED, PdGetLetters(handle, 0, &pLetters, &dwCount)) << i;
        EXPECT_EQ(PD_REASON_FAILED, PdGetLastReason());
        EXPECT_EQ(0u, dwCount);
        PD_FONT_INFO* pFonts = nullptr;
        uint32_t dwFonts = 0;
        uint8_t bUndecodable = 0;
        EXPECT_EQ(PD_STATUS_FAILED, PdGetFonts(handle, &pFonts, &dwFonts, &bUndecodable)) << i;
        EXPECT_EQ(nullptr, pFonts);
        EXPECT_EQ(PD_STATUS_FAILED, matchedFile(handle, "Courier").status) << i;
        PD_PDF_FONT font;
        EXPECT_EQ(PD_STATUS_FAILED, PdGetPdfFont(handle, 0, &font)) << i;
        EXPECT_EQ(PD_REASON_FAILED, PdGetLastReason());
    }
    EXPECT_EQ(PD_STATUS_OK, PdClose(handle));

    PD_PDF_WRITER noTree;
    // The catalog has no Pages entry. Deferring the fonts does not put off this check, so the open
    // itself must fail.
    noTree.addObject(1, "<< /Type /Catalog >>");
    noTree.setTrailer("/Root 1 0 R");
    PD_TEMP_PDF treeless(noTree.build());
    EXPECT_EQ(0u, openWithFlags(treeless.path(), PD_OPEN_DEFER_FONTS, &status));
    EXPECT_EQ(PD_STATUS_FAILED, status);
}

#ifdef VELMOR_TOOL
TEST(ExtInterface, InstalledTableHasTheToolsRows)
{
    PD_TEMP_DIR folder("velmor-ext");
    ASSERT_TRUE(folder.ok());
    std::string strOut = folder.file("installed-fonts.txt");
    // The rows go to a file and error messages are dropped. Both paths are in single quotes, so
    // spaces in them do no harm.
    std::string strCommand = std::string("'") + VELMOR_TOOL + "' installed-fonts >'" + strOut + "' 2>/dev/null";
    int nStatus = std::system(strCommand.c_str());
    std::ifstream in(strOut);
    std::vector<std::string> rows;
    for (std::string strLine; std::getline(in, strLine);)
        rows.push_back(strLine);
    uint32_t dwCount = 99;
    ASSERT_EQ(PD_STATUS_OK, PdGetInstalledFontCount(&dwCount));
    // A tool that did not end with 0 is accepted only if the library's table is empty too; then
    // there are no rows to compare.
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        EXPECT_EQ(0u, dwCount) << "the tool found no fonts where the library found some";
        return;
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.size() - 1, dwCount) << "a header row, then one row per entry";
    for (uint32_t i = 0; i < dwCount; ++i) {
        PD_INSTALLED_FONT font;
        ASSERT_EQ(PD_STATUS_OK, PdGetInstalledFont(i, &font)) << i;
        // The header shifts the rows by one. Four tab-separated columns are compared: index,
        // usable, family and PostScript name. The closing tab keeps a longer PostScript name from
        // passing as a match.
        EXPECT_TRUE(startsWith(rows[i + 1], std::to_string(i) + "\t" + (font.bUsable ? "yes" : "no") + "\t" +
                                                font.szFamily + "\t" + font.szPostScriptName + "\t"))
            << rows[i + 1];
    }
}
#endif

TEST(ExtInterface, InstalledTableOfAFontsFolder)
{
    const char* szSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const char* szSerifBold = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
    if (!fs::exists(szSans) || !fs::exists(szSerifBold))
        GTEST_SKIP() << "DejaVu fonts are not installed";
    PD_TEMP_DIR folder("velmor-ext-fonts");
    ASSERT_TRUE(folder.ok());
    const fs::path& dir = folder.path();
    // One font goes into a subfolder to show that the search goes below the top folder and that
    // szFile then holds the relative path.
    fs::create_directories(dir / "sub");
    fs::copy_file(szSans, dir / "sub" / "Sans.ttf", fs::copy_options::overwrite_existing);
    fs::copy_file(szSerifBold, dir / "SerifBold.ttf", fs::copy_options::overwrite_existing);
    folder.write("broken.ttf", "not a font");

    // Must follow the copying and stay alive to the end of the test. From here until PdInit there
    // is no table.
    FontsFolderScope scope(dir);
    uint32_t dwCount = 99;
    EXPECT_EQ(PD_STATUS_OK, PdGetInstalledFontCount(&dwCount));
    EXPECT_EQ(0u, dwCount) << "no table after PdQuit";
    PD_INSTALLED_FONT font;
    // Without a table the count is OK with 0, whereas asking for an entry fails, even the first.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetInstalledFont(0, &font));
    EXPECT_EQ(PD_REASON_INDEX_OUT_OF_RANGE, PdGetLastReason());

    ASSERT_EQ(PD_STATUS_OK, PdInit());
    ASSERT_EQ(PD_STATUS_OK, PdGetInstalledFontCount(&dwCount));
    ASSERT_EQ(3u, dwCount);
    // The expected order agrees with the byte order of the paths, capitals first: 'S', 'b', 's'.
    // The broken file keeps its place with empty names and bUsable 0, so an index counts unusable
    // files too.
    struct Row
    {
        const char *szFamily, *szPostScript, *szFile;
        uint32_t dwStyle, bUsable;
    } rows[] = {
        {"DejaVu Serif", "DejaVuSerif-Bold", "SerifBold.ttf", PD_FONT_BOLD | PD_FONT_SERIF, 1},
        {"", "", "broken.ttf", 0, 0},
        {"DejaVu Sans", "DejaVuSans", "sub/Sans.ttf", 0, 1},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        std::memset(&font, 0x55, sizeof(font));
        ASSERT_EQ(PD_STATUS_OK, PdGetInstalledFont(i, &font));
        EXPECT_STREQ(rows[i].szFamily, font.szFamily) << i;
        EXPECT_STREQ(rows[i].szPostScript, font.szPostScriptName) << i;
        EXPECT_STREQ(rows[i].szFile, font.szFile) << i;
        EXPECT_EQ(rows[i].dwStyle, font.dwStyle) << i;
        EXPECT_EQ(rows[i].bUsable, font.bUsable) << i;
    }
    // Three entries end at index 2, so 3 is the first one out of range.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetInstalledFont(3, &font));
    EXPECT_EQ(PD_REASON_INDEX_OUT_OF_RANGE, PdGetLastReason());
    EXPECT_EQ(PD_STATUS_FAILED, PdGetInstalledFont(0, nullptr));
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, PdGetLastReason());
    EXPECT_EQ(PD_STATUS_FAILED, PdGetInstalledFontCount(nullptr));
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, PdGetLastReason());

    char szFolder[PD_FONTS_FOLDER_SIZE];
    ASSERT_EQ(PD_STATUS_OK, PdGetFontsFolder(szFolder, sizeof(szFolder)));
    // The folder comes back with a closing slash although it was set without one.
    EXPECT_EQ(dir.string() + "/", szFolder);
    char szShort[4];
    // A buffer too small cuts the path and is still OK: 4 bytes hold 3 characters and the
    // terminator.
    ASSERT_EQ(PD_STATUS_OK, PdGetFontsFolder(szShort, sizeof(szShort)));
    EXPECT_EQ(dir.string().substr(0, 3), szShort);
    // With size 0 there is no room even for the terminator, so the call is refused as if the
    // buffer were null.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetFontsFolder(szFolder, 0));
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, PdGetLastReason());
}

// ---- reasons ----

TEST(ExtReasons, FilesThatCannotBeOpened)
{
    PD_TEMP_DIR folder("velmor-ext-reasons");
    ASSERT_TRUE(folder.ok());
    const fs::path& dir = folder.path();
    // The row with 300 letters goes beyond the 255 bytes that common Linux file systems allow for
    // a name. The system then reports something other than a missing file, which leads to the
    // general reason.
    struct Case
    {
        std::string strPath;
        PdReason nReason;
        // Only the start is compared, because the part in brackets varies with the error.
        const char* szText; // the start of the reason's text
    } cases[] = {
        {(dir / "missing.pdf").string(), PD_REASON_NO_SUCH_FILE, "no such file ("},
        {(dir / "missing" / "deeper.pdf").string(), PD_REASON_NO_SUCH_FILE, "no such file ("},
        {dir.string(), PD_REASON_NOT_A_FILE, "is a folder"},
        {(dir / std::string(300, 'a')).string(), PD_REASON_CANNOT_OPEN, "cannot open the file ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strPath);
        PdHandle handle = 77;
        EXPECT_EQ(PD_STATUS_FAILED, PdOpen(c.strPath.c_str(), &handle));
        EXPECT_EQ(0u, handle);
        EXPECT_EQ(c.nReason, PdGetLastReason());
        EXPECT_TRUE(startsWith(reasonText(), c.szText)) << reasonText();
        // PdGetPageCount and PdIsPDF take the same path and must give the same reason as PdOpen.
        uint32_t dwPages = 77;
        EXPECT_EQ(PD_STATUS_FAILED, PdGetPageCount(c.strPath.c_str(), &dwPages));
        EXPECT_EQ(c.nReason, PdGetLastReason());
        EXPECT_EQ(PD_STATUS_FAILED, PdIsPDF(c.strPath.c_str()));
        EXPECT_EQ(c.nReason, PdGetLastReason());
    }
    PdHandle handle = 0;
    EXPECT_EQ(PD_STATUS_FAILED, PdOpen(nullptr, &handle));
    EXPECT_EQ(PD_REASON_NULL_ARGUMENT, PdGetLastReason());

    // The content starts like a PDF and the file is there; taking away its permission bits leaves
    // the access as the only obstacle.
    std::string locked = folder.write("locked.pdf", "%PDF-1.4\n");
    ::chmod(locked.c_str(), 0);
    if (::geteuid() != 0) { // the superuser reads it anyway
        EXPECT_EQ(PD_STATUS_FAILED, PdOpen(locked.c_str(), &handle));
        EXPECT_EQ(PD_REASON_PERMISSION_DENIED, PdGetLastReason());
        EXPECT_TRUE(startsWith(reasonText(), "permission denied (")) << reasonText();
    }
}

TEST(ExtReasons, FilesThatAreNoReadablePdf)
{
    // Object 4 is one of the numbers below 10 left free for such extras, and the trailer's Encrypt
    // entry points to it. The filter name is no known handler.
    std::string strEncrypted =
        pagesDocument({"/MediaBox [0 0 612 792]"}, "", {{4, "<< /Filter /Unknown /V 9 /R 9 >>"}}, "/Encrypt 4 0 R");
    PD_PDF_WRITER noRoot;
    noRoot.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The catalog object is there, but the trailer names it as Info and gives no Root.
    noRoot.setTrailer("/Info 1 0 R");
    struct Case
    {
        const char* szWhat;
        std::string strBytes;
        // Bytes without a PDF header are "not a PDF"; once the header is found, missing structure
        // makes the file "damaged" instead.
        PdReason nReason;
    } cases[] = {
        {"empty", "", PD_REASON_NOT_PDF},
        {"white space only", " \r\n\t", PD_REASON_NOT_PDF},
        {"text", "hello, world\n", PD_REASON_NOT_PDF},
        {"a header and nothing usable", "%PDF-1.4\nnothing here\n", PD_REASON_DAMAGED},
        {"no Root", noRoot.build(), PD_REASON_DAMAGED},
        {"a security handler that cannot be set up", strEncrypted, PD_REASON_UNSUPPORTED_ENCRYPTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        OpenDoc doc(c.strBytes);
        EXPECT_EQ(PD_STATUS_FAILED, doc.status());
        // Read while doc is still in scope. For a failed open its destructor makes no call that
        // could change the reason.
        EXPECT_EQ(c.nReason, PdGetLastReason()) << reasonText();
    }
    // Opened once more so that the text checked next belongs to this file whatever row the table
    // ends with.
    OpenDoc encrypted(strEncrypted);
    EXPECT_STREQ("encrypted with an unsupported security handler (Filter Unknown, V 9, R 9)", PdGetLastReasonText());
    // PdIsPDF asks for the header at the very start only.
    PD_TEMP_PDF spaced(" %PDF-1.4\n");
    EXPECT_EQ(PD_STATUS_FAILED, PdIsPDF(spaced.path()));
    EXPECT_EQ(PD_REASON_NOT_PDF, PdGetLastReason());
    EXPECT_STREQ("not a PDF file", PdGetLastReasonText());
}

TEST(ExtReasons, CallsOnAnOpenDocument)
{
    // Page 0 is readable and empty, page 1 lacks a MediaBox, and 2 is beyond the end: one number
    // for each outcome below.
    OpenDoc doc(pagesDocument({"/MediaBox [0 0 612 792]", "/Contents 5 0 R"}));
    ASSERT_EQ(PD_STATUS_OK, doc.status());
    EXPECT_EQ(PD_REASON_NONE, PdGetLastReason());
    EXPECT_STREQ("no failure", PdGetLastReasonText());
    PD_LETTER* pLetters = nullptr;
    uint32_t dwCount = 0;
    // A page beyond the count keeps its answer, with the reason beside it.
    EXPECT_EQ(PD_STATUS_OK, PdGetLetters(doc.handle(), 2, &pLetters, &dwCount));
    EXPECT_EQ(PD_REASON_PAGE_OUT_OF_RANGE, PdGetLastReason());
    EXPECT_EQ(PD_STATUS_OK, PdGetLetters(doc.handle(), 0, &pLetters, &dwCount));
    // A call that succeeds clears the reason left by the one before, so it describes the last call
    // and not the last failure ever met.
    EXPECT_EQ(PD_REASON_NONE, PdGetLastReason());
    // A page that cannot be interpreted.
    EXPECT_EQ(PD_STATUS_FAILED, PdGetLetters(doc.handle(), 1, &pLetters, &dwCount));
    EXPECT_EQ(PD_REASON_FAILED, PdGetLastReason());
    EXPECT_EQ(PD_STATUS_BAD_HANDLE, PdGetLetters(0, 0, &pLetters, &dwCount));
    EXPECT_EQ(PD_REASON_BAD_HANDLE, PdGetLastReason());
    EXPECT_STREQ("no open document has this handle", PdGetLastReasonText());
    // The reasons' own functions leave it.
    PdGetLastReasonText();
    PdGetExtVersion();
    PdGetVer();
    // Three calls lie between the failure and this check. Were one of them to reset the reason, a
    // caller could not ask for its text and its number in turn.
    EXPECT_EQ(PD_REASON_BAD_HANDLE, PdGetLastReason());
    PD_FONT_INFO* pFonts = nullptr;
    uint32_t dwFonts = 0;
    uint8_t bUndecodable = 0;
    EXPECT_EQ(PD_STATUS_OK, PdGetFonts(doc.handle(), &pFonts, &dwFonts, &bUndecodable));
    EXPECT_EQ(PD_REASON_NONE, PdGetLastReason());
    // An unknown non-zero handle is answered like 0 above.
    EXPECT_EQ(PD_STATUS_BAD_HANDLE, PdClose(12345));
    EXPECT_EQ(PD_REASON_BAD_HANDLE, PdGetLastReason());
}

TEST(ExtReasons, NoInstalledFonts)
{
    PD_TEMP_DIR empty("velmor-ext-nofonts");
    ASSERT_TRUE(empty.ok());
    // The scope has already shut the library down, so the PdInit below really reads the empty
    // folder.
    FontsFolderScope scope(empty.path());
    EXPECT_EQ(PD_STATUS_NO_FONTS, PdInit());
    EXPECT_EQ(PD_REASON_NO_FONTS, PdGetLastReason());
    EXPECT_STREQ("no usable installed TrueType font", PdGetLastReasonText());
    // Quitting counts as a call that succeeded and clears the reason. The scope's destructor then
    // quits a second time before it restores the folder.
    PdQuit();
    EXPECT_EQ(PD_REASON_NONE, PdGetLastReason());
}

TEST(ExtReasons, EachThreadHasItsOwn)
{
    // Leaves a failure in this thread for the new one to miss.
    EXPECT_EQ(PD_STATUS_BAD_HANDLE, PdClose(0));
    // Starts at a value other than PD_REASON_NONE, so the check proves that the thread wrote it.
    PdReason nOther = 0xDEAD;
    std::string strOther;
    // The lambda writes to local variables by reference. Joining at once makes both results
    // complete before they are read and keeps the variables alive for as long as the thread runs.
    std::thread([&] {
        nOther = PdGetLastReason();
        strOther = PdGetLastReasonText();
    }).join();
    EXPECT_EQ(PD_REASON_NONE, nOther);
    EXPECT_EQ("no failure", strOther);
    // The other thread's calls must not have touched the reason kept here.
    EXPECT_EQ(PD_REASON_BAD_HANDLE, PdGetLastReason());
}
