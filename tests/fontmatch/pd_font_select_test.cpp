// Installed-font selection over installed-font tables made by the tests, so
// that every pass, rule and ratio can be seen.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "doc/pd_doc.h"
#include "fontmatch/pd_font_select.h"
#include "fontmatch/pd_installed_fonts.h"
#include "fonts/pd_font.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_font_truetype.h"
#include "fonts/pd_font_type1.h"
#include "font_file_fixture.h"
#include "support/pd_pdf_writer.h"
#include "support/pd_temp_dir.h"
#include "platform/pd_platform.h"
#include "velmor/kelvane.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H

namespace {

// Stands directly before an entry's file name when the path is made, with no separator added in
// between, so it has to end in a slash.
const char* const LIBERATION = "/usr/share/fonts/truetype/liberation2/";

// One row of a made-up installed-font table. The tests fill it by position, so a new field belongs
// at the end, with a default; otherwise rows such as {..., "a.ttf", 1000, {}, {}, 200, 5} would
// shift into the wrong fields.
struct FakeEntry
{
    const char* szPs;
    const char* szFamily;
    uint32_t dwStyle;           // PD_STYLE_* of the entry
    // False gives the entry the index PD_SYSFONT_UNUSABLE; it keeps its names and its place in the
    // table, and the selection has to pass over it.
    bool bUsable = true;
    const char* szFile = "LiberationSans-Regular.ttf";
    uint16_t wUnitsPerEm = 1000;
    // May be shorter than 62 or empty: the remaining slots stay 0, which means that the character
    // has no extent in this font.
    std::vector<int16_t> widths = {}; // box widths of the 62 sample characters
    std::vector<int16_t> advances = {}; // advance widths of the 62 sample characters
    // 0 leaves the class unstated. Tests that need a light, heavy or condensed face give both
    // classes, with 400 and 5 for the regular one.
    uint16_t wWeightClass = 0;
    uint16_t wWidthClass = 0;
};

// The arrays come from KlvAllocate because FakeTable leaves their release to freeSysFonts.
// Clearing them lets the constructor set just the fields a test cares about; T must therefore be a
// type for which all-zero bytes are a valid value.
template <class T>
T* allocArray(size_t n)
{
    T* p = static_cast<T*>(KlvAllocate(0, uint32_t(n * sizeof(T))));
    std::memset(p, 0, n * sizeof(T));
    return p;
}

// strncpy writes no terminator when the text fills the slot, so the last byte is set by hand and a
// name that is too long is cut. nSize must be at least 1.
void copySlot(char* szOut, size_t nSize, const char* szIn)
{
    std::strncpy(szOut, szIn, nSize - 1);
    szOut[nSize - 1] = 0;
}

// Puts a table of the test's own in place of the process's table, and the
// previous table back afterwards.
class FakeTable
{
public:
    // Saves the process's table and folder first, then builds the new table in a local and
    // installs it in one assignment once every entry is filled. Two FakeTables may nest, as long
    // as they are destroyed in the reverse order.
    explicit FakeTable(const std::vector<FakeEntry>& entries, const char* szDir = LIBERATION)
        : m_saved(g_sysFonts)
    {
        std::memcpy(m_szSavedDir, g_szFontsDir, sizeof(m_szSavedDir));
        size_t n = entries.size();
        PD_SYSFONT_TABLE t{};
        t.nCount = int16_t(n);
        t.pFonts = allocArray<PD_SYSFONT>(n);
        t.psName = allocArray<char[PD_PSNAME_SIZE]>(n);
        t.fileName = allocArray<char[PD_SYSFONT_NAME_SIZE]>(n);
        t.fullName = allocArray<char[PD_SYSFONT_NAME_SIZE]>(n);
        t.family = allocArray<char[PD_SYSFONT_NAME_SIZE]>(n);
        t.subfamily = allocArray<char[PD_SYSFONT_NAME_SIZE]>(n);
        t.pMetrics = allocArray<PD_SYSFONT_METRICS>(n);
        for (size_t i = 0; i < n; ++i) {
            const FakeEntry& e = entries[i];
            PD_SYSFONT& f = t.pFonts[i];
            // A usable entry carries its own position as its index.
            f.index = e.bUsable ? uint16_t(i) : PD_SYSFONT_UNUSABLE;
            // Just these four style bits reach the entry. PD_STYLE_LIGHT, PD_STYLE_CONDENSED,
            // PD_STYLE_MONO or PD_STYLE_SANS in a row would be lost here; light and condensed
            // faces are described by their classes and names instead.
            f.bold = (e.dwStyle & PD_STYLE_BOLD) ? 1 : 0;
            f.italic = (e.dwStyle & PD_STYLE_ITALIC) ? 1 : 0;
            f.serif = (e.dwStyle & PD_STYLE_SERIF) ? 1 : 0;
            f.script = (e.dwStyle & PD_STYLE_SCRIPT) ? 1 : 0;
            copySlot(t.psName[i], PD_PSNAME_SIZE, e.szPs);
            copySlot(t.family[i], PD_SYSFONT_NAME_SIZE, e.szFamily);
            copySlot(t.fileName[i], PD_SYSFONT_NAME_SIZE, e.szFile);
            PD_SYSFONT_METRICS& m = t.pMetrics[i];
            m.unitsPerEm = e.wUnitsPerEm;
            // Bounded by both the slot count and the list, so a short list leaves zeros and a long
            // one is cut.
            for (size_t k = 0; k < PD_SYSFONT_GLYPHS && k < e.widths.size(); ++k)
                m.widths[k] = e.widths[k];
            for (size_t k = 0; k < PD_SYSFONT_GLYPHS && k < e.advances.size(); ++k)
                m.advances[k] = uint16_t(e.advances[k]);
            f.weightClass = e.wWeightClass;
            f.widthClass = e.wWidthClass;
        }
        g_sysFonts = t;
        copySlot(g_szFontsDir, sizeof(g_szFontsDir), szDir);
    }
    ~FakeTable()
    {
        // Must run before the saved table is put back: freeSysFonts works on g_sysFonts, which at
        // this point still holds the test's arrays. In the other order it would release the
        // process's own table and leak this one.
        freeSysFonts();
        g_sysFonts = m_saved;
        std::memcpy(g_szFontsDir, m_szSavedDir, sizeof(m_szSavedDir));
    }

private:
    PD_SYSFONT_TABLE m_saved;
    char m_szSavedDir[PD_FONTS_DIR_SIZE];
};

// Box widths 500, 510, 520, ... for the 62 characters.
std::vector<int16_t> steppedWidths(double dFactor)
{
    // Slot 1 gives 510 at factor 1.0 and 1020 at 2.0, both exact. At 2.048 it gives 1044.48,
    // stored as 1044, so ratios taken from such a table are only near the ideal value. The largest
    // width used, 1110 * 2.048, still fits int16_t.
    std::vector<int16_t> w;
    for (int k = 0; k < PD_SYSFONT_GLYPHS; ++k)
        w.push_back(int16_t(std::lround((500 + 10 * k) * dFactor)));
    return w;
}

// PDF widths of the codes '0' (48) on: nCount entries, each 90 % of the
// stepped box width of its character.
std::string pdfWidths(int nCount)
{
    // LastChar is the last code covered: 60 entries run from 48 to 107, 52 entries to 99.
    std::string s = "/FirstChar 48 /LastChar " + std::to_string(47 + nCount) + " /Widths [";
    for (int nCode = 48; nCode < 48 + nCount; ++nCode) {
        int nSlot = sampleSlotOf(uint32_t(nCode));
        // The box widths are multiples of ten, so the integer division loses nothing: slot 1 gives
        // 510 * 9 / 10 = 459. That is why tests can ask for a ratio of 0.9 within 1e-12. Codes
        // outside the sample get a filler width of 250.
        s += nSlot < 0 ? "250 " : std::to_string((500 + 10 * nSlot) * 9 / 10) + " ";
    }
    return s + "]";
}

// Runs the selection by key and style alone: with nullptr in place of a PDF font there are no
// widths to compare. The answer is copied into a string while the table is alive, and "(none)"
// stands for index -1, so a missing match shows up as readable text in a failure.
std::string matchOf(const char* szKey, uint32_t dwStyle)
{
    PD_FONT_MATCH m;
    matchInstalledFont(szKey, dwStyle, nullptr, &m);
    return m.nIndex < 0 ? std::string("(none)") : std::string(g_sysFonts.psName[m.nIndex]);
}

// Goes straight to the fallback, without a key, so that its family order can be checked apart from
// the name search.
std::string fallbackOf(uint32_t dwStyle)
{
    PD_FONT_MATCH m;
    fallbackInstalledFont(dwStyle, &m);
    return m.nIndex < 0 ? std::string("(none)") : std::string(g_sysFonts.psName[m.nIndex]);
}

// The Liberation families and a DejaVu face, as a Linux folder has them.
std::vector<FakeEntry> linuxTable()
{
    // The bold DejaVu face stands first, so a selection that simply took the first entry would be
    // noticed in the tests that use this table.
    return {{"DejaVuSans-Bold", "DejaVu Sans", PD_STYLE_BOLD},
            {"LiberationMono", "Liberation Mono", 0},
            {"LiberationSans", "Liberation Sans", 0},
            {"LiberationSans-Bold", "Liberation Sans", PD_STYLE_BOLD},
            {"LiberationSerif", "Liberation Serif", PD_STYLE_SERIF},
            {"LiberationSerif-Italic", "Liberation Serif", PD_STYLE_SERIF | PD_STYLE_ITALIC}};
}

} // namespace

