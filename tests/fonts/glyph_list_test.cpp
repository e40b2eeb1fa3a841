/*
 * Checks the constant tables behind glyph names: the sorted list that maps names to Unicode
 * values, and the numbered strings with their values and reverse index. Lookups are tested against
 * the table itself and with chosen names, and totals over whole tables catch an entry that was
 * lost, added or altered. The string table is also compared with the glyph list, so a change to a
 * shared name has to be made in both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fonts/pd_glyph_list.h"

namespace {

// Expecting the entry's own index, not just a match, also shows that no name occurs twice.
TEST(GlyphList, EveryEntryIsFoundAtItsOwnIndex)
{
    for (uint32_t i = 0; i < PD_GLYPH_LIST_COUNT; ++i)
        ASSERT_EQ(lookupGlyphName(PD_GLYPH_LIST[i].szName), static_cast<int32_t>(i)) << PD_GLYPH_LIST[i].szName;
}

// strcmp compares bytes as unsigned char, and the strict order rules out duplicates. A new entry
// must go in at its sorted place.
TEST(GlyphList, NamesAreInStrictUnsignedByteOrder)
{
    for (uint32_t i = 1; i < PD_GLYPH_LIST_COUNT; ++i)
        ASSERT_LT(std::strcmp(PD_GLYPH_LIST[i - 1].szName, PD_GLYPH_LIST[i].szName), 0) << PD_GLYPH_LIST[i].szName;
}

struct PROBE
{
    const char* szName;
    int32_t nIndex; // -1: any index, must be found; -2: must not be found
    uint16_t wUnicode;
};

// The names to be missed include near hits: other case, a trailing space, one letter too many, and
// a byte of 0xFF, which sorts after ASCII only when bytes are compared unsigned. Forms such as
// uni0041 are not in the list either.
TEST(GlyphList, Probes)
{
    const PROBE probes[] = {
        {"A", 0, 0x0041},       {"zeta", 1125, 0x03B6},  {"a71", -1, 0x25CF},     {"H18533", -1, 0x25CF},
        {"NUL", -1, 0x0000},    {"STX", -1, 0x0001},     {"SOT", -1, 0x0002},     {"controlFF", -1, 0x000C},
        {"Delta", -1, 0x0394},  {"Omega", -1, 0x03A9},   {"Ohm", -1, 0x2126},     {"mu", -1, 0x00B5},
        {"fraction", -1, 0x2044}, {"Tcommaaccent", -1, 0x0162}, {"Scedilla", -1, 0x015E},
        {"minus", -1, 0x2212},  {"sfthyphen", -1, 0x00AD}, {"nbspace", -1, 0x00A0}, {"SF100000", -1, 0x2500},
        {"Asmall", -1, 0xF761}, {"radicalex", -1, 0xF8E5}, {"a1", -1, 0x2701},    {"a191", -1, 0x27BE},
        {"a", -1, 0x0061},      {"uni0041", -2, 0},      {"g12", -2, 0},          {"afii57799", -2, 0},
        {"u0041", -2, 0},       {"cid12", -2, 0},        {"ZETA", -2, 0},         {"", -2, 0},
        {"a80", -2, 0},         {"zetaa", -2, 0},        {"\xff", -2, 0},         {"A ", -2, 0},
    };
    for (const PROBE& p : probes)
    {
        int32_t nIndex = lookupGlyphName(p.szName);
        if (p.nIndex == -2)
        {
            EXPECT_EQ(nIndex, -1) << p.szName;
            // 0 also is the real value of NUL, so only lookupGlyphName can tell a missing name
            // from that entry.
            EXPECT_EQ(glyphNameUnicode(p.szName), 0) << p.szName;
            continue;
        }
        // Stops the test here on a miss, since -1 must not be used as an index below.
        ASSERT_GE(nIndex, 0) << p.szName;
        if (p.nIndex >= 0) {
            EXPECT_EQ(nIndex, p.nIndex) << p.szName;
        }
        EXPECT_STREQ(PD_GLYPH_LIST[nIndex].szName, p.szName);
        EXPECT_EQ(PD_GLYPH_LIST[nIndex].dwUnicode, p.wUnicode) << p.szName;
        EXPECT_EQ(glyphNameUnicode(p.szName), p.wUnicode) << p.szName;
    }
    EXPECT_EQ(lookupGlyphName(nullptr), -1);
}

TEST(GlyphList, OnlyElevenValuesAreShared)
{
    uint32_t dwShared = 0;
    // Counts pairs of entries with equal values, each once because j starts after i. Three names
    // for one value would add 3, not 1.
    for (uint32_t i = 0; i < PD_GLYPH_LIST_COUNT; ++i)
        for (uint32_t j = i + 1; j < PD_GLYPH_LIST_COUNT; ++j)
            if (PD_GLYPH_LIST[i].dwUnicode == PD_GLYPH_LIST[j].dwUnicode)
                ++dwShared;
    EXPECT_EQ(dwShared, 11u);
}

TEST(GlyphList, GroupsAndValueRanges)
{
    uint32_t dwPrivate = 0, dwDingbats = 0, dwAfii = 0, dwZero = 0, dwMax = 0;
    for (uint32_t i = 0; i < PD_GLYPH_LIST_COUNT; ++i)
    {
        const PD_GLYPH_ENTRY& e = PD_GLYPH_LIST[i];
        dwPrivate += e.dwUnicode >= 0xE000 && e.dwUnicode <= 0xF8FF;
        dwZero += e.dwUnicode == 0;
        dwMax = e.dwUnicode > dwMax ? e.dwUnicode : dwMax;
        const char* sz = e.szName;
        // Matches "a" followed by a number without a leading zero, so the letter "a" itself and
        // the "afii" names stay out.
        if (sz[0] == 'a' && sz[1] >= '1' && sz[1] <= '9' && std::strspn(sz + 1, "0123456789") == std::strlen(sz + 1))
            ++dwDingbats;
        if (std::strncmp(sz, "afii", 4) == 0)
            ++dwAfii;
    }
    EXPECT_EQ(dwPrivate, 169u);
    EXPECT_EQ(dwZero, 1u); // NUL
    // The largest value fits in 16 bits, as the wUnicode of a probe requires.
    EXPECT_EQ(dwMax, 0xFB04u);
    EXPECT_EQ(dwDingbats, 187u);
    EXPECT_EQ(dwAfii, 106u);
    for (const char* szMissing : {"a80", "a85", "a96", "a113", "a116", "a205", "a0"})
        EXPECT_EQ(lookupGlyphName(szMissing), -1) << szMissing;
}

TEST(SidStrings, ValuesAndReverseIndex)
{
    EXPECT_EQ(PD_SID_UNICODE[0], 0);
    EXPECT_EQ(PD_SID_UNICODE[1], 0x0020);
    EXPECT_EQ(PD_SID_UNICODE[8], 0x2019);
    for (uint32_t dwSid = 379; dwSid < PD_SID_COUNT; ++dwSid)
        EXPECT_EQ(PD_SID_UNICODE[dwSid], 0) << dwSid;
    // Each named string's value is the glyph list's value of its name.
    for (uint32_t dwSid = 1; dwSid < 379; ++dwSid)
        EXPECT_EQ(PD_SID_UNICODE[dwSid], glyphNameUnicode(PD_SID_NAMES[dwSid])) << PD_SID_NAMES[dwSid];
    // One entry for each of the strings 1 to 378. The strictly rising values checked below mean
    // that no two of them share a character.
    ASSERT_EQ(PD_SID_REVERSE_COUNT, 378u);
    for (uint32_t i = 0; i < PD_SID_REVERSE_COUNT; ++i)
    {
        EXPECT_EQ(PD_SID_UNICODE[PD_SID_REVERSE[i].dwSid], PD_SID_REVERSE[i].wUnicode);
        if (i > 0) {
            EXPECT_LT(PD_SID_REVERSE[i - 1].wUnicode, PD_SID_REVERSE[i].wUnicode);
        }
    }
}

} // namespace
