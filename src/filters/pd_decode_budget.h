#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/pd_reader.h"

// The bytes a group of decoding chains may still produce between them: the
// content of one page with every form it paints, or the glyph procedures of
// one font. A few hundred bytes of nested Flate can decode to gigabytes; the
// group ends where the budget does, as if its data ended there.
struct PD_DECODE_BUDGET
{
    uint64_t nLeft;      // bytes still allowed, counted at every link of every chain
    bool bSpent = false; // some chain wanted more than was left
};

// A link placed over each decoder of a stream's chain that draws on a
// budget. It counts what passes through and ends the data once the budget is
// spent. Intermediate links count too: an inner layer that inflates to
// gigabytes the outer layer drops (white space for ASCIIHex, empty blocks
// for Flate, clear codes for LZW) costs as much time as one that keeps them.
// The data below is the stream's own to its end, so the link reads it in
// blocks: the decoder above takes its bytes from a buffer, or ahead of need.
class CPD_BUDGET_READER : public CPD_READER {
public:
    // pBudget is borrowed and outlives the chain.
    explicit CPD_BUDGET_READER(PD_DECODE_BUDGET* pBudget) : m_pBudget(pBudget) {}

    int readByte() override { return m_nPos < m_nEnd ? m_abBuffer[m_nPos++] : refill(); }
    size_t readBlock(uint8_t* pBuf, size_t n) override;
    size_t readAhead(uint8_t* pBuf, size_t n) override { return readBlock(pBuf, n); }

private:
    // Refills the empty buffer and returns its first byte, or -1 at the end.
    int refill();
    // Up to n bytes from below as the budget allows, counted.
    size_t pull(uint8_t* pBuf, size_t n);

    PD_DECODE_BUDGET* m_pBudget;
    uint32_t m_nPos = 0, m_nEnd = 0; // the unread bytes of the buffer
    uint8_t m_abBuffer[4096];
};
