// The font rows the host is told (family, bold, italic, serif, width scale)
// for PDF fonts described by their name and descriptor, through the font
// classes: on a fonts folder of the installed Liberation and DejaVu
// families, and on one holding the Windows core families (Liberation copies
// under those names), where the choices of the fallback stay.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "doc/pd_doc.h"
#include "font_file_fixture.h"
#include "fontmatch/pd_font_names.h"
#include "fonts/pd_font.h"
#include "support/pd_pdf_writer.h"
#include "support/pd_temp_dir.h"

namespace fs = std::filesystem;
using namespace fontfile;

namespace {

const char* const LIBERATION = "/usr/share/fonts/truetype/liberation2/";
const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/";

// Widths of the codes 32..126 (WinAnsi gives them their ASCII characters):
// the installed face's advances times dFactor for the characters of
// szShown (every one when null), szFiller's value for the others.
std::string widthsOf(const std::string& strFace, double dFactor, const char* szShown = nullptr, int nFiller = 0)
{
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0)
        return "";
    std::string s = "/FirstChar 32 /LastChar 126 /Widths [";
    if (FT_New_Face(library, strFace.c_str(), 0, &face) == 0) {
        for (int nCode = 32; nCode <= 126; ++nCode) {
            long nWidth = nFiller;
            bool bShown = !szShown || std::strchr(szShown, nCode);
            if (bShown && FT_Load_Char(face, FT_ULong(nCode), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
                nWidth = std::lround(face->glyph->metrics.horiAdvance * 1000.0 / face->units_per_EM * dFactor);
            s += std::to_string(nWidth) + " ";
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return s + "]";
}

// One PDF font: its kind ("TrueType", "Type1", or "CID" and "CID0" for a
// Type0 font over a CIDFontType2 or CIDFontType0 descendant, none of them
// embedded; the last is served by the TrueType class), BaseFont as
// written (with its slash or string delimiters; empty for none), the
// descriptor's entries (empty for no descriptor) and the font's widths.
struct PD_FONT_CASE
{
    const char* szWhat;
    const char* szKind;
    std::string strBaseFont;
    std::string strDescriptor;
    std::string strWidths;
    // The row.
    const char* szFamily;
    uint32_t dwStyle; // exported bits: 1 bold, 2 italic, 4 serif
    double dScale;
};

const uint32_t BOLD = 1, ITALIC = 2, SERIF = 4;

// The matched description of the one font of a page made of that case.
class PD_ONE_FONT_DOC
{
public:
    explicit PD_ONE_FONT_DOC(const PD_FONT_CASE& c)
    {
        PD_PDF_WRITER w;
        w.addObject(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.addObject(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.addObject(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> "
                       ">> >>");
        std::string strName = c.strBaseFont.empty() ? "" : " /BaseFont " + c.strBaseFont;
        std::string strDesc = c.strDescriptor.empty() ? "" : " /FontDescriptor 12 0 R";
        std::string strKind = c.szKind;
        if (strKind == "CID" || strKind == "CID0") {
            w.addObject(10, "<< /Type /Font /Subtype /Type0 /BaseFont /Composite /Encoding /Identity-H "
                            "/DescendantFonts [11 0 R] >>");
            w.addObject(11, std::string("<< /Type /Font /Subtype /") +
                                (strKind == "CID" ? "CIDFontType2" : "CIDFontType0") + strName + strDesc +
                                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>");
        } else {
            w.addObject(10, std::string("<< /Type /Font /Subtype /") + c.szKind + strName +
                                " /Encoding /WinAnsiEncoding" + strDesc + " " + c.strWidths + " >>");
        }
        if (!c.strDescriptor.empty())
            w.addObject(12, "<< /Type /FontDescriptor /FontName /X " + c.strDescriptor + " >>");
        w.setTrailer("/Root 1 0 R");
        m_pFile.reset(new PD_TEMP_PDF(w.build()));
        if (m_doc.StartRead(m_pFile->path()) != 0)
            return;
        m_doc.buildFontScan();
        if (m_doc.m_pFontScan && m_doc.m_pFontScan->nCount == 1)
            static_cast<CPD_FONT*>(m_doc.m_pFontScan->ppItems[0])->getDescs(nullptr, nullptr, &m_pMatched);
    }
    const PD_FONT_DESC* matched() const { return m_pMatched; }

private:
    std::unique_ptr<PD_TEMP_PDF> m_pFile;
    PD_DOC m_doc;
    PD_FONT_DESC* m_pMatched = nullptr;
};

void expectRows(const std::vector<PD_FONT_CASE>& cases)
{
    for (const PD_FONT_CASE& c : cases) {
        PD_ONE_FONT_DOC doc(c);
        const PD_FONT_DESC* pMatched = doc.matched();
        ASSERT_NE(pMatched, nullptr) << c.szWhat;
        EXPECT_STREQ(pMatched->name.get(), c.szFamily) << c.szWhat;
        EXPECT_EQ(exportStyle(pMatched->style), c.dwStyle) << c.szWhat;
        EXPECT_DOUBLE_EQ(pMatched->scaleX, c.dScale) << c.szWhat;
        EXPECT_EQ(pMatched->scaleY, 1.0) << c.szWhat;
    }
}

bool haveLiberationAndDejaVu()
{
    return fs::exists(std::string(LIBERATION) + "LiberationSans-Regular.ttf") &&
           fs::exists(std::string(DEJAVU) + "DejaVuSans.ttf");
}

// A fonts folder of links to every installed Liberation and DejaVu file.
class LinuxFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveLiberationAndDejaVu())
            GTEST_SKIP() << "the Liberation and DejaVu fonts are not installed";
        for (const char* szDir : {LIBERATION, DEJAVU})
            for (const fs::directory_entry& e : fs::directory_iterator(szDir))
                if (e.path().extension() == ".ttf")
                    fs::create_symlink(e.path(), m_dir.path() / e.path().filename());
        m_pFolder.reset(new PD_INSTALLED_FOLDER(m_dir.path()));
        ASSERT_TRUE(m_pFolder->built());
    }
    void TearDown() override { m_pFolder.reset(); }

    PD_TEMP_DIR m_dir{"velmor-fonts"};
    std::unique_ptr<PD_INSTALLED_FOLDER> m_pFolder;
};

} // namespace

TEST_F(LinuxFolder, RowsFollowTheNameAndTheDescriptor)
{
    const std::string strSans = std::string(LIBERATION) + "LiberationSans-Regular.ttf";
    const std::string strSansBold = std::string(LIBERATION) + "LiberationSans-Bold.ttf";
    expectRows({
        // Standard names and their metric-compatible stand-ins: scale 1.
        {"Helvetica", "TrueType", "/Helvetica", "/Flags 32", widthsOf(strSans, 1.0), "Liberation Sans", 0, 1.0},
        {"Times bold italic", "TrueType", "/TimesNewRomanPS-BoldItalicMT", "/Flags 98", "", "Liberation Serif",
         BOLD | ITALIC | SERIF, 1.0},
        {"Courier: monospaced and slab", "TrueType", "/Courier", "/Flags 33", "", "Liberation Mono", SERIF, 1.0},
        {"URW sans", "Type1", "/NimbusSanL-Regu", "/Flags 32", "", "Liberation Sans", 0, 1.0},
        {"URW Medi is bold", "Type1", "/NimbusRomNo9L-Medi", "/Flags 32", "", "Liberation Serif", BOLD | SERIF, 1.0},
        {"URW slanted", "Type1", "/NimbusRomNo9L-Regu-Slant_167", "/Flags 32 /ItalicAngle -9", "",
         "Liberation Serif", ITALIC | SERIF, 1.0},
        {"URW mono oblique", "Type1", "/NimbusMonL-ReguObli", "/Flags 32", "", "Liberation Mono", ITALIC | SERIF, 1.0},
        // Condensed fonts matched to the regular family report their ratio, from few characters too.
        {"condensed", "Type1", "/HelveticaNeueLTStd-Cn", "/Flags 32 /FontStretch /Condensed /FontWeight 400",
         widthsOf(strSans, 0.82), "Liberation Sans", 0, 0.82},
        {"condensed, two digits", "Type1", "/Helvetica-Condensed-Black", "/Flags 262176",
         "/FirstChar 48 /LastChar 55 /Widths [500 0 0 0 0 0 0 500]", "Liberation Sans", BOLD, 0.9},
        // The ratio leaves out the filler of unused codes, needs 8 characters, and takes monospaced widths.
        {"filler", "TrueType", "/Arial", "/Flags 32", widthsOf(strSans, 1.1, "abcdefghijklmnopqrstuvwxyz", 250),
         "Liberation Sans", 0, 1.1},
        {"too few characters", "TrueType", "/Arial", "/Flags 32", widthsOf(strSans, 1.2, "abcde", 0),
         "Liberation Sans", 0, 1.0},
        {"monospaced widths", "TrueType", "/Courier", "/Flags 33", widthsOf(strSans, 0.0, "", 600),
         "Liberation Mono", SERIF, 1.0},
        {"only the filler, on digits of one width in the installed face too", "Type1", "/CMR10", "/Flags 4",
         "/FirstChar 40 /LastChar 61 /Widths [390 390 333 333 333 333 333 333 333 333 333 333 333 333 333 333 333 "
         "333 333 333 333 775]",
         "Liberation Serif", SERIF, 1.0},
        {"bold face measured", "TrueType", "/Arial,Bold", "/Flags 32", widthsOf(strSansBold, 0.9), "Liberation Sans",
         BOLD, 0.9},
        // Sans families and words, not the serif fallback.
        {"Calibri", "TrueType", "/ABCDEF+Calibri", "/Flags 32", "", "Liberation Sans", 0, 1.0},
        {"Calibri bold", "TrueType", "/Calibri-Bold", "/Flags 32", "", "Liberation Sans", BOLD, 1.0},
        {"CJK gothic", "CID", "/MS-Gothic", "/Flags 4", "", "Liberation Sans", 0, 1.0},
        {"heiti with the Serif flag", "CID", "/SimHei", "/Flags 6", "", "Liberation Sans", 0, 1.0},
        {"mono sans typeface, FixedPitch of a CID font", "CID", "/Menlo-Regular", "/Flags 7", "", "Liberation Mono",
         0, 1.0},
        // TeX shapes.
        {"CMBX", "Type1", "/CMBX10", "/Flags 4", "", "Liberation Serif", BOLD | SERIF, 1.0},
        {"CMMI", "Type1", "/CMMI10", "/Flags 4 /ItalicAngle -14.04", "", "Liberation Serif", ITALIC | SERIF, 1.0},
        {"CMTT", "Type1", "/CMTT10", "/Flags 4", "", "Liberation Mono", SERIF, 1.0},
        {"CMSS", "Type1", "/CMSS10", "/Flags 6", "", "Liberation Sans", 0, 1.0},
        // Weight words and the descriptor's numbers and flags.
        {"Semibold", "TrueType", "/Foo-Semibold", "/Flags 32", "", "Liberation Serif", BOLD | SERIF, 1.0},
        {"Medium, weight 500", "TrueType", "/Foo-Medium", "/Flags 32 /FontWeight 500", "", "Liberation Serif",
         SERIF, 1.0},
        {"weight 600", "TrueType", "/Foo", "/Flags 32 /FontWeight 600", "", "Liberation Serif", BOLD | SERIF, 1.0},
        {"ItalicAngle", "TrueType", "/Foo", "/Flags 32 /ItalicAngle -12.5", "", "Liberation Serif", ITALIC | SERIF,
         1.0},
        {"Italic flag", "TrueType", "/Foo", "/Flags 96", "", "Liberation Serif", ITALIC | SERIF, 1.0},
        {"FixedPitch of a simple font", "TrueType", "/Foo", "/Flags 33", "", "Liberation Mono", 0, 1.0},
        {"FixedPitch of a CID font", "CID", "/Foo", "/Flags 1", "", "Liberation Serif", SERIF, 1.0},
        {"FixedPitch of a CID font without its program", "CID0", "/KozMinPr6N-Regular", "/Flags 5", "",
         "Liberation Serif", SERIF, 1.0},
        // Keys that say nothing go to the fallback, never to the table's first entry.
        {"unknown name", "TrueType", "/Qwerty", "", "", "Liberation Serif", SERIF, 1.0},
        {"descendant without a name", "CID", "", "/Flags 4", "", "Liberation Serif", SERIF, 1.0},
        {"name written as a UTF-16 string", "TrueType", "<FEFF0041007200690061006C004D0054>", "/Flags 32", "",
         "Liberation Sans", 0, 1.0},
        // The family-prefix rule takes the key's own family, not the first of those it admits.
        {"DejaVuSans", "TrueType", "/BAAAAA+DejaVuSans", "/Flags 4", "", "DejaVu Sans", 0, 1.0},
        {"DejaVuSans bold", "TrueType", "/DejaVuSans-Bold", "/Flags 4", "", "DejaVu Sans", BOLD, 1.0},
        {"own light face", "TrueType", "/DejaVuSans-ExtraLight", "/Flags 4", "", "DejaVu Sans Light", 0, 1.0},
        {"Liberation Mono is no serif typeface", "TrueType", "/LiberationMono", "/Flags 5", "", "Liberation Mono", 0,
         1.0},
        {"Bitstream Vera", "TrueType", "/BitstreamVeraSans-Roman", "/Flags 4", "", "DejaVu Sans", 0, 1.0},
        {"Bitstream Vera mono", "TrueType", "/BitstreamVeraSansMono-Bold", "/Flags 5", "", "DejaVu Sans Mono", BOLD,
         1.0},
    });
}

// The Windows core families, as Liberation copies under their names, and
// Arial Unicode MS (a DejaVu Sans copy), which sorts before "arial.ttf".
TEST(WindowsFolder, FallbackAndStandardNamesChooseAsBefore)
{
    if (!haveLiberationAndDejaVu())
        GTEST_SKIP() << "the Liberation and DejaVu fonts are not installed";
    PD_TEMP_DIR dir("velmor-fonts");
    struct Family
    {
        const char* szLiberation;
        const char* szFamily;
        const char* szPsRegular;
        const char* szPsStyled; // with the style and "MT" appended
        const char* szFile;
    } families[] = {
        {"LiberationSerif", "Times New Roman", "TimesNewRomanPSMT", "TimesNewRomanPS-", "times"},
        {"LiberationSans", "Arial", "ArialMT", "Arial-", "arial"},
        {"LiberationMono", "Courier New", "CourierNewPSMT", "CourierNewPS-", "cour"},
    };
    struct Face
    {
        const char* szLiberation;
        const char* szSubfamily;
        const char* szSuffix;
    } faces[] = {{"Regular", "Regular", ""}, {"Bold", "Bold", "bd"}, {"Italic", "Italic", "i"},
                 {"BoldItalic", "Bold Italic", "bi"}};
    for (const Family& f : families) {
        for (const Face& face : faces) {
            std::string strPs = face.szSuffix[0] ? std::string(f.szPsStyled) + face.szLiberation + "MT" : f.szPsRegular;
            Bytes font = renamedFont(std::string(LIBERATION) + f.szLiberation + "-" + face.szLiberation + ".ttf",
                                     f.szFamily, face.szSubfamily, strPs);
            dir.write(std::string(f.szFile) + face.szSuffix + ".ttf", std::string(font.begin(), font.end()));
        }
    }
    Bytes unicode = renamedFont(std::string(DEJAVU) + "DejaVuSans.ttf", "Arial Unicode MS", "Regular", "ArialUnicodeMS");
    dir.write("ARIALUNI.TTF", std::string(unicode.begin(), unicode.end()));
    PD_INSTALLED_FOLDER folder(dir.path());
    ASSERT_TRUE(folder.built());
    ASSERT_GE(folder.entryOf("TimesNewRomanPS-BoldItalicMT"), 0);

    expectRows({
        {"Helvetica bold", "TrueType", "/Helvetica-Bold", "/Flags 32", "", "Arial", BOLD, 1.0},
        {"Times italic", "TrueType", "/Times-Italic", "/Flags 98", "", "Times New Roman", ITALIC | SERIF, 1.0},
        {"Courier", "TrueType", "/Courier", "/Flags 33", "", "Courier New", SERIF, 1.0},
        // The fallback keeps Times New Roman first, whatever the font's typeface;
        // the row still tells the font's own style.
        {"a sans family not installed", "TrueType", "/Calibri", "/Flags 32", "", "Times New Roman", 0, 1.0},
        {"URW sans: no stand-in beside the core family", "Type1", "/NimbusSanL-Regu", "/Flags 32", "",
         "Times New Roman", 0, 1.0},
        {"URW serif", "Type1", "/NimbusRomNo9L-Medi", "/Flags 32", "", "Times New Roman", BOLD | SERIF, 1.0},
        {"TeX typewriter", "Type1", "/CMTT10", "/Flags 4", "", "Times New Roman", SERIF, 1.0},
        {"Bitstream Vera without DejaVu", "TrueType", "/BitstreamVeraSans-Roman", "/Flags 4", "", "Times New Roman",
         0, 1.0},
        {"unknown", "TrueType", "/Qwerty", "", "", "Times New Roman", SERIF, 1.0},
        // The family-prefix rule: the key's own family, though Arial Unicode MS sorts first.
        {"Arial", "TrueType", "/ArialMT", "/Flags 32", "", "Arial", 0, 1.0},
        {"Arial, measured", "TrueType", "/ArialMT", "/Flags 32",
         widthsOf(std::string(LIBERATION) + "LiberationSans-Regular.ttf", 1.0), "Arial", 0, 1.0},
    });
}
