// Real fax images: the CCITT image objects of a corpus file decode to the
// height their dictionaries give.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "filters/pd_ccitt_decoder.h"

namespace {

// Scans the raw text of a PDF for CCITT image objects, without a PDF parser, and decodes the
// stream bytes of each one found. The dictionary text supplies the fax parameters and the expected
// height, and a MemoryReader over the stream bytes feeds the decoder. The reader borrows its
// bytes, so the string holding the file must outlive the decoder.
class MemoryReader : public CPD_READER {
public:
    MemoryReader(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize), m_nPos(0) {}
    int readByte() override { return m_nPos < m_nSize ? m_pData[m_nPos++] : -1; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos;
};

// The integer after "/Key " inside the dictionary text, or nDefault.
int32_t intOf(const std::string& dict, const std::string& key, int32_t nDefault)
{
    size_t at = dict.find("/" + key + " ");
    if (at == std::string::npos)
        return nDefault;
    // The 2 covers the slash and the space around the key: for K in "/K -1" parsing starts three
    // characters in, and stoi stops after the number.
    return std::stoi(dict.substr(at + key.size() + 2));
}

TEST(FaxCorpus, ImageObjectsDecodeToTheirHeight)
{
    std::string path = std::string(VELMOR_CORPUS_DIR) + "/pdfjs-bug1795263.pdf";
    std::ifstream file(path, std::ios::binary);
    if (!file)
        GTEST_SKIP() << "corpus not available";
    std::string pdf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    int nImages = 0;
    for (size_t at = pdf.find("/Filter /CCITTFaxDecode"); at != std::string::npos;
         at = pdf.find("/Filter /CCITTFaxDecode", at + 1)) {
        size_t nOpen = pdf.rfind("<<", pdf.rfind("/DecodeParms", at));
        // Starting from /Length keeps the ">>" of a nested dictionary before it from ending the
        // text too soon.
        size_t nClose = pdf.find(">>", pdf.find("/Length", at));
        size_t nData = pdf.find("stream", nClose);
        ASSERT_NE(nOpen, std::string::npos);
        ASSERT_NE(nData, std::string::npos);
        std::string dict = pdf.substr(nOpen, nClose - nOpen);
        nData += 6;
        if (pdf[nData] == '\r')
            ++nData;
        ++nData; // the line feed

        PD_CCITT_PARAMS p;
        p.nK = intOf(dict, "K", 0);
        p.nColumns = intOf(dict, "Columns", 1728);
        p.bBlackIs1 = true;
        int32_t nHeight = intOf(dict, "Height", 0);
        size_t nLength = static_cast<size_t>(intOf(dict, "Length", 0));
        ASSERT_LE(nData + nLength, pdf.size());

        CPD_CCITT_DECODER decoder(p);
        decoder.m_pSource.reset(new MemoryReader(reinterpret_cast<const uint8_t*>(pdf.data()) + nData,
                                             nLength));
        // The spare byte exposes surplus output: 10 rows of 1728 columns need 2160 bytes, so 2161
        // are requested and an eleventh row would make nGot 2161.
        std::vector<uint8_t> out(static_cast<size_t>(nHeight) * ((p.nColumns + 7) / 8) + 1);
        size_t nGot = decoder.readBlock(out.data(), out.size());
        EXPECT_EQ(nGot, out.size() - 1) << "image at offset " << nOpen;
        ++nImages;
    }
    EXPECT_GT(nImages, 100);
}

} // namespace
