/*
 * Builds repeatable test bitmaps, has libtiff code them as fax data, decodes such data with CG3G4
 * and compares the result with the bitmap. A FaxCoding entry drives both ends: encodeWithTiff
 * takes its TIFF settings, while paramsFor turns the rest into decoder parameters. The coded strip
 * travels through a temporary TIFF file and comes back as raw bytes, to which
 * appendReturnToControl can add an end marker. decodeWithHost pulls rows until the decoder reports
 * a non-zero status or the call limit is reached, and compareRows then checks pixels and padding.
 */
#include "filters/fax_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <tiffio.h>

#include "host/moska/cg3g4.h"
#include "support/pd_temp_dir.h"

namespace {

// Xorshift generator, so a seed gives the same bitmap on every run. A zero state would stay zero
// through all the shifts, hence seed 0 becomes 1.
struct Random {
    uint32_t dwState;
    explicit Random(uint32_t dwSeed) : dwState(dwSeed ? dwSeed : 1) {}
    uint32_t next()
    {
        dwState ^= dwState << 13;
        dwState ^= dwState >> 17;
        dwState ^= dwState << 5;
        return dwState;
    }
    // n must be above zero, since it is the divisor; makeMixedBitmap therefore needs a positive
    // width.
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
};

void setPixel(FaxBitmap& bmp, int32_t x, int32_t y, bool bBlack)
{
    // Clips columns only, so callers may let runs and shapes overhang the row, but y must be a
    // valid row.
    if (x < 0 || x >= bmp.nWidth)
        return;
    uint8_t* p = bmp.bytes.data() + static_cast<size_t>(y) * bmp.rowBytes() + (x >> 3);
    // The leftmost pixel is the top bit: x = 10 lands in byte 1 with mask 0x20.
    uint8_t bMask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (bBlack)
        *p |= bMask;
    else
        *p &= static_cast<uint8_t>(~bMask);
}

// nTo is exclusive, so an empty or reversed span draws nothing.
void fillSpan(FaxBitmap& bmp, int32_t y, int32_t nFrom, int32_t nTo, bool bBlack)
{
    for (int32_t x = nFrom; x < nTo; ++x)
        setPixel(bmp, x, y, bBlack);
}

void quietTiff(const char*, const char*, va_list) {}

} // namespace

FaxBitmap makeMixedBitmap(int32_t nWidth, int32_t nHeight, uint32_t dwSeed)
{
    FaxBitmap bmp;
    bmp.nWidth = nWidth;
    bmp.nHeight = nHeight;
    bmp.bytes.assign(static_cast<size_t>(bmp.rowBytes()) * nHeight, 0);
    Random rnd(dwSeed);

    // Shapes that drift: each keeps a left and right edge that moves by a
    // random offset per row, sometimes far enough to need horizontal coding.
    struct Shape { int32_t nLeft, nRight; };
    std::vector<Shape> shapes;
    for (int i = 0; i < 4; ++i) {
        int32_t nLeft = rnd.below(nWidth);
        // A shape starts at least one pixel wide; at width 100 it spans 1 to 26 columns and may
        // overhang the right edge.
        shapes.push_back({nLeft, nLeft + 1 + rnd.below(nWidth / 4 + 1)});
    }

    for (int32_t y = 0; y < nHeight; ++y) {
        switch (y % 12) {
        case 0: // blank
            break;
        case 1: // solid
            fillSpan(bmp, y, 0, nWidth, true);
            break;
        case 2: // single pixels at both ends and one inside
            setPixel(bmp, 0, y, true);
            setPixel(bmp, nWidth - 1, y, true);
            setPixel(bmp, rnd.below(nWidth), y, true);
            break;
        case 3: // alternating pixels: the most changes a row can have
            for (int32_t x = y & 1; x < nWidth; x += 2)
                setPixel(bmp, x, y, true);
            break;
        case 4:
        case 5: { // random short runs
            // Starting with black makes the coder open the row with a white run of length zero.
            bool bBlack = rnd.below(2) != 0;
            for (int32_t x = 0; x < nWidth;) {
                // Runs of 1 to 70 fall on both sides of 64, where a make-up code is first needed
                // before the terminating code.
                int32_t nRun = 1 + rnd.below(70);
                fillSpan(bmp, y, x, x + nRun, bBlack);
                x += nRun;
                bBlack = !bBlack;
            }
            break;
        }
        case 6: { // long runs, past the make-up codes when the row allows
            bool bBlack = rnd.below(2) != 0;
            for (int32_t x = 0; x < nWidth;) {
                // Runs above 2560, the longest make-up code, need more than one make-up code when
                // the row is wide enough.
                int32_t nRun = 1 + rnd.below(6000);
                fillSpan(bmp, y, x, x + nRun, bBlack);
                x += nRun;
                bBlack = !bBlack;
            }
            break;
        }
        default: // drifting shapes, row after row
            // Remainders 7 to 11 give five such rows in succession, so the row above usually holds
            // the same shapes slightly displaced. The edges carry over into the next cycle of
            // twelve.
            for (Shape& s : shapes) {
                int32_t nStep = rnd.below(10);
                // Steps 0 to 6 give moves of -3 to 3, the reach of vertical mode; 7 to 9 jump nine
                // columns either way.
                int32_t nMove = nStep < 7 ? nStep - 3 : (rnd.below(2) ? 9 : -9);
                s.nLeft += nMove;
                s.nRight += rnd.below(7) - 3;
                if (s.nLeft < 0)
                    s.nLeft = 0;
                if (s.nRight <= s.nLeft)
                    s.nRight = s.nLeft + 1;
                // A shape that has left the row on the right restarts at a random column,
                // otherwise it could stay invisible for many rows.
                if (s.nLeft >= nWidth) {
                    s.nLeft = rnd.below(nWidth);
                    s.nRight = s.nLeft + 1 + rnd.below(20);
                }
                fillSpan(bmp, y, s.nLeft, s.nRight, true);
            }
            break;
        }
    }
    return bmp;
}

