// The compact-font-format reader: charsets and built-in encodings of every
// format, the predefined ones, OpenType wrappers, and damaged programs.

#include <gtest/gtest.h>

#include <string>

#include "fonts/pd_cff.h"
#include "fonts/type1_fixtures.h"

using namespace t1fix;

namespace {

bool readCff(CPD_CFF_READER& reader, const std::string& program)
{
    return reader.read(reinterpret_cast<const uint8_t*>(program.data()), program.size());
}

} // namespace

TEST(CffReader, CharsetFormatZeroGivesEachGlyphItsString)
{
    CffSpec spec;
    spec.strings = {"zz1", "zz2"};
    spec.sids = {34, 392, 391, 35};
    CPD_CFF_READER reader;
    ASSERT_TRUE(readCff(reader, buildCff(spec)));
    EXPECT_EQ(5u, reader.glyphCount());
    EXPECT_EQ(0u, reader.glyphSid(0));
    EXPECT_EQ(34u, reader.glyphSid(1));
    EXPECT_EQ(392u, reader.glyphSid(2));
    EXPECT_EQ(391u, reader.glyphSid(3));
    EXPECT_EQ(35u, reader.glyphSid(4));
    EXPECT_EQ(0u, reader.glyphSid(5));
    EXPECT_EQ(392u, reader.maxSid());
    EXPECT_FALSE(reader.isCidKeyed());
}

