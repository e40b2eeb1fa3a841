// Decoding chains that draw on a budget: the data ends where the budget does,
// every link of a chain counts, and chains on one budget share it.
#include "filters/filter_test_util.h"
#include "filters/pd_decode_budget.h"
#include "filters/pd_filter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "pd_deflate.h"

namespace {

enum Kind { HEX, FLATE };

// A chain of the filters (in decoding order) over the bytes, on the budget.
std::unique_ptr<CPD_READER> chainOver(const std::string& strData, const std::vector<Kind>& kinds,
                                      PD_DECODE_BUDGET* pBudget)
{
    PD_FILTER_LIST list;
    for (Kind k : kinds)
        list.add(k == HEX ? static_cast<CPD_FILTER*>(new CPD_HEX_FILTER) : new CPD_FLATE_FILTER);
    return stackDecoders(&list, std::unique_ptr<CPD_READER>(new MemReader(bytesOf(strData))), pBudget);
}

// Everything the chain gives, through its block path when bBlocks, else byte
// by byte.
std::string readAll(CPD_READER* pReader, bool bBlocks)
{
    std::string strOut;
    if (bBlocks) {
        uint8_t abBuf[3000];
        size_t n;
        while ((n = pReader->readBlock(abBuf, sizeof abBuf)) > 0)
            strOut.append(reinterpret_cast<char*>(abBuf), n);
    } else {
        int c;
        while ((c = pReader->readByte()) >= 0)
            strOut.push_back(char(c));
    }
    return strOut;
}

} // namespace

TEST(DecodeBudget, WithinTheBudgetTheDataIsUnchanged)
{
    const std::string strText = "BT /F1 12 Tf 72 720 Td (Hello) Tj ET\n";
    std::string strHex;
    for (unsigned char c : strText) {
        const char* szDigits = "0123456789ABCDEF";
        strHex += szDigits[c >> 4];
        strHex += szDigits[c & 15];
        strHex += ' ';
    }
    struct {
        const char* szName;
        std::string strData;
        std::vector<Kind> kinds;
        uint64_t nCounted; // what every link together counts
    } cases[] = {
        {"no filter", strText, {}, strText.size()},
        {"Flate", deflated(strText), {FLATE}, strText.size()},
        {"Flate then ASCIIHex", deflated(strHex + ">"), {FLATE, HEX}, strHex.size() + 1 + strText.size()},
    };
    for (const auto& c : cases) {
        for (bool bBlocks : {false, true}) {
            SCOPED_TRACE(std::string(c.szName) + (bBlocks ? ", blocks" : ", bytes"));
            PD_DECODE_BUDGET budget{1000};
            std::unique_ptr<CPD_READER> pChain = chainOver(c.strData, c.kinds, &budget);
            EXPECT_EQ(strText, readAll(pChain.get(), bBlocks));
            EXPECT_FALSE(budget.bSpent);
            EXPECT_EQ(1000 - c.nCounted, budget.nLeft);
        }
    }
}

TEST(DecodeBudget, BombsEndWhereTheBudgetDoes)
{
    const uint64_t nBudget = 8u << 20;
    // A gigabyte of white space in three nested Flate layers, 7 KB of them.
    const std::string strBomb = deflated(deflated(deflatedZeros(1ull << 30, "(A)", "(B)")));
    ASSERT_LT(strBomb.size(), 16000u);
    // 64 MB of zeros that ASCIIHex drops as white space: nothing comes out,
    // yet the layer below works through all of them.
    const std::string strDropped = deflated(deflatedZeros(64u << 20));
    struct {
        const char* szName;
        const std::string& strData;
        std::vector<Kind> kinds;
        size_t nMinOut, nMaxOut;
    } cases[] = {
        {"three nested Flate layers", strBomb, {FLATE, FLATE, FLATE}, nBudget / 2, nBudget},
        {"white space dropped by an outer layer", strDropped, {FLATE, FLATE, HEX}, 0, 0},
    };
    for (const auto& c : cases) {
        for (bool bBlocks : {false, true}) {
            SCOPED_TRACE(std::string(c.szName) + (bBlocks ? ", blocks" : ", bytes"));
            PD_DECODE_BUDGET budget{nBudget};
            std::unique_ptr<CPD_READER> pChain = chainOver(c.strData, c.kinds, &budget);
            std::string strOut = readAll(pChain.get(), bBlocks);
            EXPECT_GE(strOut.size(), c.nMinOut);
            EXPECT_LE(strOut.size(), c.nMaxOut);
            EXPECT_EQ(std::string::npos, strOut.find("(B)"));
            EXPECT_TRUE(budget.bSpent);
            EXPECT_EQ(0u, budget.nLeft);
            EXPECT_EQ(-1, pChain->readByte()) << "an ended chain stays ended";
        }
    }
}

TEST(DecodeBudget, ChainsOnOneBudgetShareIt)
{
    const std::string strData = deflated(std::string(3000, 'x'));
    PD_DECODE_BUDGET budget{5000};
    std::unique_ptr<CPD_READER> pFirst = chainOver(strData, {FLATE}, &budget);
    EXPECT_EQ(3000u, readAll(pFirst.get(), true).size());
    EXPECT_FALSE(budget.bSpent);
    std::unique_ptr<CPD_READER> pSecond = chainOver(strData, {FLATE}, &budget);
    EXPECT_EQ(2000u, readAll(pSecond.get(), false).size());
    EXPECT_TRUE(budget.bSpent);
    std::unique_ptr<CPD_READER> pThird = chainOver(strData, {FLATE}, &budget);
    EXPECT_EQ(0u, readAll(pThird.get(), true).size());
}

TEST(DecodeBudget, TheZeroBombHelperIsAValidZlibStream)
{
    // The fixture must be what zlib itself would accept, checksum included.
    std::string strBomb = deflatedZeros(100000, "head", "tail");
    std::string strOut(100008, '\0');
    uLongf nOut = strOut.size();
    ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&strOut[0]), &nOut,
                               reinterpret_cast<const Bytef*>(strBomb.data()), strBomb.size()));
    EXPECT_EQ("head" + std::string(100000, '\0') + "tail", strOut);
}
