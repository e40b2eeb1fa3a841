// The content interpreter base: operator dispatch, operand checks and
// conversion, keywords, inline images.
#include <gtest/gtest.h>

#include <cstring>

#include "filters/pd_content_source.h"
#include "content_test_util.h"

// The operands of each operator go to one call, and processCommand returns 1 for it. Four
// operators therefore give four ones, and the closing 0 marks the end of the content, with nothing
// left on the operand stack.
TEST(ContentHandler, TextObjectCallsEachOperationOnceThenEnds)
{
    CPD_RECORDING_HANDLER h("BT /F1 12 Tf (abc) Tj ET");
    std::vector<int> results;
    EXPECT_EQ("BT; Tf /F1 12; Tj <abc>; ET", h.runAll(&results));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 0}), results);
    EXPECT_EQ(0u, h.operands().count());
}

// Operands are taken from the top of the stack, so "1 2 3 w" sets the width to 3 and "9 1 0 0 1 5
// 5 cm" ignores the 9. A missing or mistyped operand leaves the log empty, because the call is not
// made. For scn a name on top is the pattern and the numbers below it are the colour; without a
// name the pattern pointer is null, logged as "null".
TEST(ContentHandler, OperandsAreCheckedAndConvertedFromTheTop)
{
    struct Case {
        const char* szContent;
        const char* szLog;
    } cases[] = {
        {"10 w", "w 10"},
        {"10.5 w", "w 10.5"},
        {"w", ""},
        {"1 2 3 w", "w 3"},
        {"/N w", ""},                       // a name where a number belongs
        {"null w", ""},                     // a null likewise
        {"(s) w", ""},
        {"1 0 0 1 5 5 cm", "cm (1 0 0 1 5 5)"},
        {"9 1 0 0 1 5 5 cm", "cm (1 0 0 1 5 5)"},
        {"0 0 1 5 5 cm", ""},               // five of six
        {"1 0 0 /x 5 5 cm", ""},
        {"1 J", "J 1"},
        {"1.0 J", ""},                      // a real where an integer belongs
        {"/F2 9.5 Tf", "Tf /F2 9.5"},
        {"/F2 /F3 Tf", ""},
        {"3 Tr", "Tr 3"},
        {"[3 2] 1 d", "d [3 2] 1"},
        {"[] 0 d", "d [] 0"},
        {"3 1 d", ""},                      // a non-array for the dash array
        {"[3 /x] 1 d", ""},
        {"(x) Tj", "Tj <x>"},
        {"/x Tj", ""},                      // a name is no string
        {"null Tj", ""},
        {"(x) '", "' <x>"},
        {"1 2 (x) \"", "\" 1 2 <x>"},
        {"1 /a (x) \"", ""},
        {"1 2 3 rg", "rg 1 2 3"},
        {"0.5 scn", "scn (0.5) null"},
        {"0.5 /P1 scn", "scn (0.5) /P1"},
        {"/P1 scn", "scn () /P1"},
        {"/P1 0.5 scn", ""},                // a name below the numbers
        {"1 2 3 sc", "sc (1 2 3)"},
        {"sc", ""},
        {"/Im1 Do", "Do /Im1"},
        {"/OC /P BDC", "BDC /OC /P"},
        {"/OC << /A 1 >> BDC", "BDC /OC dict"},
        {"/GS1 gs", "gs /GS1"},
        {"1 2 3 4 5 6 c", "c (1 2 3 4 5 6)"},
    };
    for (const Case& c : cases) {
        CPD_RECORDING_HANDLER h(c.szContent);
        EXPECT_EQ(c.szLog, h.runAll()) << c.szContent;
        // The stack must be empty for the refused operators too, otherwise their operands would be
        // counted as belonging to the next one.
        EXPECT_EQ(0u, h.operands().count()) << c.szContent;
    }
}

TEST(ContentHandler, TextArrayVisitsStringsAndNumbersInOrder)
{
    // The name /x and the nested array are passed over without ending the walk, while the empty
    // string still gets its call. An empty array makes no call, and neither does a string where TJ
    // needs an array.
    CPD_RECORDING_HANDLER h("[(A) -250 (B) /x 3.5 [(C)] ()] TJ [] TJ (A) TJ");
    EXPECT_EQ("TJs <A>; TJn -250; TJs <B>; TJn 3.5; TJs <>", h.runAll());
}

