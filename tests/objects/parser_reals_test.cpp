// Real numbers convert exactly as the C library's atof would, bit for bit,
// whichever way the parser takes to get there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filters/pd_stream.h"
#include "objects/pd_parser.h"

namespace {

// The real the parser makes of strToken in content mode; false when it makes none.
bool parseReal(const std::string& strToken, double* pValue)
{
    // The space ends the token; a number that runs to the end of the data fails to parse.
    std::string strText = strToken + " ";
    CPD_PARSER parser(nullptr, new CPD_MEMORY_SOURCE(strText.data(), static_cast<uint32_t>(strText.size())),
                      "memory");
    parser.setMode(CPD_PARSER::MODE_CONTENT);
    CPD_OBJ* pObj = nullptr;
    bool bOk = parser.parse(&pObj, nullptr);
    // Takes the object over before the kind is checked, so one that is not a real is freed on the
    // false return too.
    std::unique_ptr<CPD_OBJ> owner(pObj);
    if (!bOk || !pObj || pObj->kind() != PD_KIND_REAL)
        return false;
    *pValue = static_cast<CPD_REAL*>(pObj)->value();
    return true;
}

void expectSameAsAtof(const std::string& strToken)
{
    double dValue = 0;
    // A failure here leaves only this helper, so the calling loop goes on with its next token.
    ASSERT_TRUE(parseReal(strToken, &dValue)) << strToken;
    double dExpected = std::atof(strToken.c_str());
    // Compares the bytes because == takes -0.0 and 0.0 for equal, and the sign of zero has to
    // match too.
    EXPECT_EQ(0, std::memcmp(&dValue, &dExpected, sizeof(double)))
        << strToken << ": " << dValue << " against " << dExpected;
}

// A random sign ('-', '+' or none) followed by 1 to nMaxDigits digits.
std::string randomSignedDigits(std::mt19937& rng, int nMaxDigits)
{
    std::string strToken;
    // 0 gives no sign, 1 a minus and 2 a plus.
    int nSign = int(rng() % 3);
    if (nSign)
        strToken += nSign == 1 ? '-' : '+';
    int nDigits = 1 + int(rng() % nMaxDigits);
    for (int d = 0; d < nDigits; ++d)
        strToken += char('0' + rng() % 10);
    return strToken;
}

} // namespace

TEST(ParserReals, EdgeTokensMatchAtof)
{
    // "-." has no digits, so atof converts nothing and returns plain 0.0, while "-0." gives -0.0.
    // The long tokens have more digits than a double can hold.
    for (const char* sz : {"-.", "+.", ".", "-0.0", "0.", "-0.", "1.5", "-32767.99999", "0.1", "-0.3", "+12.",
                           "00000000000000000000012.5", "0.0000000000000000000000001", "1234.56789012345678901234",
                           "3.0000000000000000000001", "0.30000000000000004", "9999.999999999999999"})
        expectSameAsAtof(sz);
}

TEST(ParserReals, RandomTokensMatchAtof)
{
    // A fixed seed draws the same tokens on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        std::string strToken = randomSignedDigits(rng, 24);
        size_t nFirstDigit = strToken[0] == '-' || strToken[0] == '+' ? 1 : 0;
        size_t nDigits = strToken.size() - nFirstDigit;
        // The point may fall anywhere from before the first digit to after the last. The cap then
        // leaves at most 9999 in front: "+123456" with 5 drawn becomes "+1234.56".
        size_t nDot = size_t(rng() % (nDigits + 1));
        // Keep the integer part below the parser's real limit of 32768.
        strToken.insert(nFirstDigit + std::min<size_t>(nDot, 4), 1, '.');
        expectSameAsAtof(strToken);
    }
}

// Integers convert as atoi would, overflow included.
TEST(ParserIntegers, TokensMatchAtoi)
{
    // Covers both edges of 32 bits, values past 64 bits, leading zeros and a lone sign, which
    // reads as the integer 0.
    std::vector<std::string> tokens = {"0", "-0", "+0", "7", "-7", "+7", "2147483647", "2147483648", "-2147483648",
                                       "-2147483649", "4294967297", "999999999999999999", "9999999999999999999",
                                       "-99999999999999999999", "0000000000000000000000042", "-"};
    std::mt19937 rng(777);
    for (int i = 0; i < 5000; ++i)
        tokens.push_back(randomSignedDigits(rng, 22));
    for (const std::string& strToken : tokens) {
        std::string strText = strToken + " ";
        CPD_PARSER parser(nullptr, new CPD_MEMORY_SOURCE(strText.data(), static_cast<uint32_t>(strText.size())),
                          "memory");
        parser.setMode(CPD_PARSER::MODE_CONTENT);
        CPD_OBJ* pObj = nullptr;
        ASSERT_TRUE(parser.parse(&pObj, nullptr)) << strToken;
        std::unique_ptr<CPD_OBJ> owner(pObj);
        ASSERT_TRUE(pObj && pObj->kind() == PD_KIND_INT) << strToken;
        // The expected value comes from the C library at run time, so tokens too large for an int
        // are compared with what that library returns.
        EXPECT_EQ(static_cast<int32_t>(std::atoi(strToken.c_str())), static_cast<CPD_INT*>(pObj)->m_nValue)
            << strToken;
    }
}
