#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/moska/moska.h"
#include "objects/pd_parser.h"
#include "support/pd_pdf_writer.h"

namespace {

// The file source keeps a window of the file; every sequence of reads, steps
// back and seeks must give what the bytes themselves give.
TEST(FileSource, AgreesWithTheBytesAcrossWindowBoundaries)
{
    std::mt19937 rng(99);
    std::string strBytes(20000, 0);
    for (char& c : strBytes)
        c = static_cast<char>(rng());
    PD_TEMP_PDF tmp(strBytes);
    CFMStreamExcp file;
    file.Open(tmp.path(), CFMStreamExcp::MODE_READ_EXISTING);
    CPD_FILE_SOURCE src(&file);
    CPD_MEMORY_SOURCE ref(strBytes.data(), static_cast<uint32_t>(strBytes.size()));
    ASSERT_EQ(strBytes.size(), src.size());
    for (int step = 0; step < 20000; ++step) {
        switch (rng() % 5) {
        case 0: {
            uint32_t nPos = rng() % 20100;
            src.seek(nPos);
            ref.seek(nPos);
            break;
        }
        case 1: {
            int32_t nBack = -static_cast<int32_t>(rng() % 200);
            if (static_cast<int64_t>(ref.tell()) + nBack >= 0) {
                src.skip(nBack);
                ref.skip(nBack);
            }
            break;
        }
        case 2: {
            char a[300], b[300];
            uint32_t n = rng() % 300;
            uint32_t nA = src.read(a, n), nB = ref.read(b, n);
            ASSERT_EQ(nB, nA);
            ASSERT_EQ(std::string(b, nB), std::string(a, nA));
            break;
        }
        default:
            ASSERT_EQ(ref.readByte(), src.readByte()) << "at " << ref.tell();
        }
        ASSERT_EQ(ref.tell(), src.tell());
    }
}

// A memory source that hands its bytes to the in-place readers must move as
// one that hands out every byte through its calls, positions past the end
// and steps back from there included.
TEST(MemorySource, InPlaceAgreesWithByteByByte)
{
    std::mt19937 rng(5);
    std::string strBytes(3000, 0);
    for (char& c : strBytes)
        c = static_cast<char>(rng());
    CPD_MEMORY_SOURCE held(strBytes.data(), static_cast<uint32_t>(strBytes.size()), true);
    CPD_MEMORY_SOURCE ref(strBytes.data(), static_cast<uint32_t>(strBytes.size()));
    for (int step = 0; step < 20000; ++step) {
        switch (rng() % 6) {
        case 0: {
            uint32_t nPos = rng() % 3100;
            held.seek(nPos);
            ref.seek(nPos);
            break;
        }
        case 1: {
            int32_t nDelta = static_cast<int32_t>(rng() % 300) - 200;
            if (static_cast<int64_t>(ref.tell()) + nDelta >= 0) {
                held.skipBy(nDelta);
                ref.skipBy(nDelta);
            }
            break;
        }
        case 2: {
            char a[300], b[300];
            uint32_t n = rng() % 300;
            uint32_t nA = held.read(a, n), nB = ref.read(b, n);
            ASSERT_EQ(nB, nA);
            ASSERT_EQ(std::string(b, nB), std::string(a, nA));
            break;
        }
        case 3: {
            // What the in-place readers see is the data from the position on.
            uint32_t nHeld = static_cast<uint32_t>(held.heldEnd() - held.heldNext());
            uint32_t nPos = ref.tell();
            ASSERT_EQ(nPos <= strBytes.size() ? strBytes.size() - nPos : 0u, nHeld);
            if (nHeld > 0) {
                ASSERT_EQ(static_cast<uint8_t>(strBytes[nPos]), *held.heldNext());
                uint32_t n = 1 + rng() % nHeld;
                held.passHeld(n);
                ref.seek(nPos + n);
            }
            break;
        }
        case 4:
            ASSERT_EQ(ref.readByte(), held.readByte()) << "at " << ref.tell();
            break;
        default:
            ASSERT_EQ(ref.nextByte(), held.nextByte()) << "at " << ref.tell();
        }
        ASSERT_EQ(ref.tell(), held.tell());
    }
    // The byte-by-byte one keeps every byte to its calls.
    EXPECT_EQ(ref.heldNext(), ref.heldEnd());
}

TEST(FileSource, ParserTakesThePathFromTheStream)
{
    PD_TEMP_PDF tmp("%PDF-1.4\n");
    CFMStreamExcp file;
    file.Open(tmp.path(), CFMStreamExcp::MODE_READ_EXISTING);
    CPD_PARSER parser(nullptr, &file);
    EXPECT_STREQ(tmp.path(), parser.getPath());
    EXPECT_EQ(nullptr, parser.getDocument());
}

} // namespace