// Bold gives way before italic does. A bold italic request settles for the plain italic, and an
// italic request takes the bold italic face rather than the upright regular one. In every case the
// expected entry is the second in its table, so taking the first holder of the key would fail.
TEST(FontSelect, StylePasses)
{
    struct Case
    {
        const char* szWhat;
        std::vector<FakeEntry> table;
        uint32_t dwStyle;
        const char* szExpected;
    } cases[] = {
        {"bold italic with only regular and italic: pass 2 takes the italic",
         {{"Fam", "Fam", 0}, {"Fam-Italic", "Fam", PD_STYLE_ITALIC}},
         PD_STYLE_BOLD | PD_STYLE_ITALIC, "Fam-Italic"},
        {"bold with a bold face installed: pass 1",
         {{"Fam", "Fam", 0}, {"Fam-Bold", "Fam", PD_STYLE_BOLD}}, PD_STYLE_BOLD, "Fam-Bold"},
        {"bold with only a regular face: pass 2",
         {{"Fam-Italic", "Fam", PD_STYLE_ITALIC}, {"Fam", "Fam", 0}}, PD_STYLE_BOLD, "Fam"},
        {"italic with only a bold italic face: pass 3",
         {{"Fam", "Fam", 0}, {"Fam-BoldItalic", "Fam", PD_STYLE_BOLD | PD_STYLE_ITALIC}}, PD_STYLE_ITALIC,
         "Fam-BoldItalic"},
        {"script counts in pass 1",
         {{"Fam", "Fam", 0}, {"FamScript", "Fam", PD_STYLE_SCRIPT}}, PD_STYLE_SCRIPT, "FamScript"},
        {"serif is not asked for",
         {{"Fam-Bold", "Fam", PD_STYLE_BOLD}, {"Fam", "Fam", 0}}, PD_STYLE_SERIF, "Fam"},
        {"unusable entries are never marked",
         {{"Fam-Bold", "Fam", PD_STYLE_BOLD, false}, {"Fam", "Fam", 0}}, PD_STYLE_BOLD, "Fam"},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so each case starts from the process's own table and
        // sees no entries of the case before.
        FakeTable table(c.table);
        EXPECT_EQ(c.szExpected, matchOf("Fam", c.dwStyle)) << c.szWhat;
    }
}

