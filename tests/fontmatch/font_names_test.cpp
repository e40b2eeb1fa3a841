#include <gtest/gtest.h>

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
