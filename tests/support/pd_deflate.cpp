/*
 * Builds zlib streams in two ways: by handing the data to zlib, or by emitting the bits of a
 * single fixed-code block directly. The direct way holds neither the zeros nor their expanded form
 * in memory, and it works out their effect on the checksum by arithmetic.
 */
#include "pd_deflate.h"

#include <stdexcept>

#include <zlib.h>

std::string deflated(const std::string& strData)
{
    // The worst-case size goes in as the buffer's capacity; compress2 replaces it with the real
    // length, to which the string is then cut.
    uLongf nSize = compressBound(uLong(strData.size()));
    std::string strOut(nSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&strOut[0]), &nSize, reinterpret_cast<const Bytef*>(strData.data()),
                  uLong(strData.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    strOut.resize(nSize);
    return strOut;
}

namespace {

// Deflate's bit order: values from their lowest bit, Huffman codes from their
// highest.
class BitWriter {
public:
    explicit BitWriter(std::string* pOut) : m_pOut(pOut) {}
    void bits(uint32_t nValue, int nCount)
    {
        for (int i = 0; i < nCount; ++i)
            put((nValue >> i) & 1);
    }
    void code(uint32_t nCode, int nLength)
    {
        for (int i = nLength - 1; i >= 0; --i)
            put((nCode >> i) & 1);
    }
    // A literal byte in the fixed code.
    void literal(uint8_t b)
    {
        // Bytes 0 to 143 take the 8-bit codes 0x30 to 0xBF, and 144 to 255 the 9-bit codes 0x190
        // to 0x1FF.
        if (b < 144)
            code(0x30 + b, 8);
        else
            code(0x190 + (b - 144), 9);
    }
    // Fills the last partial byte with zero bits, because the checksum must start on a byte
    // boundary.
    void flush()
    {
        if (m_nBits)
            m_pOut->push_back(char(m_nAcc));
        m_nAcc = 0;
        m_nBits = 0;
    }

private:
    void put(uint32_t nBit)
    {
        m_nAcc |= nBit << m_nBits;
        if (++m_nBits == 8) {
            m_pOut->push_back(char(m_nAcc));
            m_nAcc = 0;
            m_nBits = 0;
        }
    }
    std::string* m_pOut;
    uint32_t m_nAcc = 0;
    int m_nBits = 0;
};

uLong adlerOf(uLong nAdler, const std::string& s)
{
    return adler32(nAdler, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size()));
}

} // namespace

std::string deflatedZeros(uint64_t nZeros, const std::string& strBefore, const std::string& strAfter)
{
    std::string strOut("\x78\x01", 2);
    strOut.reserve(size_t(nZeros / 258 * 13 / 8) + strBefore.size() + strAfter.size() + 64);
    BitWriter w(&strOut);
    w.bits(1, 1); // the final block
    w.bits(1, 2); // fixed codes
    for (char c : strBefore)
        w.literal(uint8_t(c));
    uint64_t nLeft = nZeros;
    // A copy at distance 1 repeats the byte before it, so one literal zero has to come first. For
    // 600 zeros that leaves 599: two copies cover 516 and 83 literals the rest.
    if (nLeft) {
        w.literal(0);
        --nLeft;
    }
    for (; nLeft >= 258; nLeft -= 258) {
        w.code(0xC5, 8); // length 258 (code 285)
        w.code(0, 5);    // distance 1
    }
    for (; nLeft; --nLeft)
        w.literal(0);
    for (char c : strAfter)
        w.literal(uint8_t(c));
    w.code(0, 7); // end of block
    w.flush();

    // Zeros leave the first sum alone and add it to the second once each.
    uLong nAdler = adlerOf(adler32(0, nullptr, 0), strBefore);
    // With "a" before, both sums are 98; three zeros leave nA at 98 and raise nB to 98 + 3 * 98 =
    // 392. Reducing nZeros first keeps the product small.
    uLong nA = nAdler & 0xFFFF, nB = (nAdler >> 16) + nA * (nZeros % 65521);
    nAdler = adlerOf(((nB % 65521) << 16) | nA, strAfter);
    // The checksum is stored with its highest byte first, unlike the bit order of the block.
    for (int i = 3; i >= 0; --i)
        strOut.push_back(char((nAdler >> (8 * i)) & 0xFF));
    return strOut;
}
