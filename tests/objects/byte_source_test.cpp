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
