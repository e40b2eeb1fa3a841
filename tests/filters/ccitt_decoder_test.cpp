// The CCITT and DCT stream decoders in a reader chain.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "filters/fax_fixture.h"
#include "filters/pd_ccitt_decoder.h"
#include "velmor/velmor.h"

namespace {

// The bottom of a test chain: bytes from memory.
class MemoryReader : public CPD_READER {
public:
    explicit MemoryReader(std::vector<uint8_t> data) : m_data(std::move(data)), m_nPos(0) {}
    // The position stays put at the end, so further calls keep returning -1.
    int readByte() override { return m_nPos < m_data.size() ? m_data[m_nPos++] : -1; }

private:
    std::vector<uint8_t> m_data;
    size_t m_nPos;
};

// An unknown name throws, so a misspelt coding fails the test instead of running with some other
// one.
const FaxCoding& coding(const char* szName)
{
    for (const FaxCoding& c : faxCodings())
        if (std::string(c.szName) == szName)
            return c;
    throw std::runtime_error(szName);
}

// The row limit, end-of-block flag and damaged-row allowance keep their defaults; tests that need
// others change the result.
PD_CCITT_PARAMS ccittParams(const FaxCoding& c, int32_t nColumns, bool bBlackIs1)
{
    PD_CCITT_PARAMS p;
    p.nK = c.nK;
    p.bEndOfLine = c.bEndOfLine;
    p.bEncodedByteAlign = c.bByteAlign;
    p.nColumns = nColumns;
    p.bBlackIs1 = bBlackIs1;
    return p;
}

// The decoder owns the reader and the reader owns the bytes, so the returned pointer is all a test
// has to keep alive.
std::unique_ptr<CPD_CCITT_DECODER> chain(const PD_CCITT_PARAMS& p, std::vector<uint8_t> data)
{
    std::unique_ptr<CPD_CCITT_DECODER> d(new CPD_CCITT_DECODER(p));
    d->m_pSource.reset(new MemoryReader(std::move(data)));
    return d;
}

std::vector<uint8_t> readAll(CPD_READER* pReader)
{
    std::vector<uint8_t> out;
    for (int c = pReader->readByte(); c >= 0; c = pReader->readByte())
        out.push_back(static_cast<uint8_t>(c));
    return out;
}

TEST(CcittDecoder, DefaultsMatchTheFilter)
{
    PD_CCITT_PARAMS p;
    EXPECT_EQ(p.nK, 0);
    EXPECT_FALSE(p.bEndOfLine);
    EXPECT_FALSE(p.bEncodedByteAlign);
    EXPECT_EQ(p.nColumns, 1728);
    EXPECT_EQ(p.nRows, 0);
    EXPECT_TRUE(p.bEndOfBlock);
    EXPECT_FALSE(p.bBlackIs1);
    EXPECT_EQ(p.nDamagedRowsBeforeError, 0);
    EXPECT_EQ(PD_DCT_PARAMS().nColorTransform, 1);
}

TEST(CcittDecoder, RowsComeOutAsTheImageBothWaysRound)
{
    // The widths cover whole bytes (1728) and rows with padding: 100 columns take 13 bytes with 4
    // spare bits, 13 columns take 2 bytes with 3.
    for (int32_t nColumns : {1728, 100, 13}) {
        for (const char* szName : {"G4", "G3_2D", "MH_ByteAligned"}) {
            SCOPED_TRACE(std::string(szName) + " " + std::to_string(nColumns));
            FaxBitmap bmp = makeMixedBitmap(nColumns, 40, 5 + static_cast<uint32_t>(nColumns));
            std::vector<uint8_t> data = encodeWithTiff(bmp, coding(szName));

            auto d = chain(ccittParams(coding(szName), nColumns, true), data);
            EXPECT_EQ(readAll(d.get()), bmp.bytes);

            // Whole bytes are flipped, so the padding bits at the end of a row are expected to
            // invert along with the pixels.
            std::vector<uint8_t> inverted(bmp.bytes);
            for (uint8_t& b : inverted)
                b = static_cast<uint8_t>(~b);
            d = chain(ccittParams(coding(szName), nColumns, false), data);
            EXPECT_EQ(readAll(d.get()), inverted);
        }
    }
}

TEST(CcittDecoder, WhiteRowsComeOutAsFFByDefault)
{
    FaxBitmap bmp;
    bmp.nWidth = 1728;
    bmp.nHeight = 3;
    // A row of 1728 columns is 216 bytes, and a zero bit in the bitmap is white.
    bmp.bytes.assign(3 * 216, 0);
    auto d = chain(ccittParams(coding("G4"), 1728, false), encodeWithTiff(bmp, coding("G4")));
    EXPECT_EQ(readAll(d.get()), std::vector<uint8_t>(3 * 216, 0xFF));
}

TEST(CcittDecoder, RowLimitStopsEarly)
{
    FaxBitmap bmp = makeMixedBitmap(100, 30, 3);
    PD_CCITT_PARAMS p = ccittParams(coding("G4"), 100, true);
    p.nRows = 10;
    auto d = chain(p, encodeWithTiff(bmp, coding("G4")));
    std::vector<uint8_t> got = readAll(d.get());
    // 100 columns round up to 13 bytes, so ten rows are 130 bytes; the other 20 coded rows must
    // stay unread.
    EXPECT_EQ(got, std::vector<uint8_t>(bmp.bytes.begin(), bmp.bytes.begin() + 10 * 13));
    EXPECT_EQ(d->readByte(), -1);
}

TEST(CcittDecoder, BlockReadsGiveTheSameBytes)
{
    FaxBitmap bmp = makeMixedBitmap(100, 30, 4);
    std::vector<uint8_t> data = encodeWithTiff(bmp, coding("G3_1D"));
    auto d = chain(ccittParams(coding("G3_1D"), 100, false), data);
    std::vector<uint8_t> want = readAll(d.get());
    ASSERT_EQ(want.size(), 30u * 13);
    // Sizes 1 and 5 split rows, 13 matches a row, and 64 and 1000 span several.
    for (size_t nChunk : {1, 5, 13, 64, 1000}) {
        d = chain(ccittParams(coding("G3_1D"), 100, false), data);
        std::vector<uint8_t> got;
        std::vector<uint8_t> buf(nChunk);
        for (;;) {
            size_t n = d->readBlock(buf.data(), nChunk);
            got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(n));
            // A short count is the end of the stream. The 390 bytes are an exact multiple of 1, 5
            // and 13, so those sizes finish on an extra read of 0 bytes; size 64 finishes on a
            // read of 6 after six full ones.
            if (n < nChunk)
                break;
        }
        EXPECT_EQ(got, want) << nChunk;
    }
}