// Follows a key through the whole search: names that contain it, then the generic family word
// inside it, then the prefix rule, and at last the fallback. The expected entry is never the first
// one in its table, so each case fails if its step is left out and table order decides.
TEST(FontSelect, NameStepGenericRetryPrefixRuleAndFallback)
{
    struct Case
    {
        const char* szWhat;
        std::vector<FakeEntry> table;
        const char* szKey;
        uint32_t dwStyle;
        const char* szExpected;
    } cases[] = {
        {"a key inside a longer PostScript name, but never a Black one",
         {{"TimesNewRomanPS-BlackMT", "Times New Roman", 0}, {"TimesNewRomanPSMT", "Times New Roman", 0}},
         "TimesNewRoman", 0, "TimesNewRomanPSMT"},
        {"no name holds the key: the generic family word is tried",
         {{"Verdana", "Verdana", 0}, {"ArialMT", "Arial", 0}}, "ArialUnknown-Cond", 0, "ArialMT"},
        {"the prefix rule drops names that do not begin with the key",
         {{"XFam", "X", 0}, {"Fam", "Fam", 0}}, "Fam", 0, "Fam"},
        {"the prefix rule drops Narrow faces",
         {{"FamNarrow", "Fam", 0}, {"Fam", "Fam", 0}}, "Fam", 0, "Fam"},
        {"only a Narrow face left: the fallback takes Times New Roman in the right style",
         {{"FamNarrow", "Fam", 0}, {"ArialMT", "Arial", 0}, {"TimesNewRomanPS-BoldMT", "Times New Roman", PD_STYLE_BOLD},
          {"TimesNewRomanPSMT", "Times New Roman", 0}},
         "Fam", PD_STYLE_SERIF, "TimesNewRomanPSMT"},
        {"nothing bold holds the key: the bold Times New Roman",
         {{"Fam", "Fam", 0}, {"Arial-BoldMT", "Arial", PD_STYLE_BOLD},
          {"TimesNewRomanPSMT", "Times New Roman", 0}, {"TimesNewRomanPS-BoldMT", "Times New Roman", PD_STYLE_BOLD}},
         "Fam", PD_STYLE_BOLD | PD_STYLE_SERIF, "TimesNewRomanPS-BoldMT"},
        {"an unknown key ends in the fallback",
         {{"Verdana", "Verdana", 0}, {"Arial-ItalicMT", "Arial", PD_STYLE_ITALIC}, {"ArialMT", "Arial", 0}},
         "Qwerty", PD_STYLE_ITALIC, "Arial-ItalicMT"},
        {"no fallback family in the requested style: the first usable entry",
         {{"Broken", "Times New Roman", 0, false}, {"Verdana", "Verdana", 0}, {"ArialMT", "Arial", 0}}, "Qwerty",
         PD_STYLE_SCRIPT, "Verdana"},
    };
    for (const Case& c : cases) {
        // The key changes from case to case here, unlike in the style test, because the way the
        // key relates to the names decides which step answers.
        FakeTable table(c.table);
        EXPECT_EQ(c.szExpected, matchOf(c.szKey, c.dwStyle)) << c.szWhat;
    }
}

TEST(FontSelect, ResultNamesTheEntry)
{
    // The file name has a subfolder in it and the folder ends in a slash; the expected path is the
    // two strings joined as they are. The file need not exist, since the match only names it.
    FakeTable table({{"Fam-Bold", "Fam Family", PD_STYLE_BOLD | PD_STYLE_SERIF, true, "sub/fam-bold.ttf"}},
                    "/fonts/");
    PD_FONT_MATCH m;
    matchInstalledFont("Fam", PD_STYLE_BOLD, nullptr, &m);
    EXPECT_EQ(0, m.nIndex);
    EXPECT_STREQ("Fam Family", m.szFamily);
    EXPECT_STREQ("/fonts/sub/fam-bold.ttf", m.szPath);
    // The style reported is the entry's own, not the request: only bold was asked for, yet serif
    // comes back with it.
    EXPECT_EQ(PD_STYLE_BOLD | PD_STYLE_SERIF, m.dwStyle);
    // No PDF font was passed, so there were no widths from which a ratio could be formed.
    EXPECT_FALSE(m.bHasRatio);
}