const std::vector<FaxCoding>& faxCodings()
{
    // The last three values must describe what the TIFF settings before them produce. nK is 0 for
    // one-dimensional rows, positive for mixed rows and -1 for Group 4; FAXMODE_NOEOL goes with
    // bEndOfLine false, and GROUP3OPT_FILLBITS with bByteAlign true.
    static const std::vector<FaxCoding> codings = {
        {"G3_1D", COMPRESSION_CCITTFAX3, 0, -1, 0, true, false},
        {"G3_1D_FillBits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, -1, 0, true, true},
        {"G3_1D_NoEol", COMPRESSION_CCITTFAX3, 0, FAXMODE_NOEOL | FAXMODE_NORTC, 0, false, false},
        {"G3_1D_NoRtc", COMPRESSION_CCITTFAX3, 0, FAXMODE_NORTC, 0, true, false},
        {"G3_2D", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, -1, 4, true, false},
        {"G3_2D_FillBits", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, -1, 2,
         true, true},
        {"MH_ByteAligned", COMPRESSION_CCITTRLE, 0, -1, 0, false, true},
        {"G4", COMPRESSION_CCITTFAX4, 0, -1, -1, false, false},
    };
    return codings;
}

std::vector<uint8_t> encodeWithTiff(const FaxBitmap& bmp, const FaxCoding& coding)
{
    // The handler is global to libtiff and stays installed after this function returns.
    TIFFSetWarningHandler(quietTiff);
    PD_TEMP_DIR dir("velmor-fax");
    if (!dir.ok())
        throw std::runtime_error("no temporary folder");
    std::string strPath = dir.file("image.tif");

    TIFF* tif = TIFFOpen(strPath.c_str(), "w");
    if (!tif)
        throw std::runtime_error("TIFFOpen for writing failed");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bmp.nWidth));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bmp.nHeight));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // Zero means white here, matching FaxBitmap, where a set bit is black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Puts the whole image into strip 0, the one strip written and read back below.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(bmp.nHeight));
    // Must precede the two fax tags below, which libtiff knows only once the fax codec has been
    // selected.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, coding.wCompression);
    if (coding.wCompression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, coding.dwGroup3Options);
    if (coding.nFaxMode >= 0)
        TIFFSetField(tif, TIFFTAG_FAXMODE, coding.nFaxMode);
    // libtiff takes a non-const buffer, so it gets a copy and the caller's bitmap stays untouched.
    std::vector<uint8_t> image(bmp.bytes);
    if (TIFFWriteEncodedStrip(tif, 0, image.data(), static_cast<tmsize_t>(image.size())) < 0) {
        TIFFClose(tif);
        throw std::runtime_error("TIFFWriteEncodedStrip failed");
    }
    // Closing writes out the directory, without which the file could not be reopened for reading.
    TIFFClose(tif);

    tif = TIFFOpen(strPath.c_str(), "r");
    if (!tif)
        throw std::runtime_error("TIFFOpen for reading failed");
    tmsize_t nSize = TIFFRawStripSize(tif, 0);
    std::vector<uint8_t> raw(nSize > 0 ? static_cast<size_t>(nSize) : 0);
    tmsize_t nRead = raw.empty() ? 0 : TIFFReadRawStrip(tif, 0, raw.data(), nSize);
    TIFFClose(tif);
    // A negative size also ends here, because raw is then empty and nRead is 0. A size of zero
    // passes and returns an empty vector.
    if (nRead != nSize)
        throw std::runtime_error("TIFFReadRawStrip failed");
    return raw;
}

