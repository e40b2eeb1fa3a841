/*
 * Checks how PD_ENC_DIFFERENCES builds a one-byte encoding: a base table overlaid with the names
 * that a Differences array puts on consecutive codes. Most tests build a dictionary with
 * makeDifferences and makeEncodingDict, construct the encoding from it and compare unicodeOf,
 * glyphNameOf and the reverse lookup codeOf. Without a named base the encoding starts on Standard
 * and can later move to another base through rebaseFromCodes or rebaseFromFont, the Differences
 * being kept on top; a named base shuts that out. The SelectEncoding tests cover
 * selectSimpleEncoding, which turns an Encoding entry into a kind and, for some kinds, an object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "fonts/pd_encoding.h"
#include "objects/pd_obj.h"

namespace {

// A Differences array element: an integer code or a name.
struct ELEM
{
    // Both constructors stay implicit so that one braced list, such as {39, "quotesingle", 96,
    // "grave"}, can mix codes and names.
    ELEM(int32_t nCode) : nCode(nCode), szName(nullptr) {}
    ELEM(const char* szName) : nCode(0), szName(szName) {}
    int32_t nCode;
    // Null marks an integer element. The pointer is only borrowed, which suits the string literals
    // used here.
    const char* szName;
};

// Returns a raw array that the caller has to pass on; the tests give it straight to
// makeEncodingDict.
CPD_ARRAY* makeDifferences(std::initializer_list<ELEM> elements)
{
    CPD_ARRAY* pArray = new CPD_ARRAY;
    for (const ELEM& e : elements)
    {
        if (e.szName != nullptr)
            pArray->append(new CPD_NAME(e.szName));
        else
            pArray->append(new CPD_INT(e.nCode));
    }
    return pArray;
}

// A null szBase writes no BaseEncoding key, so the encoding starts on Standard. That is a
// different case from an unknown name such as "Foo", which gives an empty base.
std::unique_ptr<CPD_DICT> makeEncodingDict(const char* szBase, CPD_ARRAY* pDifferences)
{
    std::unique_ptr<CPD_DICT> pDict(new CPD_DICT);
    pDict->insertKey("Type", new CPD_NAME("Encoding"));
    if (szBase != nullptr)
        pDict->insertKey("BaseEncoding", new CPD_NAME(szBase));
    if (pDifferences != nullptr)
        pDict->insertKey("Differences", pDifferences);
    return pDict;
}

TEST(Differences, NoDictionaryIsStandardWithoutNames)
{
    CPD_DICT empty;
    // The cast gives both list elements one type; with a bare nullptr the element type of the
    // braced list could not be deduced.
    for (CPD_DICT* pDict : {&empty, static_cast<CPD_DICT*>(nullptr)})
    {
        PD_ENC_DIFFERENCES enc(pDict);
        PD_ENC_NAMED standard(PD_BUILTIN_STANDARD);
        EXPECT_FALSE(enc.hasBaseEncoding());
        // Codes 0x27 and 0x60 tell Standard, with its curly quotes, from WinAnsi, which has the
        // straight quote and the grave accent there.
        EXPECT_EQ(enc.unicodeOf(0x27), 0x2019);
        EXPECT_EQ(enc.unicodeOf(0x60), 0x2018);
        for (uint32_t c = 0; c < 256; ++c)
        {
            EXPECT_EQ(enc.unicodeOf(c), standard.unicodeOf(c)) << c;
            EXPECT_EQ(enc.glyphNameOf(c), nullptr) << c;
        }
        EXPECT_EQ(enc.codeOf(0x0041), 0x41u);
        // codeOf answers 0 when no code gives the character, so 0 has to be read as "not found".
        EXPECT_EQ(enc.codeOf(0x20AC), 0u);
        EXPECT_EQ(enc.bytesPerCode(), 1u);
    }
}

TEST(Differences, OnWinAnsiBase)
{
    auto pDict = makeEncodingDict("WinAnsiEncoding", makeDifferences({39, "quotesingle", 96, "grave"}));
    PD_ENC_DIFFERENCES enc(pDict.get());
    PD_ENC_NAMED winAnsi(PD_BUILTIN_WINANSI);
    EXPECT_TRUE(enc.hasBaseEncoding());
    EXPECT_EQ(enc.unicodeOf(39), 0x0027);
    EXPECT_EQ(enc.unicodeOf(96), 0x0060);
    EXPECT_STREQ(enc.glyphNameOf(39), "quotesingle");
    EXPECT_STREQ(enc.glyphNameOf(96), "grave");
    for (uint32_t c = 0; c < 256; ++c)
    {
        if (c == 39 || c == 96)
            continue;
        EXPECT_EQ(enc.unicodeOf(c), winAnsi.unicodeOf(c)) << c;
        // A code that takes its character from the base has no glyph name; names come from the
        // Differences alone.
        EXPECT_EQ(enc.glyphNameOf(c), nullptr) << c;
    }
    EXPECT_EQ(enc.codeOf(0x0027), 39u);
    EXPECT_EQ(enc.codeOf(0x20AC), 0x80u);
}

struct CASE
{
    const char* szWhat;
    const char* szBase;
    // The list does not own its elements. The array behind it lives as long as the braced table it
    // is written in, so a copy of a CASE must not outlive that table.
    std::initializer_list<ELEM> differences;
    uint32_t dwCode;
    uint16_t wUnicode;
    const char* szName; // expected glyph name, null for none
};

// The rows pin down the running code: it starts at 0, an integer sets it and a name uses it and
// moves it on by one. From 250, "a" to "f" take 250 to 255, while "g" and "h" would be 256 and 257
// and are dropped rather than wrapped to 0 and 1. From -1, "A" is dropped but still counts, so "B"
// lands on 0. A name without a character, such as "g123" on 65, hides the base's A and gives 0.
TEST(Differences, Cases)
{
    const CASE cases[] = {
        {"first name lands on code 0", nullptr, {"A", "B"}, 0, 0x0041, "A"},
        {"second name on code 1", nullptr, {"A", "B"}, 1, 0x0042, "B"},
        {"name not in the list", nullptr, {65, "g123"}, 65, 0, "g123"},
        {"notdef", nullptr, {65, ".notdef"}, 65, 0, ".notdef"},
        {"uni form gives its character", nullptr, {65, "uni0042"}, 65, 0x0042, "uni0042"},
        {"code after a code", nullptr, {10, 65, "Alpha"}, 65, 0x0391, "Alpha"},
        {"untouched code keeps the base", nullptr, {65, "Alpha"}, 66, 0x0042, nullptr},
        {"later assignment wins", nullptr, {65, "Alpha", 65, "Beta"}, 65, 0x0392, "Beta"},
        {"range end 255", nullptr, {250, "a", "b", "c", "d", "e", "f", "g", "h"}, 255, 0x0066, "f"},
        {"range start 250", nullptr, {250, "a", "b", "c", "d", "e", "f", "g", "h"}, 250, 0x0061, "a"},
        {"names past 255 do not wrap to 0", nullptr, {250, "a", "b", "c", "d", "e", "f", "g", "h"}, 0, 0, nullptr},
        {"names past 255 do not wrap to 1", nullptr, {250, "a", "b", "c", "d", "e", "f", "g", "h"}, 1, 0, nullptr},
        {"negative code assigns nothing", nullptr, {-1, "A", "B"}, 0, 0x0042, "B"},
        {"huge code assigns nothing", nullptr, {2147483647, "A", "B", 66, "C"}, 66, 0x0043, "C"},
        {"MacRoman base", "MacRomanEncoding", {}, 0xDB, 0x00A4, nullptr},
        {"Standard base", "StandardEncoding", {}, 0x27, 0x2019, nullptr},
        {"MacExpert base is empty", "MacExpertEncoding", {65, "A"}, 0x61, 0, nullptr},
        {"differences on MacExpert base", "MacExpertEncoding", {65, "A"}, 65, 0x0041, "A"},
        {"unknown base is empty", "Foo", {}, 0x41, 0, nullptr},
        {"Symbol is no base name", "SymbolEncoding", {}, 0x41, 0, nullptr},
    };
    for (const CASE& c : cases)
    {
        auto pDict = makeEncodingDict(c.szBase, makeDifferences(c.differences));
        PD_ENC_DIFFERENCES enc(pDict.get());
        EXPECT_EQ(enc.unicodeOf(c.dwCode), c.wUnicode) << c.szWhat;
        if (c.szName == nullptr) {
            EXPECT_EQ(enc.glyphNameOf(c.dwCode), nullptr) << c.szWhat;
        } else {
            EXPECT_STREQ(enc.glyphNameOf(c.dwCode), c.szName) << c.szWhat;
        }
    }
}

// Elements of other types must neither set nor advance the running code. Alpha therefore still
// lands on 65, and the array between the two names does not keep Beta from 66.
TEST(Differences, OtherElementsAreSkipped)
{
    CPD_ARRAY* pArray = new CPD_ARRAY;
    pArray->append(new CPD_INT(65));
    pArray->append(new CPD_REAL(70.0)); // not an integer: skipped
    pArray->append(nullptr);            // null: skipped
    pArray->append(new CPD_STRING("B")); // a string is no name
    pArray->append(new CPD_NAME("Alpha"));
    pArray->append(new CPD_ARRAY);
    pArray->append(new CPD_NAME("Beta"));
    auto pDict = makeEncodingDict(nullptr, pArray);
    PD_ENC_DIFFERENCES enc(pDict.get());
    EXPECT_EQ(enc.unicodeOf(65), 0x0391);
    EXPECT_EQ(enc.unicodeOf(66), 0x0392);
    // Had the real number set the code, Alpha would be here; instead 70 keeps the F of the
    // Standard base.
    EXPECT_EQ(enc.unicodeOf(70), 0x0046);
}

TEST(Differences, NamesAndBaseOutliveTheDictionary)
{
    // The dictionary of a font may leave the cache while the font lives on:
    // names, values and the base stay the encoding's own, rebasing included.
    auto pDict = makeEncodingDict(nullptr, makeDifferences({65, "g123", "Alpha", 97, "a97"}));
    PD_ENC_DIFFERENCES enc(pDict.get());
    // From here on the encoding can use only what it copied when it was constructed.
    pDict.reset();
    EXPECT_STREQ(enc.glyphNameOf(65), "g123");
    EXPECT_STREQ(enc.glyphNameOf(66), "Alpha");
    EXPECT_STREQ(enc.glyphNameOf(97), "a97");
    EXPECT_EQ(enc.unicodeOf(66), 0x0391);
    EXPECT_FALSE(enc.hasBaseEncoding());
    PD_ENC_NAMED winAnsi(PD_BUILTIN_WINANSI);
    // This takes effect only because the dictionary named no base. Codes 65 and 66 must keep their
    // Differences while the codes around them change.
    enc.rebaseFromFont(&winAnsi);
    EXPECT_STREQ(enc.glyphNameOf(65), "g123");
    EXPECT_EQ(enc.unicodeOf(66), 0x0391);
    EXPECT_EQ(enc.unicodeOf(0x80), 0x20AC) << "the new base";
}

TEST(Differences, DifferencesThatAreNoArrayAreIgnored)
{
    std::unique_ptr<CPD_DICT> pDict(new CPD_DICT);
    pDict->insertKey("Differences", new CPD_NAME("A"));
    PD_ENC_DIFFERENCES enc(pDict.get());
    EXPECT_EQ(enc.unicodeOf(0x27), 0x2019);
}

// The reverse lookup has to reflect the overlay: B replaces the base's A at 0x41, which leaves
// code 1 as the one that gives A.
TEST(Differences, ReversePairsFollowTheDifferences)
{
    auto pDict = makeEncodingDict(nullptr, makeDifferences({1, "A", "Euro", 0x41, "B"}));
    PD_ENC_DIFFERENCES enc(pDict.get());
    EXPECT_EQ(enc.codeOf(0x0041), 1u);
    EXPECT_EQ(enc.codeOf(0x20AC), 2u);
    uint32_t dwB = enc.codeOf(0x0042);
    // B is now on 0x41 through the Differences and on 0x42 through the base. Either answer is
    // right, so the test does not fix which one wins.
    EXPECT_TRUE(dwB == 0x41 || dwB == 0x42) << dwB;
    EXPECT_EQ(enc.codeOf(0x0391), 0u);
}

TEST(Differences, RebaseFromCodes)
{
    // Font program encoding: code 0x41 is string 34 (A), 0x42 is string 8
    // (quoteright), 0x43 an out-of-range string number.
    uint32_t sids[0x50] = {};
    sids[0x41] = 34;
    sids[0x42] = 8;
    sids[0x43] = 5000;
    // String numbers from 379 on have no character, so 390 gives 0 just as 5000 does.
    sids[0x44] = 390;
    auto pDict = makeEncodingDict(nullptr, makeDifferences({0x45, "Alpha"}));
    PD_ENC_DIFFERENCES enc(pDict.get());
    EXPECT_EQ(enc.unicodeOf(0x45), 0x0391);
    enc.rebaseFromCodes(0x50, sids);
    EXPECT_EQ(enc.unicodeOf(0x41), 0x0041);
    EXPECT_EQ(enc.unicodeOf(0x42), 0x2019);
    EXPECT_EQ(enc.unicodeOf(0x43), 0);
    EXPECT_EQ(enc.unicodeOf(0x44), 0);
    EXPECT_EQ(enc.unicodeOf(0x20), 0);   // string 0
    // Standard has a quote at 0x60, so 0 here shows that the old base is replaced as a whole and
    // not merely overwritten up to the count.
    EXPECT_EQ(enc.unicodeOf(0x60), 0);   // beyond the count
    EXPECT_EQ(enc.unicodeOf(0x45), 0x0391); // the Differences again
    EXPECT_STREQ(enc.glyphNameOf(0x45), "Alpha");
    EXPECT_EQ(enc.glyphNameOf(0x41), nullptr);
    EXPECT_EQ(enc.codeOf(0x2019), 0x42u);
    // The reverse lookup must forget the old base as well: 0x2018 was at 0x60 in Standard.
    EXPECT_EQ(enc.codeOf(0x2018), 0u);
}

// A one-byte encoding has room for codes 0 to 255 only, so entries 256 to 299 have no place in it.
// The null dictionary names no base, which lets the rebase take effect.
TEST(Differences, RebaseFromCodesLongerThan256)
{
    uint32_t sids[300];
    for (uint32_t i = 0; i < 300; ++i)
        sids[i] = 34; // A everywhere
    PD_ENC_DIFFERENCES enc(nullptr);
    enc.rebaseFromCodes(300, sids);
    EXPECT_EQ(enc.unicodeOf(255), 0x0041);
    EXPECT_EQ(enc.unicodeOf(0), 0x0041);
}

TEST(Differences, RebaseFromFont)
{
    PD_ENC_NAMED macRoman(PD_BUILTIN_MACROMAN);
    auto pDict = makeEncodingDict(nullptr, makeDifferences({0xDB, "Euro"}));
    PD_ENC_DIFFERENCES enc(pDict.get());
    enc.rebaseFromFont(&macRoman);
    EXPECT_EQ(enc.unicodeOf(0x80), 0x00C4);
    EXPECT_EQ(enc.unicodeOf(0xDB), 0x20AC);
    EXPECT_EQ(enc.unicodeOf(0x27), 0x0027);
    EXPECT_EQ(enc.codeOf(0x00C4), 0x80u);
    // The currency sign sits only on 0xDB in MacRoman, and Euro covers it there, so no code is
    // left for it.
    EXPECT_EQ(enc.codeOf(0x00A4), 0u);
}

TEST(Differences, NoRebaseWithABaseEncoding)
{
    uint32_t sids[256] = {};
    PD_ENC_NAMED macRoman(PD_BUILTIN_MACROMAN);
    auto pDict = makeEncodingDict("WinAnsiEncoding", makeDifferences({}));
    PD_ENC_DIFFERENCES enc(pDict.get());
    enc.rebaseFromCodes(256, sids);
    enc.rebaseFromFont(&macRoman);
    // Either rebase would show at this code: the zero string numbers would give 0, MacRoman
    // 0x00C4.
    EXPECT_EQ(enc.unicodeOf(0x80), 0x20AC);
}

// Names match case-sensitively, and a string is not taken for a name. PDFDocEncoding has a kind of
// its own but yields no object, whereas MacExpertEncoding yields one that is empty at both probed
// codes.
TEST(SelectEncoding, ByEntry)
{
    CPD_DICT empty;
    struct
    {
        // Allocated in the table and deleted at the end of its own loop pass; the null of the
        // first row is harmless to delete.
        CPD_OBJ* pEntry;
        PdEncodingKind nKind;
        bool bObject;
        uint16_t wAt41; // unicodeOf(0x41) of the object
        uint16_t wAt80;
    } cases[] = {
        {nullptr, PD_ENCKIND_ABSENT, true, 0x0041, 0},
        {new CPD_NAME("StandardEncoding"), PD_ENCKIND_STANDARD, true, 0x0041, 0},
        {new CPD_NAME("MacRomanEncoding"), PD_ENCKIND_MACROMAN, true, 0x0041, 0x00C4},
        {new CPD_NAME("WinAnsiEncoding"), PD_ENCKIND_WINANSI, true, 0x0041, 0x20AC},
        {new CPD_NAME("MacExpertEncoding"), PD_ENCKIND_MACEXPERT, true, 0, 0},
        {new CPD_NAME("PDFDocEncoding"), PD_ENCKIND_PDFDOC, false, 0, 0},
        {new CPD_NAME("Identity-H"), PD_ENCKIND_OTHER_NAME, false, 0, 0},
        {new CPD_NAME("winansiencoding"), PD_ENCKIND_OTHER_NAME, false, 0, 0},
        {new CPD_INT(3), PD_ENCKIND_INVALID, false, 0, 0},
        {new CPD_STRING("WinAnsiEncoding"), PD_ENCKIND_INVALID, false, 0, 0},
        {makeEncodingDict("WinAnsiEncoding", makeDifferences({0x41, "Alpha"})).release(), PD_ENCKIND_DICT, true,
         0x0391, 0x20AC},
    };
    for (auto& c : cases)
    {
        // A previous object is replaced (or cleared) whatever the entry.
        std::unique_ptr<PD_ENCODING> pEncoding(new PD_ENC_IDENTITY);
        PdEncodingKind nKind = selectSimpleEncoding(c.pEntry, &empty, &pEncoding);
        EXPECT_EQ(nKind, c.nKind);
        EXPECT_EQ(pEncoding != nullptr, c.bObject) << nKind;
        if (pEncoding != nullptr)
        {
            EXPECT_EQ(pEncoding->bytesPerCode(), 1u) << nKind;
            EXPECT_EQ(pEncoding->unicodeOf(0x41), c.wAt41) << nKind;
            EXPECT_EQ(pEncoding->unicodeOf(0x80), c.wAt80) << nKind;
        }
        // pEncoding is destroyed only after this, at the end of the pass, so an encoding made from
        // a dictionary must not need its entry any more.
        delete c.pEntry;
    }
}

TEST(SelectEncoding, AbsentEntryUsesTheSharedEmptyDictionary)
{
    CPD_DICT empty;
    std::unique_ptr<PD_ENCODING> pEncoding;
    ASSERT_EQ(selectSimpleEncoding(nullptr, &empty, &pEncoding), PD_ENCKIND_ABSENT);
    // The concrete type matters: an absent entry has to give an encoding without a base, which a
    // font can still rebase.
    PD_ENC_DIFFERENCES* pDiff = dynamic_cast<PD_ENC_DIFFERENCES*>(pEncoding.get());
    ASSERT_NE(pDiff, nullptr);
    EXPECT_FALSE(pDiff->hasBaseEncoding());
    EXPECT_EQ(pDiff->unicodeOf(0x27), 0x2019);
}

} // namespace
