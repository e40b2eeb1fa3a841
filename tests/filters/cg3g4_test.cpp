// The host fax decoder against data made by libtiff's encoders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/fax_fixture.h"
#include "host/moska/cg3g4.h"

namespace {

// Checks the CG3G4 decoder by encoding generated bitmaps with libtiff and comparing the decoded
// rows and the final status with what went in. Parameterised round trips cover the codings at
// several widths. The other tests alter the encoded data or the parameters: they cut, append,
// damage or realign it, some by way of strings of '0' and '1' that toBits and fromBits convert. A
// last group feeds hand-written codes or no input at all to pin down single codes, refused
// parameters and the row stride.
struct RoundTripCase {
    FaxCoding coding;
    int32_t nWidth;
};

std::vector<RoundTripCase> roundTripCases()
{
    std::vector<RoundTripCase> cases;
    for (const FaxCoding& c : faxCodings())
        for (int32_t nWidth : {1, 7, 13, 100, 1728, 2000, 5000})
            cases.push_back({c, nWidth});
    return cases;
}

std::string caseName(const testing::TestParamInfo<RoundTripCase>& info)
{
    // GoogleTest wants unique names of letters, digits and underscores, such as G4_1728.
    return std::string(info.param.coding.szName) + "_" + std::to_string(info.param.nWidth);
}

class FaxRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(FaxRoundTrip, RowsMatchWhatTheEncoderWasGiven)
{
    const RoundTripCase& c = GetParam();
    FaxBitmap bmp = makeMixedBitmap(c.nWidth, 61, 1000 + static_cast<uint32_t>(c.nWidth));
    std::vector<uint8_t> data = encodeWithTiff(bmp, c.coding);
    FaxDecodeResult r = decodeWithHost(data, paramsFor(c.coding, c.nWidth));
    ASSERT_EQ(r.dwInitStatus, 0u);
    EXPECT_EQ(compareRows(bmp, r.rows), "");
    // compareRows also accepts a result with fewer rows, as the truncation test relies on, so the
    // count needs its own check.
    EXPECT_EQ(r.rows.size(), static_cast<size_t>(bmp.nHeight));
    EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
}

INSTANTIATE_TEST_SUITE_P(Codings, FaxRoundTrip, testing::ValuesIn(roundTripCases()), caseName);

const FaxCoding& coding(const char* szName)
{
    for (const FaxCoding& c : faxCodings())
        if (std::string(c.szName) == szName)
            return c;
    throw std::runtime_error(szName);
}

TEST(Fax, EndOfLineCodesAreAcceptedWhenNotAnnounced)
{
    FaxBitmap bmp = makeMixedBitmap(1728, 30, 7);
    for (const char* szName : {"G3_1D", "G3_2D"}) {
        SCOPED_TRACE(szName);
        FaxDecodeParams p = paramsFor(coding(szName), 1728);
        // The data still holds the codes; only the announcement is withdrawn, and the decoder has
        // to step over them unprompted.
        p.bEndOfLine = false;
        FaxDecodeResult r = decodeWithHost(encodeWithTiff(bmp, coding(szName)), p);
        EXPECT_EQ(compareRows(bmp, r.rows), "");
        EXPECT_EQ(r.rows.size(), 30u);
        EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
    }
}

TEST(Fax, EndOfBlockStopsBeforeTrailingBytes)
{
    FaxBitmap bmp = makeMixedBitmap(300, 25, 11);
    for (const char* szName : {"G3_1D", "G3_2D", "G4"}) {
        SCOPED_TRACE(szName);
        std::vector<uint8_t> data = encodeWithTiff(bmp, coding(szName));
        // Only the Group 3 codings (nK of 0 or more) get a return-to-control sequence added. The
        // second argument is true for mixed two-dimensional data, where a tag bit follows each
        // end-of-line code.
        if (coding(szName).nK >= 0)
            appendReturnToControl(data, coding(szName).nK > 0);
        // Bytes that would decode as more rows if the decoder went on.
        std::vector<uint8_t> more = encodeWithTiff(makeMixedBitmap(300, 25, 12), coding(szName));
        data.insert(data.end(), more.begin(), more.end());
        FaxDecodeResult r = decodeWithHost(data, paramsFor(coding(szName), 300));
        EXPECT_EQ(compareRows(bmp, r.rows), "");
        // Going on past the end mark would give up to 50 rows.
        EXPECT_EQ(r.rows.size(), 25u);
        EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
    }
}

TEST(Fax, WithoutEndOfBlockDecodingGoesOnToTheEndOfTheData)
{
    FaxBitmap first = makeMixedBitmap(300, 20, 21);
    FaxBitmap second = makeMixedBitmap(300, 20, 22);
    std::vector<uint8_t> data = encodeWithTiff(first, coding("G3_1D"));
    // This end mark now sits between two images. With bEndOfBlock off the decoder must pass over
    // it and deliver 20 + 20 rows.
    appendReturnToControl(data, false);
    std::vector<uint8_t> more = encodeWithTiff(second, coding("G3_1D"));
    data.insert(data.end(), more.begin(), more.end());
    FaxDecodeParams p = paramsFor(coding("G3_1D"), 300);
    p.bEndOfBlock = false;
    FaxDecodeResult r = decodeWithHost(data, p);
    ASSERT_EQ(r.rows.size(), 40u);
    FaxBitmap both = first;
    both.nHeight = 40;
    // Rows are stored one after another at the same width, so appending the bytes stacks the
    // second image below the first.
    both.bytes.insert(both.bytes.end(), second.bytes.begin(), second.bytes.end());
    EXPECT_EQ(compareRows(both, r.rows), "");
    EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
}

TEST(Fax, TruncatedDataGivesOnlyWholeRowsThenStops)
{
    FaxBitmap bmp = makeMixedBitmap(500, 40, 31);
    for (const FaxCoding& c : faxCodings()) {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> data = encodeWithTiff(bmp, c);
        // Limits the work to at most 37 cuts per coding, whatever the size: 1000 bytes give a step
        // of 28 and 36 cuts, from 0 to 980. The cut at 0 tests empty input.
        size_t nStep = data.size() / 37 + 1;
        for (size_t nCut = 0; nCut < data.size(); nCut += nStep) {
            SCOPED_TRACE(nCut);
            std::vector<uint8_t> cut(data.begin(), data.begin() + static_cast<long>(nCut));
            FaxDecodeResult r = decodeWithHost(cut, paramsFor(c, 500));
            // Zero is the status of a decoded row, so a final status of zero would mean that
            // decoding never came to an end.
            EXPECT_NE(r.dwFinalStatus, 0u);
            EXPECT_LE(r.rows.size(), 40u);
            EXPECT_EQ(compareRows(bmp, r.rows), "");
        }
    }
}

TEST(Fax, GarbageEndsCleanly)
{
    uint32_t dwState = 99;
    for (const FaxCoding& c : faxCodings()) {
        for (size_t nSize : {0, 1, 2, 3, 17, 256, 4096}) {
            for (int nFill = 0; nFill < 3; ++nFill) {
                std::vector<uint8_t> data(nSize);
                for (uint8_t& b : data) {
                    // A fixed linear congruential sequence makes the bytes repeatable from run to
                    // run. The state carries over between cases, so equal sizes still get
                    // different random data; unsigned overflow simply wraps.
                    dwState = dwState * 1103515245u + 12345u;
                    b = nFill == 0 ? static_cast<uint8_t>(dwState >> 16)
                                   : (nFill == 1 ? 0xFF : 0x00);
                }
                // The allowance of 3 matters because repeated rows are output too, and repairing
                // must not let the decoder run on without using up input.
                for (uint32_t dwDamaged : {0u, 3u}) {
                    FaxDecodeParams p = paramsFor(c, 64);
                    p.dwDamagedRows = dwDamaged;
                    // Every row takes at least one bit of input.
                    uint32_t dwLimit = static_cast<uint32_t>(nSize) * 8 + 2;
                    // For 17 bytes the limit is 138 calls. Passing one more lets a decoder that
                    // does not stop show up as a count above the limit, not as an endless loop.
                    FaxDecodeResult r = decodeWithHost(data, p, dwLimit + 1);
                    EXPECT_NE(r.dwFinalStatus, 0u) << c.szName << " size " << nSize;
                    EXPECT_LE(r.dwCalls, dwLimit) << c.szName << " size " << nSize;
                }
            }
        }
    }
}

TEST(Fax, AllZeroDataIsTheEndOfTheData)
{
    for (const FaxCoding& c : faxCodings()) {
        // Zero bits are fill in fax data, so a run of them with no code after it counts as the
        // end, not as damage.
        FaxDecodeResult r = decodeWithHost(std::vector<uint8_t>(100, 0), paramsFor(c, 1728));
        EXPECT_TRUE(r.rows.empty()) << c.szName;
        EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA)) << c.szName;
    }
}

