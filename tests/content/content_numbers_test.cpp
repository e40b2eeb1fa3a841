// Numbers, hex strings and literal strings read in place from the bytes a content stream's
// window holds give what the byte-by-byte path gives: the same objects, values
// bit for bit, the same failures and the same positions after them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filters/pd_content_source.h"
#include "content_test_util.h"
#include "objects/pd_parser.h"

namespace {

struct Step {
    bool bOk = false;
    int nKind = -1;
    double dValue = 0.0;
    int32_t nInt = 0;
    std::string strBytes; // of a string
    uint32_t nPos = 0;
};

// Every token of the source in content mode; a failed token is passed by one byte.
std::vector<Step> parseAll(PD_BYTE_SOURCE* pSource, uint32_t nSize)
{
    CPD_PARSER parser(nullptr, pSource, "numbers");
    parser.setMode(CPD_PARSER::MODE_CONTENT);
    std::vector<Step> steps;
    while (parser.tell() < nSize) {
        uint32_t nStart = parser.tell();
        CPD_OBJ* pObj = nullptr;
        Step s;
        s.bOk = parser.parse(&pObj, nullptr);
        std::unique_ptr<CPD_OBJ> owner(pObj);
        if (pObj) {
            s.nKind = pObj->kind();
            if (s.nKind == PD_KIND_REAL)
                s.dValue = static_cast<CPD_REAL*>(pObj)->value();
            if (s.nKind == PD_KIND_INT)
                s.nInt = static_cast<CPD_INT*>(pObj)->m_nValue;
            if (s.nKind == PD_KIND_STRING) {
                const CPD_STRING* pString = static_cast<CPD_STRING*>(pObj);
                s.strBytes.assign(pString->text(), pString->length());
            }
        }
        s.nPos = parser.tell();
        steps.push_back(s);
        if (!s.bOk || parser.tell() <= nStart)
            parser.seek(nStart + 1);
    }
    return steps;
}

// A number-like token: signs, digits and dots in the shapes content streams
// have and in broken ones.
std::string randomToken(std::mt19937& rng)
{
    std::string s;
    switch (rng() % 6) {
    case 0: s += '-'; break;
    case 1: s += '+'; break;
    default: break;
    }
    int nDigits = int(rng() % 9);
    if (rng() % 20 == 0)
        nDigits = 15 + int(rng() % 12); // past the mantissa limit
    int nDot = rng() % 3 == 0 ? -1 : int(rng() % (nDigits + 1));
    for (int i = 0; i <= nDigits; ++i) {
        if (i == nDot)
            s += '.';
        if (i < nDigits)
            s += char('0' + rng() % 10);
    }
    switch (rng() % 25) {
    case 0: s += '.'; break;  // a second dot, or a dot after the digits
    case 1: s += '-'; break;  // a sign inside
    case 2: s += "99999"; break;
    default: break;
    }
    return s;
}

// A hex string as content streams have it, and broken ones: blanks inside,
// odd digit counts, other white space, comments, bad digits, long strings,
// no closing bracket.
std::string randomHexString(std::mt19937& rng)
{
    static const char DIGITS[] = "0123456789abcdefABCDEF";
    static const std::string BLANKS[] = {" ", "\t", "\n", "\r", "\f", std::string(1, '\0'), "%x\n"};
    std::string s = "<";
    int nDigits = int(rng() % 12);
    if (rng() % 15 == 0)
        nDigits = 500 + int(rng() % 30); // about the in-place buffer's size
    for (int i = 0; i < nDigits; ++i) {
        s += DIGITS[rng() % 22];
        if (rng() % 30 == 0)
            s += BLANKS[rng() % 4];
        else if (rng() % 200 == 0)
            s += BLANKS[4 + rng() % 3];
        else if (rng() % 300 == 0)
            s += "g";
    }
    if (rng() % 40 != 0)
        s += ">";
    return s;
}

// A literal string: plain bytes mostly, with escapes, nested parentheses,
// line ends and, now and then, no closing parenthesis.
std::string randomLiteralString(std::mt19937& rng)
{
    static const char* const PIECES[] = {"\\)", "\\(", "\\\\", "\\n", "\\053", "\\7", "(a)", "(", "\r\n",
                                         "\\\r\n", "%", "<>", "\0"};
    std::string s = "(";
    int nBytes = int(rng() % 16);
    if (rng() % 20 == 0)
        nBytes = 300 + int(rng() % 300);
    for (int i = 0; i < nBytes; ++i) {
        if (rng() % 25 == 0)
            s += PIECES[rng() % (sizeof(PIECES) / sizeof(PIECES[0]))];
        else
            s += "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?-"[rng() % 70];
    }
    if (rng() % 40 != 0)
        s += ")";
    return s;
}

// The tokens of content read through a content stream's window and byte by
// byte from memory, which must agree token by token: success, kind, value bit
// for bit, string bytes and position after. Returns the windowed tokens.
std::vector<Step> sameBothWays(const std::string& content)
{
    PD_TEST_DOC doc("/Contents 10 0 R", {{"", content}});
    EXPECT_EQ(0, doc.read());
    uint32_t nSize = static_cast<uint32_t>(content.size());
    std::vector<Step> windowed = parseAll(new CPD_CONTENT_SOURCE(doc.object(10)), nSize);
    std::vector<Step> plain = parseAll(new CPD_MEMORY_SOURCE(content.data(), nSize), nSize);
    EXPECT_EQ(plain.size(), windowed.size());
    for (size_t i = 0; i < plain.size() && i < windowed.size(); ++i) {
        const Step& a = plain[i];
        const Step& b = windowed[i];
        bool bSame = a.bOk == b.bOk && a.nKind == b.nKind && std::memcmp(&a.dValue, &b.dValue, sizeof(double)) == 0 &&
                     a.nInt == b.nInt && a.strBytes == b.strBytes && a.nPos == b.nPos;
        if (!bSame) {
            ADD_FAILURE() << "token " << i << ": ok " << a.bOk << "/" << b.bOk << " kind " << a.nKind << "/"
                          << b.nKind << " value " << a.dValue << "/" << b.dValue << " int " << a.nInt << "/" << b.nInt
                          << " position " << a.nPos << "/" << b.nPos;
            break;
        }
    }
    return windowed;
}

size_t countKind(const std::vector<Step>& steps, int nKind)
{
    size_t n = 0;
    for (const Step& s : steps)
        n += s.nKind == nKind;
    return n;
}

// About 60 KB of tokens from makeToken, each followed by one of the
// separators, drawn with the seed; then strLast.
template <size_t N>
std::string randomContent(uint32_t nSeed, std::string (*makeToken)(std::mt19937&), const char* const (&separators)[N],
                          const char* strLast)
{
    std::mt19937 rng(nSeed);
    std::string content;
    while (content.size() < 60000) {
        content += makeToken(rng);
        content += separators[rng() % N];
    }
    return content + strLast;
}

} // namespace