TEST(CcittDecoder, TruncatedDataEndsAfterTheWholeRows)
{
    FaxBitmap bmp = makeMixedBitmap(100, 30, 6);
    for (const char* szName : {"G4", "G3_2D"}) {
        SCOPED_TRACE(szName);
        std::vector<uint8_t> data = encodeWithTiff(bmp, coding(szName));
        data.resize(data.size() / 2);
        auto d = chain(ccittParams(coding(szName), 100, true), data);
        std::vector<uint8_t> got = readAll(d.get());
        // The cut can fall inside a coded row, and such a row must be dropped whole: a partial one
        // would leave a remainder here.
        ASSERT_EQ(got.size() % 13, 0u);
        ASSERT_GT(got.size(), 0u);
        ASSERT_LT(got.size(), bmp.bytes.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bmp.bytes.begin()));
        EXPECT_EQ(d->readByte(), -1);
    }
}

TEST(CcittDecoder, BadDataEndsTheStream)
{
    // Extension codes are not decoded: the first row fails.
    PD_CCITT_PARAMS p;
    p.nK = -1;
    // Each 0x03 is 00000011, so the data opens with the extension prefix 0000001. The second read
    // checks that a failed stream stays ended.
    auto d = chain(p, std::vector<uint8_t>(40, 0x03));
    EXPECT_EQ(d->readByte(), -1);
    EXPECT_EQ(d->readByte(), -1);
}

TEST(CcittDecoder, NoUpstreamIsAnEmptyStream)
{
    // m_pSource is never set, and the decoder must treat that as the end of input rather than use
    // it.
    CPD_CCITT_DECODER d(PD_CCITT_PARAMS{});
    EXPECT_EQ(d.readByte(), -1);
    EXPECT_EQ(d.readByte(), -1);
}

TEST(CcittDecoder, RefusedColumnsThrowTheStatus)
{
    for (int32_t nColumns : {0, -8, INT32_MAX}) {
        PD_CCITT_PARAMS p;
        p.nColumns = nColumns;
        // Bad column counts are refused in the constructor, before a source is attached or a row
        // is read.
        EXPECT_THROW(CPD_CCITT_DECODER d(p), PdStatus) << nColumns;
    }
}

TEST(DctDecoder, ReadsAsEmpty)
{
    PD_DCT_PARAMS p;
    p.nColorTransform = 0;
    CPD_DCT_DECODER d(p);
    // There is plenty of input, so the empty result comes from the decoder and not from its
    // source.
    d.m_pSource.reset(new MemoryReader(std::vector<uint8_t>(100, 0xFF)));
    uint8_t buf[4];
    EXPECT_EQ(d.readBlock(buf, sizeof(buf)), 0u);
    EXPECT_EQ(d.readByte(), -1);
    EXPECT_EQ(d.params().nColorTransform, 0);
}

} // namespace