TEST(FontSelect, EmptyTableNamesNoFont)
{
    // The table holds one entry, but an unusable one, and its family is exactly the key. Neither
    // the name search nor the fallback may return it, so the answer is index -1 with an empty
    // path.
    FakeTable table({{"Broken", "Arial", 0, false}});
    PD_FONT_MATCH m;
    matchInstalledFont("Arial", 0, nullptr, &m);
    EXPECT_EQ(-1, m.nIndex);
    EXPECT_STREQ("", m.szPath);
}

// The width step seen through the TrueType class: a font whose embedded
// program cannot be used is served by the installed match, with the mean
// width ratio as its horizontal scale.
class WidthStep : public ::testing::Test
{
protected:
    // The program bytes cannot be loaded as a font, which forces the installed substitute. Returns
    // null when the font was not made or is of another kind, so the cast is made only for a
    // TrueType font. The result belongs to m_pDoc and is gone after TearDown or the next open.
    CPD_FONT_TRUETYPE* open(const std::string& strWidths, const char* szBaseFont = "Fam")
    {
        CPD_FONT* pFont = openFont("TrueType", strWidths, szBaseFont, "FontFile2", "not a font program");
        return pFont && pFont->m_nKind == PD_FONTKIND_TRUETYPE ? static_cast<CPD_FONT_TRUETYPE*>(pFont) : nullptr;
    }
    // The font of a one-font page with that Subtype, widths and program.
    CPD_FONT* openFont(const char* szSubtype, const std::string& strWidths, const char* szBaseFont,
                       const char* szProgramKey, const std::string& strProgram)
    {
        // Object 10 is the font, 11 its descriptor and 12 the embedded program. The caller picks
        // the descriptor key to suit the subtype: FontFile2 for TrueType, FontFile for Type1.
        PD_PDF_WRITER w;
        w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> "
                       ">> >>");
        w.addObject(10, std::string("<< /Type /Font /Subtype /") + szSubtype + " /BaseFont /" + szBaseFont +
                            " /Encoding /WinAnsiEncoding /FontDescriptor 11 0 R " + strWidths + " >>");
        w.addObject(11, std::string("<< /Type /FontDescriptor /Flags 32 /") + szProgramKey + " 12 0 R >>");
        w.addStream(12, "", strProgram);
        w.setTrailer("/Root 1 0 R");
        m_pFile.reset(new PD_TEMP_PDF(w.build()));
        m_pDoc.reset(new PD_DOC);
        if (m_pDoc->StartRead(m_pFile->path()) != 0)
            return nullptr;
        // The fonts of the pages are created by this scan, so the selection under test runs here.
        // The FakeTable must therefore be in place before openFont is called.
        m_pDoc->buildFontScan();
        // Exactly one font is expected. A font that could not be made is missing from the scan,
        // and the caller then gets null instead of an out-of-range item.
        if (!m_pDoc->m_pFontScan || m_pDoc->m_pFontScan->nCount != 1)
            return nullptr;
        return static_cast<CPD_FONT*>(m_pDoc->m_pFontScan->ppItems[0]);
    }
    // The document goes before the file it reads from. Calling this twice does no harm, as reset
    // on an empty pointer does nothing; tests that open a second font call it in between, and
    // gtest calls it again at the end.
    void TearDown() override
    {
        m_pDoc.reset();
        m_pFile.reset();
    }

    // Declared before m_pDoc, so that even without TearDown the document would be destroyed first.
    std::unique_ptr<PD_TEMP_PDF> m_pFile;
    std::unique_ptr<PD_DOC> m_pDoc;
};

TEST_F(WidthStep, MeanRatioPicksTheCandidateAndScalesTheSubstitute)
{
    // FamWide's boxes are twice as wide (ratio 0.45) and come first.
    std::vector<int16_t> narrow = steppedWidths(1.0);
    narrow[1] = 0; // '1' has no extent in the installed font: left out, no division by zero
    FakeTable table({{"FamWide", "Fam Wide", 0, true, "LiberationSerif-Regular.ttf", 1000, steppedWidths(2.0)},
                     {"Fam", "Fam", 0, true, "LiberationSans-Regular.ttf", 1000, narrow}});
    // 60 widths are enough for the width step to run, whereas the 52 used in a later test are not.
    // Fam's ratio is 450 / 500 = 0.9 in slot 0, FamWide's 450 / 1000 = 0.45.
    CPD_FONT_TRUETYPE* pFont = open(pdfWidths(60));
    ASSERT_NE(nullptr, pFont);
    EXPECT_STREQ("Fam", pFont->m_matchDesc.name.get());
    EXPECT_NEAR(0.9, pFont->m_useDesc.scaleX, 1e-12);
    // Only the horizontal direction is fitted to the PDF widths; heights stay as the font has
    // them.
    EXPECT_EQ(1.0, pFont->m_useDesc.scaleY);
    EXPECT_EQ(1.0, pFont->m_matchDesc.scaleX) << "no advances to tell the host a ratio from";
    EXPECT_NE(nullptr, pFont->getFace());
    // The ratio of the rejected candidate is kept in the table too, which shows that both entries
    // were measured and compared.
    EXPECT_NEAR(0.45, g_sysFonts.pMetrics[0].meanRatio, 1e-12);
}