// Bits of a byte string, most significant bit first, as '0' and '1'.
std::string toBits(const std::vector<uint8_t>& data)
{
    std::string s;
    for (uint8_t b : data)
        for (int i = 7; i >= 0; --i)
            s += ((b >> i) & 1) ? '1' : '0';
    return s;
}

std::vector<uint8_t> fromBits(const std::string& s)
{
    // The size rounds up and the unused low bits stay zero: 12 characters give 2 bytes, and a '1'
    // at index 9 sets 0x40 in the second.
    std::vector<uint8_t> data((s.size() + 7) / 8, 0);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1')
            data[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return data;
}

// One-dimensional data with end-of-line codes, the coded rows listed in
// nDamaged replaced by bits that cannot finish a row.
std::vector<uint8_t> damagedOneDimensional(const FaxBitmap& bmp, const std::vector<int>& damaged)
{
    std::string bits = toBits(encodeWithTiff(bmp, coding("G3_1D")));
    const std::string eol = "000000000001";
    std::vector<size_t> eols;
    for (size_t at = bits.find(eol); at != std::string::npos; at = bits.find(eol, at + eol.size()))
        eols.push_back(at);
    // There must be exactly one end-of-line code per row, or eols[y] would not be the start of row
    // y.
    if (eols.size() != static_cast<size_t>(bmp.nHeight))
        throw std::runtime_error("unexpected coding");
    // The end of the data serves as one more start, so the last row has an end like the others.
    eols.push_back(bits.size());
    std::string out;
    for (int y = 0; y < bmp.nHeight; ++y) {
        size_t nStart = eols[static_cast<size_t>(y)];
        size_t nEnd = eols[static_cast<size_t>(y) + 1];
        bool bDamage = false;
        for (int d : damaged)
            bDamage = bDamage || d == y;
        if (bDamage)
            out += eol + "1111111111111111";
        else
            out += bits.substr(nStart, nEnd - nStart);
    }
    return fromBits(out);
}

// An index may occur more than once; that is how the expected image shows a damaged row replaced
// by a copy of the one before.
FaxBitmap rowsOf(const FaxBitmap& bmp, const std::vector<int>& rows)
{
    FaxBitmap out;
    out.nWidth = bmp.nWidth;
    out.nHeight = static_cast<int32_t>(rows.size());
    for (int y : rows)
        out.bytes.insert(out.bytes.end(), bmp.row(y), bmp.row(y) + bmp.rowBytes());
    return out;
}

TEST(Fax, DamagedRowsRepeatTheRowBeforeAsOftenAsAllowed)
{
    FaxBitmap bmp = makeMixedBitmap(200, 12, 41);
    struct Case {
        std::vector<int> damaged;
        uint32_t dwAllowed;
        std::vector<int> expectRows;
        bool bEndsInError;
    };
    // The allowance counts damaged rows in succession. With 1 allowed, damage at 5 and 6 repeats
    // row 4 once and then fails, while damage at 3 and 8 is repaired both times because good rows
    // lie between. With 2 allowed, row 4 appears three times and decoding resumes at row 7.
    const Case cases[] = {
        {{5}, 1, {0, 1, 2, 3, 4, 4, 6, 7, 8, 9, 10, 11}, false},
        {{5}, 0, {0, 1, 2, 3, 4}, true},
        {{5, 6}, 1, {0, 1, 2, 3, 4, 4}, true},
        {{5, 6}, 2, {0, 1, 2, 3, 4, 4, 4, 7, 8, 9, 10, 11}, false},
        {{3, 8}, 1, {0, 1, 2, 2, 4, 5, 6, 7, 7, 9, 10, 11}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dwAllowed);
        FaxDecodeParams p = paramsFor(coding("G3_1D"), 200);
        p.dwDamagedRows = c.dwAllowed;
        FaxDecodeResult r = decodeWithHost(damagedOneDimensional(bmp, c.damaged), p);
        FaxBitmap want = rowsOf(bmp, c.expectRows);
        EXPECT_EQ(r.rows.size(), c.expectRows.size());
        EXPECT_EQ(compareRows(want, r.rows), "");
        if (c.bEndsInError)
            EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_BAD_DATA));
        else
            EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
    }
}