TEST(ContentHandler, FalseFromAnOperationStopsAndKeepsTheOperands)
{
    // The first w takes the 9 and fails, so 7, 8 and 9 are all still on the stack when
    // processCommand returns -1.
    CPD_RECORDING_HANDLER h("7 8 9 w 1 w");
    h.m_strFailOn = "w";
    EXPECT_EQ(-1, h.processCommand());
    EXPECT_EQ(3u, h.operands().count());
    h.run(); // the driving loop clears them after a negative result
    EXPECT_EQ(0u, h.operands().count());

    // A false return in the middle of an array ends the walk: the 5 is logged, because the log is
    // written before the result is chosen, but (B) is not visited.
    CPD_RECORDING_HANDLER t("[(A) 5 (B)] TJ");
    t.m_strFailOn = "TJn";
    EXPECT_EQ(-1, t.processCommand());
    EXPECT_EQ("TJs <A>; TJn 5", t.joined());
}

TEST(ContentHandler, UnknownKeywordsGoWithTheirOperands)
{
    // Outside an inline image ID and EI count as unknown keywords. Each unknown keyword returns 1
    // and drops its operands, so the five keywords give five ones before the final 0.
    CPD_RECORDING_HANDLER h("1 2 foo 3 w 4 ID 5 EI 6 w");
    std::vector<int> results;
    EXPECT_EQ("w 3; w 6", h.runAll(&results));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 0}), results);
}

TEST(ContentHandler, LongKeywordIsReadInPiecesOfTheBufferLength)
{
    // The keyword has 13 letters. The first call fills all ten bytes and leaves no room for a
    // terminating zero, hence the memcmp; the second returns the remaining three with a zero after
    // them, so they can be compared as a string.
    CPD_RECORDING_HANDLER h("abcdefghijklm 5 w");
    uint8_t ab[10];
    EXPECT_EQ(10u, h.readKeyword(ab, 10));
    EXPECT_EQ(0, std::memcmp(ab, "abcdefghij", 10));
    EXPECT_EQ(3u, h.readKeyword(ab, 10));
    EXPECT_STREQ("klm", reinterpret_cast<char*>(ab));

    CPD_RECORDING_HANDLER g("abcdefghijklm 5 w");
    std::vector<int> results;
    EXPECT_EQ("w 5", g.runAll(&results));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 0}), results); // two unknown pieces, then w
}

TEST(ContentHandler, KeywordEndsAtADelimiterAndLeavesIt)
{
    // White space and the comment before the keyword are skipped. The second call finds the
    // delimiter at once, so it returns 0 and still writes a terminating zero at the start of the
    // buffer.
    CPD_RECORDING_HANDLER h("  % note\n Tj(x");
    uint8_t ab[10];
    EXPECT_EQ(2u, h.readKeyword(ab, 10));
    EXPECT_STREQ("Tj", reinterpret_cast<char*>(ab));
    EXPECT_EQ(0u, h.readKeyword(ab, 10)); // the '(' stays
    EXPECT_EQ(0, ab[0]);
}

// An operand that cannot be parsed gives 0, the same result as the end of the data, so the second
// w is not reached in any of these contents.
TEST(ContentHandler, StrayClosingDelimiterEndsTheContent)
{
    const char* apContents[] = {"1 w ) 2 w", "1 w ] 2 w", "1 w } 2 w", "1 w (open 2 w"};
    for (const char* sz : apContents) {
        CPD_RECORDING_HANDLER h(sz);
        std::vector<int> results;
        EXPECT_EQ("w 1", h.runAll(&results)) << sz;
        EXPECT_EQ((std::vector<int>{1, 0}), results) << sz;
    }
}

// The white byte after ID separates it from the data and is not part of the image. With two blanks
// the second one is the first data byte, and with none the '[' directly after ID is kept.
TEST(ContentHandler, InlineImageDataStartsAfterOneWhiteByte)
{
    struct Case {
        const char* szContent;
        const char* szLog;
    } cases[] = {
        {"BI /W 2 /H 2 /BPC 8 /CS /G ID [ab EI 5 w", "BI W=2 [[ab]; w 5"},
        {"BI /W 2 /H 2 /BPC 8 /CS /G ID[ab EI 5 w", "BI W=2 [[ab]; w 5"}, // kept
        {"BI /W 2 ID  [a EI 5 w", "BI W=2 [ [a]; w 5"},                    // one white consumed
        {"BI /W 2 ID\n]]] EI 5 w", "BI W=2 []]]]; w 5"},
    };
    for (const Case& c : cases) {
        CPD_RECORDING_HANDLER h(c.szContent);
        // Three is the length of the data in these cases, so the log shows exactly where reading
        // began.
        h.m_nImageBytes = 3;
        std::vector<int> results;
        EXPECT_EQ(c.szLog, h.runAll(&results)) << c.szContent;
        // Everything from BI through EI is one command, so the image and the w give two ones
        // before the end.
        EXPECT_EQ((std::vector<int>{1, 1, 0}), results) << c.szContent;
    }
}

