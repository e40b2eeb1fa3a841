#pragma once

#include "filters/pd_reader.h"

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Upstream reader over bytes in memory; counts the bytes taken from it.
class MemReader : public CPD_READER {
public:
    explicit MemReader(const Bytes& data) : m_data(data) {}
    int readByte() override
    {
        if (m_nPos >= m_data.size())
            return -1;
        return m_data[m_nPos++];
    }
    size_t consumed() const { return m_nPos; }

private:
    Bytes m_data;
    size_t m_nPos = 0;
};

// Links pDecoder over the data, reads it to the end byte by byte, deletes it.
// pnConsumed receives how many input bytes the decoder took.
inline Bytes decodeBytewise(CPD_READER* pDecoder, const Bytes& input, size_t* pnConsumed = nullptr,
                            size_t nLimit = SIZE_MAX)
{
    MemReader* pSource = new MemReader(input);
    pDecoder->m_pSource.reset(pSource);
    Bytes out;
    while (out.size() < nLimit) {
        int c = pDecoder->readByte();
        if (c < 0)
            break;
        out.push_back(uint8_t(c));
    }
    if (pnConsumed)
        *pnConsumed = pSource->consumed();
    delete pDecoder;
    return out;
}

// The same through the bulk path, in blocks of odd sizes.
inline Bytes decodeBlockwise(CPD_READER* pDecoder, const Bytes& input)
{
    pDecoder->m_pSource.reset(new MemReader(input));
    Bytes out;
    uint8_t abBuf[1000];
    size_t nAsk = 1;
    for (;;) {
        size_t nGot = pDecoder->readBlock(abBuf, nAsk);
        out.insert(out.end(), abBuf, abBuf + nGot);
        if (nGot < nAsk)
            break;
        nAsk = nAsk * 7 % 997 + 1;
    }
    delete pDecoder;
    return out;
}
