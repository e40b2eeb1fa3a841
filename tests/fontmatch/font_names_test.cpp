#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fontmatch/pd_font_names.h"

namespace {

std::string run(void (*fn)(const char*, char*), const char* szName)
{
    char szOut[PD_NAME_BUFFER_SIZE];
    fn(szName, szOut);
    return szOut;
}

// The matching analysis of a simple font's name: family key and style.
void analyse(const char* szBaseFont, int32_t nFlags, std::string& strKey, uint32_t& dwStyle)
{
    dwStyle = styleFromName(szBaseFont) | styleFromDescriptorFlags(nFlags);
    char szStripped[PD_NAME_BUFFER_SIZE], szSubstitute[PD_NAME_BUFFER_SIZE], szKey[PD_NAME_BUFFER_SIZE];
    stripSubsetPrefix(szBaseFont, szStripped);
    substituteStandardName(szStripped, szSubstitute);
    cutFamilyKey(szSubstitute[0] ? szSubstitute : szStripped, szKey);
    strKey = szKey;
}

} // namespace

TEST(FontNames, StyleWords)
{
    struct Case { const char* szName; uint32_t dwStyle; } cases[] = {
        {"Arial-Italic", PD_STYLE_ITALIC},
        {"Foo-Oblique", PD_STYLE_ITALIC},
        {"Foo-Bold", PD_STYLE_BOLD},
        {"Foo-bold", PD_STYLE_BOLD},
        {"FooBd", PD_STYLE_BOLD},
        {"Foo-Black", PD_STYLE_BOLD},
        {"Foo-Demi", PD_STYLE_BOLD},
        {"Foo-Heavy", PD_STYLE_BOLD},
        {"FooSb", PD_STYLE_BOLD},
        {"DejaVuSerif", PD_STYLE_SERIF},
        {"Arial,BoldItalic", PD_STYLE_BOLD | PD_STYLE_ITALIC},
        {"Helvetica", 0},
        {"BOLD-ITALIC-serif", 0},   // comparisons are case-sensitive
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleFromName(c.szName), c.dwStyle) << c.szName;
    EXPECT_EQ(styleFromName(nullptr), 0u);
}

TEST(FontNames, DescriptorFlags)
{
    EXPECT_EQ(styleFromDescriptorFlags(0x40000 | 64 | 2), PD_STYLE_BOLD | PD_STYLE_ITALIC | PD_STYLE_SERIF);
    EXPECT_EQ(exportStyle(styleFromDescriptorFlags(0x40000 | 64 | 2)), 7u);
    EXPECT_EQ(styleFromDescriptorFlags(8), PD_STYLE_SCRIPT);
    EXPECT_EQ(exportStyle(PD_STYLE_SCRIPT), 0u);
    // FixedPitch, Symbolic, Nonsymbolic, AllCap, SmallCap are ignored.
    EXPECT_EQ(styleFromDescriptorFlags(1 | 4 | 32 | 0x10000 | 0x20000), 0u);
    EXPECT_EQ(styleFromDescriptorFlags(-1), PD_STYLE_BOLD | PD_STYLE_ITALIC | PD_STYLE_SCRIPT | PD_STYLE_SERIF);
    EXPECT_EQ(exportStyle(PD_STYLE_BOLD), 1u);
    EXPECT_EQ(exportStyle(PD_STYLE_ITALIC), 2u);
    EXPECT_EQ(exportStyle(PD_STYLE_SERIF), 4u);
}