// The scale the match gives a Type 1 program widens all its horizontal
// metrics alike: advances, glyph boxes and the widest advance.
TEST_F(WidthStep, ScaleWidensEveryHorizontalMetricOfAType1Program)
{
    // A real Type 1 program is needed because this test measures glyphs of the embedded font
    // itself, while the installed table still supplies the scale.
    const std::string strProgramPath = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    std::ifstream in(strProgramPath, std::ios::binary);
    if (!in)
        GTEST_SKIP() << "no URW Type 1 fonts";
    std::string strProgram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FakeTable table({{"FamWide", "Fam Wide", 0, true, "LiberationSerif-Regular.ttf", 1000, steppedWidths(2.0)},
                     {"Fam", "Fam", 0, true, "LiberationSans-Regular.ttf", 1000, steppedWidths(1.0)}});
    CPD_FONT* pFont = openFont("Type1", pdfWidths(60), "Fam", "FontFile", strProgram);
    ASSERT_NE(nullptr, pFont);
    ASSERT_EQ(PD_FONTKIND_TYPE1, pFont->m_nKind);
    FT_Face face = static_cast<CPD_FONT_TYPE1*>(pFont)->getFace();
    ASSERT_NE(nullptr, face);
    // Taken from the font and used in all expectations below. The check against 0.9 makes sure
    // that it is not 1, for which scaled and unscaled metrics would look the same.
    const double dScale = pFont->m_useDesc.scaleX;
    EXPECT_NEAR(0.9, dScale, 1e-12);
    const double dUnits = face->units_per_EM;

    PD_ADVANCE metrics;
    ASSERT_EQ(0u, pFont->getFontMetrics(&metrics));
    // Font units divided by units per em give a fraction of the em, which is then scaled; the
    // vertical advance stays 1.
    EXPECT_DOUBLE_EQ(face->max_advance_width * dScale / dUnits, metrics.dx);
    EXPECT_EQ(1.0, metrics.dy);

    // The space (code 32) lies before FirstChar: the program's own advance.
    const uint8_t bSpace = ' ', bO = 'O';
    FT_UInt nSpace = FT_Get_Char_Index(face, ' ');
    // FT_LOAD_NO_SCALE keeps the metrics in whole font units, so dividing by units_per_EM is all
    // the conversion needed.
    ASSERT_EQ(0, FT_Load_Glyph(face, nSpace, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING));
    // A face has a single glyph slot that every load overwrites, so the advance is copied out
    // before the font object is asked for its own.
    double dSpace = face->glyph->metrics.horiAdvance * dScale / dUnits;
    PD_ADVANCE adv;
    ASSERT_EQ(0u, pFont->getAdvance(&bSpace, &adv));
    EXPECT_DOUBLE_EQ(dSpace, adv.dx);

    PD_GLYPH_BOX box;
    ASSERT_EQ(0u, pFont->getGlyphBox(&bO, &box));
    FT_UInt nO = FT_Get_Char_Index(face, 'O');
    // Loaded after getGlyphBox has returned, so the slot is certain to hold the O when the outline
    // is measured.
    ASSERT_EQ(0, FT_Load_Glyph(face, nO, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING));
    FT_BBox bbox;
    // Measures the curves themselves, not their control points, which can lie outside the shape.
    ASSERT_EQ(0, FT_Outline_Get_BBox(&face->glyph->outline, &bbox));
    EXPECT_NEAR((bbox.xMax - bbox.xMin) * dScale / dUnits, box.width, 1e-9);
    // The font reports the height with a negative sign, hence the minus before the comparison.
    EXPECT_NEAR((bbox.yMax - bbox.yMin) / dUnits, -box.height, 1e-9) << "the vertical extent keeps its scale 1";
}

// In slot 1 the box is 1044 units of 2048, or about 509.8 thousandths, and 459 / 509.8 is about
// 0.9. Without the conversion it would be 459 / 1044, about 0.44, no better than FamWide's 0.45.
// The stored widths are rounded, hence the wider tolerance of 1e-3.
TEST_F(WidthStep, UnitsPerEmOfTheInstalledFontAreTakenIntoAccount)
{
    // Same shapes at 2048 units per em.
    FakeTable table({{"FamWide", "Fam Wide", 0, true, "LiberationSerif-Regular.ttf", 1000, steppedWidths(2.0)},
                     {"Fam", "Fam", 0, true, "LiberationSans-Regular.ttf", 2048, steppedWidths(2.048)}});
    CPD_FONT_TRUETYPE* pFont = open(pdfWidths(62));
    ASSERT_NE(nullptr, pFont);
    EXPECT_STREQ("Fam", pFont->m_matchDesc.name.get());
    EXPECT_NEAR(0.9, pFont->m_useDesc.scaleX, 1e-3);
}