TEST(ContentNumbers, InPlaceLiteralStringsMatchTheByteByBytePath)
{
    const char* const separators[] = {" ", "", "\n", "] TJ [", " Tj\n", "-250 "};
    std::string content = randomContent(97531, randomLiteralString, separators, "(A)");
    EXPECT_GT(countKind(sameBothWays(content), PD_KIND_STRING), 400u);
}

TEST(ContentNumbers, InPlaceHexStringsMatchTheByteByBytePath)
{
    const char* const separators[] = {" ", "", "\n", "] TJ [", " Tj\n", "1 "};
    std::string content = randomContent(1357, randomHexString, separators, "<41>");
    EXPECT_GT(countKind(sameBothWays(content), PD_KIND_STRING), 500u);
}

TEST(ContentNumbers, InPlaceNumbersMatchTheByteByBytePath)
{
    const char* const separators[] = {" ", " ", " ", "\n", "\r\n", "\t", "  ", "/N ", "[", "]", "(s)", "%c\n", "x ", "<AB>"};
    // The last token ends before the data does.
    std::string content = randomContent(2468, randomToken, separators, "1 ");
    std::vector<Step> steps = sameBothWays(content);
    EXPECT_GT(countKind(steps, PD_KIND_REAL) + countKind(steps, PD_KIND_INT), 5000u); // the draw is mostly numbers
}

// Numbers inside arrays are taken in place too, but not past the nesting
// limit: an array nested one level too deep fails as it does byte by byte.
TEST(ContentNumbers, InPlaceNumbersKeepTheNestingLimit)
{
    const int nLimit = CPD_PARSER::MAX_NESTING;
    std::string content = std::string(nLimit + 1, '[') + "1" + std::string(nLimit + 1, ']') + " " +
                          std::string(nLimit, '[') + "2" + std::string(nLimit, ']') + " ";
    std::vector<Step> steps = sameBothWays(content);
    ASSERT_FALSE(steps.empty());
    EXPECT_FALSE(steps[0].bOk);
    bool bDeepest = false; // the array at the limit parses
    for (const Step& step : steps)
        bDeepest = bDeepest || (step.bOk && step.nKind == PD_KIND_ARRAY && step.nPos == content.size());
    EXPECT_TRUE(bDeepest);
}