TEST(CffReader, CharsetRangesOfFormatsOneAndTwo)
{
    struct Case
    {
        Bytes charset;
        uint32_t expected[6];
    } cases[] = {
        // format 1: 34..36, then 100 alone, then 200.. (cut by the glyph count)
        {{1, 0, 34, 2, 0, 100, 0, 0, 200, 5}, {0, 34, 35, 36, 100, 200}},
        // format 2: one range with a 16-bit count
        {{2, 0, 10, 0, 9}, {0, 10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        CffSpec spec;
        spec.sids = {0, 0, 0, 0, 0}; // five glyphs after .notdef
        spec.charset = c.charset;
        CPD_CFF_READER reader;
        ASSERT_TRUE(readCff(reader, buildCff(spec)));
        for (uint32_t g = 0; g < 6; ++g)
            EXPECT_EQ(c.expected[g], reader.glyphSid(g)) << "glyph " << g << ", format " << int(c.charset[0]);
    }
}

TEST(CffReader, StandardEncodingFindsGlyphsByString)
{
    CffSpec spec;
    spec.sids = {35, 34}; // B, A
    CPD_CFF_READER reader;
    ASSERT_TRUE(readCff(reader, buildCff(spec)));
    EXPECT_EQ(34u, reader.codeSid(0x41));
    EXPECT_EQ(2u, reader.codeGlyph(0x41));
    EXPECT_EQ(35u, reader.codeSid(0x42));
    EXPECT_EQ(1u, reader.codeGlyph(0x42));
    // A code of the standard encoding whose glyph the program lacks.
    EXPECT_EQ(36u, reader.codeSid(0x43));
    EXPECT_EQ(0u, reader.codeGlyph(0x43));
    // quoteright at 0x27 is string 8; no code of the standard encoding at 0x80.
    EXPECT_EQ(8u, reader.codeSid(0x27));
    EXPECT_EQ(0u, reader.codeSid(0x80));
}

TEST(CffReader, CustomEncodingsWithSupplements)
{
    struct Case
    {
        const char* szWhat;
        Bytes encoding;
    } cases[] = {
        // format 0: glyphs 1, 2, 3 at codes 0x61, 0x41, 0x20
        {"format 0", {0x80, 3, 0x61, 0x41, 0x20, 1, 0x7A, 0, 34}},
        // format 1: glyph 1 at 0x61 (range of one), glyphs 2 and 3 at 0x41 and 0x42...
        {"format 1", {0x81, 2, 0x61, 0, 0x41, 1, 1, 0x7A, 0, 34}},
    };
    for (const Case& c : cases) {
        CffSpec spec;
        spec.sids = {66, 34, 1};
        spec.encoding = c.encoding;
        CPD_CFF_READER reader;
        ASSERT_TRUE(readCff(reader, buildCff(spec))) << c.szWhat;
        EXPECT_EQ(1u, reader.codeGlyph(0x61)) << c.szWhat;
        EXPECT_EQ(66u, reader.codeSid(0x61)) << c.szWhat;
        EXPECT_EQ(2u, reader.codeGlyph(0x41)) << c.szWhat;
        EXPECT_EQ(34u, reader.codeSid(0x41)) << c.szWhat;
        // The supplement gives 0x7A the string of glyph 2 (A).
        EXPECT_EQ(2u, reader.codeGlyph(0x7A)) << c.szWhat;
        EXPECT_EQ(34u, reader.codeSid(0x7A)) << c.szWhat;
        EXPECT_EQ(0u, reader.codeGlyph(0x30)) << c.szWhat;
    }
    // Format 1 gave glyph 3 code 0x42; format 0 gave it 0x20.
    CffSpec spec;
    spec.sids = {66, 34, 1};
    spec.encoding = {1, 2, 0x61, 0, 0x41, 1};
    CPD_CFF_READER reader;
    ASSERT_TRUE(readCff(reader, buildCff(spec)));
    EXPECT_EQ(3u, reader.codeGlyph(0x42));
    EXPECT_EQ(1u, reader.codeSid(0x42));
}

TEST(CffReader, CidKeyedProgramHasNoEncoding)
{
    CffSpec spec;
    spec.sids = {34, 35};
    spec.bCidKeyed = true;
    CPD_CFF_READER reader;
    ASSERT_TRUE(readCff(reader, buildCff(spec)));
    EXPECT_TRUE(reader.isCidKeyed());
    EXPECT_EQ(35u, reader.glyphSid(2));
    for (uint32_t c = 0; c < 256; ++c)
        EXPECT_EQ(0u, reader.codeGlyph(c));
}

TEST(CffReader, OpenTypeWrapperIsReadThroughItsTable)
{
    if (!haveUrw())
        GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::string otf = fontfix::readWhole(std::string(urwOpenTypeDir()) + "NimbusSans-Regular.otf");
    CPD_CFF_READER wrapped, bare;
    ASSERT_TRUE(readCff(wrapped, otf));
    ASSERT_TRUE(readCff(bare, cffTable(otf)));
    EXPECT_GT(wrapped.glyphCount(), 800u);
    EXPECT_EQ(bare.glyphCount(), wrapped.glyphCount());
    EXPECT_EQ(bare.glyphSid(34), wrapped.glyphSid(34));
    // The standard encoding: 'A' is string 34 and has a glyph.
    EXPECT_EQ(34u, wrapped.codeSid(0x41));
    EXPECT_EQ(34u, wrapped.glyphSid(wrapped.codeGlyph(0x41)));
}

TEST(CffReader, EveryTruncationIsRefusedOrReadInsideTheData)
{
    CffSpec spec;
    spec.strings = {"zz1"};
    spec.sids = {34, 391, 35};
    spec.encoding = {0x80, 3, 0x41, 0x42, 0x43, 1, 0x44, 0, 35};
    std::string program = buildCff(spec);
    for (size_t n = 0; n < program.size(); ++n) {
        // Each prefix in its own allocation, so a read past it is caught.
        std::vector<uint8_t> prefix(program.begin(), program.begin() + n);
        CPD_CFF_READER reader;
        if (!reader.read(prefix.data(), prefix.size())) {
            EXPECT_EQ(0u, reader.glyphCount()) << n;
            EXPECT_EQ(0u, reader.codeGlyph(0x41)) << n;
        }
    }
    CPD_CFF_READER reader;
    EXPECT_TRUE(readCff(reader, program));
}

TEST(CffReader, DamagedTablesAreRefused)
{
    CffSpec spec;
    spec.sids = {34};
    std::string good = buildCff(spec);
    struct Case
    {
        const char* szWhat;
        size_t nAt;
        uint8_t bValue;
    } cases[] = {
        {"major version", 0, 2},
        {"header size beyond the data", 2, 250},
        {"offset size of the Name INDEX", 4 + 2, 7},
        {"offset size zero", 4 + 2, 0},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        bad[c.nAt] = char(c.bValue);
        CPD_CFF_READER reader;
        EXPECT_FALSE(readCff(reader, bad)) << c.szWhat;
    }
    // A charset offset pointing beyond the program.
    CffSpec far = spec;
    far.charset = {3}; // unknown charset format
    CPD_CFF_READER reader;
    EXPECT_FALSE(readCff(reader, buildCff(far)));
    EXPECT_FALSE(reader.read(nullptr, 0));
    CPD_CFF_READER missing;
    EXPECT_FALSE(missing.readFile("/nonexistent/velmor-type1.cff"));
}
