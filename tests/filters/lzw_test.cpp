// The LZW decoder against the example of the format's standard and an encoder
// written here.
#include "filters/filter_test_util.h"
#include "filters/pd_decode_budget.h"
#include "filters/pd_filter.h"
#include "filters/pd_lzw_decoder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Checks CPD_LZW_DECODER on streams built in memory. CodeWriter packs codes into bytes, high bit
// first; lzwEncode and lzwZeros choose the codes and their widths, and the tests compare the
// decoded result with the input. Encoder and decoder must change the width at the same code, since
// nothing in the stream announces it. Other tests cut a stream short, feed random bytes, or set a
// budget far below what the stream expands to.
class CodeWriter {
public:
    void code(uint32_t v, int nBits)
    {
        for (int i = nBits - 1; i >= 0; --i) {
            // m_nBit is the next free bit of the last byte; 0 means that byte is full or there is
            // none yet. After one 9-bit code it is 1, so the next code starts at mask 0x40.
            if (m_nBit == 0)
                m_out.push_back(0);
            if ((v >> i) & 1)
                m_out.back() |= uint8_t(0x80 >> m_nBit);
            m_nBit = (m_nBit + 1) & 7;
        }
    }
    Bytes take() { return m_out; }

private:
    Bytes m_out;
    int m_nBit = 0;
};

enum FullMode { CLEAR_WHEN_FULL, FREEZE_WHEN_FULL };

// An encoder with the code width growing one code early.
Bytes lzwEncode(const Bytes& data, bool bLeadingClear, FullMode nFull)
{
    CodeWriter w;
    std::map<std::string, uint32_t> table;
    uint32_t nNext = 258;
    int nWidth = 9;
    auto reset = [&] {
        table.clear();
        for (int i = 0; i < 256; ++i)
            table[std::string(1, char(i))] = uint32_t(i);
        nNext = 258;
        nWidth = 9;
    };
    reset();
    if (bLeadingClear)
        w.code(256, 9);
    std::string cur;
    for (uint8_t b : data) {
        std::string ext = cur + char(b);
        if (table.count(ext)) {
            cur = ext;
            continue;
        }
        w.code(table[cur], nWidth);
        // nNext is the code to be given next. Giving out 511 makes it 512, so the following code
        // is written with 10 bits; at 12 bits the width stays, as the table ends at 4095.
        if (nNext < 4096) {
            table[ext] = nNext++;
            if (nNext == (1u << nWidth) && nWidth < 12)
                nWidth++;
        }
        // The clear code still goes out in 12 bits, so the reset has to come after it. The byte b
        // left over starts the first string of the new table.
        if (nNext == 4096 && nFull == CLEAR_WHEN_FULL) {
            w.code(256, nWidth);
            reset();
        }
        cur = std::string(1, char(b));
    }
    if (!cur.empty())
        w.code(table[cur], nWidth);
    w.code(257, nWidth);
    return w.take();
}

// What lzwEncode (frozen when full) gives for nBytes zeros, without holding
// them: the code of each zero run one longer than the last, then the longest
// run over and over, a little more than 12 bits per 3,800 bytes.
Bytes lzwZeros(uint64_t nBytes)
{
    CodeWriter w;
    w.code(256, 9);
    uint32_t nNext = 258, nRun = 1;
    int nWidth = 9;
    while (nBytes > 0) {
        // A run of k zeros has code 256 + k, except that a single zero is the literal 0. The run
        // stops growing when nNext is 4096: nRun is then 3839 and its code 4095.
        uint32_t nTake = nBytes < nRun ? uint32_t(nBytes) : nRun;
        w.code(nTake == 1 ? 0 : 256 + nTake, nWidth);
        nBytes -= nTake;
        if (nNext < 4096 && nTake == nRun) {
            ++nNext;
            ++nRun;
            if (nNext == (1u << nWidth) && nWidth < 12)
                nWidth++;
        }
    }
    w.code(257, nWidth);
    return w.take();
}

Bytes lzwDecode(const Bytes& input)
{
    return decodeBytewise(new CPD_LZW_DECODER(PD_LZW_PARAMS()), input);
}

// The first 258 arrives before its entry is complete: the decoder must build it from the last
// string, 45, and that string's own first byte, giving 45 45. The second 258 then makes 259 stand
// for three 45s.
TEST(LzwDecoder, StandardExample)
{
    CodeWriter w;
    for (uint32_t c : {256, 45, 258, 258, 65, 259, 66, 257})
        w.code(c, 9);
    Bytes expected{45, 45, 45, 45, 45, 65, 45, 45, 45, 66};
    EXPECT_EQ(expected, lzwDecode(w.take()));
}

