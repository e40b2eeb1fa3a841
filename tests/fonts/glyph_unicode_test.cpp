// A TrueType program's Unicode character map read backwards: glyph to character.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/pd_glyph_unicode.h"

namespace {

// Builds big-endian cmap tables in strings and checks which characters PD_GLYPH_UNICODE reports
// for a glyph. The two format builders write one subtable each, cmapTable puts the header and the
// directory in front, and read hands the bytes to the map under test. textOf then copies the
// returned units into a vector that can be compared. The length given to the reader is the
// string's own, so cutting a string or changing one byte of it makes a damaged table.
void add16(std::string& s, uint32_t v)
{
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
}

void add32(std::string& s, uint32_t v)
{
    add16(s, v >> 16);
    add16(s, v & 0xFFFF);
}

struct Segment
{
    uint16_t wStart, wEnd;
    int16_t nDelta;
};

// A format 4 subtable of delta segments (the final 0xFFFF segment added).
std::string format4(std::vector<Segment> segments)
{
    // The list is a copy, so the caller's segments stay as they were. Segments must come in
    // ascending order and end with 0xFFFF; delta 1 sends that code to glyph (0xFFFF + 1) mod 65536
    // = 0.
    segments.push_back(Segment{0xFFFF, 0xFFFF, 1});
    uint32_t n = uint32_t(segments.size());
    std::string s;
    add16(s, 4);
    // Seven header words and the pad word make 16 bytes, and each segment adds four words: two
    // segments give 16 + 8 * 2 = 32.
    add16(s, 16 + 8 * n);
    add16(s, 0);
    add16(s, 2 * n);
    add16(s, 0);
    add16(s, 0);
    add16(s, 0);
    for (const Segment& g : segments)
        add16(s, g.wEnd);
    add16(s, 0);
    for (const Segment& g : segments)
        add16(s, g.wStart);
    for (const Segment& g : segments)
        add16(s, uint16_t(g.nDelta));
    // A range offset of 0 means that the glyph is the character plus the delta, modulo 65536.
    for (size_t i = 0; i < segments.size(); ++i)
        add16(s, 0);
    return s;
}

struct Group
{
    uint32_t dwStart, dwEnd, dwGlyph;
};

std::string format12(const std::vector<Group>& groups)
{
    std::string s;
    add16(s, 12);
    add16(s, 0);
    add32(s, 16 + 12 * uint32_t(groups.size()));
    add32(s, 0);
    add32(s, uint32_t(groups.size()));
    for (const Group& g : groups) {
        add32(s, g.dwStart);
        add32(s, g.dwEnd);
        add32(s, g.dwGlyph);
    }
    return s;
}

struct Subtable
{
    uint16_t wPlatform, wEncoding;
    std::string strData;
};

std::string cmapTable(const std::vector<Subtable>& subtables)
{
    std::string s;
    add16(s, 0);
    add16(s, uint32_t(subtables.size()));
    // Offsets count from the start of the table, behind 4 header bytes and 8 per record: with two
    // subtables the first begins at 20.
    uint32_t nOffset = 4 + 8 * uint32_t(subtables.size());
    std::string strBody;
    for (const Subtable& t : subtables) {
        add16(s, t.wPlatform);
        add16(s, t.wEncoding);
        add32(s, nOffset + uint32_t(strBody.size()));
        strBody += t.strData;
    }
    return s + strBody;
}

std::vector<uint16_t> textOf(const PD_GLYPH_UNICODE& map, uint32_t dwGlyph)
{
    const uint16_t* p = nullptr;
    uint32_t n = map.textOf(dwGlyph, &p);
    return std::vector<uint16_t>(p, p + n);
}

bool read(PD_GLYPH_UNICODE& map, const std::string& strTable)
{
    return map.read(reinterpret_cast<const uint8_t*>(strTable.data()), uint32_t(strTable.size()));
}

} // namespace

TEST(GlyphUnicode, FormatFourReadBackwards)
{
    // A..C on glyphs 3..5; U+00A0 shares the glyph of the space; a private
    // character has glyph 9 to itself; U+0391 shares glyph 3 with A.
    std::string strTable = cmapTable({{3, 1, format4({{0x20, 0x20, int16_t(2 - 0x20)},
                                                      {0x41, 0x43, int16_t(3 - 0x41)},
                                                      {0xA0, 0xA0, int16_t(2 - 0xA0)},
                                                      {0x391, 0x391, int16_t(3 - 0x391)},
                                                      {0xE000, 0xE000, int16_t(9 - 0xE000)}})}});
    PD_GLYPH_UNICODE map;
    ASSERT_TRUE(read(map, strTable));
    EXPECT_EQ(std::vector<uint16_t>{0x20}, textOf(map, 2)); // the lowest of its characters
    EXPECT_EQ(std::vector<uint16_t>{0x41}, textOf(map, 3));
    EXPECT_EQ(std::vector<uint16_t>{0x43}, textOf(map, 5));
    EXPECT_TRUE(textOf(map, 9).empty()); // a private use character tells nothing
    EXPECT_TRUE(textOf(map, 0).empty());
    EXPECT_TRUE(textOf(map, 7).empty());
    EXPECT_TRUE(textOf(map, 100000).empty());
}

TEST(GlyphUnicode, FormatTwelveIsPreferredAndGivesSurrogatePairs)
{
    // Both maps lead to glyph 7, from 0x41 and from 0x42, so the answer shows which one was read.
    std::string strTable = cmapTable({{3, 1, format4({{0x41, 0x41, int16_t(7 - 0x41)}})},
                                      {3, 10, format12({{0x42, 0x42, 7}, {0x1F600, 0x1F601, 8}})}});
    PD_GLYPH_UNICODE map;
    ASSERT_TRUE(read(map, strTable));
    EXPECT_EQ(std::vector<uint16_t>{0x42}, textOf(map, 7));
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits 0x3D give 0xD83D, its lower ten 0x200 give
    // 0xDE00.
    EXPECT_EQ((std::vector<uint16_t>{0xD83D, 0xDE00}), textOf(map, 8));
    EXPECT_EQ((std::vector<uint16_t>{0xD83D, 0xDE01}), textOf(map, 9));
}

TEST(GlyphUnicode, TablesWithoutAUnicodeMapGiveNothing)
{
    PD_GLYPH_UNICODE map;
    // A symbol map (3, 0) only.
    EXPECT_FALSE(read(map, cmapTable({{3, 0, format4({{0xF041, 0xF041, int16_t(3 - 0xF041)}})}})));
    EXPECT_TRUE(textOf(map, 3).empty());
    // Damaged: a subtable past the end, a table too short.
    std::string strTable = cmapTable({{3, 1, format4({{0x41, 0x41, 1}})}});
    // Twelve bytes hold the header and the one record, whose offset 12 is then the very end.
    EXPECT_FALSE(read(map, strTable.substr(0, 12)));
    EXPECT_FALSE(read(map, strTable.substr(0, 3)));
    // A format 12 table that claims more groups than it has.
    std::string strGroups = format12({{0x41, 0x41, 3}});
    // Byte 15 is the lowest byte of the big-endian group count, which becomes 200.
    strGroups[15] = char(200);
    EXPECT_FALSE(read(map, cmapTable({{3, 10, strGroups}})));
}