TEST(FontNames, NameTransforms)
{
    EXPECT_EQ(run(stripSubsetPrefix, "ABCDEF+Times-Bold"), "Times-Bold");
    EXPECT_EQ(run(stripSubsetPrefix, "A+B+C"), "B+C");
    EXPECT_EQ(run(stripSubsetPrefix, "NoPrefix"), "NoPrefix");
    EXPECT_EQ(run(substituteStandardName, "Times-BoldItalic"), "TimesNewRoman,Bold");
    EXPECT_EQ(run(substituteStandardName, "ZapfDingbats"), "Arial");
    EXPECT_EQ(run(substituteStandardName, "Symbol"), "Symbol");
    EXPECT_EQ(run(substituteStandardName, "Courier"), "CourierNew,");
    EXPECT_EQ(run(substituteStandardName, "Verdana"), "");
    EXPECT_EQ(run(cutFamilyKey, "Arial,Bold"), "Arial");
    EXPECT_EQ(run(cutFamilyKey, "Foo.Bar,Baz"), "Foo");
    EXPECT_EQ(run(cutFamilyKey, "Plain"), "Plain");
    EXPECT_EQ(run(genericFamily, "MyTimesFont"), "Times");
    EXPECT_EQ(run(genericFamily, "ArialHelvetica"), "Arial");   // table order decides
    EXPECT_EQ(run(genericFamily, "Unlisted"), "Unlisted");
    std::string strLong(300, 'x');
    EXPECT_EQ(run(stripSubsetPrefix, strLong.c_str()), strLong.substr(0, 127));
    EXPECT_EQ(run(genericFamily, strLong.c_str()), strLong.substr(0, 127));
}

TEST(FontNames, MatchingAnalysisExamples)
{
    struct Case { const char* szBaseFont; int32_t nFlags; const char* szKey; uint32_t dwStyle; } cases[] = {
        {"ABCDEF+Times-Bold", 0, "TimesNewRoman", PD_STYLE_BOLD},
        {"Helvetica-BoldOblique", 0, "Arial", PD_STYLE_BOLD | PD_STYLE_ITALIC},
        {"Plainname", 0, "Plainname", 0},
        {"Arial,BoldItalic", 0, "Arial", PD_STYLE_BOLD | PD_STYLE_ITALIC},
        {"Times-BoldItalic", 0, "TimesNewRoman", PD_STYLE_BOLD | PD_STYLE_ITALIC},
        {"XYZ+Garamond.Pro", 2, "Garamond", PD_STYLE_SERIF},
    };
    for (const Case& c : cases) {
        std::string strKey;
        uint32_t dwStyle;
        analyse(c.szBaseFont, c.nFlags, strKey, dwStyle);
        EXPECT_EQ(strKey, c.szKey) << c.szBaseFont;
        EXPECT_EQ(dwStyle, c.dwStyle) << c.szBaseFont;
    }
}

namespace {

// A PDF font's evidence: its name and the descriptor entries given (an
// absent number is written as NAN here).
PD_FONT_EVIDENCE evidenceOf(const char* szName, int32_t nFlags = -1, double dAngle = NAN, double dWeight = NAN,
                            bool bCondensed = false, bool bCid = false)
{
    PD_FONT_EVIDENCE ev;
    ev.setName(szName);
    ev.bHasFlags = nFlags >= 0;
    ev.nFlags = nFlags >= 0 ? nFlags : 0;
    ev.bHasAngle = !std::isnan(dAngle);
    ev.dItalicAngle = ev.bHasAngle ? dAngle : 0.0;
    ev.bHasWeight = !std::isnan(dWeight);
    ev.dWeight = ev.bHasWeight ? dWeight : 0.0;
    ev.bCondensed = bCondensed;
    ev.bCid = bCid;
    return ev;
}

const uint32_t B = PD_STYLE_BOLD, I = PD_STYLE_ITALIC, SERIF = PD_STYLE_SERIF, SANS = PD_STYLE_SANS,
               MONO = PD_STYLE_MONO, LIGHT = PD_STYLE_LIGHT, CN = PD_STYLE_CONDENSED;

} // namespace