TEST(Fax, DamagedRowsAreNotRepairedWithoutEndOfLineCodes)
{
    FaxBitmap bmp = makeMixedBitmap(200, 12, 41);
    FaxDecodeParams p = paramsFor(coding("G3_1D"), 200);
    p.bEndOfLine = false; // no promise of codes to resynchronise on
    p.dwDamagedRows = 5;
    FaxDecodeResult r = decodeWithHost(damagedOneDimensional(bmp, {5}), p);
    // Rows 0 to 4 come before the damage. The allowance of 5 would be ample, but it has no effect
    // while bEndOfLine is false.
    EXPECT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_BAD_DATA));
}

TEST(Fax, AlignedRowsMayStartAfterTheEndOfLineCode)
{
    // End-of-line code first, then fill to the byte boundary, then the row.
    FaxBitmap bmp = makeMixedBitmap(150, 20, 51);
    std::string bits = toBits(encodeWithTiff(bmp, coding("G3_1D")));
    const std::string eol = "000000000001";
    std::vector<size_t> eols;
    for (size_t at = bits.find(eol); at != std::string::npos; at = bits.find(eol, at + eol.size()))
        eols.push_back(at);
    ASSERT_EQ(eols.size(), 20u);
    eols.push_back(bits.size());
    std::string out;
    for (size_t y = 0; y < 20; ++y) {
        out += eol;
        // The fill goes after the code, not before it: the first code takes 12 bits, four zeros
        // follow, and the row starts at bit 16. Later codes follow the previous row directly, at
        // whatever bit it ended.
        while (out.size() % 8)
            out += '0';
        // The row's own end-of-line code is cut off, since one was already written ahead of the
        // fill.
        out += bits.substr(eols[y] + eol.size(), eols[y + 1] - eols[y] - eol.size());
    }
    FaxDecodeParams p = paramsFor(coding("G3_1D"), 150);
    p.bByteAlign = true;
    FaxDecodeResult r = decodeWithHost(fromBits(out), p);
    EXPECT_EQ(r.rows.size(), 20u);
    EXPECT_EQ(compareRows(bmp, r.rows), "");
}