// Either condition alone switches the step off, and the scale then stays 1 even though the PDF
// widths are 90 % of the boxes. In the first block "Other" does not contain the key, which leaves
// a single candidate; in the second there are two candidates but too few widths.
TEST_F(WidthStep, SkippedForOneCandidateOrFewWidths)
{
    {
        FakeTable table({{"Fam", "Fam", 0, true, "LiberationSans-Regular.ttf", 1000, steppedWidths(1.0)},
                         {"Other", "Other", 0, true, "LiberationSerif-Regular.ttf", 1000, steppedWidths(1.0)}});
        CPD_FONT_TRUETYPE* pFont = open(pdfWidths(60));
        ASSERT_NE(nullptr, pFont);
        EXPECT_STREQ("Fam", pFont->m_matchDesc.name.get());
        EXPECT_EQ(1.0, pFont->m_useDesc.scaleX) << "one candidate: no ratio";
    }
    TearDown();
    {
        FakeTable table({{"FamWide", "Fam Wide", 0, true, "LiberationSerif-Regular.ttf", 1000, steppedWidths(2.0)},
                         {"Fam", "Fam", 0, true, "LiberationSans-Regular.ttf", 1000, steppedWidths(1.0)}});
        CPD_FONT_TRUETYPE* pFont = open(pdfWidths(52));
        ASSERT_NE(nullptr, pFont);
        EXPECT_STREQ("Fam", pFont->m_matchDesc.name.get()) << "52 widths: the prefix rule takes the key's own family";
        EXPECT_EQ(1.0, pFont->m_useDesc.scaleX);
    }
}

