/*
 * Feeds short texts to CPD_PARSER and checks the success flag, the object made and the position
 * where the next read starts. Most tests go through parseText; those that need seek or parseObject
 * build their own parser. File mode recognises references and rejects bare keywords, while content
 * mode has no references and turns keywords into marker objects. A number or name that runs to the
 * end of the data fails, so inputs usually end in a space or a delimiter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "filters/pd_stream.h"
#include "objects/pd_cache.h"
#include "objects/pd_parser.h"

namespace {

// The outcome of one parse, owning its object. A null pObj with bOk set is the PDF null, so bOk
// has to be looked at first.
struct Parsed {
    bool bOk = false;
    std::unique_ptr<CPD_OBJ> pObj;
    uint32_t nPos = 0;
};

// Parses strText from its start; the bytes stay alive for the whole call.
Parsed parseText(const std::string& strText, uint32_t nMode = CPD_PARSER::MODE_FILE,
                 PD_OBJ_CACHE* pDoc = nullptr)
{
    CPD_PARSER parser(pDoc, new CPD_MEMORY_SOURCE(strText.data(), static_cast<uint32_t>(strText.size())),
                      "memory");
    CPD_FILE_STREAM_FACTORY streams;
    // The fixtures set the factory on the cache. A parser without a cache gets one here, so that
    // texts with streams can be parsed.
    if (!pDoc)
        parser.setStreamFactory(&streams);
    parser.setMode(nMode);
    Parsed r;
    CPD_OBJ* pObj = nullptr;
    r.bOk = parser.parse(&pObj, nullptr);
    // Taken over whether or not the parse succeeded, so nothing it left behind leaks.
    r.pObj.reset(pObj);
    r.nPos = parser.tell();
    return r;
}

// The cast is unchecked, so the object must be a string or a name, which derives from it. Copying
// by length keeps embedded NULs.
std::string bytesOf(const CPD_OBJ* pObj)
{
    const CPD_STRING* p = static_cast<const CPD_STRING*>(pObj);
    return std::string(p->text(), p->length());
}

TEST(ParserStrings, LiteralEscapes)
{
    // An octal escape takes at most three digits and stops before its value would pass 255: \777
    // reads 77 as 63, or 0x3F, and leaves the last 7 as text. In \08 the 8 is no octal digit, so
    // the escape is a NUL followed by "8". Texts with a NUL are built with an explicit length, as
    // a plain literal would end there.
    struct Case {
        const char* szName;
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"plain", "(abc)", "abc"},
        {"nested parens", "(a(b)c)", "a(b)c"},
        {"escaped parens", "(a\\)b\\(c)", "a)b(c"},
        {"named escapes", "(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\"},
        {"octal 101", "(\\101)", "A"},
        {"octal 777 keeps 2 digits", "(\\777)", std::string("\x3f") + "7"},
        {"short octal", "(\\7x)", "\x07x"},
        {"octal 0 then digit 8", "(\\08)", std::string("\0", 1) + "8"},
        {"backslash CR LF joins", "(ab\\\r\ncd)", "abcd"},
        {"backslash LF joins", "(ab\\\ncd)", "abcd"},
        {"backslash CR joins", "(ab\\\rcd)", "abcd"},
        {"unknown escape kept", "(\\q)", "q"},
        {"raw line ends kept", "(a\r\nb)", "a\r\nb"},
        {"embedded NUL", std::string("(a\0b)", 5), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        Parsed r = parseText(c.strIn);
        ASSERT_TRUE(r.bOk) << c.szName;
        ASSERT_NE(nullptr, r.pObj) << c.szName;
        EXPECT_EQ(PD_KIND_STRING, r.pObj->kind()) << c.szName;
        EXPECT_EQ(c.strOut, bytesOf(r.pObj.get())) << c.szName;
    }
}

TEST(ParserStrings, HexStrings)
{
    // An odd last digit counts as the high half of its byte, so <123> gives 12 30. The last input
    // is split in two literals because the compiler would otherwise read the 34 as part of the \x
    // escape.
    struct Case {
        std::string strIn;
        bool bOk;
        std::string strOut;
    } cases[] = {
        {"<48656C6C6F>", true, "Hello"},
        {"<48656c6c6f>", true, "Hello"},
        {"<123>", true, "\x12\x30"},
        {"< 48 65\n6C\t6C\r6F >", true, "Hello"},
        {"<>", true, ""},
        {"<12G4>", false, ""},
        {"<1234", false, ""},
        {"<12\x01>", true, "\x12"}, // another white byte: skipped up to the '>'
        {"<12\x01" "34>", false, ""},
    };
    for (const Case& c : cases) {
        Parsed r = parseText(c.strIn);
        EXPECT_EQ(c.bOk, r.bOk) << c.strIn;
        // A rejected string has no bytes to compare.
        if (c.bOk && r.bOk) {
            EXPECT_EQ(c.strOut, bytesOf(r.pObj.get())) << c.strIn;
        }
    }
}

TEST(ParserNames, HashEscapes)
{
    // An escape counts only with two hex digits that are not 00: #42 becomes "B", while #zz, #00
    // and a lone #4 stay in the name as written.
    struct Case {
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"/Name", "Name"},
        {"/A#42C", "ABC"},
        {"/A#20B", "A B"},
        {"/A#zzB", "A#zzB"},
        {"/A#00B", "A#00B"},
        {"/A#4", "A#4"}, // ended by the delimiter below
        {"/", ""},
    };
    for (const Case& c : cases) {
        // The added slash ends the name, which could not run to the end of the data, and marks
        // where the parser has to stop: "/A#42C" must leave it at 6.
        Parsed r = parseText(c.strIn + "/");
        ASSERT_TRUE(r.bOk) << c.strIn;
        EXPECT_EQ(PD_KIND_NAME, r.pObj->kind());
        EXPECT_EQ(c.strOut, bytesOf(r.pObj.get())) << c.strIn;
        EXPECT_EQ(c.strIn.size(), r.nPos) << c.strIn; // stopped before the next '/'
    }
}

TEST(ParserNames, BytesAbove127BelongToTheName)
{
    // A font name in raw UTF-8: ABCDEE+ and two Chinese characters.
    const std::string strUtf8Name = "ABCDEE+\xE7\xAD\x89\xE7\xBA\xBF,Bold";
    struct Case {
        std::string strIn;
        std::string strOut;
        uint32_t nPos; // where the next token starts
    } cases[] = {
        {"/" + strUtf8Name + "/Next", strUtf8Name, 1 + uint32_t(strUtf8Name.size())},
        {"/Ab\xC3rest ", "Ab\xC3rest", 9},
        {"/A\x80\xFF\x7F>", "A\x80\xFF\x7F", 5},
        // After a name, bytes above 127 are white space as anywhere else.
        {"/Ab \xA0\x80 42", "Ab", 7},
        {"/Ab\n\xC3\xA9", "Ab", 6},
    };
    for (uint32_t nMode : {CPD_PARSER::MODE_FILE, CPD_PARSER::MODE_CONTENT}) {
        for (const Case& c : cases) {
            // nPos lies past the white space after the name. In "/Ab \xA0\x80 42" the name ends at
            // 3, then a space, two high bytes and another space are skipped, which leads to the 4
            // at 7.
            Parsed r = parseText(c.strIn, nMode);
            ASSERT_TRUE(r.bOk) << c.strIn;
            EXPECT_EQ(PD_KIND_NAME, r.pObj->kind());
            EXPECT_EQ(c.strOut, bytesOf(r.pObj.get())) << c.strIn << " mode " << nMode;
            EXPECT_EQ(c.nPos, r.nPos) << c.strIn << " mode " << nMode;
        }
    }
    // The dictionary around such a name reads to its end.
    Parsed r = parseText("<< /BaseFont /" + strUtf8Name + " /Subtype /TrueType >>");
    ASSERT_TRUE(r.bOk);
    CPD_DICT* pDict = static_cast<CPD_DICT*>(r.pObj.get());
    ASSERT_EQ(PD_KIND_DICT, pDict->kind());
    EXPECT_EQ(strUtf8Name, bytesOf(pDict->getKey("BaseFont")));
    ASSERT_NE(nullptr, pDict->getKey("Subtype"));
    EXPECT_EQ("TrueType", bytesOf(pDict->getKey("Subtype")));
}

TEST(ParserNumbers, IntegersRealsAndTheirBounds)
{
    // A real must stay below 32768 in size, so 32767.9 passes and both 32768.0 and -32768.0 fail.
    // Integers have no such limit: 40000 is fine and 40000.0 is not. A high byte counts as white
    // space and ends the number, which the end of the data does not.
    struct Case {
        const char* szIn;
        bool bOk;
        int nKind;
        double dValue;
    } cases[] = {
        {"3.5 ", true, PD_KIND_REAL, 3.5},
        {"-.25 ", true, PD_KIND_REAL, -0.25},
        {"40000 ", true, PD_KIND_INT, 40000},
        {"40000.0 ", false, 0, 0},
        {"-40000.0 ", false, 0, 0},
        {"32767.9 ", true, PD_KIND_REAL, 32767.9},
        {"32768.0 ", false, 0, 0},
        {"-32768.0 ", false, 0, 0},
        {"+17 ", true, PD_KIND_INT, 17},
        {"-17 ", true, PD_KIND_INT, -17},
        {"1.2.3 ", false, 0, 0},
        {"1-2 ", false, 0, 0},
        {"12", false, 0, 0},   // runs to the end of the data
        {"12\xC3", true, PD_KIND_INT, 12},
    };
    for (const Case& c : cases) {
        Parsed r = parseText(c.szIn);
        EXPECT_EQ(c.bOk, r.bOk) << c.szIn;
        if (c.bOk && r.bOk) {
            ASSERT_NE(nullptr, r.pObj) << c.szIn;
            EXPECT_EQ(c.nKind, r.pObj->kind()) << c.szIn;
            // getNumber reads integers and reals alike, so one column of doubles serves both
            // kinds.
            EXPECT_DOUBLE_EQ(c.dValue, getNumber(r.pObj.get())) << c.szIn;
        }
    }
}

TEST(ParserReferences, SingleSpacesMakeAReference)
{
    Parsed r = parseText("12 0 R ");
    ASSERT_TRUE(r.bOk);
    ASSERT_EQ(PD_KIND_REF, r.pObj->kind());
    CPD_REF* pRef = static_cast<CPD_REF*>(r.pObj.get());
    EXPECT_EQ(12u, pRef->m_nNum);
    EXPECT_EQ(0u, pRef->m_nGen);
    // The R ends at 6 and the space after it is skipped as well.
    EXPECT_EQ(7u, r.nPos);
}

TEST(ParserReferences, LineBreaksOrLongNumbersAreNotReferences)
{
    // In each case the parser falls back to the first number as a plain integer. The last two have
    // too many digits in the object number and in the generation.
    const char* cases[] = {"12 0\nR ", "12\n0 R ", "12345678901 0 R ", "12 123456 R "};
    for (const char* sz : cases) {
        Parsed r = parseText(sz);
        ASSERT_TRUE(r.bOk) << sz;
        EXPECT_EQ(PD_KIND_INT, r.pObj->kind()) << sz;
    }
    // The R left over fails in file mode.
    std::string strText = "[12 0\nR]";
    EXPECT_FALSE(parseText(strText).bOk);
    // The second reference has to start cleanly after the first: two elements, not six.
    Parsed r = parseText("[1 0 R 2 0 R]");
    ASSERT_TRUE(r.bOk);
    CPD_ARRAY* pArray = static_cast<CPD_ARRAY*>(r.pObj.get());
    ASSERT_EQ(2u, pArray->count());
    EXPECT_EQ(PD_KIND_REF, pArray->at(1)->kind());
}

// The generation after an object number is read the way strtoul of the C
// locale reads it: white bytes first, a sign, digits.
TEST(ParserReferences, GenerationsReadAsStrtoulReadsThem)
{
    // Spaces and R are listed more than once to make the draw hit real references more often.
    const char alphabet[] = {' ', ' ', ' ', '\t', '\n', '\r', '\f', '\v', '+', '-', '0', '1', '7', '9', 'R', 'R', 'x'};
    const char* fixed[] = {"0 R", " 0 R", "\t5 R", "+3 R", "-1 R", "- 1 R", "+ R", "9999 R", "12345 R", "0R", "00 R"};
    std::mt19937 rng(4242);
    int nRefs = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string strTail;
        if (i < int(sizeof(fixed) / sizeof(fixed[0])))
            strTail = fixed[i];
        // The first 100 rounds add nothing random, so the fixed tails are tested exactly as
        // written.
        for (int n = i < 100 ? 0 : int(rng() % 8); n > 0; --n)
            strTail += alphabet[rng() % sizeof(alphabet)];
        std::string strText = "12 " + strTail + " ";
        // The rule the parser keeps: the seven bytes after the space, converted
        // by strtoul, then a space and an R.
        char acNext[8] = {0};
        // Skips "12 " and takes at most seven bytes, so the eighth byte of acNext stays zero and
        // ends the text for strtoul. The closing space leaves at least one byte to copy.
        size_t nRead = std::min<size_t>(7, strText.size() - 3);
        std::memcpy(acNext, strText.data() + 3, nRead);
        char* pEnd = acNext;
        unsigned long nGen = std::strtoul(acNext, &pEnd, 10);
        size_t nUsed = size_t(pEnd - acNext);
        // nUsed counts leading white bytes and the sign as well as the digits. "9999 R" uses 4 and
        // is a reference; "12345 R" uses 5 and is not. With no digits strtoul leaves pEnd at the
        // start, so nUsed is 0.
        bool bRef = nUsed >= 1 && nUsed < 5 && nUsed + 2 <= nRead && acNext[nUsed] == ' ' && acNext[nUsed + 1] == 'R';
        Parsed r = parseText(strText);
        ASSERT_TRUE(r.bOk) << strText;
        ASSERT_EQ(bRef ? PD_KIND_REF : PD_KIND_INT, r.pObj->kind()) << strText;
        if (bRef) {
            ++nRefs;
            // strtoul turns "-1" into its largest value, and the low 32 bits, 0xFFFFFFFF, are the
            // generation expected here.
            EXPECT_EQ(uint32_t(nGen), static_cast<CPD_REF*>(r.pObj.get())->m_nGen) << strText;
            EXPECT_EQ(12u, static_cast<CPD_REF*>(r.pObj.get())->m_nNum) << strText;
        }
    }
    EXPECT_GT(nRefs, 100); // the draw makes references too, not just integers
}

TEST(ParserReferences, ContentModeHasNoReferences)
{
    Parsed r = parseText("12 0 R ", CPD_PARSER::MODE_CONTENT);
    ASSERT_TRUE(r.bOk);
    // Only the 12 is taken; the 0 and the R are left for later calls.
    EXPECT_EQ(PD_KIND_INT, r.pObj->kind());
}

TEST(ParserKeywords, ContentModeGivesAMarkerAfterTheWhiteByte)
{
    std::string strText = "Tj  (x)";
    Parsed r = parseText(strText, CPD_PARSER::MODE_CONTENT);
    ASSERT_TRUE(r.bOk);
    ASSERT_NE(nullptr, r.pObj);
    EXPECT_EQ(PD_KIND_KEYWORD, r.pObj->kind());
    // Only one white byte after the keyword is consumed, so the second space is still unread.
    // Other tokens skip all the white space that follows.
    EXPECT_EQ(3u, r.nPos);
    EXPECT_FALSE(parseText(strText).bOk); // file mode rejects bare keywords
}

TEST(ParserWords, TrueFalseNull)
{
    Parsed t = parseText("true ");
    ASSERT_TRUE(t.bOk);
    EXPECT_TRUE(getAs<CPD_BOOL>(t.pObj.get())->value());
    Parsed f = parseText("false ");
    ASSERT_TRUE(f.bOk);
    EXPECT_FALSE(getAs<CPD_BOOL>(f.pObj.get())->value());
    Parsed n = parseText("null ");
    EXPECT_TRUE(n.bOk);
    // A null succeeds without an object, so only bOk tells it from a failure.
    EXPECT_EQ(nullptr, n.pObj);
    EXPECT_FALSE(parseText("tru").bOk);
    EXPECT_FALSE(parseText("nul1").bOk);
}

TEST(ParserContainers, DictionaryWithNullValuesAndComments)
{
    Parsed r = parseText("<< /A 1 % comment\n /B null /C [ (x) /N ] /D << /E 2.5 >> >> rest");
    ASSERT_TRUE(r.bOk);
    CPD_DICT* pDict = getAs<CPD_DICT>(r.pObj.get());
    // A key with a null value still counts as an entry, and hasKey finds it although getKey gives
    // null.
    EXPECT_EQ(4u, pDict->entryCount());
    EXPECT_EQ(1, getInt(pDict->getKey("A")));
    EXPECT_TRUE(pDict->hasKey("B"));
    EXPECT_EQ(nullptr, pDict->getKey("B"));
    EXPECT_EQ(2u, getAs<CPD_ARRAY>(pDict->getKey("C"))->count());
    EXPECT_EQ(2.5, getNumber(getAs<CPD_DICT>(pDict->getKey("D"))->getKey("E")));
    // The position is after the space that follows the last >>, at the start of "rest".
    EXPECT_EQ(r.nPos, std::string("<< /A 1 % comment\n /B null /C [ (x) /N ] /D << /E 2.5 >> >> ").size());
}

TEST(ParserContainers, MalformedContainersFail)
{
    const char* cases[] = {
        "<< /A 1 ",        // unterminated
        "<< 1 2 >>",       // key is not a name
        "<< /A >",         // single '>'
        "[1 2 ",           // unterminated array
        "(unterminated",   // string
        "/Name",           // runs to the end
        "",                // nothing
        "   % only a comment",
    };
    for (const char* sz : cases)
        EXPECT_FALSE(parseText(sz).bOk) << sz;
}

// Arrays longer than the parser's batch of elements keep every element in
// order, nulls included; an array cut off or broken past a batch boundary
// fails and frees what it had (the sanitizer runs check the freeing).
TEST(ParserContainers, LongArraysKeepTheirElementsInOrder)
{
    // Besides 0 and 1000, the counts lie just below, at and just above multiples of 32, where a
    // slip between batches would lose or swap elements.
    for (int n : {0, 1, 31, 32, 33, 64, 65, 1000}) {
        std::string strText = "[";
        for (int i = 0; i < n; ++i)
            strText += i % 7 == 3 ? " null" : " " + std::to_string(i);
        Parsed r = parseText(strText + " ]");
        ASSERT_TRUE(r.bOk) << n;
        CPD_ARRAY* pArray = getAs<CPD_ARRAY>(r.pObj.get());
        ASSERT_EQ(uint32_t(n), pArray->count());
        for (int i = 0; i < n; ++i) {
            if (i % 7 == 3)
                EXPECT_EQ(nullptr, pArray->at(uint32_t(i))) << n << " " << i;
            else
                EXPECT_EQ(i, getInt(pArray->at(uint32_t(i)))) << n << " " << i;
        }
        // An empty array has no elements to free, so the broken variants are tried only when there
        // are some.
        if (n > 0) {
            EXPECT_FALSE(parseText(strText).bOk) << n;            // no ']'
            EXPECT_FALSE(parseText(strText + " >> ]").bOk) << n; // a broken element
        }
    }
}

// Once a literal string has run unclosed to the end, strings starting inside
// that run are judged without reading to the end again. Every position of
// texts with unbalanced, nested and escaped parens must parse exactly as a
// fresh parser parses it: same success, same object, same position after.
TEST(ParserStrings, StringsInsideAnUnclosedRunParseAsAlone)
{
    std::vector<std::string> texts = {
        "( a ( b ) c",
        "((x) (y \\) z) (w\\\\) ((",
        "1 0 obj << /A (unclosed ( inner ) and \\( more >> endobj 2 0 obj (ok) endobj (tail (",
        "(\\101\\12(\\7) (\\\r\n) ( ) ) ) (",
    };
    // A fixed pattern with 600 opening and 343 closing parens, so open ones pile up and the string
    // from position 0 never closes.
    std::string strLong = "(";
    for (int i = 0; i < 3000; ++i)
        strLong += i % 5 == 0 ? "(" : i % 7 == 0 ? ")" : i % 11 == 0 ? "\\" : "x";
    texts.push_back(strLong);
    for (const std::string& strText : texts) {
        // Serves every position of the text, so whatever it remembers from an unclosed string is
        // put to use at the later ones.
        CPD_PARSER shared(nullptr, new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size())), "memory");
        for (uint32_t nPos = 0; nPos < strText.size(); ++nPos) {
            if (strText[nPos] != '(')
                continue;
            Parsed alone;
            {
                // A new parser for each position has nothing remembered, so its result is the one
                // to match.
                CPD_PARSER fresh(nullptr, new CPD_MEMORY_SOURCE(strText.data(), uint32_t(strText.size())),
                                 "memory");
                fresh.seek(nPos);
                CPD_OBJ* pObj = nullptr;
                alone.bOk = fresh.parse(&pObj, nullptr);
                alone.pObj.reset(pObj);
                alone.nPos = fresh.tell();
            }
            shared.seek(nPos);
            CPD_OBJ* pObj = nullptr;
            bool bOk = shared.parse(&pObj, nullptr);
            std::unique_ptr<CPD_OBJ> pOwned(pObj);
            ASSERT_EQ(alone.bOk, bOk) << "at " << nPos << " of " << strText.substr(0, 60);
            // The position has to agree after a failure too, as a caller may go on reading from
            // there.
            EXPECT_EQ(alone.nPos, shared.tell()) << "at " << nPos;
            if (bOk && alone.pObj) {
                // A token that opens with a paren can only be a string here, so the cast in
                // bytesOf holds.
                EXPECT_EQ(bytesOf(alone.pObj.get()), bytesOf(pObj)) << "at " << nPos;
            }
        }
    }
}

TEST(ParserContainers, DeepNestingFailsCleanly)
{
    // The brackets balance, so depth is the only reason to fail. The parser has to give up by
    // itself before its recursion uses up the stack.
    std::string strDeep(100000, '[');
    EXPECT_FALSE(parseText(strDeep + std::string(100000, ']')).bOk);
    std::string strDicts;
    for (int i = 0; i < 5000; ++i)
        strDicts += "<</A ";
    EXPECT_FALSE(parseText(strDicts).bOk);
    // Real nesting depths still parse.
    std::string strOk = std::string(50, '[') + std::string(50, ']');
    EXPECT_TRUE(parseText(strOk).bOk);
}

TEST(ParserStreams, LengthPlacesThePositionAfterTheEndKeyword)
{
    std::string strText = "<< /Length 5 >>\nstream\nABCDE\nendstream\nnext";
    Parsed r = parseText(strText);
    ASSERT_TRUE(r.bOk);
    ASSERT_NE(nullptr, r.pObj);
    EXPECT_EQ(PD_KIND_STREAM, r.pObj->kind());
    // The five bytes of Length are passed over, then the keyword and the white space after it,
    // which leaves the position at "next".
    EXPECT_EQ(strText.find("next"), r.nPos);
}

TEST(ParserStreams, DataStartFollowsTheEndOfLineRule)
{
    // CR LF, a lone LF and a lone CR are skipped as one line end. Anything else is already data,
    // so nothing is skipped before the X.
    struct Case {
        const char* szEol;
        uint32_t nExtra;
    } cases[] = {{"\r\n", 2}, {"\n", 1}, {"\r", 1}, {"X", 0}};
    for (const Case& c : cases) {
        std::string strHead = std::string("<< /Length 1 >>stream") + c.szEol;
        // Length is 1 in every case. The X is that one byte itself, so only the other cases get a
        // Z.
        std::string strText = strHead + (c.nExtra ? "Z" : "") + "\nendstream\n";
        CPD_PARSER parser(nullptr, new CPD_MEMORY_SOURCE(strText.data(), static_cast<uint32_t>(strText.size())),
                          "memory");
        CPD_FILE_STREAM_FACTORY streams;
        parser.setStreamFactory(&streams);
        std::unique_ptr<CPD_OBJ> pObj(parser.parseObject(nullptr));
        ASSERT_EQ(PD_KIND_STREAM, pObj->kind()) << c.szEol;
        // The head is 21 bytes long, so the data starts at 23 after CR LF, at 22 after a single
        // byte and at 21 with the X.
        uint32_t nExpected = static_cast<uint32_t>(std::string("<< /Length 1 >>stream").size()) + c.nExtra;
        EXPECT_EQ(nExpected, static_cast<CPD_STREAM*>(pObj.get())->m_nOffset) << c.szEol;
        EXPECT_EQ(1u, static_cast<CPD_STREAM*>(pObj.get())->m_nLength) << c.szEol;
    }
}

TEST(ParserStreams, MissingOrUnresolvableLengthFails)
{
    // An endstream keyword is there to be found, yet the parser does not use it to make up for a
    // missing Length.
    EXPECT_FALSE(parseText("<< /Type /X >>\nstream\nABCDE\nendstream\n").bOk);
    EXPECT_FALSE(parseText("<< /Length /Five >>\nstream\nABCDE\nendstream\n").bOk);
    // No document to resolve the reference with.
    EXPECT_FALSE(parseText("<< /Length 9 0 R >>\nstream\nABCDE\nendstream\n").bOk);
}

TEST(ParserStreams, DictionaryWithoutStreamKeywordStaysADictionary)
{
    Parsed r = parseText("<< /Length 5 >>\nstreak");
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(PD_KIND_DICT, r.pObj->kind());
    // The dictionary takes 15 bytes and the line break one, so the position is back at the "s" of
    // the word that turned out not to be the keyword.
    EXPECT_EQ(16u, r.nPos);
}

TEST(ParserWhite, CommentsAndHighBytesAreSkipped)
{
    // One comment ends at a CR and the other at an LF; the two high bytes after them count as
    // white space.
    Parsed r = parseText("%c1\r%c2\n\xA0\x80 42 ");
    ASSERT_TRUE(r.bOk);
    EXPECT_EQ(42, getInt(r.pObj.get()));
}

} // namespace