// The reader handed to the operation delivers decoded bytes. With two hex filters 343134323433
// becomes 414243, which becomes ABC. When the filters or their parameters are refused, the
// operation is not called, yet the data is skipped and the w after EI still runs.
TEST(ContentHandler, InlineImageDataGoesThroughItsFilters)
{
    struct Case {
        const char* szContent;
        const char* szLog;
    } cases[] = {
        {"BI /W 1 /F /AHx ID 414243> EI 5 w", "BI W=1 [ABC]; w 5"},
        {"BI /W 1 /Filter /ASCIIHexDecode ID 414243> EI 5 w", "BI W=1 [ABC]; w 5"},
        {"BI /W 1 /F [/AHx /AHx] ID 343134323433> EI 5 w", "BI W=1 [ABC]; w 5"},
        // A filter the library does not have: skipped to EI, never shown.
        {"BI /W 1 /F /Foo ID 414243 EI 5 w", "w 5"},
        // Parameters for a filter that takes none, under either key.
        {"BI /W 1 /F /AHx /DP << /Columns 2 >> ID 4142> EI 5 w", "w 5"},
        {"BI /W 1 /Filter /AHx /DecodeParms << /Columns 2 >> ID 4142> EI 5 w", "w 5"},
        // Parameters that a filter of the list takes.
        {"BI /W 1 /Filter /Fl /DecodeParms << /Columns 2 >> ID \x01\x02         EI 5 w",
         "BI W=1 []; w 5"},
    };
    for (const Case& c : cases) {
        CPD_RECORDING_HANDLER h(c.szContent);
        // The Flate case holds no valid compressed data, so its empty brackets show that the image
        // was offered but gave no bytes.
        h.m_nImageBytes = 3;
        EXPECT_EQ(c.szLog, h.runAll()) << c.szContent;
    }
}

// In the last content EIx is a longer token and not an EI, so the search for the end of the data
// runs on past the 2 w and fails.
TEST(ContentHandler, MalformedInlineImagesReturnMinusTwo)
{
    const char* apContents[] = {
        "BI 5 /W ID x EI",        // a key that is no name
        "BI /W 1 null ID x EI",   // a null key
        "BI /W 1 /H ( ID x EI",   // a value that does not parse
        "BI /W 1 XX x EI",        // no ID
        "BI /W 1 /F /Foo ID x",   // the data never ends
        "BI /W 1 /F /Foo ID x EIx 2 w",
    };
    for (const char* sz : apContents) {
        CPD_RECORDING_HANDLER h(sz);
        std::vector<int> results;
        h.runAll(&results);
        // runAll stops at the first result that is not positive, so the last entry is the one for
        // the broken image.
        EXPECT_EQ(-2, results.back()) << sz;
    }
}

TEST(ContentHandler, InlineImageOperationDecidesWhetherToGoOn)
{
    CPD_RECORDING_HANDLER h("BI /W 1 ID abc EI 5 w");
    // The operation reads nothing itself, so skipInlineData has to pass over all of "abc" for the
    // second command to find the w.
    h.m_nImageBytes = 0;
    EXPECT_EQ(1, h.processCommand());
    EXPECT_EQ(1, h.processCommand());
    EXPECT_EQ("BI W=1 []; w 5", h.joined());
    // The operation stops the interpretation.
    CPD_RECORDING_HANDLER f("BI /W 1 ID abc EI 5 w");
    // inlineImage returns false here before it skips the data, and that false comes back as -1,
    // unlike the -2 for a malformed image.
    f.m_strFailOn = "BI";
    EXPECT_EQ(-1, f.processCommand());
}

