#pragma once
// Bitmaps, their fax coding by libtiff, and decoding helpers for the fax tests.

#include <cstdint>
#include <string>
#include <vector>

// A one-bit image, rows of ceil(width / 8) bytes, a set bit for black, the bits
// after the last column clear.
struct FaxBitmap {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<uint8_t> bytes;

    uint32_t rowBytes() const { return static_cast<uint32_t>(nWidth + 7) / 8; }
    const uint8_t* row(int32_t y) const { return bytes.data() + static_cast<size_t>(y) * rowBytes(); }
    bool pixel(int32_t x, int32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
};

// Rows of every kind a fax coder meets: blank, solid, single pixels, alternating
// pixels, random runs, long runs, and shapes that drift from row to row by
// every vertical-mode offset and by more.
FaxBitmap makeMixedBitmap(int32_t nWidth, int32_t nHeight, uint32_t dwSeed);

// How libtiff codes the image and the decoding parameters that fit its output.
struct FaxCoding {
    const char* szName;
    uint16_t wCompression;
    uint32_t dwGroup3Options;
    int32_t nFaxMode;     // TIFFTAG_FAXMODE, or -1 for libtiff's default
    int32_t nK;
    bool bEndOfLine;
    bool bByteAlign;
};

const std::vector<FaxCoding>& faxCodings();

// The raw strip libtiff writes for the bitmap (one strip holds every row).
std::vector<uint8_t> encodeWithTiff(const FaxBitmap& bmp, const FaxCoding& coding);

// Appends the return-to-control sequence (six end-of-line codes, each with a
// tag bit for two-dimensional data) that libtiff leaves out of the strip.
void appendReturnToControl(std::vector<uint8_t>& data, bool bTwoDim);

// Decoding parameters handed to the host decoder.
struct FaxDecodeParams {
    int32_t nColumns = 1728;
    int32_t nK = 0;
    bool bEndOfLine = false;
    bool bByteAlign = false;
    bool bEndOfBlock = true;
    uint32_t dwDamagedRows = 0;
};

FaxDecodeParams paramsFor(const FaxCoding& coding, int32_t nColumns);

// The rows a host decoder gives for the data (each of one stride), and the
// status of the call that ended decoding. Stops after dwMaxCalls calls.
struct FaxDecodeResult {
    uint32_t dwInitStatus = 0;
    std::vector<std::vector<uint8_t>> rows;
    uint32_t dwFinalStatus = 0;
    uint32_t dwCalls = 0;
};

FaxDecodeResult decodeWithHost(const std::vector<uint8_t>& data, const FaxDecodeParams& params,
                               uint32_t dwMaxCalls = 100000);

// Compares decoded rows with the bitmap's first rows; "" when they agree,
// otherwise a description of the first difference.
std::string compareRows(const FaxBitmap& bmp, const std::vector<std::vector<uint8_t>>& rows);