TEST(Fax, TwoDimensionalCodesOfOneRow)
{
    // Eight columns under an all-white reference row, so b1 = b2 = 8 at first.
    struct Case {
        const char* szBits;
        int nFirstByte; // the decoded row, or -1 for a damaged row
    };
    // In the horizontal case 001 is the mode, 1000 a white run of 3 and 11 a black run of 2, so
    // pixels 3 and 4 are black: 00011000, or 0x18. In the double VL3 case the first code puts a0
    // at 5, and the second again points to 8 - 3 = 5, which is no progress.
    const Case cases[] = {
        {"1", 0x00},                   // V0 to the end of the row
        {"0101", 0x01},                // VL1: pixel 7 black, then V0
        {"0000101", 0x03},             // VL2
        {"00000101", 0x07},            // VL3
        {"0001", 0x00},                // pass to b2, the end of the row
        {"001100011" "1", 0x18},       // horizontal: white 3, black 2, then V0
        {"011", -1},                   // VR1 past the end of the row
        {"0000011", -1},               // VR3 past the end of the row
        {"0000010" "0000010" "1", -1}, // the second VL3 would not move right of a0
        {"0000001111", -1},            // extension code
        {"001" "1011" "0011", -1},     // horizontal runs 4 + 5 pass the end of the row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szBits);
        std::string bits = c.szBits;
        // Zero padding fills the last byte without forming a code, so a good case gives one row
        // and then the end of the data.
        while (bits.size() % 8)
            bits += '0';
        FaxDecodeParams p;
        p.nColumns = 8;
        p.nK = -1;
        FaxDecodeResult r = decodeWithHost(fromBits(bits), p);
        if (c.nFirstByte < 0) {
            EXPECT_TRUE(r.rows.empty());
            EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_BAD_DATA));
        } else {
            ASSERT_EQ(r.rows.size(), 1u);
            // A row of 8 columns still occupies a whole 32-bit word, hence the three zero bytes.
            EXPECT_EQ(r.rows[0], std::vector<uint8_t>({static_cast<uint8_t>(c.nFirstByte), 0, 0, 0}));
            EXPECT_EQ(r.dwFinalStatus, static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
        }
    }
}