TEST_F(WidthStep, ScannedEntriesAreMeasuredFromTheirFilesWhenTheStepNeedsThem)
{
    // Two copies of one installed font, as the scan finds them: their glyph
    // boxes are read from the files only when the width step compares them.
    const std::string strFont = std::string(LIBERATION) + "LiberationSans-Regular.ttf";
    // The expected widths are measured with a FreeType library of the test's own, independent of
    // the code under test.
    FT_Library library;
    ASSERT_EQ(0, FT_Init_FreeType(&library));
    FT_Face face;
    if (FT_New_Face(library, strFont.c_str(), 0, &face) != 0) {
        // GTEST_SKIP returns from the test, so the library has to be released before it.
        FT_Done_FreeType(library);
        GTEST_SKIP() << "Liberation Sans is not installed";
    }
    // PDF widths 90 % of each sample character's box width.
    std::string strWidths = "/FirstChar 48 /LastChar 122 /Widths [";
    for (int nCode = 48; nCode <= 122; ++nCode) {
        int nSlot = sampleSlotOf(uint32_t(nCode));
        long nWidth = 250;
        // Uses the width of the glyph box, not the advance, since the boxes are what the step
        // compares. The result is in thousandths of the em: a box of 1024 units at 2048 per em
        // gives 0.9 * 500 = 450. A character that fails to load keeps the filler of 250.
        if (nSlot >= 0 && FT_Load_Char(face, FT_ULong(nCode), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
            nWidth = std::lround(0.9 * double(face->glyph->metrics.width) * 1000.0 / face->units_per_EM);
        strWidths += std::to_string(nWidth) + " ";
    }
    strWidths += "]";
    // The face must go before the library that owns it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Declared before the folder object, so the copies outlive the table that was made from them.
    PD_TEMP_DIR dir("velmor-fonts");
    for (const char* szName : {"a.ttf", "b.ttf"})
        ASSERT_TRUE(std::filesystem::copy_file(strFont, dir.file(szName)));
    fontfile::PD_INSTALLED_FOLDER folder(dir.path());
    ASSERT_TRUE(folder.built());
    ASSERT_EQ(2, g_sysFonts.nCount);
    // Pending with no units per em yet: the scan has listed the entry but not measured its glyphs.
    EXPECT_EQ(1, g_sysFonts.pMetrics[0].pending);
    EXPECT_EQ(0, g_sysFonts.pMetrics[0].unitsPerEm);

    // Both copies carry the same names, so both are candidates and the step has something to
    // compare. That is what makes it read the files.
    CPD_FONT_TRUETYPE* pFont = open(strWidths, "LiberationSans");
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(0, g_sysFonts.pMetrics[0].pending);
    EXPECT_EQ(2048, g_sysFonts.pMetrics[1].unitsPerEm);
    // Looser than elsewhere because each PDF width was rounded to a whole thousandth.
    EXPECT_NEAR(0.9, pFont->m_useDesc.scaleX, 2e-3);
    EXPECT_NEAR(g_sysFonts.pMetrics[0].meanRatio, g_sysFonts.pMetrics[1].meanRatio, 1e-12);
    // Closes the document while the folder and the copied files still exist; the call made by
    // gtest would come only after these locals are gone.
    TearDown();
}

// Neither the embedded program nor the installed file can be loaded, yet the font object exists.
// Questions about a glyph answer 12 and there is no outline, while the font-wide metrics still
// answer 0, the success value.
TEST_F(WidthStep, SubstituteWhoseInstalledFileCannotBeOpenedAnswers12)
{
    FakeTable table({{"Fam", "Fam", 0, true, "no-such-file.ttf"}});
    CPD_FONT_TRUETYPE* pFont = open("");
    ASSERT_NE(nullptr, pFont);
    EXPECT_EQ(nullptr, pFont->getFace());
    const uint8_t abCode[2] = {'A', 0};
    PD_ADVANCE adv;
    PD_GLYPH_BOX box;
    EXPECT_EQ(12u, pFont->getAdvance(abCode, &adv));
    EXPECT_EQ(12u, pFont->getGlyphBox(abCode, &box));
    EXPECT_EQ(nullptr, pFont->getGlyphOutline(abCode));
    PD_ADVANCE metrics;
    EXPECT_EQ(0u, pFont->getFontMetrics(&metrics));
}

// Uses the same missing file as the test before, but this font has no descriptor and so no
// embedded program. Here the font is not created at all, and the scan ends with no items instead
// of one that answers errors.
TEST_F(WidthStep, NonEmbeddedFontWhoseInstalledFileCannotBeOpenedIsNoFont)
{
    FakeTable table({{"Fam", "Fam", 0, true, "no-such-file.ttf"}});
    PD_PDF_WRITER w;
    w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> >>");
    w.addObject(10, "<< /Type /Font /Subtype /TrueType /BaseFont /Fam >>");
    w.setTrailer("/Root 1 0 R");
    // Declared before the document, so the document closes first.
    PD_TEMP_PDF file(w.build());
    PD_DOC doc;
    ASSERT_EQ(0, doc.StartRead(file.path()));
    doc.buildFontScan();
    EXPECT_EQ(0u, doc.m_pFontScan->nCount);
}

// None of the names in the table contains Arial, TimesNewRoman or CourierNew, so these keys are
// answered through the Liberation family that takes their place, and the requested style still
// picks the face within it.
TEST(FontSelect, LiberationFamiliesStandInForTheCoreFamilies)
{
    FakeTable table(linuxTable());
    struct Case
    {
        const char* szKey;
        uint32_t dwStyle;
        const char* szExpected;
    } cases[] = {
        {"Arial", 0, "LiberationSans"},
        {"Arial", PD_STYLE_BOLD, "LiberationSans-Bold"},
        {"TimesNewRoman", PD_STYLE_SERIF | PD_STYLE_ITALIC, "LiberationSerif-Italic"},
        {"CourierNew", 0, "LiberationMono"},
        // The generic retry finds "Times" in the key; its stand-in is the serif family.
        {"NimbusTimesRoman", 0, "LiberationSerif"},
        // An installed family of the key's own name still wins over the stand-in.
        {"DejaVuSans", PD_STYLE_BOLD, "DejaVuSans-Bold"},
        // No family at all: the fallback takes the serif stand-in before the table's first entry.
        {"NoSuchFamily", 0, "LiberationSerif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.szExpected, matchOf(c.szKey, c.dwStyle)) << c.szKey;
}

// Three tables, each with less to go on: the Liberation families, then DejaVu alone, then neither.
TEST(FontSelect, FallbackFollowsTheTypefaceWithoutTheCoreFamilies)
{
    {
        FakeTable table(linuxTable());
        struct Case
        {
            uint32_t dwStyle;
            const char* szExpected;
        } cases[] = {
            {PD_STYLE_MONO, "LiberationMono"},
            {PD_STYLE_MONO | PD_STYLE_SANS, "LiberationMono"},
            {PD_STYLE_MONO | PD_STYLE_BOLD, "LiberationMono"}, // the family's regular face before another family
            {PD_STYLE_SANS | PD_STYLE_BOLD, "LiberationSans-Bold"},
            {PD_STYLE_SANS | PD_STYLE_ITALIC, "LiberationSans"},
            {PD_STYLE_SERIF | PD_STYLE_ITALIC, "LiberationSerif-Italic"},
            {0, "LiberationSerif"},
            {PD_STYLE_SCRIPT, "LiberationSerif"},           // no stand-in has a script face
        };
        // The typeface chooses the family before the style chooses the face: sans italic stays
        // with the upright LiberationSans although a serif italic exists. Mono outranks sans when
        // both are set, and with no typeface given the serif family answers.
        for (const Case& c : cases)
            EXPECT_EQ(c.szExpected, fallbackOf(c.dwStyle)) << c.dwStyle;
    }
    {
        // DejaVu alone: its families stand in, the light face is not the regular one.
        FakeTable table({{"DejaVuSans-Bold", "DejaVu Sans", PD_STYLE_BOLD},
                         {"DejaVuSans-ExtraLight", "DejaVu Sans Light", 0, true, "a.ttf", 1000, {}, {}, 200, 5},
                         {"DejaVuSans", "DejaVu Sans", 0},
                         {"DejaVuSansMono", "DejaVu Sans Mono", 0},
                         {"DejaVuSerif", "DejaVu Serif", PD_STYLE_SERIF}});
        // The bold face comes first in the table and the extra light one second; both are passed
        // over for the face that is neither bold nor of a light family.
        EXPECT_EQ("DejaVuSans", fallbackOf(PD_STYLE_SANS));
        EXPECT_EQ("DejaVuSansMono", fallbackOf(PD_STYLE_MONO));
        EXPECT_EQ("DejaVuSerif", fallbackOf(0));
        EXPECT_EQ("DejaVuSans", matchOf("", 0 | PD_STYLE_SANS)) << "an empty key is no key";
    }
    {
        // No stand-in family: the requested style, else a regular face, not the first entry.
        FakeTable table({{"VerdanaHeavy", "Verdana Heavy", 0, true, "a.ttf", 1000, {}, {}, 900, 5},
                         {"Verdana-Bold", "Verdana", PD_STYLE_BOLD, true, "a.ttf", 1000, {}, {}, 700, 5},
                         {"Verdana-Light", "Verdana Light", 0, true, "a.ttf", 1000, {}, {}, 300, 5},
                         {"VerdanaCond", "Verdana Condensed", 0, true, "a.ttf", 1000, {}, {}, 400, 3},
                         {"Verdana", "Verdana", 0, true, "a.ttf", 1000, {}, {}, 400, 5}});
        // Only the last entry has weight 400 together with width class 5. Each of the four before
        // it differs in one of the two: 900, 700 and 300 in weight, 3 in width.
        EXPECT_EQ("Verdana", fallbackOf(0));
        EXPECT_EQ("Verdana-Bold", fallbackOf(PD_STYLE_BOLD));
        // No italic is installed, so the request ends at the same regular face as style 0.
        EXPECT_EQ("Verdana", fallbackOf(PD_STYLE_ITALIC));
    }
}

TEST(FontSelect, PrefixRulePrefersTheOwnFamilyThenTheStyleThenTheRegularFace)
{
    // In table order the light, condensed and mono faces come first, as
    // DejaVuSans-ExtraLight comes before DejaVuSans.
    FakeTable table({{"FamSans-ExtraLight", "Fam Sans Light", 0, true, "a.ttf", 1000, {}, {}, 200, 5},
                     {"FamSansCondensed", "Fam Sans Condensed", 0, true, "a.ttf", 1000, {}, {}, 400, 4},
                     {"FamSansBlack", "Fam Sans Black", 0, true, "a.ttf", 1000, {}, {}, 900, 5},
                     {"FamSansMono", "Fam Sans Mono", 0, true, "a.ttf", 1000, {}, {}, 400, 5},
                     {"FamSans", "Fam Sans", 0, true, "a.ttf", 1000, {}, {}, 400, 5},
                     {"FamSansNarrow", "Fam Sans", 0, true, "a.ttf", 1000, {}, {}, 400, 5}});
    // FamSan begins all the names but is nobody's family, so style and weight decide. FamSansMono
    // and FamSans are then equally regular, with 400 and 5, and the earlier one in the table wins.
    // FamSans is itself a family, and that outweighs a request for a light face.
    struct Case
    {
        const char* szKey;
        uint32_t dwStyle;
        const char* szExpected;
    } cases[] = {
        {"FamSans", 0, "FamSans"},
        {"FamSans", PD_STYLE_LIGHT, "FamSans"},          // the own family before the style
        {"FamSan", 0, "FamSansMono"},                    // no own family: the regular face
        {"FamSan", PD_STYLE_LIGHT, "FamSans-ExtraLight"},
        {"FamSan", PD_STYLE_CONDENSED, "FamSansCondensed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.szExpected, matchOf(c.szKey, c.dwStyle)) << c.szKey << " " << c.dwStyle;
}

TEST_F(WidthStep, TheHostIsToldTheAdvanceRatioWhileGlyphsKeepTheBoxRatio)
{
    // Fam's boxes are the PDF widths' 1/0.9, its advances 1/1.2: the width
    // step scales the substitute's glyphs by 0.9, the host is told 1.2.
    FakeEntry wide = {"FamWide", "Fam Wide", 0, true, "LiberationSerif-Regular.ttf", 1000, steppedWidths(2.0)};
    // In slot 0 the box is 500, the advance 375 and the PDF width 450: 450 / 500 = 0.9 for the
    // glyphs and 450 / 375 = 1.2 for the host.
    FakeEntry fam = {"Fam", "Fam", 0, true, "LiberationSans-Regular.ttf", 1000, steppedWidths(1.0),
                     steppedWidths(0.75)};
    {
        FakeTable table({wide, fam});
        CPD_FONT_TRUETYPE* pFont = open(pdfWidths(60));
        ASSERT_NE(nullptr, pFont);
        EXPECT_STREQ("Fam", pFont->m_matchDesc.name.get());
        // m_useDesc carries the scale applied to the substitute's glyphs, m_matchDesc the one
        // reported outwards, so the two may differ for the same font.
        EXPECT_NEAR(0.9, pFont->m_useDesc.scaleX, 1e-12);
        EXPECT_DOUBLE_EQ(1.2, pFont->m_matchDesc.scaleX);
    }
    TearDown();
    {
        // One candidate: no width step, the substitute's glyphs keep their
        // widths, and the ratio is still told, from fewer widths too.
        FakeTable table({fam});
        CPD_FONT_TRUETYPE* pFont = open(pdfWidths(20));
        ASSERT_NE(nullptr, pFont);
        EXPECT_EQ(1.0, pFont->m_useDesc.scaleX);
        EXPECT_DOUBLE_EQ(1.2, pFont->m_matchDesc.scaleX);
    }
}