TEST(FontNames, StyleFromEvidence)
{
    struct Case
    {
        PD_FONT_EVIDENCE ev;
        uint32_t dwStyle;
    } cases[] = {
        // TeX shape codes: the typeface and the style; the prefix in either case, a point size after.
        {evidenceOf("ABCDEF+CMBX10", 4), SERIF | B},
        {evidenceOf("CMB10"), SERIF | B},
        {evidenceOf("CMTI7"), SERIF | I},
        {evidenceOf("CMSL10"), SERIF | I},
        {evidenceOf("CMMI10", 4, -14.04), SERIF | I},
        {evidenceOf("CMMIB10"), SERIF | B | I},
        {evidenceOf("CMSS10", 6), SANS},          // the shape outweighs a Serif flag
        {evidenceOf("CMTT10"), MONO | SERIF},      // typewriter shapes are slab typefaces
        {evidenceOf("CMSLTT10"), MONO | SERIF | I},
        {evidenceOf("SFBX1200"), SERIF | B},
        {evidenceOf("SFTI1000"), SERIF | I},
        {evidenceOf("ectt1000"), MONO | SERIF},
        {evidenceOf("CMSY10", 4, -14.0), I},       // a symbol shape has no text typeface
        {evidenceOf("CMRX"), 0},                   // no point size: not a TeX name
        // URW's abbreviations: Medi is their bold, Regu their regular.
        {evidenceOf("NimbusRomNo9L-Medi"), B},
        {evidenceOf("NimbusRomNo9L-MediItal"), B | I},
        {evidenceOf("NimbusRomNo9L-Regu-Slant_167", -1, -9.0), I},
        {evidenceOf("NimbusRomNo9L-Regu"), 0},
        {evidenceOf("NimbusMonL-ReguObli"), MONO | SERIF | I},
        {evidenceOf("NimbusSanL-Regu"), SANS},
        // Weight words: bold for Semibold, Demi, Heavy, Black, Blk, Bd, W6..W12; not for Medium, Book, Light.
        {evidenceOf("Foo-Semibold"), B},
        {evidenceOf("Foo-SemiBold"), B},
        {evidenceOf("Foo-Demi"), B},
        {evidenceOf("Foo-DemiLight"), LIGHT},
        {evidenceOf("Foo-Heavy"), B},
        {evidenceOf("Foo-Black"), B},
        {evidenceOf("HelveticaNeueLTStd-Blk"), SANS | B},
        {evidenceOf("HelveticaNeueLTStd-BdCn"), SANS | B | CN},
        {evidenceOf("HiraKakuPro-W6", -1, NAN, NAN, false, true), B},
        {evidenceOf("HiraMinPro-W3", -1, NAN, NAN, false, true), 0},
        {evidenceOf("Foo-Medium"), 0},
        {evidenceOf("Foo-Book"), 0},
        {evidenceOf("Foo-Light"), LIGHT},
        {evidenceOf("Blackadder"), 0},             // a word beginning with Black is no weight
        // The descriptor: FontWeight from 600 is bold, ItalicAngle or the Italic flag italic, ForceBold bold.
        {evidenceOf("Foo", 32, 0.0, 600.0), B},
        {evidenceOf("Foo", 32, 0.0, 500.0), 0},
        {evidenceOf("Foo", 32, 0.0, 300.0), LIGHT},
        {evidenceOf("Foo", 32, -12.0), I},
        {evidenceOf("Foo", 32 | 64), I},
        {evidenceOf("Foo", 32 | 0x40000), B},
        {evidenceOf("Foo", 8), PD_STYLE_SCRIPT},
        {evidenceOf("Foo-Italic"), I},
        {evidenceOf("Foo-It"), I},
        {evidenceOf("Foo-BoldIt"), B | I},
        {evidenceOf("Itemize"), 0},                // "It" only as a word of its own
        // FixedPitch marks a monospaced simple font; a CID font's marks full-width glyphs.
        {evidenceOf("Foo", 1), MONO},
        {evidenceOf("Foo", 1 | 2), MONO | SERIF},
        {evidenceOf("Foo", 1, NAN, NAN, false, true), 0},
        {evidenceOf("Menlo-Regular", 7, NAN, NAN, false, true), MONO | SANS},
        {evidenceOf("RobotoMono-Regular"), MONO | SANS},
        {evidenceOf("Courier"), MONO | SERIF},
        {evidenceOf("OCRA"), MONO},
        // Sans words anywhere, before the Serif word and flag; well-known sans families by their family part.
        {evidenceOf("MS-Gothic", 6, NAN, NAN, false, true), SANS},
        {evidenceOf("SimHei", 6, NAN, NAN, false, true), SANS},
        {evidenceOf("\xE9\xBB\x91\xE4\xBD\x93"), SANS},      // UTF-8 heiti
        {evidenceOf("\xBA\xDA\xCC\xE5"), SANS},              // GBK heiti
        {evidenceOf("HeiseiMin-W3"), 0},                     // Heisei is no Hei
        {evidenceOf("UnDotum"), SANS},
        {evidenceOf("FooGrotesk"), SANS},
        {evidenceOf("CMUSansSerif"), SANS},
        {evidenceOf("Calibri", 32 | 2), SANS},
        {evidenceOf("MyriadPro-Regular"), SANS},
        {evidenceOf("RobotoSlab-Regular"), 0},
        {evidenceOf("DejaVuSerif"), SERIF},
        {evidenceOf("Garamond", 2), SERIF},
        {evidenceOf("Garamond", 32), 0},                     // a clear Serif flag says nothing
        // Condensed: the words and FontStretch.
        {evidenceOf("HelveticaNeueLTStd-Cn"), SANS | CN},
        {evidenceOf("Foo-Narrow"), CN},
        {evidenceOf("Foo", 32, 0.0, NAN, true), CN},
        {evidenceOf(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(styleFromEvidence(c.ev), c.dwStyle) << c.ev.szName << " flags " << c.ev.nFlags;
    // The typeface marks never reach the host.
    EXPECT_EQ(exportStyle(MONO | SANS | LIGHT | CN), 0u);
}

TEST(FontNames, StringNamesAreCutToTheBuffer)
{
    PD_FONT_EVIDENCE ev;
    ev.setName(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(ev.szName), std::string(127, 'x'));
    ev.setName(nullptr);
    EXPECT_STREQ(ev.szName, "");
}

TEST(FontNames, StandInRows)
{
    struct Case
    {
        const char* szKey;
        const char* szCore;      // null: a row without a core family, "" no row
        const char* szFirst;
    } cases[] = {
        {"TimesNewRoman", "Times New Roman", "Liberation Serif"},
        {"NimbusRomNo9L-Regu", "Times New Roman", "Liberation Serif"},
        {"Arial", "Arial", "Liberation Sans"},
        {"HelveticaNeue", "Arial", "Liberation Sans"},
        {"NimbusSanL-Bold", "Arial", "Liberation Sans"},
        {"CourierNew", "Courier New", "Liberation Mono"},
        {"NimbusMonL-Regu", "Courier New", "Liberation Mono"},
        {"BitstreamVeraSansMono-Roman", nullptr, "DejaVu Sans Mono"},
        {"BitstreamVeraSans-Roman", nullptr, "DejaVu Sans"},
        {"BitstreamVeraSerif", nullptr, "DejaVu Serif"},
        {"Calibri", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const PD_STAND_IN* pRow = standInOf(c.szKey);
        if (!c.szCore || c.szCore[0]) {
            ASSERT_NE(pRow, nullptr) << c.szKey;
            EXPECT_STREQ(pRow->szCoreFamily, c.szCore) << c.szKey;
            EXPECT_STREQ(pRow->aszFamilies[0], c.szFirst) << c.szKey;
        } else {
            EXPECT_EQ(pRow, nullptr) << c.szKey;
        }
    }
    // The first rows are the core families, serif, sans, mono, with DejaVu after Liberation.
    ASSERT_GE(PD_STAND_IN_COUNT, PD_CORE_STAND_INS);
    EXPECT_EQ(g_standIns[0].dwNature, 0u);
    EXPECT_EQ(g_standIns[1].dwNature, PD_STYLE_SANS);
    EXPECT_EQ(g_standIns[2].dwNature, PD_STYLE_MONO);
    EXPECT_STREQ(g_standIns[2].aszFamilies[1], "DejaVu Sans Mono");
}