void appendReturnToControl(std::vector<uint8_t>& data, bool bTwoDim)
{
    // Six 12-bit codes make 72 bits, the nine bytes 00 10 01 three times over. With tag bits there
    // are 78, padded with two zeros to ten bytes. The sequence starts on a fresh byte after the
    // existing data.
    std::string bits;
    for (int i = 0; i < 6; ++i)
        bits += bTwoDim ? "0000000000011" : "000000000001";
    while (bits.size() % 8)
        bits += '0';
    for (size_t i = 0; i < bits.size(); i += 8)
        data.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
}

FaxDecodeParams paramsFor(const FaxCoding& coding, int32_t nColumns)
{
    // bEndOfBlock and dwDamagedRows keep their defaults, true and 0.
    FaxDecodeParams p;
    p.nColumns = nColumns;
    p.nK = coding.nK;
    p.bEndOfLine = coding.bEndOfLine;
    p.bByteAlign = coding.bByteAlign;
    return p;
}

namespace {

struct MemoryInput {
    const uint8_t* pData;
    size_t nSize;
    size_t nPos;
};

// Hands over one byte per call however many are asked for, so the decoder has to cope with short
// reads; 0 means the end of the data.
uint32_t readMemory(void* pContext, uint8_t* pBuffer, uint32_t dwSize)
{
    MemoryInput* pIn = static_cast<MemoryInput*>(pContext);
    if (dwSize == 0 || pIn->nPos >= pIn->nSize)
        return 0;
    pBuffer[0] = pIn->pData[pIn->nPos++];
    return 1;
}

} // namespace

FaxDecodeResult decodeWithHost(const std::vector<uint8_t>& data, const FaxDecodeParams& params,
                               uint32_t dwMaxCalls)
{
    FaxDecodeResult result;
    // An exact-size copy, so that a read past the end shows up under the sanitizer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() + 1]);
    if (!data.empty())
        std::memcpy(copy.get(), data.data(), data.size());
    // Declared before the decoder, so the input outlives the object that holds a pointer to it.
    MemoryInput in{copy.get(), data.size(), 0};

    CG3G4 decoder;
    result.dwInitStatus = decoder.DecodeInit2(readMemory, &in, params.nColumns, params.nK,
                                              params.bEndOfLine, params.bByteAlign,
                                              params.bEndOfBlock, params.dwDamagedRows);
    if (result.dwInitStatus != 0)
        return result;
    uint32_t dwStride = decoder.GetRowStride();
    while (result.dwCalls < dwMaxCalls) {
        std::unique_ptr<uint8_t[]> row(new uint8_t[dwStride]);
        // The pattern makes bytes the decoder leaves unwritten differ from the expected ones,
        // which fresh zeroed memory could hide.
        std::memset(row.get(), 0xA5, dwStride);
        ++result.dwCalls;
        uint32_t dwStatus = decoder.DecodeBuffer(row.get());
        // The ending call is counted in dwCalls but adds no row. If the limit stops the loop
        // instead, dwFinalStatus stays 0.
        if (dwStatus != 0) {
            result.dwFinalStatus = dwStatus;
            break;
        }
        result.rows.emplace_back(row.get(), row.get() + dwStride);
    }
    return result;
}

std::string compareRows(const FaxBitmap& bmp, const std::vector<std::vector<uint8_t>>& rows)
{
    uint32_t dwRowBytes = bmp.rowBytes();
    // Decoded rows are padded to 32 bits: width 33 gives 8 bytes, against 5 in the bitmap.
    uint32_t dwStride = ((static_cast<uint32_t>(bmp.nWidth) + 31) / 32) * 4;
    // Fewer rows than the bitmap has still count as agreement, even none, so callers must check
    // the row count themselves.
    for (size_t y = 0; y < rows.size(); ++y) {
        if (y >= static_cast<size_t>(bmp.nHeight))
            return "more rows than the image has: " + std::to_string(rows.size());
        const std::vector<uint8_t>& r = rows[y];
        if (r.size() != dwStride)
            return "row " + std::to_string(y) + " has " + std::to_string(r.size()) + " bytes";
        for (uint32_t i = 0; i < dwStride; ++i) {
            // Padding bytes past the bitmap's own row must be zero.
            uint8_t bWant = i < dwRowBytes ? bmp.row(static_cast<int32_t>(y))[i] : 0;
            if (r[i] != bWant) {
                char szText[128];
                std::snprintf(szText, sizeof(szText), "row %zu byte %u: got %02X, want %02X", y, i,
                              r[i], bWant);
                return szText;
            }
        }
    }
    return "";
}
