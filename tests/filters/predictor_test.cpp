// Predictors undone by the Flate and LZW decoders, against rows predicted here.
#include "filters/filter_test_util.h"
#include "filters/pd_flate_decoder.h"
#include "filters/pd_lzw_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>

namespace {

// Encodes small images with PNG and TIFF prediction and checks that the Flate and LZW decoders
// give them back. image makes the rows, pngPredict or tiffPredict turns samples into differences,
// and the result is deflated or packed as LZW codes, then decoded with matching parameters. Both
// predictors subtract values of the unpredicted image, so the decoder has to add each difference
// to bytes it has already restored. The last tests cover rows cut short, a bad row filter,
// impossible parameters and predictor values that change nothing.
Bytes deflateBytes(const Bytes& data)
{
    uLongf nSize = compressBound(uLong(data.size()));
    Bytes out(nSize);
    EXPECT_EQ(Z_OK, compress2(out.data(), &nSize, data.data(), uLong(data.size()), 6));
    out.resize(nSize);
    return out;
}

Bytes image(size_t nRows, size_t nRowBytes, uint32_t nSeed)
{
    std::mt19937 rng(nSeed);
    Bytes out(nRows * nRowBytes);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t((i % nRowBytes) * 3 + (i / nRowBytes) * 5 + (rng() % 4));
    return out;
}

// On a tie the order a, b, c decides. With a = 10, b = 20 and c = 12, p is 18 and the distances
// are 8, 2 and 6, so b is the prediction.
int paeth(int a, int b, int c)
{
    int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// PNG prediction of every row with the given row filters (cycled).
Bytes pngPredict(const Bytes& img, size_t nRowBytes, size_t bpp, const std::vector<int>& filters)
{
    Bytes out;
    Bytes prev(nRowBytes, 0);
    for (size_t r = 0; r * nRowBytes < img.size(); ++r) {
        const uint8_t* row = img.data() + r * nRowBytes;
        int f = filters[r % filters.size()];
        out.push_back(uint8_t(f));
        for (size_t i = 0; i < nRowBytes; ++i) {
            int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            // The average is taken in int, so 200 and 100 give 150 without losing the carry; only
            // the difference is cut to 8 bits.
            int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
            out.push_back(uint8_t(row[i] - pred));
        }
        prev.assign(row, row + nRowBytes);
    }
    return out;
}

// TIFF prediction: each sample minus the same component of the pixel before.
Bytes tiffPredict(const Bytes& img, size_t nRowBytes, int nColors, int nBits)
{
    Bytes out = img;
    size_t nSamples = nRowBytes * 8 / nBits;
    unsigned nMask = nBits == 16 ? 0xFFFF : (1u << nBits) - 1;
    for (size_t r = 0; r * nRowBytes < img.size(); ++r) {
        const uint8_t* src = img.data() + r * nRowBytes;
        uint8_t* dst = out.data() + r * nRowBytes;
        auto get = [&](const uint8_t* p, size_t s) -> unsigned {
            if (nBits == 16)
                return unsigned(p[2 * s]) << 8 | p[2 * s + 1];
            // Samples lie high bit first, and a width of 1, 2, 4 or 8 never crosses a byte. Sample
            // 5 of 2 bits is at bit 10: byte 1, shifted right by 4.
            size_t bit = s * nBits;
            return (p[bit / 8] >> (8 - nBits - bit % 8)) & nMask;
        };
        auto put = [&](uint8_t* p, size_t s, unsigned v) {
            if (nBits == 16) {
                p[2 * s] = uint8_t(v >> 8);
                p[2 * s + 1] = uint8_t(v);
                return;
            }
            size_t bit = s * nBits;
            unsigned sh = unsigned(8 - nBits - bit % 8);
            // The field is emptied first because dst starts as a copy of the image.
            p[bit / 8] = uint8_t((p[bit / 8] & ~(nMask << sh)) | ((v & nMask) << sh));
        };
        // The first pixel of a row has none before it and stays as it is. Differences wrap within
        // the sample: 2 minus 5 in 4 bits is 13.
        for (size_t s = size_t(nColors); s < nSamples; ++s)
            put(dst, s, (get(src, s) - get(src, s - nColors)) & nMask);
    }
    return out;
}

PD_LZW_PARAMS params(int nPredictor, int nColors, int nBits, int nColumns)
{
    PD_LZW_PARAMS p;
    p.nPredictor = nPredictor;
    p.nColors = nColors;
    p.nBitsPerComponent = nBits;
    p.nColumns = nColumns;
    return p;
}

TEST(Predictor, PngRowsThroughFlate)
{
    struct {
        int nColors, nBits, nColumns;
        std::vector<int> filters;
    } cases[] = {
        {1, 8, 5, {2}},             // Up
        {3, 8, 7, {4}},             // Paeth
        {4, 8, 9, {0, 1, 2, 3, 4}}, // every filter, one per row
        {1, 1, 13, {4, 1, 3}},      // bit rows use one byte as the pixel
        {2, 16, 6, {3, 4, 2}},
    };
    for (auto& c : cases) {
        size_t nRowBytes = (size_t(c.nColors) * c.nBits * c.nColumns + 7) / 8;
        size_t bpp = (size_t(c.nColors) * c.nBits + 7) / 8;
        Bytes img = image(23, nRowBytes, 1);
        Bytes z = deflateBytes(pngPredict(img, nRowBytes, bpp, c.filters));
        // The same stream must decode under each of these, because the filter byte in front of a
        // row, not the predictor number, picks the row's filter.
        for (int nPredictor : {10, 12, 15}) {
            PD_LZW_PARAMS p = params(nPredictor, c.nColors, c.nBits, c.nColumns);
            EXPECT_EQ(img, decodeBytewise(new CPD_FLATE_DECODER(p), z)) << c.nColors << " " << c.nBits;
            EXPECT_EQ(img, decodeBlockwise(new CPD_FLATE_DECODER(p), z)) << c.nColors << " " << c.nBits;
        }
    }
}

TEST(Predictor, TiffRowsThroughFlateAndLzw)
{
    struct {
        int nColors, nBits, nColumns;
    } cases[] = {{1, 8, 10}, {3, 8, 7}, {2, 16, 5}, {1, 1, 21}, {2, 2, 9}, {3, 4, 5}};
    for (auto& c : cases) {
        size_t nRowBytes = (size_t(c.nColors) * c.nBits * c.nColumns + 7) / 8;
        Bytes img = image(11, nRowBytes, 2);
        // Padding bits at the end of a row are not samples of a pixel; keep
        // them zero so the expected image is well defined.
        size_t nPad = nRowBytes * 8 - size_t(c.nColors) * c.nBits * c.nColumns;
        // For 21 one-bit samples a row has 3 bytes and 3 padding bits, so its last byte is masked
        // with 0xF8.
        for (size_t r = 0; r < 11; ++r)
            img[r * nRowBytes + nRowBytes - 1] &= uint8_t(0xFF << nPad);
        Bytes pred = tiffPredict(img, nRowBytes, c.nColors, c.nBits);
        PD_LZW_PARAMS p = params(2, c.nColors, c.nBits, c.nColumns);
        EXPECT_EQ(img, decodeBytewise(new CPD_FLATE_DECODER(p), deflateBytes(pred)))
            << c.nColors << " " << c.nBits;
    }
    // LZW carries the same parameters: a single-code-per-byte stream.
    Bytes img = image(4, 6, 3);
    Bytes pred = tiffPredict(img, 6, 3, 8);
    Bytes lzw;
    {
        // 9-bit codes, one literal per byte, a clear code every 200 bytes.
        uint32_t acc = 0;
        int nBits = 0;
        auto put = [&](uint32_t v) {
            acc = acc << 9 | v;
            nBits += 9;
            while (nBits >= 8) {
                lzw.push_back(uint8_t(acc >> (nBits - 8)));
                nBits -= 8;
            }
        };
        // A clear code goes before each byte, so the table never grows and the codes stay at 9
        // bits.
        for (uint8_t b : pred) {
            put(256);
            put(b);
        }
        put(257);
        if (nBits)
            lzw.push_back(uint8_t(acc << (8 - nBits)));
    }
    EXPECT_EQ(img, decodeBytewise(new CPD_LZW_DECODER(params(2, 3, 8, 2)), lzw));
}

TEST(Predictor, RowsThatDoNotFitEndTheData)
{
    Bytes img = image(5, 4, 4);
    // Each predicted row has 5 bytes, the filter and 4 samples, so the cut below keeps 17 bytes:
    // three rows and 2 bytes of the fourth.
    Bytes pred = pngPredict(img, 4, 1, {1});
    // A cut inside the fourth row: three whole rows come out.
    Bytes cut(pred.begin(), pred.begin() + 5 * 3 + 2);
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 12),
              decodeBytewise(new CPD_FLATE_DECODER(params(12, 1, 8, 4)), deflateBytes(cut)));
    // An unknown row filter ends the data at that row.
    Bytes bad = pred;
    // Byte 10 is the filter byte of the third row, so only the 8 image bytes of the first two rows
    // come out.
    bad[5 * 2] = 5;
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 8),
              decodeBytewise(new CPD_FLATE_DECODER(params(12, 1, 8, 4)), deflateBytes(bad)));
    // Impossible parameters: no row fits.
    for (PD_LZW_PARAMS p : {params(12, 1, 3, 4), params(2, 0, 8, 4), params(12, 1, 8, 0),
                            params(12, 1, 8, -5), params(2, 100000, 16, 1 << 30)})
        EXPECT_TRUE(decodeBytewise(new CPD_FLATE_DECODER(p), deflateBytes(pred)).empty());
}

TEST(Predictor, OneAndUnknownValuesPassThrough)
{
    Bytes data = image(3, 10, 5);
    // The values beside 2 and on either side of the range 10 to 15 count as no prediction, the
    // same as 1.
    for (int nPredictor : {1, 0, 3, 9, 16})
        EXPECT_EQ(data, decodeBytewise(new CPD_FLATE_DECODER(params(nPredictor, 1, 8, 10)),
                                       deflateBytes(data)))
            << nPredictor;
}

} // namespace