// Input callback that is at its end from the first call.
uint32_t noInput(void*, uint8_t*, uint32_t) { return 0; }

TEST(Fax, RefusedParameters)
{
    CG3G4 decoder;
    uint8_t row[8] = {};
    EXPECT_EQ(decoder.DecodeBuffer(row), static_cast<uint32_t>(CG3G4::G3G4_NOT_READY));
    for (int32_t nColumns : {0, -1, -1728, CG3G4::MAX_COLUMNS + 1, INT32_MAX}) {
        EXPECT_EQ(decoder.DecodeInit2(noInput, nullptr, nColumns, 0, false, false, true, 0),
                  static_cast<uint32_t>(CG3G4::G3G4_BAD_PARAMS))
            << nColumns;
        // A refused initialisation must leave the decoder unusable, just as it was before the
        // first one.
        EXPECT_EQ(decoder.DecodeBuffer(row), static_cast<uint32_t>(CG3G4::G3G4_NOT_READY));
    }
    EXPECT_EQ(decoder.DecodeInit2(nullptr, nullptr, 1728, 0, false, false, true, 0),
              static_cast<uint32_t>(CG3G4::G3G4_BAD_PARAMS));
    EXPECT_EQ(decoder.DecodeInit2(noInput, nullptr, 100, 0, false, false, true, 0), 0u);
    EXPECT_EQ(decoder.GetRowStride(), 16u);
    // The end of the data is a lasting state: asking again gives the same status.
    EXPECT_EQ(decoder.DecodeBuffer(row), static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
    EXPECT_EQ(decoder.DecodeBuffer(row), static_cast<uint32_t>(CG3G4::G3G4_END_OF_DATA));
}

TEST(Fax, StrideIsWholeWords)
{
    CG3G4 decoder;
    // Strides round up to 32 bits: 33 columns need two words, 100 need four, and 1728 are exactly
    // 54 words, or 216 bytes. One decoder serves all cases, so the stride must also follow a
    // repeated initialisation.
    const std::pair<int32_t, uint32_t> cases[] = {{1, 4}, {32, 4}, {33, 8}, {100, 16}, {1728, 216}};
    for (const auto& c : cases) {
        ASSERT_EQ(decoder.DecodeInit2(noInput, nullptr, c.first, -1, false, false, true, 0), 0u);
        EXPECT_EQ(decoder.GetRowStride(), c.second) << c.first;
    }
}

} // namespace