// The skip leaves EI itself unread, which is why the remaining text starts with it. EI has to
// stand as a whole token: xEI and EIx are passed over, as is an EI inside a comment.
TEST(ContentHandler, SkippingDataStopsAtTheFirstEIToken)
{
    struct Case {
        const char* szData;
        const char* szRest; // what follows the skipped data
    } cases[] = {
        {"abc EI rest", "EI rest"},
        {"(((EI)", "EI)"},                 // delimiters separate tokens
        {"xEI EIx EI end", "EI end"},
        {"% EI in a comment\nEI z", "EI z"},
    };
    for (const Case& c : cases) {
        CPD_RECORDING_HANDLER h(c.szData);
        ASSERT_TRUE(h.skipInlineData(nullptr, nullptr)) << c.szData;
        std::string rest;
        for (int b; (b = h.parser().readByte()) >= 0;)
            rest += static_cast<char>(b);
        EXPECT_EQ(c.szRest, rest) << c.szData;
    }
    // EIEI is one token, so the data ends without an EI and the skip reports false.
    CPD_RECORDING_HANDLER none("abc EIEI");
    EXPECT_FALSE(none.skipInlineData(nullptr, nullptr));
}

TEST(ContentHandler, SkipperSkipsInlineImagesAndIgnoresEverythingElse)
{
    std::string s = "q 1 0 0 1 0 0 cm BI /W 1 /H 1 ID \x01\x02 EI BT (x) Tj ET Q";
    CPD_CONTENT_SKIPPER skipper(new CPD_MEMORY_SOURCE(s.data(), static_cast<uint32_t>(s.size())));
    std::vector<int> results;
    // The assignment inside push_back records the closing 0 as well: q, cm, the image, BT, Tj, ET
    // and Q give seven ones before it.
    for (int n = 1; n > 0;)
        results.push_back(n = skipper.processCommand());
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1, 1, 0}), results);
}

// A handler made without a source still has a usable parser, already in content mode, with no
// document and an empty path.
TEST(ContentHandler, HandlerWithoutContentEndsAtOnce)
{
    CPD_CONTENT_SKIPPER skipper;
    EXPECT_EQ(0, skipper.processCommand());
    EXPECT_EQ(nullptr, skipper.parser().getDocument());
    EXPECT_STREQ("", skipper.parser().getPath());
    EXPECT_EQ(uint32_t(CPD_PARSER::MODE_CONTENT), skipper.parser().m_nMode);
}

// No particular result is expected; what counts is that processCommand reaches 0 or a negative
// value. The string with embedded zero bytes is given its length, 14, because it would otherwise
// end at the first zero.
TEST(ContentHandler, HostileContentAlwaysEnds)
{
    std::vector<std::string> inputs = {
        std::string(5000, '['), std::string(3000, '<') + "<", "BI", "BI /W", "BI /W 1 ID",
        "BI /W 1 ID ", "BI ID", "%", "(\\", "/", "<", "<<", "1 2 3", "99999999999999 w",
        "[1 2 3] -0.5 d 1e5 w", std::string("BT\0(a\0b) Tj ET", 14), "BI /W 1 /F [/AHx 5] ID x EI",
        "BI /W 1 /F /AHx /DP [1 2] ID x EI", "BI /W 1 /F /Fl /DP << /Predictor 15 /Columns -4 >> ID x EI",
        "BI /F /Fl ID " + std::string(300, '\xff') + " EI",
        "{ } q Q Q Q Q ] ]"};
    // Random token soup, the same on every run.
    const char* apTokens[] = {"BT", "ET", "(a)", "[", "]", "<<", ">>", "/N", "1", "-2.5", "Tj", "TJ",
                              "cm", "Tf", "BI", "ID", "EI", "Do", "q", "Q", "<41>", "\n", "%c\n",
                              "d", "scn", "\"", "'", "null", "true", ")", "(", "\\", "sc", "gs"};
    uint32_t nSeed = 7;
    for (int i = 0; i < 500; ++i) {
        std::string s;
        for (int j = 0; j < 60; ++j) {
            nSeed = nSeed * 1103515245u + 12345u;
            // The high bits choose the token, since the low bits of a generator with a
            // power-of-two modulus repeat after short periods.
            s += apTokens[(nSeed >> 16) % (sizeof(apTokens) / sizeof(apTokens[0]))];
            s += ' ';
        }
        inputs.push_back(s);
    }
    for (const std::string& s : inputs) {
        CPD_CONTENT_SKIPPER h(new CPD_MEMORY_SOURCE(s.data(), static_cast<uint32_t>(s.size())));
        int nSteps = 0;
        int n;
        while ((n = h.processCommand()) > 0)
            ASSERT_LT(++nSteps, 100000) << s;
        // A negative result can leave operands on the stack, and run, which would clear them, is
        // not used here.
        h.operands().clear();
    }
}