Bytes sampleText(size_t n, uint32_t nSeed)
{
    std::mt19937 rng(nSeed);
    Bytes out;
    while (out.size() < n) {
        int nKind = rng() % 4;
        if (nKind == 0)
            out.insert(out.end(), 1 + rng() % 300, uint8_t('a' + rng() % 3));
        else
            for (int i = 0; i < 20; ++i)
                out.push_back(uint8_t(rng() % (nKind == 1 ? 256 : 16)));
    }
    out.resize(n);
    return out;
}

// In the stream of equal bytes each code but the first and the last names the entry the decoder is
// only about to add.
TEST(LzwDecoder, RoundTrips)
{
    Bytes runs(200000, 'a');
    Bytes text = sampleText(300000, 5);
    for (const Bytes* pData : std::initializer_list<const Bytes*>{&runs, &text}) {
        for (bool bClear : {true, false}) {
            for (FullMode nFull : {CLEAR_WHEN_FULL, FREEZE_WHEN_FULL}) {
                Bytes z = lzwEncode(*pData, bClear, nFull);
                EXPECT_EQ(*pData, lzwDecode(z)) << bClear << nFull;
                EXPECT_EQ(*pData, decodeBlockwise(new CPD_LZW_DECODER(PD_LZW_PARAMS()), z))
                    << bClear << nFull;
            }
        }
    }
}

TEST(LzwDecoder, WidthGrowsAtCode511)
{
    // 254 distinct pairs make the codes 258..511; the code after them is the
    // first one read with 10 bits.
    Bytes data;
    for (int i = 0; i < 260; ++i) {
        data.push_back(uint8_t(i));
        data.push_back(uint8_t(i * 7 + 1));
    }
    Bytes z = lzwEncode(data, true, CLEAR_WHEN_FULL);
    EXPECT_EQ(data, lzwDecode(z));
}

TEST(LzwDecoder, TruncatedDataGivesAPrefix)
{
    Bytes data = sampleText(50000, 9);
    Bytes z = lzwEncode(data, true, CLEAR_WHEN_FULL);
    // One byte holds no whole 9-bit code and two hold only the clear code, so output is demanded
    // of the longer cuts alone.
    for (size_t nCut : {size_t(0), size_t(1), size_t(2), z.size() / 2, z.size() - 1}) {
        Bytes cut(z.begin(), z.begin() + nCut);
        Bytes got = lzwDecode(cut);
        ASSERT_LE(got.size(), data.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << nCut;
        if (nCut > 2) {
            EXPECT_GT(got.size(), nCut) << nCut;
        }
    }
}

TEST(LzwDecoder, EndCodeStopsReading)
{
    CodeWriter w;
    for (uint32_t c : {256u, uint32_t('h'), uint32_t('i'), 257u, uint32_t('x'), uint32_t('y')})
        w.code(c, 9);
    // The six codes take 54 bits, or 7 bytes; the end code finishes at bit 36, inside the fifth
    // byte.
    size_t nConsumed = 0;
    Bytes z = w.take();
    EXPECT_EQ(bytesOf("hi"), decodeBytewise(new CPD_LZW_DECODER(PD_LZW_PARAMS()), z, &nConsumed));
    EXPECT_LE(nConsumed, 5u); // four 9-bit codes
}

TEST(LzwDecoder, GarbageNeverCrashes)
{
    std::mt19937 rng(17);
    for (int i = 0; i < 200; ++i) {
        Bytes junk(1 + rng() % 3000);
        for (auto& b : junk)
            b = uint8_t(rng());
        Bytes a = lzwDecode(junk);
        Bytes b = decodeBlockwise(new CPD_LZW_DECODER(PD_LZW_PARAMS()), junk);
        EXPECT_EQ(a, b);
    }
}

} // namespace

TEST(LzwDecoder, ZeroRunsAsTheEncoderWritesThem)
{
    EXPECT_EQ(lzwEncode(Bytes(20000, 0), true, FREEZE_WHEN_FULL), lzwZeros(20000));
    EXPECT_EQ(Bytes(20000, 0), lzwDecode(lzwZeros(20000)));
}

TEST(LzwDecoder, BombEndsWhereTheDecodeBudgetDoes)
{
    // 850 KB that decode to two gigabytes of zeros.
    Bytes bomb = lzwZeros(2ull << 30);
    ASSERT_LT(bomb.size(), 1u << 20);
    PD_FILTER_LIST list;
    list.add(new CPD_LZW_FILTER);
    // 16 MiB is 1/128 of the full output. list and budget are declared before pChain, so they are
    // destroyed after it.
    PD_DECODE_BUDGET budget{16u << 20};
    std::unique_ptr<CPD_READER> pChain =
        stackDecoders(&list, std::unique_ptr<CPD_READER>(new MemReader(bomb)), &budget);
    uint8_t abBuf[65536];
    uint64_t nTotal = 0;
    size_t n;
    while ((n = pChain->readBlock(abBuf, sizeof abBuf)) > 0)
        nTotal += n;
    EXPECT_EQ(uint64_t(16u << 20), nTotal);
    EXPECT_TRUE(budget.bSpent);
}
