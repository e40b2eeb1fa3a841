// libFuzzer target over the filter chain: the header of each input
// (filter_input.h) chooses the decryption, the decoders and their parameters,
// the rest is the encoded data. The chain is built as a stream builds it and
// read to its end twice, byte by byte and in blocks of changing sizes: both
// reads must give the same bytes, and no decoder may throw once made. A third
// read on a decoding budget must give no more bytes than the budget, and all
// of them when the budget was not spent. (A cut one may end otherwise than
// the whole data: a layer cut inside an ASCII85 group decodes that group
// from fewer digits.)
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "filter_input.h"
#include "fuzz_support.h"
#include "filters/pd_decode_budget.h"
#include "filters/pd_filter.h"
#include "velmor/velmor.h"

namespace {

// Decoded bytes read per pass: decompression bombs end there, far beyond the
// decoders' own buffers (a Flate window, a full LZW table, a fax row).
const size_t MAX_OUTPUT = size_t(256) << 10;

// The bottom of the chain: the data in memory, handed out early on request
// as a stream's bytes in a file are.
class CPD_FUZZ_SOURCE : public CPD_READER {
public:
    CPD_FUZZ_SOURCE(const uint8_t* pData, size_t nSize, bool bAhead) : m_pData(pData), m_nSize(nSize), m_bAhead(bAhead) {}

    int readByte() override { return m_nPos < m_nSize ? m_pData[m_nPos++] : -1; }
    size_t readBlock(uint8_t* pBuf, size_t n) override
    {
        size_t nGot = n < m_nSize - m_nPos ? n : m_nSize - m_nPos;
        std::memcpy(pBuf, m_pData + m_nPos, nGot);
        m_nPos += nGot;
        return nGot;
    }
    size_t readAhead(uint8_t* pBuf, size_t n) override { return m_bAhead ? readBlock(pBuf, n) : 0; }

private:
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    bool m_bAhead;
};

std::unique_ptr<CPD_READER> makeChain(const PD_FILTER_LIST& list, const filterinput::PD_FILTER_INPUT& input,
                                      PD_DECODE_BUDGET* pBudget = nullptr)
{
    std::unique_ptr<CPD_READER> pTop;
    fuzzsupport::guarded([&] {
        pTop = stackDecoders(&list,
                             std::unique_ptr<CPD_READER>(
                                 new CPD_FUZZ_SOURCE(input.pData, input.nData, input.bReadAhead)),
                             pBudget);
    });
    return pTop;
}

std::vector<uint8_t> readBytewise(CPD_READER* pReader)
{
    std::vector<uint8_t> out;
    while (out.size() < MAX_OUTPUT) {
        int c = pReader->readByte();
        if (c < 0) {
            if (pReader->readByte() != -1)
                fuzzsupport::fail("a reader gave data after its end");
            break;
        }
        if (c > 255)
            fuzzsupport::fail("readByte gave a value beyond a byte");
        out.push_back(uint8_t(c));
    }
    return out;
}

// Block sizes that cross the decoders' own buffer sizes both ways.
const size_t BLOCK_SIZES[8] = {1, 2, 3, 7, 64, 511, 4096, 65536};

std::vector<uint8_t> readBlockwise(CPD_READER* pReader, uint32_t nPattern)
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; out.size() < MAX_OUTPUT; ++i) {
        size_t nAsk = BLOCK_SIZES[(i * (2 * nPattern + 1) + nPattern) % 8];
        size_t nAt = out.size();
        out.resize(nAt + nAsk);
        size_t nGot = pReader->readBlock(out.data() + nAt, nAsk);
        if (nGot > nAsk)
            fuzzsupport::fail("readBlock gave more bytes than asked");
        out.resize(nAt + nGot);
        if (nGot < nAsk) {
            uint8_t b;
            if (pReader->readBlock(&b, 1) != 0)
                fuzzsupport::fail("a reader gave data after a short block");
            break;
        }
    }
    if (out.size() > MAX_OUTPUT)
        out.resize(MAX_OUTPUT);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PdInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    filterinput::PD_FILTER_INPUT input;
    PD_FILTER_LIST list;
    bool bBuilt = fuzzsupport::guarded([&] {
        filterinput::readFilterInput(pData, nSize, &input);
        if (input.nDecrypt == filterinput::DECRYPT_RC4)
            list.add(new CPD_RC4_FILTER(input.abKey, input.nKeyLength));
        else if (input.nDecrypt != filterinput::DECRYPT_NONE)
            list.add(new CPD_AES_FILTER(input.abKey, input.nKeyLength));
    });
    if (!bBuilt)
        return 0;
    // Malformed filter entries keep the filters listed before them, as in a stream.
    fuzzsupport::guarded([&] { buildFilterChain(&list, input.pFilter.get(), input.pParams.get()); });

    std::unique_ptr<CPD_READER> pBytes = makeChain(list, input);
    if (!pBytes)
        return 0;
    std::vector<uint8_t> bytewise = readBytewise(pBytes.get());
    pBytes.reset();

    std::unique_ptr<CPD_READER> pBlocks = makeChain(list, input);
    if (!pBlocks)
        fuzzsupport::fail("a chain made once could not be made again");
    std::vector<uint8_t> blockwise = readBlockwise(pBlocks.get(), input.nPattern);
    if (bytewise != blockwise)
        fuzzsupport::fail("readBlock and readByte gave different bytes");

    // Budgets from a few bytes to far beyond the output, chosen by the pattern.
    PD_DECODE_BUDGET budget{uint64_t(1) << (3 * input.nPattern + 1)};
    std::unique_ptr<CPD_READER> pBudgeted = makeChain(list, input, &budget);
    if (!pBudgeted)
        fuzzsupport::fail("a chain made once could not be made on a budget");
    const uint64_t nBudget = budget.nLeft;
    std::vector<uint8_t> budgeted = readBlockwise(pBudgeted.get(), input.nPattern);
    if (budgeted.size() > nBudget)
        fuzzsupport::fail("a budget gave more bytes than it allows");
    if (!budget.bSpent && bytewise.size() < MAX_OUTPUT && budgeted != bytewise)
        fuzzsupport::fail("a budget that was not spent cut the data");
    return 0;
}
