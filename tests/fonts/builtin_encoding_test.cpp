/*
 * Checks the mappings between character codes, Unicode values and glyph names that the encoding
 * classes give. The fixed tables are read both directly and through PD_ENC_NAMED; the other
 * classes take glyph names, string numbers or the code itself as their source. All of them answer
 * the same four questions: unicodeOf, codeOf, glyphNameOf and bytesPerCode. A value or code of 0
 * means that there is none. Every test builds its own objects, so the order of the tests does not
 * matter.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fonts/pd_encoding.h"
#include "fonts/pd_glyph_list.h"

namespace {

// One expected lookup; a wUnicode of 0 says that the code has no value in that table.
struct EDGE
{
    PdBuiltinEncoding nTable;
    uint32_t dwCode;
    uint16_t wUnicode;
};

// The rows sit where the tables differ from ASCII or from each other. Code 0x27 is a straight
// quote in WinAnsi but 0x2019 in Standard, and the line end 0x0A has a value in WinAnsi, MacRoman
// and Standard but none in Symbol and MacExpert.
TEST(BuiltinEncodings, EdgeValues)
{
    const EDGE edges[] = {
        {PD_BUILTIN_WINANSI, 0x80, 0x20AC},   {PD_BUILTIN_WINANSI, 0xAD, 0},
        {PD_BUILTIN_WINANSI, 0x81, 0},        {PD_BUILTIN_WINANSI, 0x8D, 0},
        {PD_BUILTIN_WINANSI, 0x8F, 0},        {PD_BUILTIN_WINANSI, 0x90, 0},
        {PD_BUILTIN_WINANSI, 0x9D, 0},        {PD_BUILTIN_WINANSI, 0x7F, 0},
        {PD_BUILTIN_WINANSI, 0x0A, 0x000A},   {PD_BUILTIN_WINANSI, 0x0D, 0x000D},
        {PD_BUILTIN_WINANSI, 0x09, 0},        {PD_BUILTIN_WINANSI, 0xA0, 0x00A0},
        {PD_BUILTIN_WINANSI, 0x27, 0x0027},   {PD_BUILTIN_WINANSI, 0xFF, 0x00FF},
        {PD_BUILTIN_MACROMAN, 0xDB, 0x00A4},  {PD_BUILTIN_MACROMAN, 0xCA, 0},
        {PD_BUILTIN_MACROMAN, 0xF0, 0},       {PD_BUILTIN_MACROMAN, 0x7F, 0},
        {PD_BUILTIN_MACROMAN, 0x80, 0x00C4},  {PD_BUILTIN_MACROMAN, 0x0A, 0x000A},
        {PD_BUILTIN_STANDARD, 0x27, 0x2019},  {PD_BUILTIN_STANDARD, 0x60, 0x2018},
        {PD_BUILTIN_STANDARD, 0xA4, 0x2044},  {PD_BUILTIN_STANDARD, 0xAE, 0xFB01},
        {PD_BUILTIN_STANDARD, 0xAF, 0xFB02},  {PD_BUILTIN_STANDARD, 0x0A, 0x000A},
        {PD_BUILTIN_STANDARD, 0x0D, 0x000D},  {PD_BUILTIN_STANDARD, 0x80, 0},
        {PD_BUILTIN_STANDARD, 0x41, 0x0041},  {PD_BUILTIN_SYMBOL, 0xA0, 0x20AC},
        {PD_BUILTIN_SYMBOL, 0x61, 0x03B1},    {PD_BUILTIN_SYMBOL, 0x0A, 0},
        {PD_BUILTIN_MACEXPERT, 0x0A, 0},      {PD_BUILTIN_MACEXPERT, 0x61, 0xF761},
    };
    for (const EDGE& e : edges)
    {
        PD_ENC_NAMED enc(e.nTable);
        EXPECT_EQ(enc.unicodeOf(e.dwCode), e.wUnicode)
            << PD_BUILTIN_ENCODINGS[e.nTable].szName << " code 0x" << std::hex << e.dwCode;
        // Only the low byte of a code counts.
        EXPECT_EQ(enc.unicodeOf(e.dwCode + 0x300), e.wUnicode);
        EXPECT_EQ(enc.bytesPerCode(), 1u);
        // This class gives values only; the glyph names of the fixed tables are reached through
        // their pGlyphIndex.
        EXPECT_EQ(enc.glyphNameOf(e.dwCode), nullptr);
    }
}

TEST(BuiltinEncodings, CountsOfCodesWithAValue)
{
    // In the order of the PdBuiltinEncoding values, so reordering that enum or adding a table
    // means changing this list as well.
    const uint32_t expected[PD_BUILTIN_COUNT] = {151, 209, 219, 165, 189, 188};
    for (uint32_t t = 0; t < PD_BUILTIN_COUNT; ++t)
    {
        PD_ENC_NAMED enc(static_cast<PdBuiltinEncoding>(t));
        uint32_t dwCount = 0;
        for (uint32_t c = 0; c < 256; ++c)
            dwCount += enc.unicodeOf(c) != 0;
        EXPECT_EQ(dwCount, expected[t]) << PD_BUILTIN_ENCODINGS[t].szName;
        // The reverse table has one row for each code with a value, not for each distinct value,
        // so its size equals the count just made.
        EXPECT_EQ(PD_BUILTIN_ENCODINGS[t].dwReverseCount, expected[t]);
    }
}

TEST(BuiltinEncodings, CodeOfFindsACodeForEveryValue)
{
    for (uint32_t t = 0; t < PD_BUILTIN_COUNT; ++t)
    {
        PD_ENC_NAMED enc(static_cast<PdBuiltinEncoding>(t));
        for (uint32_t c = 0; c < 256; ++c)
        {
            uint16_t w = enc.unicodeOf(c);
            if (w != 0) {
                // Compares values, not codes: when two codes share a value, codeOf may return
                // either of them.
                EXPECT_EQ(enc.unicodeOf(enc.codeOf(w)), w) << PD_BUILTIN_ENCODINGS[t].szName << " " << c;
            }
        }
    }
    PD_ENC_NAMED standard(PD_BUILTIN_STANDARD);
    EXPECT_EQ(standard.codeOf(0x0041), 0x41u);
    EXPECT_EQ(standard.codeOf(0x2019), 0x27u);
    // Code 0x27 holds the curly quote 0x2019 here, so the straight one is found at 0xA9.
    EXPECT_EQ(standard.codeOf(0x0027), 0xA9u); // quotesingle
    EXPECT_EQ(standard.codeOf(0x20AC), 0u);
    // Together with 0x0001 below, this tries a value above and one below those in the table; both
    // must come back as 0, not as a neighbouring entry.
    EXPECT_EQ(standard.codeOf(0xFFFF), 0u);
    EXPECT_EQ(standard.codeOf(0x0001), 0u);
}

// Each table stores a value and a glyph list index per code. The two are separate data, so they
// are checked against each other for all 256 codes.
TEST(BuiltinEncodings, GlyphNamesPerCodeMatchTheirValues)
{
    for (uint32_t t = 0; t < PD_BUILTIN_COUNT; ++t)
    {
        const PD_BUILTIN_ENCODING& enc = PD_BUILTIN_ENCODINGS[t];
        for (uint32_t c = 0; c < 256; ++c)
        {
            uint16_t wIndex = enc.pGlyphIndex[c];
            if (wIndex == PD_NO_GLYPH)
            {
                // Only the added line ends have a value but no glyph.
                if (enc.pUnicode[c] != 0) {
                    EXPECT_TRUE(c == 10 || c == 13) << enc.szName << " " << c;
                }
                continue;
            }
            // An assertion, not an expectation: the next line indexes the list and must not run
            // with a bad index. PD_NO_GLYPH has been dealt with above.
            ASSERT_LT(wIndex, PD_GLYPH_LIST_COUNT);
            EXPECT_EQ(PD_GLYPH_LIST[wIndex].dwUnicode, enc.pUnicode[c]) << enc.szName << " " << c;
        }
    }
    EXPECT_STREQ(PD_GLYPH_LIST[PD_BUILTIN_ENCODINGS[PD_BUILTIN_STANDARD].pGlyphIndex[0x27]].szName, "quoteright");
    // The glyph here must have the value 0x00A0, as the table gives for this code, which rules out
    // the ordinary space.
    EXPECT_STREQ(PD_GLYPH_LIST[PD_BUILTIN_ENCODINGS[PD_BUILTIN_WINANSI].pGlyphIndex[0xA0]].szName, "nbspace");
}

TEST(BuiltinEncodings, ByName)
{
    // Starts with a value that none of the names below yields, so the first comparison proves that
    // n was written.
    PdBuiltinEncoding n = PD_BUILTIN_SYMBOL;
    EXPECT_TRUE(builtinEncodingByName("StandardEncoding", &n));
    EXPECT_EQ(n, PD_BUILTIN_STANDARD);
    EXPECT_TRUE(builtinEncodingByName("MacRomanEncoding", &n));
    EXPECT_EQ(n, PD_BUILTIN_MACROMAN);
    EXPECT_TRUE(builtinEncodingByName("WinAnsiEncoding", &n));
    EXPECT_EQ(n, PD_BUILTIN_WINANSI);
    EXPECT_TRUE(builtinEncodingByName("MacExpertEncoding", &n));
    EXPECT_EQ(n, PD_BUILTIN_MACEXPERT);
    // The name must match exactly: another case or a trailing space is refused, and so are
    // encodings that exist in PDF but are not among these four.
    for (const char* sz : {"PDFDocEncoding", "SymbolEncoding", "winansiencoding", "WinAnsiEncoding ", "", "Identity-H"})
        EXPECT_FALSE(builtinEncodingByName(sz, &n)) << sz;
    EXPECT_FALSE(builtinEncodingByName(nullptr, &n));
}

TEST(GlyphsEncoding, NamesFromTheListOthersFromWinAnsi)
{
    // A null pointer means that the code has no name of its own and falls back to WinAnsi.
    const char* names[256] = {};
    names[0x41] = "Alpha";
    names[0x42] = "g123";       // not in the list: WinAnsi's value, no name
    names[0x80] = "a71";        // dingbat name
    names[0x01] = "fi";
    names[0x02] = "fi";         // two codes with one value
    std::string transient = "quoteright";
    names[0x60] = transient.c_str();
    PD_ENC_GLYPHS enc(names);
    // As long as the word it replaces, so it is written into the same buffer and names[0x60] now
    // points at the x's. An encoding that had kept the caller's pointer would return them below.
    transient.assign("xxxxxxxxxx");

    EXPECT_EQ(enc.unicodeOf(0x41), 0x0391);
    EXPECT_STREQ(enc.glyphNameOf(0x41), "Alpha");
    EXPECT_EQ(enc.unicodeOf(0x42), 0x0042);
    EXPECT_EQ(enc.glyphNameOf(0x42), nullptr);
    EXPECT_EQ(enc.unicodeOf(0x80), 0x25CF);
    // The name is the list's own copy, not the caller's string.
    EXPECT_STREQ(enc.glyphNameOf(0x60), "quoteright");
    EXPECT_EQ(enc.unicodeOf(0x60), 0x2019);
    EXPECT_EQ(enc.unicodeOf(0x43), 0x0043);      // no name: WinAnsi
    // Neither a name nor a WinAnsi value exists for this code, so the fallback gives 0 as well.
    EXPECT_EQ(enc.unicodeOf(0x81), 0);
    EXPECT_EQ(enc.unicodeOf(0x141), 0x0391);
    // Compares the pointers: 0x141 has the low byte 0x41 and must give the very same string.
    EXPECT_EQ(enc.glyphNameOf(0x141), enc.glyphNameOf(0x41));
    EXPECT_EQ(enc.bytesPerCode(), 1u);

    EXPECT_EQ(enc.codeOf(0x0391), 0x41u);
    EXPECT_EQ(enc.codeOf(0x25CF), 0x80u);
    EXPECT_EQ(enc.codeOf(0x0041), 0u);           // code 0x41 now means Alpha
    uint32_t dwFi = enc.codeOf(0xFB01);
    // Both codes hold the value of "fi" and neither is preferred, so the test accepts either.
    EXPECT_TRUE(dwFi == 1 || dwFi == 2) << dwFi;
    EXPECT_EQ(enc.codeOf(0x20AC), 0u); // 0x80 was renamed to a71
}

// With no names, every code takes the fallback, which has to equal the WinAnsi table in full, for
// the reverse lookup too.
TEST(GlyphsEncoding, NoNamesGivesWinAnsi)
{
    const char* names[256] = {};
    PD_ENC_GLYPHS enc(names);
    PD_ENC_NAMED winAnsi(PD_BUILTIN_WINANSI);
    for (uint32_t c = 0; c < 256; ++c)
    {
        EXPECT_EQ(enc.unicodeOf(c), winAnsi.unicodeOf(c)) << c;
        EXPECT_EQ(enc.glyphNameOf(c), nullptr);
    }
    EXPECT_EQ(enc.codeOf(0x20AC), 0x80u);
}

TEST(SidEncoding, CodesAreStringNumbers)
{
    PD_ENC_SID enc;
    EXPECT_EQ(enc.bytesPerCode(), 2u);
    EXPECT_EQ(enc.unicodeOf(0), 0);
    EXPECT_EQ(enc.unicodeOf(1), 0x0020);
    EXPECT_EQ(enc.unicodeOf(8), 0x2019);
    EXPECT_EQ(enc.unicodeOf(378), PD_SID_UNICODE[378]);
    EXPECT_NE(enc.unicodeOf(378), 0);
    // 378 is the last number with a value. From 379 on the answer is 0, and far larger numbers
    // must not read beyond the table.
    EXPECT_EQ(enc.unicodeOf(379), 0);
    EXPECT_EQ(enc.unicodeOf(390), 0);
    EXPECT_EQ(enc.unicodeOf(391), 0);
    EXPECT_EQ(enc.unicodeOf(0xFFFFFFFFu), 0);
    EXPECT_EQ(enc.codeOf(0x2019), 8u);
    EXPECT_EQ(enc.codeOf(0x0020), 1u);
    EXPECT_EQ(enc.codeOf(0x20AC), 0u);
    // Stricter than the check for the fixed tables: the same number has to come back, so no two of
    // the numbers 1 to 378 may share a value.
    for (uint32_t dwSid = 1; dwSid < 379; ++dwSid)
        EXPECT_EQ(enc.codeOf(enc.unicodeOf(dwSid)), dwSid);
    EXPECT_EQ(enc.glyphNameOf(8), nullptr);
}

TEST(IdentityEncoding, CodeIsValue)
{
    PD_ENC_IDENTITY enc;
    EXPECT_EQ(enc.bytesPerCode(), 2u);
    EXPECT_EQ(enc.unicodeOf(0x4E2D), 0x4E2D);
    // Only the low 16 bits of a code count.
    EXPECT_EQ(enc.unicodeOf(0x14E2D), 0x4E2D);
    // Every value is its own code, so even 0xFFFF is found, unlike in the table-based classes.
    EXPECT_EQ(enc.codeOf(0xFFFF), 0xFFFFu);
    EXPECT_EQ(enc.glyphNameOf(0x41), nullptr);
}

// An encoding of class BASE that counts its destructions: deleting it
// through the interface runs this destructor only when the interface's
// destructor is virtual.
template <class BASE>
class CountedEncoding : public BASE
{
public:
    // The counter comes first and the remaining arguments go on to the constructor of BASE.
    template <class... ARGS>
    explicit CountedEncoding(int* pnDestroyed, ARGS&&... args) : BASE(std::forward<ARGS>(args)...), m_pnDestroyed(pnDestroyed)
    {
    }
    ~CountedEncoding() { ++*m_pnDestroyed; }

private:
    // Not owned; the counter has to outlive the object.
    int* m_pnDestroyed;
};

TEST(EncodingInterface, DeletingThroughTheInterfaceIsSafe)
{
    const char* names[256] = {};
    names[0x41] = "Alpha";
    // Declared before the cases, so it still exists when any remaining encodings are destroyed
    // with them.
    int nDestroyed = 0;
    struct Case
    {
        const char* szClass;
        std::unique_ptr<PD_ENCODING> pEncoding;
        uint32_t dwCode;
        uint16_t wUnicode;
        uint32_t nBytes;
        const char* szGlyphName; // null: the class names no glyphs
    } cases[] = {
        {"named", std::make_unique<CountedEncoding<PD_ENC_NAMED>>(&nDestroyed, PD_BUILTIN_WINANSI), 0x80, 0x20AC, 1,
         nullptr},
        {"glyphs", std::make_unique<CountedEncoding<PD_ENC_GLYPHS>>(&nDestroyed, names), 0x41, 0x0391, 1, "Alpha"},
        {"differences", std::make_unique<CountedEncoding<PD_ENC_DIFFERENCES>>(&nDestroyed, nullptr), 0x27, 0x2019, 1,
         nullptr},
        {"sid", std::make_unique<CountedEncoding<PD_ENC_SID>>(&nDestroyed), 8, 0x2019, 2, nullptr},
        {"identity", std::make_unique<CountedEncoding<PD_ENC_IDENTITY>>(&nDestroyed), 0x4E2D, 0x4E2D, 2, nullptr},
    };
    // Through the interface each object answers as its class does...
    for (const Case& c : cases) {
        // The loop and this line use references because a case owns its encoding through a
        // unique_ptr and cannot be copied.
        const PD_ENCODING& enc = *c.pEncoding;
        EXPECT_EQ(enc.unicodeOf(c.dwCode), c.wUnicode) << c.szClass;
        // Holds only for a code that is the one codeOf picks for its value, so a new row needs a
        // code whose value is not shared.
        EXPECT_EQ(enc.codeOf(c.wUnicode), c.dwCode) << c.szClass;
        EXPECT_EQ(enc.bytesPerCode(), c.nBytes) << c.szClass;
        if (c.szGlyphName)
            EXPECT_STREQ(enc.glyphNameOf(c.dwCode), c.szGlyphName) << c.szClass;
        else
            EXPECT_EQ(enc.glyphNameOf(c.dwCode), nullptr) << c.szClass;
    }
    // ...and deleting it there destroys the whole object (the sanitizer build
    // also checks the size handed back).
    for (int i = 0; i < 5; ++i) {
        // Releases one object at a time, so the count must rise by exactly one per class and a
        // failure names the class concerned. The loop bound is the number of cases and has to grow
        // with them.
        cases[i].pEncoding.reset();
        EXPECT_EQ(nDestroyed, i + 1) << cases[i].szClass;
    }
}

} // namespace
