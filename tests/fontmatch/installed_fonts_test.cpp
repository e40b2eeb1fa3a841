/*
 * Checks how the table of installed fonts is built from a folder, which fonts count as usable, and
 * which names, flags and glyph metrics are read from them. Tests write real or altered font files
 * into a temporary folder named by VELMOR_FONTS_DIR, build the table with initSysFonts or PdInit,
 * and inspect the global g_sysFonts; one scans the installed Liberation folder instead. Glyph
 * metrics are read later, on the first sysFontMetrics call for an entry. The table is global and
 * stays until it is freed, so the fixture frees it around a test, and files have to be in place
 * before the table is built.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "font_file_fixture.h"
#include "fontmatch/pd_installed_fonts.h"
#include "platform/pd_platform.h"
#include "support/pd_env_scope.h"
#include "support/pd_temp_dir.h"
#include "velmor/velmor.h"

namespace fs = std::filesystem;

namespace {

using namespace fontfile;

// The base font that tests copy or alter. Tests that need other fonts skip when those are absent,
// but there is no such check for this one.
const char* const SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const LIBERATION_DIR = "/usr/share/fonts/truetype/liberation2";

class InstalledFontsTest : public ::testing::Test
{
protected:
    // The table is freed first because an existing one is kept, not rebuilt: without this, a test
    // could see the fonts of an earlier one. The variable has to be set before the test's first
    // scan.
    void SetUp() override
    {
        freeSysFonts();
        ASSERT_TRUE(m_dir.ok());
        m_pFontsDir = std::make_unique<PD_ENV_SCOPE>("VELMOR_FONTS_DIR", m_dir.path().c_str());
    }
    // Runs after a failed ASSERT too, so a test may leave early without calling PdQuit itself.
    void TearDown() override
    {
        freeSysFonts();
        m_pFontsDir.reset();
    }
    // Building the string from an iterator range keeps the zero bytes that font data is full of; a
    // C string would end at the first one.
    void write(const std::string& strRelative, const Bytes& data)
    {
        m_dir.write(strRelative, std::string(data.begin(), data.end()));
    }
    // Index of the entry with this file name, or -1.
    int entryOf(const char* szFile) const
    {
        // Names in the table are relative to the fonts folder, such as "alpha/A.TTF", and are
        // compared here with case.
        for (int i = 0; i < g_sysFonts.nCount; ++i)
            if (std::strcmp(g_sysFonts.fileName[i], szFile) == 0)
                return i;
        return -1;
    }
    // A usable entry stores its own position in index, while a rejected one holds
    // PD_SYSFONT_UNUSABLE. False also means that the file has no entry at all, so a test that must
    // tell the two apart checks entryOf first.
    bool usable(const char* szFile) const
    {
        int i = entryOf(szFile);
        return i >= 0 && g_sysFonts.pFonts[i].index == i;
    }

    // Declared before m_pFontsDir, so it is destroyed after it and the folder outlasts the setting
    // that names it.
    PD_TEMP_DIR m_dir{"velmor-fonts"};
    std::unique_ptr<PD_ENV_SCOPE> m_pFontsDir;
};

} // namespace

TEST_F(InstalledFontsTest, EmptyDirectoryGivesNoTableAndPdInitFails)
{
    EXPECT_FALSE(initSysFonts());
    EXPECT_EQ(g_sysFonts.nCount, 0);
    EXPECT_EQ(g_sysFonts.pFonts, nullptr);
    EXPECT_EQ(PdInit(), PD_STATUS_NO_FONTS);
    // Only unusable fonts: the table is not kept either.
    write("junk.ttf", Bytes(100, 0x41));
    // The extension makes the file a candidate, but 100 bytes of 'A' hold no font, so PdInit
    // reports the same status as for an empty folder.
    EXPECT_EQ(PdInit(), PD_STATUS_NO_FONTS);
    EXPECT_EQ(g_sysFonts.nCount, 0);
}

TEST_F(InstalledFontsTest, RealFontIsReadWithNamesFlagsAndBoxes)
{
    write("DejaVuSans.ttf", readBytes(SANS));
    ASSERT_EQ(PdInit(), PD_STATUS_OK);
    ASSERT_EQ(g_sysFonts.nCount, 1);
    // The variable was set without a trailing slash, and the stored folder name has one added.
    EXPECT_EQ(std::string(g_szFontsDir), m_dir.path().string() + "/");
    const PD_SYSFONT& font = g_sysFonts.pFonts[0];
    EXPECT_EQ(font.index, 0);
    EXPECT_STREQ(g_sysFonts.family[0], "DejaVu Sans");
    EXPECT_STREQ(g_sysFonts.subfamily[0], "Book");
    EXPECT_STREQ(g_sysFonts.fullName[0], "DejaVu Sans");
    EXPECT_STREQ(g_sysFonts.psName[0], "DejaVuSans");
    EXPECT_EQ(font.bold, 0u);
    EXPECT_EQ(font.italic, 0u);
    EXPECT_EQ(font.serif, 0u);
    EXPECT_EQ(font.script, 0u);
    EXPECT_EQ(font.panose[0], 2);
    const PD_SYSFONT_METRICS& m = sysFontMetrics(0);
    // Metrics are kept in font units, here 2048 to the em, which is why the FreeType values below
    // are loaded unscaled.
    EXPECT_EQ(m.unitsPerEm, 2048);

    // The boxes agree with FreeType's unscaled outlines.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, SANS, 0, &face), 0);
    // The slot order of the metrics arrays: digits from 0, capitals from 10, small letters from
    // 36, 62 in all. Other tests rely on it when they read slot 10 as 'A'.
    const char* szChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < PD_SYSFONT_GLYPHS; ++i) {
        EXPECT_EQ(m.codes[i], static_cast<uint8_t>(szChars[i]));
        ASSERT_EQ(FT_Load_Char(face, szChars[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        // FreeType's metrics.width is the width of the outline's box, not the advance; advances
        // have their own array and test.
        EXPECT_EQ(m.widths[i], face->glyph->metrics.width) << szChars[i];
        EXPECT_EQ(m.heights[i], face->glyph->metrics.height) << szChars[i];
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    EXPECT_EQ(PdQuit(), PD_STATUS_OK);
    EXPECT_EQ(g_sysFonts.nCount, 0);
    EXPECT_EQ(g_sysFonts.pFonts, nullptr);
}

TEST_F(InstalledFontsTest, FontWithoutAHintingTableIsUnusable)
{
    const Bytes sans = readBytes(SANS);
    write("a-good.ttf", sans);
    // Table tags are four bytes long, so "cvt " needs its trailing space to be found.
    const char* tags[] = {"fpgm", "prep", "cvt ", "OS/2", "cmap"};
    std::vector<std::string> names;
    for (const char* szTag : tags) {
        Bytes copy = sans;
        // Renaming the record removes the table.
        copy[recordOf(copy, szTag) + 3] = 'X';
        // "OS/2" gets a spelling of its own because its slash would turn the file name into a
        // folder. The others use three letters, which also drops the space of "cvt ", giving
        // "b-no-cvt.ttf".
        names.push_back(std::string("b-no-") + (szTag[0] == 'O' ? "os2" : std::string(szTag, 3)) + ".ttf");
        write(names.back(), copy);
    }
    Bytes empty = sans;
    // A directory record is tag, checksum, offset and length, four bytes apiece, so the length is
    // at +12. The tag stays intact here, unlike in the copies above.
    put32(empty, recordOf(empty, "fpgm") + 12, 0);   // a zero length is missing too
    write("c-empty-fpgm.ttf", empty);
    // Succeeds only because a-good.ttf is usable; with rejected fonts alone no table would be
    // kept, and the entries below could not be examined.
    ASSERT_TRUE(initSysFonts());
    EXPECT_TRUE(usable("a-good.ttf"));
    for (const std::string& strName : names) {
        int i = entryOf(strName.c_str());
        ASSERT_GE(i, 0) << strName;
        EXPECT_EQ(g_sysFonts.pFonts[i].index, PD_SYSFONT_UNUSABLE) << strName;
        EXPECT_STREQ(g_sysFonts.family[i], "") << strName;
        // Metrics may be asked for on a rejected entry too; they come back as zeros.
        EXPECT_EQ(sysFontMetrics(i).unitsPerEm, 0) << strName;
    }
    EXPECT_FALSE(usable("c-empty-fpgm.ttf"));
}

TEST_F(InstalledFontsTest, LaterNameRecordsWinAndPostScriptStyleWordsAddFlags)
{
    Bytes font = readBytes(SANS);
    // The fields are platform, encoding, language, name ID and text. IDs 1, 2, 4 and 6 are the
    // family, subfamily, full name and PostScript name.
    replaceTable(font, "name",
                 nameTable({
                     {1, 0, 0, 1, "Mac Family"},   // not platform 3: ignored
                     {3, 1, 0x409, 1, "English Family"},
                     {3, 1, 0x409, 2, "Regular"},
                     {3, 1, 0x409, 6, "Plain-Name"},
                     {3, 1, 0x40C, 1, "French Family"},
                     {3, 1, 0x40C, 4, "French Full"},
                     {3, 1, 0x40C, 6, "Test-BoldItalic"},
                 }));
    write("named.ttf", font);
    ASSERT_TRUE(initSysFonts());
    ASSERT_EQ(g_sysFonts.nCount, 1);
    EXPECT_STREQ(g_sysFonts.family[0], "French Family");
    // Overriding works per name ID, not per language: no French record has ID 2, so the English
    // "Regular" remains beside the French family.
    EXPECT_STREQ(g_sysFonts.subfamily[0], "Regular");
    EXPECT_STREQ(g_sysFonts.fullName[0], "French Full");
    EXPECT_STREQ(g_sysFonts.psName[0], "Test-BoldItalic");
    // DejaVu Sans itself is neither bold nor italic: the flags come from the name.
    EXPECT_EQ(g_sysFonts.pFonts[0].bold, 1u);
    EXPECT_EQ(g_sysFonts.pFonts[0].italic, 1u);
    EXPECT_EQ(g_sysFonts.pFonts[0].serif, 0u);
}

TEST_F(InstalledFontsTest, NamesFarIntoTheTableAreFound)
{
    // Many records and a long licence ahead of the names: the names are read
    // past the table's first bytes, and the later records still win.
    std::vector<NameRecord> records;
    // The name table has a 6-byte header and 12-byte records, so these fillers push the first
    // useful record to 6 + 250 * 12 = 3006 bytes into the table.
    for (int i = 0; i < 250; ++i)
        records.push_back({1, 0, 0, 5, "v"});
    records.push_back({3, 1, 0x409, 1, "Early Family"});
    records.push_back({3, 1, 0x409, 6, "Early-Bold"});
    records.push_back({3, 1, 0x409, 13, std::string(3000, 'L')});
    records.push_back({3, 1, 0x40C, 1, "Late Family"});
    records.push_back({3, 1, 0x40C, 2, "Late Style"});
    // Replaces the stored PostScript name but does not clear the bold flag that "Early-Bold" set:
    // style words add up over the records.
    records.push_back({3, 1, 0x40C, 6, "Late-Name"});
    Bytes font = readBytes(SANS);
    replaceTable(font, "name", nameTable(records));
    write("far.ttf", font);
    ASSERT_TRUE(initSysFonts());
    EXPECT_STREQ(g_sysFonts.family[0], "Late Family");
    EXPECT_STREQ(g_sysFonts.subfamily[0], "Late Style");
    // There is no record with ID 4, and the full name is left empty, not made up from family and
    // style.
    EXPECT_STREQ(g_sysFonts.fullName[0], "");
    EXPECT_STREQ(g_sysFonts.psName[0], "Late-Name");
    EXPECT_EQ(g_sysFonts.pFonts[0].bold, 1u);   // from the earlier PostScript name
}

TEST_F(InstalledFontsTest, GlyphBoxesAreReadWhenFirstAskedFor)
{
    const Bytes sans = readBytes(SANS);
    write("a.ttf", sans);
    write("b.ttf", sans);
    ASSERT_TRUE(initSysFonts());
    ASSERT_EQ(g_sysFonts.nCount, 2);
    // A file gone after the scan leaves its entry without boxes, not a failure.
    fs::remove(m_dir.path() / "b.ttf");
    // This first call reads a.ttf from disk, so it has to come before that file is removed below.
    const PD_SYSFONT_METRICS& a = sysFontMetrics(0);
    EXPECT_EQ(a.unitsPerEm, 2048);
    EXPECT_GT(a.widths[10], 0);   // 'A'
    EXPECT_EQ(sysFontMetrics(1).unitsPerEm, 0);
    EXPECT_EQ(sysFontMetrics(1).widths[10], 0);
    // Usability was settled by the scan, and a failed metrics read does not change it.
    EXPECT_TRUE(usable("b.ttf"));
    // Asked again, the boxes are the ones read the first time.
    fs::remove(m_dir.path() / "a.ttf");
    // Comparing addresses shows that the stored entry itself is returned, so the reference taken
    // earlier stays valid across calls.
    EXPECT_EQ(&sysFontMetrics(0), &a);
    EXPECT_EQ(a.unitsPerEm, 2048);
    EXPECT_GT(a.widths[10], 0);
}

TEST_F(InstalledFontsTest, LongNamesAreCutToTheirSlots)
{
    Bytes font = readBytes(SANS);
    std::string strLong(300, 'n');
    replaceTable(font, "name", nameTable({{3, 1, 0x409, 1, strLong}, {3, 1, 0x409, 6, strLong + "Serif"}}));
    write("long.ttf", font);
    ASSERT_TRUE(initSysFonts());
    // The family slot keeps 63 characters before its terminating zero, and the PostScript name
    // slot 127.
    EXPECT_EQ(std::string(g_sysFonts.family[0]), strLong.substr(0, 63));
    EXPECT_EQ(std::string(g_sysFonts.psName[0]), strLong.substr(0, 127));
    EXPECT_EQ(g_sysFonts.pFonts[0].serif, 1u);   // the word beyond the slot still counts
}

TEST_F(InstalledFontsTest, UnicodeRangeAcceptance)
{
    // The cases fit one rule: a font passes when all four words are zero, or when the first word
    // has a bit above its lowest four. 0x0000000F has none and its second word is set, so it
    // fails; 0x00000010 is the first bit that counts.
    struct Case { const char* szFile; uint32_t range[4]; bool bUsable; } cases[] = {
        {"r0-low-bits-only.ttf", {0x0000000F, 1, 0, 0}, false},
        {"r1-all-zero.ttf", {0, 0, 0, 0}, true},
        {"r2-ipa.ttf", {0x00000010, 0, 0, 0}, true},
        {"r3-greek.ttf", {0x00000080, 0x12345678, 0, 0}, true},
        {"r4-other-words.ttf", {0x00000001, 0, 0, 1}, false},
    };
    const Bytes sans = readBytes(SANS);
    for (const Case& c : cases) {
        Bytes copy = sans;
        size_t nOs2 = tableOffset(copy, "OS/2");
        // The four range words start 42 bytes into the OS/2 table, so they are written at 42, 46,
        // 50 and 54.
        for (int k = 0; k < 4; ++k)
            put32(copy, nOs2 + 42 + 4 * k, c.range[k]);
        write(c.szFile, copy);
    }
    ASSERT_TRUE(initSysFonts());
    for (const Case& c : cases)
        EXPECT_EQ(usable(c.szFile), c.bUsable) << c.szFile;
}

TEST_F(InstalledFontsTest, SubfoldersAreScannedSortedAndFontNamedFoldersSkipped)
{
    const Bytes sans = readBytes(SANS);
    write("zeta/inner/B.ttf", sans);
    write("Fake.ttf/Real.ttf", sans);
    write("alpha/A.TTF", sans);
    write("M.ttf", sans);
    write("notes.txt", sans);
    write("alpha/readme.ttx", sans);
    ASSERT_TRUE(initSysFonts());
    std::vector<std::string> files;
    for (int i = 0; i < g_sysFonts.nCount; ++i)
        files.push_back(g_sysFonts.fileName[i]);
    // "A.TTF" shows that the extension's case does not matter, and Real.ttf is absent because its
    // folder is called Fake.ttf. Subfolder entries keep their path, with forward slashes.
    EXPECT_EQ(files, (std::vector<std::string>{"M.ttf", "alpha/A.TTF", "zeta/inner/B.ttf"}));
    for (int i = 0; i < g_sysFonts.nCount; ++i)
        EXPECT_EQ(g_sysFonts.pFonts[i].index, i);
}

TEST_F(InstalledFontsTest, TableIsBuiltOncePerProcess)
{
    write("one.ttf", readBytes(SANS));
    ASSERT_EQ(PdInit(), PD_STATUS_OK);
    write("two.ttf", readBytes(SANS));
    ASSERT_EQ(PdInit(), PD_STATUS_OK);
    // The second PdInit succeeds without scanning again, so two.ttf goes unnoticed.
    EXPECT_EQ(g_sysFonts.nCount, 1);
    // One PdQuit drops the table even after two PdInit calls, as calls are not counted; the next
    // PdInit scans afresh and finds both files.
    PdQuit();
    ASSERT_EQ(PdInit(), PD_STATUS_OK);
    EXPECT_EQ(g_sysFonts.nCount, 2);
}

TEST_F(InstalledFontsTest, DamagedFontsAreUnusableOrBoundedNeverACrash)
{
    const Bytes sans = readBytes(SANS);
    std::vector<std::pair<std::string, Bytes>> damaged;
    // Cut at many lengths: inside the header, the directory and the tables.
    for (size_t n : {0, 5, 12, 20, 100, 300, 1000, 5000, 50000, 300000}) {
        // A cut longer than the font itself would leave it whole, so such lengths are passed over.
        if (n < sans.size())
            damaged.push_back({"cut" + std::to_string(n) + ".ttf", Bytes(sans.begin(), sans.begin() + n)});
    }
    // entrySelector that does not fit numTables.
    Bytes badSelector = sans;
    // entrySelector, at byte 8 of the header, is the base-2 logarithm of numTables rounded down. A
    // value of 9 would need at least 512 tables.
    put16(badSelector, 8, 9);
    damaged.push_back({"selector.ttf", badSelector});
    // A table offset far beyond the file.
    Bytes farName = sans;
    put32(farName, recordOf(farName, "name") + 8, 0x7FFFFFF0);
    damaged.push_back({"far-name.ttf", farName});
    Bytes hugeOs2 = sans;
    // The length is so near 2^32 that adding the table's offset passes 32 bits; a 32-bit sum would
    // wrap to a small number and look as if it fitted.
    put32(hugeOs2, recordOf(hugeOs2, "OS/2") + 12, 0xFFFFFFF0);
    damaged.push_back({"huge-os2.ttf", hugeOs2});
    // A segment count far beyond the character map, and loca/glyf entries beyond their tables.
    Bytes segs = sans;
    size_t nCmap = tableOffset(segs, "cmap");
    size_t nSub = nCmap + be32(segs, nCmap + 4 + 4);   // first encoding record's subtable
    // Encoding records are 8 bytes long after a 4-byte header: platform, encoding, then the
    // subtable's offset at +4. The loop prefers the platform 3, encoding 1 subtable to the first
    // one, so that the damage lands in the Windows Unicode map.
    for (size_t i = 0; i < ((size_t(segs[nCmap + 2]) << 8) | segs[nCmap + 3]); ++i) {
        size_t r = nCmap + 4 + 8 * i;
        if (segs[r + 1] == 3 && segs[r + 3] == 1)
            nSub = nCmap + be32(segs, r + 4);
    }
    // In a format 4 subtable this field is twice the segment count, so 0xFFFE claims 32767
    // segments.
    put16(segs, nSub + 6, 0xFFFE);
    damaged.push_back({"segments.ttf", segs});
    Bytes loca = sans;
    // Four bytes hold at most two short glyph offsets or one long one, so the letters and digits
    // have no entry left in loca.
    put32(loca, recordOf(loca, "loca") + 12, 4);
    put32(loca, recordOf(loca, "glyf") + 12, 12);
    damaged.push_back({"loca.ttf", loca});
    Bytes names = sans;
    size_t nName = tableOffset(names, "name");
    put16(names, nName + 2, 0xFFFF);   // more records than the table holds
    put16(names, nName + 4, 0xFFFF);   // strings beyond the table
    damaged.push_back({"names.ttf", names});

    // An intact font keeps the table alive, so that the damaged entries can be looked up.
    write("good.ttf", sans);
    for (auto& d : damaged)
        write(d.first, d.second);
    ASSERT_TRUE(initSysFonts());
    EXPECT_TRUE(usable("good.ttf"));
    // Only the cuts up to 100 bytes are expected to be rejected. The longer cuts, segments.ttf and
    // names.ttf have no stated outcome; for them the test is that the scan finishes.
    for (size_t n : {0, 5, 12, 20, 100})
        EXPECT_FALSE(usable(("cut" + std::to_string(n) + ".ttf").c_str())) << n;
    EXPECT_FALSE(usable("selector.ttf"));
    EXPECT_FALSE(usable("huge-os2.ttf"));
    // Fonts whose damage is outside the required checks stay usable with what could be read.
    ASSERT_TRUE(usable("far-name.ttf"));
    // The name table is not among the required ones: when it cannot be reached, the names stay
    // empty and the font remains usable.
    EXPECT_STREQ(g_sysFonts.family[entryOf("far-name.ttf")], "");
    ASSERT_TRUE(usable("loca.ttf"));
    const PD_SYSFONT_METRICS& m = sysFontMetrics(entryOf("loca.ttf"));
    // The em size comes from the head table, which is untouched, so it is still read although no
    // glyph box can be.
    EXPECT_EQ(m.unitsPerEm, 2048);
    for (int i = 0; i < PD_SYSFONT_GLYPHS; ++i)
        EXPECT_EQ(m.widths[i], 0);
}

TEST_F(InstalledFontsTest, InstalledLiberationFontsAreUsable)
{
    if (!fs::is_directory(LIBERATION_DIR))
        GTEST_SKIP() << "Liberation fonts are not installed";
    // Replaces the temporary folder set by SetUp. This has to precede PdInit, which reads the
    // folder only when it builds the table.
    setEnvironmentValue("VELMOR_FONTS_DIR", LIBERATION_DIR);
    ASSERT_EQ(PdInit(), PD_STATUS_OK);
    struct Case { const char* szFile; const char* szPsName; const char* szFamily; uint32_t bold, italic; } cases[] = {
        {"LiberationSans-Regular.ttf", "LiberationSans", "Liberation Sans", 0, 0},
        {"LiberationSans-BoldItalic.ttf", "LiberationSans-BoldItalic", "Liberation Sans", 1, 1},
        {"LiberationSerif-Italic.ttf", "LiberationSerif-Italic", "Liberation Serif", 0, 1},
        {"LiberationMono-Bold.ttf", "LiberationMono-Bold", "Liberation Mono", 1, 0},
    };
    for (const Case& c : cases) {
        int i = entryOf(c.szFile);
        ASSERT_GE(i, 0) << c.szFile;
        EXPECT_TRUE(usable(c.szFile));
        EXPECT_STREQ(g_sysFonts.psName[i], c.szPsName);
        EXPECT_STREQ(g_sysFonts.family[i], c.szFamily);
        EXPECT_EQ(g_sysFonts.pFonts[i].bold, c.bold) << c.szFile;
        EXPECT_EQ(g_sysFonts.pFonts[i].italic, c.italic) << c.szFile;
        EXPECT_EQ(sysFontMetrics(i).unitsPerEm, 2048);
    }
    // "Serif" in the PostScript name marks the serif family.
    EXPECT_EQ(g_sysFonts.pFonts[entryOf("LiberationSerif-Italic.ttf")].serif, 1u);
}

TEST_F(InstalledFontsTest, AdvancesAndWeightAndWidthClassesAreRead)
{
    const char* const CONDENSED = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf";
    const char* const LIGHT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";
    if (!fs::exists(CONDENSED) || !fs::exists(LIGHT))
        GTEST_SKIP() << "DejaVu fonts are not installed";
    write("a.ttf", readBytes(SANS));
    write("b.ttf", readBytes(CONDENSED));
    write("c.ttf", readBytes(LIGHT));
    ASSERT_TRUE(initSysFonts());
    // The copies have neutral file names, so the expected classes can only come from the font
    // data. Width class 5 is normal and lower values are narrower; weight 400 is regular and 700
    // bold.
    struct Case { const char* szFile; const char* szPath; uint16_t wWeight, wWidth; } cases[] = {
        {"a.ttf", SANS, 400, 5},
        {"b.ttf", CONDENSED, 700, 4},
        {"c.ttf", LIGHT, 200, 5},
    };
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const Case& c : cases) {
        int i = entryOf(c.szFile);
        ASSERT_GE(i, 0);
        EXPECT_EQ(g_sysFonts.pFonts[i].weightClass, c.wWeight) << c.szFile;
        EXPECT_EQ(g_sysFonts.pFonts[i].widthClass, c.wWidth) << c.szFile;
        // The advances agree with FreeType's unscaled ones.
        FT_Face face;
        ASSERT_EQ(FT_New_Face(library, c.szPath, 0, &face), 0);
        const PD_SYSFONT_METRICS& m = sysFontMetrics(i);
        const char* szChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        for (int k = 0; k < PD_SYSFONT_GLYPHS; ++k) {
            ASSERT_EQ(FT_Load_Char(face, szChars[k], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
            EXPECT_EQ(m.advances[k], face->glyph->metrics.horiAdvance) << c.szFile << " " << szChars[k];
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

TEST_F(InstalledFontsTest, GlyphsPastTheLongMetricsTakeTheLastAdvance)
{
    // One long metric left: every glyph takes its advance.
    Bytes font = readBytes(SANS);
    // The last field of hhea, at byte 34, counts the full advance-and-bearing pairs in hmtx.
    // Glyphs beyond that count share the last pair's advance.
    put16(font, tableOffset(font, "hhea") + 34, 1);
    size_t nHmtx = tableOffset(font, "hmtx");
    // The first two bytes of hmtx are glyph 0's advance. A reader that ignored the count would go
    // on to the old pairs and return the font's original advances, not 777.
    put16(font, nHmtx, 777);
    write("one-metric.ttf", font);
    ASSERT_TRUE(initSysFonts());
    const PD_SYSFONT_METRICS& m = sysFontMetrics(0);
    for (int k = 0; k < PD_SYSFONT_GLYPHS; ++k)
        EXPECT_EQ(m.advances[k], 777) << k;
}

TEST_F(InstalledFontsTest, MonospacedFontsAreSerifOnlyWithSlabTypefaces)
{
    const std::string strMono = std::string(LIBERATION_DIR) + "/LiberationMono-Regular.ttf";
    const char* const DEJAVU_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (!fs::exists(strMono) || !fs::exists(DEJAVU_MONO))
        GTEST_SKIP() << "Liberation Mono or DejaVu Sans Mono is not installed";
    // Liberation Mono's PANOSE claims a serif style, as Courier New's does.
    write("liberation-mono.ttf", readBytes(strMono));
    write("dejavu-mono.ttf", readBytes(DEJAVU_MONO));
    // The same Liberation Mono file under another name: it is the slab typeface's name that turns
    // serif from 0 to 1, since the font's own serif claim is ignored while it is monospaced.
    write("cour.ttf", renamedFont(strMono, "Courier New", "Regular", "CourierNewPSMT"));
    write("nimbus.ttf", renamedFont(strMono, "Nimbus Mono PS", "Regular", "NimbusMonoPS-Regular"));
    // A proportional sans font renamed, so the word "Serif" in its name is what sets the flag.
    write("serif.ttf", renamedFont(SANS, "Plain Serif", "Regular", "PlainSerif"));
    ASSERT_TRUE(initSysFonts());
    EXPECT_EQ(g_sysFonts.pFonts[entryOf("liberation-mono.ttf")].serif, 0u);
    EXPECT_EQ(g_sysFonts.pFonts[entryOf("dejavu-mono.ttf")].serif, 0u);
    EXPECT_EQ(g_sysFonts.pFonts[entryOf("cour.ttf")].serif, 1u);
    EXPECT_EQ(g_sysFonts.pFonts[entryOf("nimbus.ttf")].serif, 1u);
    // A proportional font keeps the PANOSE and name rules.
    EXPECT_EQ(g_sysFonts.pFonts[entryOf("serif.ttf")].serif, 1u);
}
